/*
 * Cuts command lines into arguments, with the scanning done in one place, next_argument, on UTF-16
 * text. The 8-bit variants convert to UTF-16, call the wide function and convert the results back.
 * Each call shortens the line it is given, so repeated calls walk through the arguments.
 */
#include "core/arguments.h"

#include <windows.h>

namespace cavalon {
namespace {

bool separates(wchar_t c) { return c == L' ' || c == L'\t'; }

String narrow_to_wide(const String& narrow) {
  String wide;
  to_utf16(narrow.bytes(), narrow.length(), wide, -1);
  return wide;
}
String wide_to_narrow(const String& wide) {
  String narrow;
  from_utf16(wide.wide(), wide.wide_length(), narrow, -1, "?");
  return narrow;
}

}  // namespace

// An empty result means that nothing but blanks was left, because an empty quoted argument comes
// back as its two quotes.
String next_argument(String& command_line) {
  const wchar_t* text = command_line.wide();
  const int32_t length = command_line.wide_length();
  int32_t start = 0;
  while (start < length && separates(text[start])) ++start;
  int32_t end = start;
  bool quoted = false;
  for (; end < length; ++end) {
    // A quote may open anywhere in an argument: a"b c"d e yields a"b c"d and leaves e. An unclosed
    // quote runs to the end of the line.
    if (text[end] == L'"') quoted = !quoted;
    else if (!quoted && separates(text[end])) break;
  }
  // text points into command_line, so the argument is taken before erase_w changes the line.
  String argument(text + start, end - start);
  while (end < length && separates(text[end])) ++end;
  command_line.erase_w(0, end);
  return argument;
}

String next_argument_narrow(String& command_line) {
  String wide = narrow_to_wide(command_line);
  const String argument = next_argument(wide);
  command_line = wide_to_narrow(wide);
  return wide_to_narrow(argument);
}

void split_program(const String& command_line, String& program, String& rest) {
  rest = command_line;
  program = next_argument(rest);
  String unquoted;
  // Quotes are dropped wherever they stand, so C:\"a b"\x.exe becomes C:\a b\x.exe.
  for (int32_t i = 0; i < program.wide_length(); ++i)
    if (program.wide()[i] != L'"') unquoted.append(program.wide()[i]);
  program = unquoted;
  rest.trim_w();
}

void split_program_narrow(const String& command_line, String& program, String& rest) {
  String wide_program, wide_rest;
  split_program(narrow_to_wide(command_line), wide_program, wide_rest);
  program = wide_to_narrow(wide_program);
  rest = wide_to_narrow(wide_rest);
}

String own_arguments() {
  String line(GetCommandLineW());
  next_argument(line);
  line.trim_w();
  return line;
}

}  // namespace cavalon
