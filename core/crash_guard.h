// A guard for calls into system components (COM objects, shell extensions,
// security functions) that may crash inside: a hardware exception raised
// while the call runs ends the call at once and is reported as a result, so
// the step that made it logs a failure and goes on.
//
//   if (run_guarded([&] { result = firewall_call(); }) == GuardResult::kCrashed)
//     result = kCrashCode;
//
// What the interrupted call would have done afterwards does not happen: its
// destructors do not run and what it held is not released. Guards nest; the
// innermost one takes the crash. Exceptions that are no crash (C++
// exceptions, debugger notifications) pass through untouched.
#pragma once

#include <windows.h>

#include <type_traits>

namespace cavalon {

enum class GuardResult { kCompleted, kCrashed };

// `call(context)` behind the guard. The exception code of a crash is given
// through `crash_code` when that is not null.
[[nodiscard]] GuardResult run_guarded_call(void (*call)(void*), void* context, DWORD* crash_code = nullptr);

template <typename F>
[[nodiscard]] GuardResult run_guarded(F&& f, DWORD* crash_code = nullptr) {
  using Callable = std::remove_reference_t<F>;
  return run_guarded_call([](void* c) { (*static_cast<Callable*>(c))(); }, &f, crash_code);
}

}  // namespace cavalon
