#include "core/crash_guard.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace cavalon {
namespace {

void* chain_head() {
  void* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

// Through a volatile pointer, so the compiler cannot see the fault coming.
void write_through_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

TEST(CrashGuard, ACompletedCallRunsOnceAndLeavesTheChainAsItWas) {
  void* const before = chain_head();
  int calls = 0;
  const CrashGuardResult r = run_guarded([&] { ++calls; });
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exceptionCode, 0u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(chain_head(), before);
}

TEST(CrashGuard, ACrashEndsTheCallWithItsExceptionCodeAndTheCallerGoesOn) {
  void* const before = chain_head();
  bool after_crash = false;
  const CrashGuardResult r = run_guarded([&] {
    write_through_null();
    after_crash = true;
  });
  EXPECT_TRUE(r.crashed);
  EXPECT_EQ(r.exceptionCode, uint32_t(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_FALSE(after_crash);
  EXPECT_EQ(chain_head(), before);
}

TEST(CrashGuard, ARaisedExceptionThatCannotContinueIsCaughtToo) {
  const CrashGuardResult r = run_guarded([] { RaiseException(0xE0C0FFEEu, EXCEPTION_NONCONTINUABLE, 0, nullptr); });
  EXPECT_TRUE(r.crashed);
  EXPECT_EQ(r.exceptionCode, 0xE0C0FFEEu);
}

// The system's memory probes catch their own access violation: the guard
// must not count that as a crash of the call.
TEST(CrashGuard, AnExceptionHandledInsideTheCallIsNotACrash) {
  BOOL bad = FALSE;
  const CrashGuardResult r = run_guarded([&] { bad = IsBadReadPtr(reinterpret_cast<const void*>(16), 4); });
  EXPECT_FALSE(r.crashed);
  EXPECT_TRUE(bad);
}

TEST(CrashGuard, AnInnerGuardTakesItsCrashAndTheOuterOneStillWorks) {
  CrashGuardResult inner;
  const CrashGuardResult outer = run_guarded([&] {
    inner = run_guarded([] { write_through_null(); });
    RaiseException(0xE0000002u, 0, 0, nullptr);
  });
  EXPECT_TRUE(inner.crashed);
  EXPECT_EQ(inner.exceptionCode, uint32_t(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_TRUE(outer.crashed);
  EXPECT_EQ(outer.exceptionCode, 0xE0000002u);
}

// Many crashes in a row leave nothing behind: each guarded call starts at
// the same depth of the stack, and the chain is back where it was.
TEST(CrashGuard, RepeatedCrashesLeaveTheStackWhereItWas) {
  void* const before = chain_head();
  uintptr_t first_depth = 0;
  for (int i = 0; i < 200; ++i) {
    uintptr_t depth = 0;
    const CrashGuardResult r = run_guarded([&] {
      volatile char local = 0;
      depth = reinterpret_cast<uintptr_t>(&local);
      write_through_null();
    });
    ASSERT_TRUE(r.crashed) << i;
    if (!first_depth) first_depth = depth;
    ASSERT_EQ(depth, first_depth) << i;
  }
  EXPECT_EQ(chain_head(), before);
}

DWORD WINAPI crash_on_thread(void* result) {
  *static_cast<CrashGuardResult*>(result) = run_guarded([] { write_through_null(); });
  return 7;
}

TEST(CrashGuard, EachThreadHasItsOwnGuard) {
  CrashGuardResult on_thread;
  HANDLE thread = CreateThread(nullptr, 0, crash_on_thread, &on_thread, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(on_thread.crashed);
  EXPECT_FALSE(run_guarded([] {}).crashed);
}

}  // namespace
}  // namespace cavalon
