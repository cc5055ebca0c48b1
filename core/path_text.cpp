/*
 * Converts paths between UTF-16 and 8-bit text, falling back to marked UTF-8 when the code page
 * would lose characters.
 */
#include "core/path_text.h"

namespace cavalon {

String path_text_to_wide(const char* path, int32_t length, int code_page) {
  String text(path, length);
  String wide;
  if (text.byte_at(0) == '|')
    to_utf16(text.bytes() + 1, text.length() - 1, wide, 65001);
  else
    to_utf16(text.bytes(), text.length(), wide, code_page);
  return wide;
}

String wide_to_path_text(const wchar_t* path, int32_t length, int code_page) {
  const String wide(path, length);
  String narrow;
  // ASCII needs no round trip and ignores code_page, even kNoCodePage.
  if (wide.is_ascii()) {
    from_utf16(wide.wide(), wide.wide_length(), narrow, 20127);
    return narrow;
  }
  if (code_page != kNoCodePage && from_utf16(wide.wide(), wide.wide_length(), narrow, code_page, "?", 1)) {
    // Converting back catches characters replaced by "?" or a look-alike; narrow is returned here
    // only if it decodes to the same UTF-16.
    String back;
    if (to_utf16(narrow.bytes(), narrow.length(), back, code_page) && back == wide) return narrow;
  }
  return marked_path_text(wide.wide(), wide.wide_length());
}

String marked_path_text(const wchar_t* path, int32_t length) {
  String narrow;
  from_utf16(path, length, narrow, 65001);
  if (!narrow.empty()) narrow.insert(0, "|", 1);
  return narrow;
}

String path_text_like(const wchar_t* result, bool marked) {
  return marked ? marked_path_text(result) : wide_to_path_text(result);
}

}  // namespace cavalon
