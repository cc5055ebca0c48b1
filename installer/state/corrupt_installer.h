// The numbered fatal error for a damaged installer. The numbers are the
// CorruptCode constants of format/corrupt_codes.h.
#pragma once

#include "format/corrupt_codes.h"

namespace cavalon {

// The configured text 13 once the configuration has been read; before that
// (or when it is empty) the built-in text. It carries one "%d" for the code.
using CorruptTextSource = const wchar_t* (*)();
void set_corrupt_text_source(CorruptTextSource source);

[[noreturn]] void corruptInstaller(int code);

}  // namespace cavalon
