// A guard around calls into code that is not ours (a COM server's
// registration entry, a shell extension, a system component): a crash in
// there becomes a result, and the caller goes on with its next item.
//
//   const CrashGuardResult r = run_guarded([&] { hr = register_server(); });
//   if (r.crashed) log_format("CRASHED! (0x%08X)\r\n", unsigned(r.exceptionCode));
//
// Only an exception that nobody inside the call handles reaches the guard:
// a component that catches its own exceptions (or probes memory under its
// own handler) runs exactly as without the guard. That is why the guard is a
// handler frame of its own on the thread's chain, found after every handler
// of the call, and not a vectored handler, which would see every exception
// first, the handled ones included.
//
// After a crash the frames of the guarded call are abandoned: handler frames
// inside it are unwound (their termination handlers run), but destructors of
// C++ objects inside the callable do not run, and whatever the call held stays
// held (a module that crashed stays loaded: unloading it would run its code
// again outside any guard). Keep the callable to the foreign call itself.
// Guards nest; each thread uses its own.
#pragma once

#include <cstdint>
#include <type_traits>

namespace cavalon {

struct CrashGuardResult {
  bool crashed = false;
  uint32_t exceptionCode = 0;  // the exception that ended the call, when crashed
};

// The non-template core: calls `function(context)` behind the guard.
[[nodiscard]] CrashGuardResult run_guarded_call(void (*function)(void*), void* context);

template <typename Callable> [[nodiscard]] CrashGuardResult run_guarded(Callable&& callable) {
  return run_guarded_call([](void* context) { (*static_cast<std::remove_reference_t<Callable>*>(context))(); },
                          const_cast<void*>(static_cast<const void*>(&callable)));
}

}  // namespace cavalon
