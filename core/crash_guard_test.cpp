#include "core/crash_guard.h"

#include <gtest/gtest.h>

namespace cavalon {
namespace {

void crash() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

TEST(CrashGuard, ACrashEndsTheCallAndTheThreadGoesOn) {
  int before = 0, after = 0;
  DWORD code = 0;
  EXPECT_EQ(run_guarded(
                [&] {
                  before = 1;
                  crash();
                  after = 1;
                },
                &code),
            GuardResult::kCrashed);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(code, DWORD(EXCEPTION_ACCESS_VIOLATION));
  // The thread's own handlers still work: the system's guarded probes answer.
  EXPECT_TRUE(IsBadReadPtr(nullptr, 4));
  // And a second guard catches a second crash.
  EXPECT_EQ(run_guarded([] { crash(); }), GuardResult::kCrashed);
}

TEST(CrashGuard, CompletedCallsAndNestedGuards) {
  int calls = 0;
  EXPECT_EQ(run_guarded([&] { ++calls; }), GuardResult::kCompleted);
  GuardResult inner = GuardResult::kCompleted;
  EXPECT_EQ(run_guarded([&] {
              inner = run_guarded([] { crash(); });
              ++calls;
            }),
            GuardResult::kCompleted);
  EXPECT_EQ(inner, GuardResult::kCrashed);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace cavalon
