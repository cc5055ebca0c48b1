/*
 * Tests the HTTP clients, the form posts and the notification worker against a small server on a
 * loopback port inside the test process. A test that needs a server builds one with a fixed reply,
 * sends to its url(), and compares the outcome with what the server recorded. The server works on
 * its own thread, so its records are shared under a mutex. It records a request before it replies,
 * so a client that got its answer has left its request in the list by the time it returns.
 */
#include "installer/net/http_get.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "installer/net/http_post.h"
#include "installer/net/notification_worker.h"

namespace cavalon {
namespace {

// A loopback HTTP server in the test process. `reply` is sent whole after the
// request has been read; an empty reply means "never answer": the connection
// is held until the client goes away or the server is destroyed.
class LoopbackServer {
 public:
  // The thread is started last, in the body: by then the members declared after it, such as the
  // mutex, exist, and the port is known to url().
  explicit LoopbackServer(std::string reply) : reply_(std::move(reply)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; getsockname()
    // below reads the choice back.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Listening begins before the thread does: a client that connects before the first accept()
    // waits in the backlog and is not refused.
    listen(listener_, 4);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // A manual-reset event: once set it stays set, so a later silent connection is let go at once
    // too.
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // The order matters: the event frees serve() from a held connection, closing the listener
    // makes accept() fail and ends its loop, and only after the join may the event be closed,
    // since the thread waits on it.
    SetEvent(release_);
    closesocket(listener_);
    thread_.join();
    CloseHandle(release_);
    WSACleanup();
  }
  std::wstring url(const char* path) const {
    // Widens the path char by char, which is right for ASCII paths only.
    return L"http://127.0.0.1:" + std::to_wstring(port_) + std::wstring(path, path + strlen(path));
  }
  // For use while the client may still be busy: polls until at least one request is recorded, at
  // most 6000 times 10 ms, that is about a minute, then returns an empty list. It does not wait
  // for a second request.
  std::vector<std::string> requests() {
    std::vector<std::string> copy;
    for (int i = 0; i < 6000 && copy.empty(); ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        copy = requests_;
      }
      if (copy.empty()) Sleep(10);
    }
    return copy;
  }
  // The requests once the client is done (it has returned before this is called).
  std::vector<std::string> requests_after_quiet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  bool client_went_away() const { return client_went_away_; }
  // Head and body of each request, once the client is done.
  std::vector<std::string> whole_requests_after_quiet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return whole_requests_;
  }

 private:
  // Serves one connection at a time and one request on each, until the listener is closed.
  void serve() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request;
      char buffer[2048];
      // The head may arrive in several pieces, so reading goes on until the blank line that ends
      // it, or until the client closes.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      // A body follows the head by its Content-Length.
      const size_t head_end = request.find("\r\n\r\n");
      const size_t length_at = request.find("Content-Length: ");
      // The header counts only inside the head; the same words in a body are ignored.
      if (head_end != std::string::npos && length_at != std::string::npos && length_at < head_end) {
        // The blank line takes 4 bytes and "Content-Length: " 16. With the head ending at 80 and a
        // length of 10, the whole request is 80 + 4 + 10 = 94 bytes. Part of the body may already
        // be in the buffer from the first loop.
        const size_t total = head_end + 4 + size_t(std::strtoul(request.c_str() + length_at + 16, nullptr, 10));
        while (request.size() < total) {
          const int n = recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, size_t(n));
        }
      }
      {
        // Recorded before the reply is sent; the other way round, a client could return and the
        // test look before the request is listed.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request.substr(0, request.find("\r\n")));
        whole_requests_.push_back(request);
      }
      if (!reply_.empty()) {
        send(client, reply_.data(), int(reply_.size()), 0);
      } else {
        // Hold the connection: a recv that ends means the client aborted.
        u_long nonblocking = 1;
        ioctlsocket(client, FIONBIO, &nonblocking);
        // Looks every 20 ms whether the server is being destroyed; in between, WSAEWOULDBLOCK only
        // says that the client is still there and silent.
        while (WaitForSingleObject(release_, 20) == WAIT_TIMEOUT) {
          const int n = recv(client, buffer, sizeof buffer, 0);
          if (n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) {
            client_went_away_ = true;
            break;
          }
        }
      }
      closesocket(client);
    }
  }

  std::string reply_;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  HANDLE release_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::string> whole_requests_;
  std::atomic<bool> client_went_away_{false};
};

// A whole reply whose length is taken from the body: "200 OK" and "ok" give "HTTP/1.1 200 OK",
// "Content-Length: 2", "Connection: close", a blank line and "ok".
std::string reply(const char* status, const char* body) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(strlen(body)) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpGetTest, RepliesCountByStatusAndTheErrorTitle) {
  struct Case {
    const char* status;
    const char* body;
    bool success;
  } cases[] = {
      {"200 OK", "<html><title>Thanks</title></html>", true},
      {"200 OK", "<html><title>Error 404</title></html>", false},  // a soft 404 page
      {"404 Not Found", "gone", false},
      {"500 Internal Server Error", "", false},
  };
  for (const Case& c : cases) {
    for (bool own_client : {false, true}) {
      // A new server for each case and client, so the request count starts at zero.
      LoopbackServer server(reply(c.status, c.body));
      const std::wstring url = server.url("/notify?v=1.2");
      const bool ok = own_client ? plain_http_get(url.c_str()) : http_get(url.c_str());
      EXPECT_EQ(ok, c.success) << c.status << " " << c.body << (own_client ? " (own client)" : " (WinINet)");
      // A failed WinINet request to an "http:" address is tried once more with our own client.
      const auto seen = server.requests_after_quiet();
      // The 404 case is seen twice through http_get() and once through plain_http_get(), which has
      // no second client to turn to.
      ASSERT_EQ(seen.size(), (own_client || c.success) ? 1u : 2u);
      for (const std::string& line : seen) EXPECT_EQ(line, "GET /notify?v=1.2 HTTP/1.1");
    }
  }
}

TEST(HttpGetTest, AddressParsing) {
  HttpAddress a;
  // Blanks around the address and the case of the scheme do not matter.
  ASSERT_TRUE(parse_http_address(L"  HTTP://example.test:8080/a/b?c=d ", a));
  EXPECT_STREQ(a.host.bytes(), "example.test");
  EXPECT_EQ(a.port, 8080);
  EXPECT_STREQ(a.path.bytes(), "/a/b?c=d");
  // The same object is used again: the 8080 and the path of the first address must not survive.
  ASSERT_TRUE(parse_http_address(L"http://host", a));
  EXPECT_EQ(a.port, 80);
  EXPECT_STREQ(a.path.bytes(), "/");
  EXPECT_FALSE(parse_http_address(L"https://host/", a));
  EXPECT_FALSE(parse_http_address(L"http://:80/", a));
  EXPECT_FALSE(parse_http_address(L"http://host:99999/", a));
}

TEST(HttpGetTest, UnreachableServerFails) {
  // No LoopbackServer here to start Winsock for the calls below.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  // A port nobody listens on: one we bound and closed ourselves.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port)) + L"/";
  EXPECT_FALSE(http_get(closed.c_str(), nullptr, 5000));
  WSACleanup();
}

TEST(NotificationWorkerTest, QueuedRequestsGoOutInOrderBeforeTheStop) {
  LoopbackServer server(reply("200 OK", "ok"));
  NotificationWorker worker;
  ASSERT_TRUE(worker.start());
  EXPECT_TRUE(worker.post(String(server.url("/start").c_str())));
  EXPECT_TRUE(worker.post(String(server.url("/install").c_str())));
  // The minute of grace is a limit, not a delay: stop() returns as soon as the thread has sent
  // both requests and ended.
  worker.stop(60000);
  EXPECT_EQ(worker.attempted(), 2);
  EXPECT_EQ(worker.succeeded(), 2);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "GET /start HTTP/1.1");
  EXPECT_EQ(seen[1], "GET /install HTTP/1.1");
  EXPECT_FALSE(worker.post(String(L"http://127.0.0.1/late")));
}

TEST(NotificationWorkerTest, StopReturnsWhileARequestToASilentServerHangs) {
  // Declared before the worker and so destroyed after it; its destructor then closes the
  // connection a left-behind request may still hang on.
  LoopbackServer server("");  // accepts, reads, never answers
  // A time-out far beyond the test's own limit: only the abort can end this request.
  NotificationWorker worker([](const wchar_t* url, HttpCancel* cancel) { return http_get(url, cancel, 3600000); });
  ASSERT_TRUE(worker.start());
  ASSERT_TRUE(worker.post(String(server.url("/slow").c_str())));
  // Without this wait stop() could cancel before the thread takes up the request, which would then
  // be dropped and not counted as attempted.
  ASSERT_EQ(server.requests().size(), 1u);  // the request is in flight
  worker.stop(100, 500);  // returns although the request cannot finish
  // The attempt is counted before the sender is called, so this holds whether or not the thread
  // has ended.
  EXPECT_EQ(worker.attempted(), 1);
  EXPECT_EQ(worker.succeeded(), 0);
}


TEST(HttpPostTest, AFormArrivesWholeThroughBothClients) {
  const HttpFormField fields[] = {{"from", String("a@example.test")}, {"body", String("line 1\r\nline 2\xC3\xA9")}};
  const HttpRequest form = multipart_form_request(fields, 2);
  // The boundary is chosen by multipart_form_request(), so the expected text is built from the one
  // it reports.
  const std::string boundary = std::string(form.contentType.bytes()).substr(strlen("multipart/form-data; boundary="));
  EXPECT_EQ(std::string(form.body.bytes(), size_t(form.body.length())),
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"from\"\r\nContent-Type: text/plain; "
            "charset=utf-8\r\n\r\na@example.test\r\n--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"body\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "line 1\r\nline 2\xC3\xA9\r\n--" + boundary + "--\r\n");
  for (bool own_client : {false, true}) {
    LoopbackServer server(reply("200 OK", "thanks"));
    const std::wstring url = server.url("/report?v=1");
    EXPECT_TRUE(own_client ? plain_http_send(url.c_str(), form) : http_send(url.c_str(), form)) << own_client;
    const auto seen = server.whole_requests_after_quiet();
    ASSERT_EQ(seen.size(), 1u);
    const std::string& request = seen[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /report?v=1 HTTP/1.1");
    EXPECT_NE(request.find("\r\nContent-Type: " + std::string(form.contentType.bytes()) + "\r\n"), std::string::npos)
        << request;
    // The server read the body by its Content-Length, so a wrong length sent by the client would
    // show here.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), std::string(form.body.bytes(), size_t(form.body.length())));
  }
}

TEST(HttpPostTest, AnErrorAnswerIsNotPostedAgain) {
  LoopbackServer server(reply("500 Internal Server Error", ""));
  const HttpFormField field = {"body", String("report")};
  EXPECT_FALSE(http_post_form(server.url("/report").c_str(), &field, 1));
  // The server has the report: a second copy through the other client would be a duplicate.
  EXPECT_EQ(server.requests_after_quiet().size(), 1u);
}

TEST(HttpPostTest, TheBoundaryIsNoneOfTheValues) {
  const HttpFormField plain = {"body", String("x")};
  const String usual = multipart_form_request(&plain, 1).contentType;
  String quoted("an earlier request: ");
  // Everything after the '=' is the boundary used when no value is in its way; quoting it forces
  // another choice.
  quoted.append(usual.bytes() + usual.find_char('=') + 1);
  const HttpFormField fields[] = {{"body", quoted}};
  const HttpRequest form = multipart_form_request(fields, 1);
  const char* boundary = form.contentType.bytes() + form.contentType.find_char('=') + 1;
  EXPECT_FALSE(quoted.contains(boundary)) << boundary;
}

}  // namespace
}  // namespace cavalon
