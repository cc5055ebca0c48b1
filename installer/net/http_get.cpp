/*
 * Sends one HTTP request and reports whether it succeeded, first through WinINet and, if that
 * fails, over a plain Winsock connection. http_send decides on the second try: none after a
 * cancel, for a request other than GET that was answered, or for an address that is not http:.
 * Both ways judge the reply with http_reply_is_success. An HttpCancel can be triggered from
 * another thread; it holds the open session or socket, and whoever swaps the pointer out closes
 * it, so the two sides do not close it twice.
 */
#include "installer/net/http_get.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wininet.h>

#include <cstdlib>

namespace cavalon {

// The flag is set before the pointers are taken, while the track functions store first and then
// look at the flag. Whichever order the threads run in, one side sees the other and the handle is
// closed. A second cancel() finds null and closes nothing.
void HttpCancel::cancel() {
  InterlockedExchange(&cancelled_, 1);
  if (void* handle = InterlockedExchangePointer(&internet_, nullptr)) InternetCloseHandle(handle);
  if (void* s = InterlockedExchangePointer(&socket_, nullptr)) closesocket(SOCKET(uintptr_t(s) - 1));
}
void HttpCancel::track_internet(void* handle) {
  InterlockedExchangePointer(&internet_, handle);
  if (cancelled()) cancel();  // a cancel that came before the handle existed
}
void* HttpCancel::untrack_internet() { return InterlockedExchangePointer(&internet_, nullptr); }
// Stored plus one because null has to mean "no socket" while 0 is a possible socket value: socket
// 0 is kept as 1, socket 300 as 301, and cancel() subtracts the one again.
void HttpCancel::track_socket(uintptr_t socket) {
  InterlockedExchangePointer(&socket_, reinterpret_cast<void*>(socket + 1));
  if (cancelled()) cancel();
}
// True leaves the closing to the caller. After false the caller must not close: the socket is
// gone, and its number may already belong to a new one.
bool HttpCancel::untrack_socket() { return InterlockedExchangePointer(&socket_, nullptr) != nullptr; }

bool http_reply_is_success(int status, const String& body) {
  // Statuses 1 to 399 pass, so 302 counts as success and 400 does not. Zero means that no status
  // could be read.
  if (status <= 0 || status >= 400) return false;
  // A page with this title fails even when it came with status 200; find() is negative when the
  // text is absent.
  return body.find("<title>Error 404</title>", 0, 0) < 0;
}

namespace {

// The WinINet session: closed here unless cancel() took and closed it.
class InternetSession {
 public:
  // If the cancel came earlier, track_internet() closes the handle at once. get() still returns
  // the old value, and WinINet calls on it fail.
  InternetSession(HINTERNET handle, HttpCancel* cancel) : handle_(handle), cancel_(cancel) {
    if (handle_ && cancel_) cancel_->track_internet(handle_);
  }
  ~InternetSession() {
    if (!handle_) return;
    if (!cancel_) InternetCloseHandle(handle_);
    else if (void* h = cancel_->untrack_internet()) InternetCloseHandle(h);
  }
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
  HttpCancel* cancel_;
};

}  // namespace

namespace {

struct WininetOutcome {
  bool success = false;
  bool answered = false;  // a status came back: the server has the request
};

// A handle below the session: closed here unless a cancel closed the
// session (and with it everything below) first.
class InternetChild {
 public:
  explicit InternetChild(HttpCancel* cancel) : cancel_(cancel) {}
  InternetChild(const InternetChild&) = delete;
  InternetChild& operator=(const InternetChild&) = delete;
  ~InternetChild() {
    if (handle_ && !(cancel_ && cancel_->cancelled())) InternetCloseHandle(handle_);
  }
  // Does not close a handle held before, so it is meant to be called once per object.
  void reset(HINTERNET handle) { handle_ = handle; }
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_ = nullptr;
  HttpCancel* cancel_;
};

// Returns a request that has already been sent, or null. The connection goes into the caller's
// object because it has to stay open while the reply is read from the returned handle.
HINTERNET open_post(HINTERNET session, const wchar_t* url, const HttpRequest& request, InternetChild& connection) {
  URL_COMPONENTSW parts = {};
  // A host or path too long for its buffer makes InternetCrackUrlW fail, and nothing is sent.
  wchar_t host[256] = {}, path[2048] = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!InternetCrackUrlW(url, 0, 0, &parts)) return nullptr;
  connection.reset(InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection.get()) return nullptr;
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
  // The port alone does not turn on encryption: without this flag an https address would be spoken
  // to in plain HTTP.
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  HINTERNET handle =
      HttpOpenRequestW(connection.get(), L"POST", path[0] ? path : L"/", nullptr, nullptr, nullptr, flags, 0);
  if (!handle) return nullptr;
  const String headers = String::format("Content-Type: %s\r\n", request.contentType.bytes());
  if (!HttpSendRequestA(handle, headers.bytes(), DWORD(headers.length()), const_cast<char*>(request.body.bytes()),
                        DWORD(request.body.length()))) {
    InternetCloseHandle(handle);
    return nullptr;
  }
  return handle;
}

WininetOutcome wininet_send(const wchar_t* url, const HttpRequest& request, HttpCancel* cancel, uint32_t timeout_ms) {
  WininetOutcome outcome;
  if (cancel && cancel->cancelled()) return outcome;
  // Closing the session from another thread aborts everything below it.
  InternetSession session(InternetOpenW(L"Cavalon Setup", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0),
                          cancel);
  if (!session.get()) return outcome;
  // The limit applies to connecting, receiving and sending separately, so a whole exchange can
  // take longer than timeout_ms.
  DWORD timeout = timeout_ms;
  InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
  InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  InternetSetOptionW(session.get(), INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);

  const bool post = String(request.method).equals("POST");
  // Declared after the session so that it is destroyed first: the connection closes before the
  // session above it.
  InternetChild connection(cancel);
  HINTERNET handle =
      post ? open_post(session.get(), url, request, connection)
           : InternetOpenUrlW(session.get(), url, nullptr, 0,
                              INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
  if (handle) {
    DWORD status = 0, size = sizeof status;
    HttpQueryInfoW(handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    String body;
    char buffer[4096];
    DWORD got = 0;
    // The size is checked before each read, so a reply can pass 1 MiB by less than one buffer.
    // Reading stops there, which keeps an endless reply from filling memory.
    while (body.length() < (1 << 20) && InternetReadFile(handle, buffer, sizeof buffer, &got) && got > 0)
      body.append(buffer, int32_t(got));
    if (!(cancel && cancel->cancelled())) InternetCloseHandle(handle);  // else gone with the session
    // After a cancel the outcome stays all false, whatever was read before the session closed.
    if (!(cancel && cancel->cancelled())) {
      // A POST without a status counts as unanswered, which lets http_send try it again over the
      // socket.
      outcome.answered = status != 0 || !post;
      if (status == 0 && !post) status = 200;  // non-HTTP schemes give no status: a read that worked counts
      outcome.success = http_reply_is_success(int(status), body);
    }
  }
  return outcome;
}

}  // namespace

bool wininet_get(const wchar_t* url, HttpCancel* cancel, uint32_t timeout_ms) {
  return wininet_send(url, HttpRequest{}, cancel, timeout_ms).success;
}

bool parse_http_address(const wchar_t* url, HttpAddress& address) {
  String text(url);
  text.trim_w();
  if (!text.remove_prefix_if(L"http://", true)) return false;
  String narrow;
  if (!from_utf16(text.wide(), text.wide_length(), narrow, 65001)) return false;
  int32_t slash = narrow.find_char('/');
  String authority = narrow;
  if (slash >= 0) {
    authority.truncate(slash);
    address.path = narrow;
    address.path.erase(0, slash);
  } else {
    address.path = String("/");
  }
  const int32_t colon = authority.find_last_char(':');
  address.port = 80;
  if (colon >= 0) {
    // strtol gives 0 for a missing or non-numeric port, so "host:" is refused and does not fall
    // back to 80.
    const long port = std::strtol(authority.bytes() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535) return false;
    address.port = uint16_t(port);
    authority.truncate(colon);
  }
  if (authority.empty()) return false;
  address.host = authority;
  return true;
}

namespace {

class WinsockSession {
 public:
  WinsockSession() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~WinsockSession() {
    // WSACleanup has to pair with a WSAStartup that worked.
    if (ok_) WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  WSADATA data_{};
  bool ok_ = false;
};

// Parses "HTTP/1.x NNN ..." at the start of a reply.
int status_of(const String& reply) {
  // In "HTTP/1.1 404 Not Found" the first space is at index 8, and atoi reads 404 from index 9 up
  // to the next space. Anything unreadable gives 0, which counts as failure.
  if (!reply.starts_with("HTTP/")) return 0;
  const int32_t space = reply.find_char(' ');
  return space < 0 ? 0 : std::atoi(reply.bytes() + space + 1);
}

}  // namespace

bool plain_http_send(const wchar_t* url, const HttpRequest& http, HttpCancel* cancel, uint32_t timeout_ms) {
  HttpAddress address;
  if (!parse_http_address(url, address)) return false;
  WinsockSession winsock;
  if (!winsock.ok() || (cancel && cancel->cancelled())) return false;

  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  char port[8];
  wsprintfA(port, "%u", unsigned(address.port));
  if (getaddrinfo(address.host.bytes(), port, &hints, &found) != 0 || !found) return false;

  SOCKET s = INVALID_SOCKET;
  // A name may have several addresses, IPv6 and IPv4 among them; they are tried in the order given
  // until one connects.
  for (addrinfo* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    DWORD timeout = timeout_ms;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    // Tracked before connect(), so that a cancel can close the socket while connect() is still
    // waiting.
    if (cancel) cancel->track_socket(uintptr_t(s));
    if (connect(s, a->ai_addr, int(a->ai_addrlen)) != 0) {
      // False from untrack_socket() means that cancel() has closed the socket already.
      if (!cancel || cancel->untrack_socket()) closesocket(s);
      s = INVALID_SOCKET;
      if (cancel && cancel->cancelled()) break;
    }
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) return false;

  // "Connection: close" makes the server end the reply by closing, so the read loop below needs no
  // length from the headers.
  String request = String::format(
      "%s %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: Cavalon Setup\r\n"
      "Accept: */*\r\nConnection: close\r\n",
      http.method, address.path.bytes(), address.host.bytes());
  // A POST with an empty body still announces "Content-Length: 0"; a GET without a body gets
  // neither header.
  if (!http.body.empty() || !String(http.method).equals("GET"))
    request.append_format("Content-Type: %s\r\nContent-Length: %d\r\n", http.contentType.bytes(),
                          int(http.body.length()));
  request.append("\r\n").append(http.body.bytes(), http.body.length());
  bool sent = true;
  // send() may take fewer bytes than offered, so the rest is offered again from where it stopped.
  for (int32_t done = 0; done < request.length() && sent;) {
    const int n = send(s, request.bytes() + done, request.length() - done, 0);
    if (n <= 0) sent = false;
    else done += n;
  }
  String reply;
  char buffer[4096];
  while (sent && reply.length() < (1 << 20)) {
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, n);
  }
  if (!cancel || cancel->untrack_socket()) closesocket(s);
  // A cancel closes the socket, which looks like a normal end of the reply in the loop above; the
  // flag tells the two apart.
  if (!sent || (cancel && cancel->cancelled())) return false;
  const int32_t body_start = reply.find("\r\n\r\n", 0, 0);
  String body = reply;
  // Skips the blank line's four bytes as well. Without a blank line the whole reply is searched as
  // the body.
  if (body_start >= 0) body.erase(0, body_start + 4);
  return http_reply_is_success(status_of(reply), body);
}

bool plain_http_get(const wchar_t* url, HttpCancel* cancel, uint32_t timeout_ms) {
  return plain_http_send(url, HttpRequest{}, cancel, timeout_ms);
}

bool http_send(const wchar_t* url, const HttpRequest& request, HttpCancel* cancel, uint32_t timeout_ms) {
  const WininetOutcome outcome = wininet_send(url, request, cancel, timeout_ms);
  if (outcome.success) return true;
  if (cancel && cancel->cancelled()) return false;
  // A POST answered with status 500 is not repeated, since the server may have acted on it; a GET
  // may be sent twice.
  if (outcome.answered && !String(request.method).equals("GET")) return false;
  // An https address stops here, so its request never goes out unencrypted over the plain socket.
  if (!String(url).starts_with(L"http:", true)) return false;
  return plain_http_send(url, request, cancel, timeout_ms);
}

bool http_get(const wchar_t* url, HttpCancel* cancel, uint32_t timeout_ms) {
  return http_send(url, HttpRequest{}, cancel, timeout_ms);
}

}  // namespace cavalon
