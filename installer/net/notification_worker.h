// The one other thread of the program: sends notification requests from a
// queue, so that no step of the run waits for a server.
#pragma once

#include <windows.h>

#include "core/handle.h"
#include "core/string.h"
#include "installer/net/http_get.h"

namespace cavalon {

class NotificationWorker {
 public:
  using Sender = bool (*)(const wchar_t* url, HttpCancel* cancel);

  explicit NotificationWorker(Sender sender = nullptr);
  ~NotificationWorker();
  NotificationWorker(const NotificationWorker&) = delete;
  NotificationWorker& operator=(const NotificationWorker&) = delete;

  // Starts the thread; false when it cannot be created.
  [[nodiscard]] bool start();
  bool running() const { return thread_.valid(); }
  // Queues one GET of `url` (UTF-16). False when the worker is not running.
  bool post(const String& url);
  // Lets queued requests go out for up to `grace_ms`, then aborts the one in
  // flight and waits up to `abort_wait_ms` more. A request that the system's
  // internet services cannot abort is left to end with the process: the run
  // never waits for a slow server beyond these two bounds.
  // Returns true when the thread has ended.
  bool stop(DWORD grace_ms = 3000, DWORD abort_wait_ms = 2000);

  // Requests that were attempted, and how many succeeded (for tests).
  long attempted() const;
  long succeeded() const;

 private:
  struct Shared;
  static DWORD WINAPI thread_main(void* shared);

  Shared* shared_;
  Handle thread_;
  DWORD thread_id_ = 0;
};

}  // namespace cavalon
