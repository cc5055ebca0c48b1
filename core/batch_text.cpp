/*
 * Prepares batch text for running: one function removes the lines that would wait for a key, the
 * others choose a code page and encode the text to bytes. The encoded result starts with a chcp
 * command naming that same code page, so the two must change together.
 */
#include "core/batch_text.h"

#include "core/os_version.h"

namespace cavalon {

String strip_pause_lines(const String& text) {
  const wchar_t* p = text.wide();
  const wchar_t* const end = p + text.wide_length();
  String result;
  bool first = true;
  for (;;) {
    const wchar_t* line_end = p;
    while (line_end < end && *line_end != L'\r' && *line_end != L'\n') ++line_end;
    String line(p, int32_t(line_end - p));
    // The stripped copy serves only the comparison, so "  @pause " is dropped while a kept line
    // retains its indentation.
    String bare = line;
    bare.trim_w();
    bare.remove_leading(L'@');
    bare.trim_w();
    if (bare.compare_nocase(L"PAUSE") != 0) {
      // The break goes before each kept line except the first, so a dropped line leaves no gap:
      // "a", "pause", "b" becomes "a", "b". Lone CR or LF line ends come out as CR LF.
      if (!first) result.append(L"\r\n");
      result.append(line.wide(), line.wide_length());
      first = false;
    }
    // Tested after the line is handled, so a last line without a line end still counts.
    if (line_end >= end) break;
    // CR LF is one line end; a lone CR or LF is one too.
    p = line_end + ((line_end[0] == L'\r' && line_end + 1 < end && line_end[1] == L'\n') ? 2 : 1);
  }
  return result;
}

uint32_t batch_code_page(const String& text, bool windows7_or_later) {
  // ASCII text has the same bytes in both code pages, so 65001 is chosen only where it matters.
  return windows7_or_later && !text.is_ascii() ? 65001u : 1252u;
}

String encode_batch_for(const String& text, bool windows7_or_later) {
  String body;
  String result;
  if (batch_code_page(text, windows7_or_later) == 65001u) {
    from_utf16(text.wide(), text.wide_length(), body, 65001);
    result = String("@chcp 65001 >nul\r\n");
  } else {
    from_utf16(text.wide(), text.wide_length(), body, 1252, "?");
    result = String("@chcp 1252 >nul\r\n");
  }
  result.append(body.bytes(), body.length());
  return result;
}

String encode_batch(const String& text) { return encode_batch_for(text, is_win7_or_later()); }

}  // namespace cavalon
