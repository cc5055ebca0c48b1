#include "core/crash_guard.h"

#include <windows.h>

namespace cavalon {
namespace {

// A handler frame on the thread's exception chain (the chain's head lives at
// fs:[0]). The first two members are the record the system walks; the rest
// is ours: where to resume, and what happened.
struct GuardFrame {
  GuardFrame* next;
  void* handler;
  void* resume[5];  // __builtin_setjmp buffer
  uint32_t exceptionCode;
};

GuardFrame* chain_head() {
  GuardFrame* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}
void set_chain_head(GuardFrame* frame) { asm volatile("movl %0, %%fs:0" : : "r"(frame) : "memory"); }

// Runs the termination handlers of the frames inside the guarded call and
// leaves `frame` at the head of the chain. Some versions of RtlUnwind do not
// keep ebx, esi and edi, so the compiler is told they are lost.
void unwind_to(GuardFrame* frame, EXCEPTION_RECORD* record) {
  int scratch = 0;
  asm volatile(
      "pushl $0\n\t"
      "pushl %%edx\n\t"
      "pushl $0\n\t"
      "pushl %%eax\n\t"
      "call _RtlUnwind@16"
      : "+a"(frame), "+d"(record), "=c"(scratch)
      :
      : "ebx", "esi", "edi", "memory", "cc");
}

constexpr DWORD kUnwindFlags = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;

// Called by the system for an exception that every frame inside the guarded
// call passed on: the call is over, the guard resumes after it.
extern "C" EXCEPTION_DISPOSITION __cdecl guard_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*, void*) {
  if (record->ExceptionFlags & kUnwindFlags) return ExceptionContinueSearch;
  GuardFrame* frame = static_cast<GuardFrame*>(establisher);
  frame->exceptionCode = record->ExceptionCode;
  unwind_to(frame, record);
  __builtin_longjmp(frame->resume, 1);
}

}  // namespace

CrashGuardResult run_guarded_call(void (*function)(void*), void* context) {
  // volatile: read again after the jump back, whatever registers held.
  volatile GuardFrame frame = {};
  GuardFrame* const self = const_cast<GuardFrame*>(&frame);
  if (__builtin_setjmp(self->resume)) {
    set_chain_head(self->next);
    // A crashed call may leave the direction flag set.
    asm volatile("cld");
    return CrashGuardResult{true, self->exceptionCode};
  }
  self->next = chain_head();
  self->handler = reinterpret_cast<void*>(&guard_handler);
  set_chain_head(self);
  function(context);
  set_chain_head(self->next);
  return CrashGuardResult{};
}

}  // namespace cavalon
