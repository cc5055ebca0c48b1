// Batch-file text for the command interpreter.
#pragma once

#include "core/string.h"

namespace cavalon {

// Drops every line that is PAUSE (any case) once blanks and one leading "@"
// are set aside; the kept lines are joined with CR LF. UTF-16 in and out.
//   "echo a\r\n@ pause\nPause\rPAUSE now" -> "echo a\r\nPAUSE now"
String strip_pause_lines(const String& text);

// The 8-bit bytes the interpreter will read, its code-page line in front:
// UTF-8 behind "@chcp 65001 >nul\r\n" when the system is Windows 7 or later
// and the text holds a character outside ASCII; otherwise code page 1252
// ("?" for what it lacks) behind "@chcp 1252 >nul\r\n".
String prepare_batch_text(const String& text);
String prepare_batch_text_for(const String& text, bool windows7_or_later);

}  // namespace cavalon
