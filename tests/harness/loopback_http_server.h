// A loopback HTTP server on the host for end-to-end tests: Wine's programs
// reach it at 127.0.0.1. It answers every request "200 OK" and keeps what it
// received: each request whole (head and, by its Content-Length, body).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cavalon::test {

struct HttpRequestSeen {
  std::string line;     // "GET /path HTTP/1.1"
  std::string headers;  // the head after the request line, CR LF kept
  std::string body;
  // The value of a header (name matched without regard to case), "" when absent.
  std::string header(const std::string& name) const;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // The request lines so far.
  std::vector<std::string> requests();
  std::vector<HttpRequestSeen> full_requests();
  // Waits until at least `count` requests have come in; false when the time ran out.
  bool wait_for_requests(size_t count, std::chrono::seconds timeout = std::chrono::seconds(120));

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<HttpRequestSeen> requests_;
};

// The fields of a multipart/form-data body, by name, given the request's
// Content-Type (which names the boundary). Empty when it is not such a form.
std::vector<std::pair<std::string, std::string>> multipart_fields(const std::string& content_type,
                                                                  const std::string& body);

}  // namespace cavalon::test
