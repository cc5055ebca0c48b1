// The small HTTP client behind notifications: one GET, answer ignored but
// for success or failure.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// Lets another thread abort a request in flight (closing its handles makes
// the blocking calls return at once).
// The request hands its handle over with track(); whoever takes it back
// first (the request with untrack(), or cancel()) closes it, so it is closed
// exactly once.
class HttpCancel {
 public:
  void cancel();
  bool cancelled() const { return cancelled_ != 0; }
  void track_internet(void* handle);
  // The handle to close, or nullptr when cancel() already closed it.
  void* untrack_internet();
  void track_socket(uintptr_t socket);
  // True when the caller still owns the socket and must close it.
  bool untrack_socket();

 private:
  volatile long cancelled_ = 0;
  void* volatile internet_ = nullptr;
  void* volatile socket_ = nullptr;  // SOCKET + 1, so that 0 means none
};

inline constexpr uint32_t kHttpTimeoutMs = 30000;

// True when the reply counts as a success: a status below 400 and a body
// without "<title>Error 404</title>".
[[nodiscard]] bool http_reply_is_success(int status, const String& body);

// One request: a GET without body, or a POST of `body` as `contentType`.
struct HttpRequest {
  const char* method = "GET";
  String contentType;  // 8-bit, for a body
  String body;
};

// Through the system's internet services (WinINet), 30 s time-out; when the
// request got no answer that way and the address begins with "http:", once
// more with the plain HTTP/1.1 client below. A GET is also sent again after
// an error answer (a server may answer WinINet differently); a POST is not:
// the server has it already. `url` is UTF-16.
[[nodiscard]] bool http_send(const wchar_t* url, const HttpRequest& request, HttpCancel* cancel = nullptr,
                             uint32_t timeout_ms = kHttpTimeoutMs);
[[nodiscard]] bool http_get(const wchar_t* url, HttpCancel* cancel = nullptr, uint32_t timeout_ms = kHttpTimeoutMs);

// Our own plain HTTP/1.1 client over Winsock ("http://host[:port]/path" only).
[[nodiscard]] bool plain_http_send(const wchar_t* url, const HttpRequest& request, HttpCancel* cancel = nullptr,
                                   uint32_t timeout_ms = kHttpTimeoutMs);
[[nodiscard]] bool plain_http_get(const wchar_t* url, HttpCancel* cancel = nullptr,
                                  uint32_t timeout_ms = kHttpTimeoutMs);
[[nodiscard]] bool wininet_get(const wchar_t* url, HttpCancel* cancel = nullptr, uint32_t timeout_ms = kHttpTimeoutMs);

struct HttpAddress {
  String host;  // 8-bit (ASCII or punycode as given)
  uint16_t port = 80;
  String path;  // 8-bit, "/" at least
};
// Splits "http://host[:port][/path]"; false for anything else.
[[nodiscard]] bool parse_http_address(const wchar_t* url, HttpAddress& address);

}  // namespace cavalon
