// CSV lines of the uninstall data file: fields separated by ",", quoted only
// when they must be, so that most lines stay readable as written.
//
//   String line;
//   const String fields[] = {String("%InstallDir%\\a,b.txt"), String("0"), String(), String("8")};
//   append_csv_line(line, fields, 4);   // "\"%InstallDir%\\a,b.txt\",0,,8\r\n"
//   Vector<String> back;
//   split_csv_line(line.bytes(), line.length() - 2, back);   // the same four fields
//
// The texts are 8-bit; every character that matters is ASCII, so UTF-8 and
// code-page text split alike.
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/string.h"

namespace cavalon {

// A field needs quotes when it holds a comma, double quote, tab, CR, LF,
// semicolon or "|", starts with a space, an apostrophe or "#", or ends with a
// space. The empty field needs none.
bool csv_field_needs_quotes(const char* field, int32_t length);

// Appends the fields, separated by ",", and CR LF. A quoted field has every
// double quote doubled.
void append_csv_line(String& out, const String* fields, int32_t count);

// Replaces `fields` with the fields of one line (without its line end):
// split at commas outside quotes, spaces before a field skipped, enclosing
// quotes removed and doubled quotes made single. A line that ends with a
// comma has an empty last field; an empty line has no fields. An unclosed
// quote runs to the end of the line. Example: ` a, "b,""c"" ",` gives
// "a", "b,\"c\" " and "".
void split_csv_line(const char* line, int32_t length, Vector<String>& fields);

}  // namespace cavalon
