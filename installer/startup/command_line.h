// The installer's command line: atoms, options, and the usage error text.
#pragma once

#include "core/string.h"
#include "installer/state/run_settings.h"

namespace cavalon {

inline constexpr int kMaxCommandLineAtoms = 20;

// Splits after white space outside double quotes; a quoted stretch stays in
// its atom with its quotes. Stops at the end of the text or after max_atoms.
// `L"a \"b c\" d"` -> {a, "b c", d}.
void split_command_line_atoms(const wchar_t* text, String* atoms, int max_atoms, int* count);

struct CommandLineError {
  bool failed = false;
  String message;  // UTF-16: "Illegal command line atom:\r\n/x" or similar
};

// Reads the command line (program path first) into settings. On a bad atom
// it stops there and returns the error; settings keep what came before it.
CommandLineError parse_command_line(const wchar_t* command_line, RunSettings& settings);

// The usage message for an error, naming the program's file.
String usage_text(const wchar_t* error, const wchar_t* program_file_name);

}  // namespace cavalon
