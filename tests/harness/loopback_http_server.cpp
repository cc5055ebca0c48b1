/*
 * Accepts connections one at a time on a background thread, parses each HTTP request, records it
 * under a mutex and sends a fixed reply. The constructor binds, listens and starts the thread;
 * serve() then fills requests_, which test code reads as copies or polls by count. Destruction
 * ends the thread through the listening socket. multipart_fields() stands apart: it splits a body
 * into name and value pairs and touches no server state.
 */
#include "tests/harness/loopback_http_server.h"

#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace cavalon::test {

std::string HttpRequestSeen::header(const std::string& name) const {
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(start, end - start);
    const size_t colon = line.find(':');
    // The length test makes this a whole-name match: in "Content-Length: 12" the colon is at 14,
    // so the name "Content" (7) is passed over.
    if (colon != std::string::npos && colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
      size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      return line.substr(value);
    }
    start = end + 2;
  }
  return "";
}

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 8);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, so the system picks a free port, read back here.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The flag is set before the shutdown, which wakes a blocked accept(), so serve() finds it set.
  // The join also waits for a request still being handled, which uses the members.
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
}

std::vector<std::string> LoopbackHttpServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& r : requests_) lines.push_back(r.line);
  return lines;
}

std::vector<HttpRequestSeen> LoopbackHttpServer::full_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::wait_for_requests(size_t count, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    {
      // The lock ends before the sleep, or serve() could not record anything meanwhile.
      std::lock_guard<std::mutex> lock(mutex_);
      if (requests_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string data;
    char buffer[4096];
    size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, size_t(n));
    }
    HttpRequestSeen request;
    if (head_end != std::string::npos) {
      const size_t line_end = data.find("\r\n");
      request.line = data.substr(0, line_end);
      // The + 2 keeps the last header's CR LF. For "GET / HTTP/1.1", then "Host: a", line_end is
      // 14 and head_end 23, giving the 9 characters from 16.
      request.headers = data.substr(line_end + 2, head_end + 2 - (line_end + 2));
      // Without the header this converts "" to 0, and the body stays empty.
      const size_t length = size_t(std::strtoul(request.header("Content-Length").c_str(), nullptr, 10));
      while (data.size() < head_end + 4 + length) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, size_t(n));
      }
      request.body = data.substr(head_end + 4, length);
    } else {
      request.line = data.substr(0, data.find("\r\n"));
    }
    {
      // Recorded before the reply goes out, so a client holding its answer is already counted.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    send(client, reply.data(), reply.size(), 0);
    close(client);
  }
}

std::vector<std::pair<std::string, std::string>> multipart_fields(const std::string& content_type,
                                                                  const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  const std::string key = "boundary=";
  const size_t at = content_type.find(key);
  if (content_type.rfind("multipart/form-data", 0) != 0 || at == std::string::npos) return fields;
  const std::string delimiter = "--" + content_type.substr(at + key.size());
  size_t part = body.find(delimiter);
  while (part != std::string::npos) {
    const size_t start = part + delimiter.size();
    if (body.compare(start, 2, "--") == 0) break;  // the closing delimiter
    const size_t head_end = body.find("\r\n\r\n", start);
    const size_t next = body.find("\r\n" + delimiter, start);
    // A malformed part discards the fields gathered so far as well.
    if (head_end == std::string::npos || next == std::string::npos || head_end > next) return {};
    const std::string head = body.substr(start, head_end - start);
    const size_t name_at = head.find("name=\"");
    if (name_at == std::string::npos) return {};
    const size_t name_end = head.find('"', name_at + 6);
    fields.emplace_back(head.substr(name_at + 6, name_end - name_at - 6),
                        body.substr(head_end + 4, next - head_end - 4));
    // Skips the CR LF before the delimiter, which belongs to neither the value nor the next part.
    part = next + 2;
  }
  return fields;
}

}  // namespace cavalon::test
