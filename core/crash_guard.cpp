#include "core/crash_guard.h"

namespace cavalon {
namespace {

// One per guarded call on the thread's stack, innermost first.
struct RecoveryPoint {
  void* jump[5];                            // __builtin_setjmp's buffer
  EXCEPTION_REGISTRATION_RECORD* sehChain;  // the thread's handler chain at the guard
  RecoveryPoint* outer;
  DWORD code;
};

DWORD g_slot = TLS_OUT_OF_INDEXES;

// The thread block begins with the NT_TIB, whose first field heads the
// chain of the thread's exception handlers; its field Self (fs:0x18) points
// at it. (NtCurrentTeb of the headers reads the same, with a false
// array-bounds warning of GCC 12.)
NT_TIB* thread_tib() {
  NT_TIB* tib;
  __asm__("movl %%fs:0x18, %0" : "=r"(tib));
  return tib;
}

bool is_crash(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN
      return true;
    default:
      return false;
  }
}

LONG CALLBACK take_crash(EXCEPTION_POINTERS* exception) {
  auto* point = static_cast<RecoveryPoint*>(TlsGetValue(g_slot));
  if (!point || !is_crash(exception->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  point->code = exception->ExceptionRecord->ExceptionCode;
  // The frames of the exception's dispatch lie below the guard and are left
  // behind: the thread's handler chain is put back as it was at the guard.
  thread_tib()->ExceptionList = point->sehChain;
  __builtin_longjmp(point->jump, 1);
}

bool install_handler() {
  static const bool installed = [] {
    g_slot = TlsAlloc();
    return g_slot != TLS_OUT_OF_INDEXES && AddVectoredExceptionHandler(1, take_crash) != nullptr;
  }();
  return installed;
}

// Kept out of line so that the jump buffer's frame is this function's.
__attribute__((noinline)) GuardResult guarded(RecoveryPoint& point, void (*call)(void*), void* context) {
  if (__builtin_setjmp(point.jump) != 0) {
    TlsSetValue(g_slot, point.outer);
    return GuardResult::kCrashed;
  }
  TlsSetValue(g_slot, &point);
  call(context);
  TlsSetValue(g_slot, point.outer);
  return GuardResult::kCompleted;
}

}  // namespace

GuardResult run_guarded_call(void (*call)(void*), void* context, DWORD* crash_code) {
  if (!install_handler()) {
    call(context);
    return GuardResult::kCompleted;
  }
  RecoveryPoint point = {};
  point.sehChain = thread_tib()->ExceptionList;
  point.outer = static_cast<RecoveryPoint*>(TlsGetValue(g_slot));
  const GuardResult result = guarded(point, call, context);
  if (result == GuardResult::kCrashed && crash_code) *crash_code = point.code;
  return result;
}

}  // namespace cavalon
