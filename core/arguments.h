// Command-line arguments as the program's own rules cut them: blanks
// (space, tab) separate arguments except inside double quotes, and a quoted
// part stays in the argument with its quotes.
//   String line(L"\"C:\\Program Files\\App\\app.exe\" /silent");
//   next_argument(line) == L"\"C:\\Program Files\\App\\app.exe\"", line == L"/silent"
#pragma once

#include "core/string.h"

namespace cavalon {

// The first argument of a UTF-16 command line, removed from it together with
// the blanks that follow it.
String next_argument(String& command_line);
// The same for 8-bit (ANSI) text.
String next_argument_narrow(String& command_line);

// The program (without its double quotes) and the rest of the line, trimmed.
void split_program(const String& command_line, String& program, String& rest);
void split_program_narrow(const String& command_line, String& program, String& rest);

// This program's own command line without the program name, trimmed (UTF-16).
String own_arguments();

}  // namespace cavalon
