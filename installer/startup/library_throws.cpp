// The standard library's own failures (a container asked for more than it
// can hold, a bad index, an empty std::function called), linked into the
// stub only. The stub's code has no unwind tables, so such a throw could
// never be caught there and always ended in the terminate handler's
// "Uncaught exception"; these end the same way without pulling the
// library's exception classes, their std::string copies and their unwind
// tables (some 80 KB) into the stub. The unit tests keep the library's.
#include <cstddef>

#include "core/fatal.h"

namespace {
[[noreturn]] void library_failure() { cavalon::fatal("Internal Fatal Error\r\nModule: core\r\nUncaught exception"); }
}  // namespace

namespace std {
void __throw_bad_exception() { library_failure(); }
void __throw_bad_alloc() { library_failure(); }
void __throw_bad_array_new_length() { library_failure(); }
void __throw_bad_cast() { library_failure(); }
void __throw_bad_typeid() { library_failure(); }
void __throw_bad_function_call() { library_failure(); }
void __throw_logic_error(const char*) { library_failure(); }
void __throw_domain_error(const char*) { library_failure(); }
void __throw_invalid_argument(const char*) { library_failure(); }
void __throw_length_error(const char*) { library_failure(); }
void __throw_out_of_range(const char*) { library_failure(); }
void __throw_out_of_range_fmt(const char*, ...) { library_failure(); }
void __throw_runtime_error(const char*) { library_failure(); }
void __throw_range_error(const char*) { library_failure(); }
void __throw_overflow_error(const char*) { library_failure(); }
void __throw_underflow_error(const char*) { library_failure(); }
}  // namespace std
