// Environment variables and the command interpreter.
#pragma once

#include "core/string.h"

namespace cavalon {

// Expands %NAME% references of UTF-16 text in place (at most 31,999
// characters of result). False, text unchanged, when the system fails or the
// result would be longer.
[[nodiscard]] bool expand_environment(String& text);
// The same for 8-bit (ANSI) text.
[[nodiscard]] bool expand_environment_narrow(String& text);

// The value of a variable (UTF-16). False for a missing variable and for
// values of 65,536 characters or more (value then empty).
[[nodiscard]] bool environment_variable(const wchar_t* name, String& value);

// The command interpreter's path: %comspec% when it is set; else
// "command.com" in the Windows folder on Windows 95/98/Me, "cmd.exe" in the
// system folder elsewhere. "C:\windows\system32\cmd.exe"
String command_interpreter();

}  // namespace cavalon
