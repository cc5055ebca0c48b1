// Text of a Windows error number, for messages and log lines.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// 0 gives an empty text, 86 "Incorrect password."; other numbers come from the
// system's message table without trailing line ends, or "Error 0x%08X".
String error_text(uint32_t error);
// Only the system's own text, without trailing line ends: empty where the
// system has none (where error_text says "Error 0x...").
String system_error_text(uint32_t error);
String last_error_text();
// 8-bit forms: ANSI with "?" for what does not convert.
String error_text_narrow(uint32_t error);
String last_error_text_narrow();

}  // namespace cavalon
