#include "installer/net/notification_worker.h"

namespace cavalon {
namespace {

constexpr UINT kRequestMessage = WM_APP + 1;

bool default_sender(const wchar_t* url, HttpCancel* cancel) { return http_get(url, cancel); }

}  // namespace

// What the thread uses lives here, owned jointly: a thread left behind by
// stop() must never reach into a destroyed NotificationWorker.
struct NotificationWorker::Shared {
  NotificationWorker::Sender sender;
  HttpCancel cancel;
  Handle ready;
  volatile long attempted = 0;
  volatile long succeeded = 0;
  volatile long references = 2;  // the worker and the thread

  void release() {
    if (InterlockedDecrement(&references) == 0) delete this;
  }
};

NotificationWorker::NotificationWorker(Sender sender) : shared_(new Shared) {
  shared_->sender = sender ? sender : default_sender;
}

NotificationWorker::~NotificationWorker() {
  stop(0);
  // Without a thread the thread's reference was never handed out.
  if (!thread_id_) shared_->release();
  shared_->release();
}

bool NotificationWorker::start() {
  if (thread_ || thread_id_) return thread_.valid();
  shared_->ready.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!shared_->ready) return false;
  thread_.reset(CreateThread(nullptr, 0, thread_main, shared_, 0, &thread_id_));
  if (!thread_) {
    thread_id_ = 0;
    return false;
  }
  // The thread's message queue must exist before the first PostThreadMessage.
  HANDLE wait[2] = {shared_->ready.get(), thread_.get()};
  WaitForMultipleObjects(2, wait, FALSE, INFINITE);
  return true;
}

bool NotificationWorker::post(const String& url) {
  if (!thread_) return false;
  auto* request = new String(url);
  if (!PostThreadMessageW(thread_id_, kRequestMessage, 0, reinterpret_cast<LPARAM>(request))) {
    delete request;
    return false;
  }
  return true;
}

bool NotificationWorker::stop(DWORD grace_ms, DWORD abort_wait_ms) {
  if (!thread_) return true;
  // WM_QUIT queues behind the waiting requests, so they go out first.
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  bool ended = WaitForSingleObject(thread_.get(), grace_ms) == WAIT_OBJECT_0;
  if (!ended) {
    shared_->cancel.cancel();
    ended = WaitForSingleObject(thread_.get(), abort_wait_ms) == WAIT_OBJECT_0;
  }
  thread_.reset();
  return ended;
}

long NotificationWorker::attempted() const { return shared_->attempted; }
long NotificationWorker::succeeded() const { return shared_->succeeded; }

DWORD WINAPI NotificationWorker::thread_main(void* argument) {
  auto* shared = static_cast<Shared*>(argument);
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the queue
  SetEvent(shared->ready.get());
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message != kRequestMessage) continue;
    auto* request = reinterpret_cast<String*>(message.lParam);
    if (!shared->cancel.cancelled()) {
      InterlockedIncrement(&shared->attempted);
      if (shared->sender(request->wide(), &shared->cancel)) InterlockedIncrement(&shared->succeeded);
    }
    delete request;
  }
  // Requests still queued after the stop are dropped.
  while (PeekMessageW(&message, nullptr, kRequestMessage, kRequestMessage, PM_REMOVE))
    delete reinterpret_cast<String*>(message.lParam);
  shared->release();
  return 0;
}

}  // namespace cavalon
