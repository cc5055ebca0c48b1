// PathText: an 8-bit path is ANSI text, or "|" followed by UTF-8.
//
// The mark lets 8-bit code carry any Unicode path: "|C:\\caf\xC3\xA9" names
// C:\café whatever the ANSI code page is. Every conversion between the two
// forms lives here.
#pragma once

#include "core/string.h"

namespace cavalon {

inline constexpr int kNoCodePage = -2;

// "|"-marked text is decoded as UTF-8, anything else in code_page (-1 = ANSI).
String path_text_to_wide(const char* path, int32_t length = kUpToZero, int code_page = -1);
// Pure ASCII is copied; otherwise the code-page text when it survives a round
// trip through code_page (-1 = ANSI), else "|" + UTF-8. kNoCodePage always
// gives the "|" form for non-ASCII paths.
String wide_to_path_text(const wchar_t* path, int32_t length = kUpToZero, int code_page = -1);

inline bool is_marked_path_text(const char* path) { return path && path[0] == '|'; }
// "|" + UTF-8 of a UTF-16 path, even when it is ASCII; empty stays empty.
String marked_path_text(const wchar_t* path, int32_t length = kUpToZero);
// The result of an operation on a PathText input, in the input's form: marked
// inputs give marked results, others the ANSI form (or "|" when needed).
String path_text_like(const wchar_t* result, bool marked);

namespace path {
// The names the rest of the program uses for the two conversions.
inline String to_wide(const String& path8, int code_page = -1) {
  return path_text_to_wide(path8.bytes(), path8.length(), code_page);
}
inline String to_path_text(const String& path16, int code_page = -1) {
  return wide_to_path_text(path16.wide(), path16.wide_length(), code_page);
}
}  // namespace path

}  // namespace cavalon
