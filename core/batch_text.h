// Batch-file text for the command interpreter.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// Drops every line that is PAUSE (any case) once blanks and one leading "@"
// are set aside; the kept lines are joined with CR LF. UTF-16 in and out.
//   "echo a\r\n@ pause\nPause\rPAUSE now" -> "echo a\r\nPAUSE now"
String strip_pause_lines(const String& text);

// The code page a batch of this text runs under: 65001 (UTF-8) when the
// system is Windows 7 or later and the text holds a character outside ASCII,
// otherwise 1252. Older interpreters know no UTF-8 code page.
uint32_t batch_code_page(const String& text, bool windows7_or_later);

// The 8-bit bytes the interpreter will read, its code-page line in front:
// UTF-8 behind "@chcp 65001 >nul\r\n", or code page 1252 ("?" for what it
// lacks) behind "@chcp 1252 >nul\r\n", as batch_code_page chooses.
//   encode_batch_for(L"echo caf\u00E9", true)  -> "@chcp 65001 >nul\r\necho caf\xC3\xA9"
//   encode_batch_for(L"echo caf\u00E9", false) -> "@chcp 1252 >nul\r\necho caf\xE9"
String encode_batch(const String& text);
String encode_batch_for(const String& text, bool windows7_or_later);

}  // namespace cavalon
