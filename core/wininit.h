// Renames and deletions at the next restart through "wininit.ini", the way
// Windows 95/98/Me performs them (and the fallback on NT when the system's
// own scheduling fails but "wininit.exe" is present).
//
// Each entry is one line "destination=source" in the "[rename]" section; a
// destination of "NUL" deletes the source. The file is ANSI text and the
// restart runs before long names exist, so names go in as ANSI short names.
#pragma once

#include "core/string.h"

namespace cavalon {

inline constexpr char kWininitDeletion[] = "NUL";

// Adds one entry to the text of a wininit.ini. Without a "[rename]" header
// (searched ignoring case) the text gets a line end if it lacks one, then
// "[rename]\r\n<destination>=<source>"; with one, "\r\n<destination>=<source>"
// goes directly after the header's 8 characters, before older entries:
//   "[Rename]\r\nNUL=C:\\OLD.TXT"  +  (NUL, C:\\NEW.TXT)
//   -> "[Rename]\r\nNUL=C:\\NEW.TXT\r\nNUL=C:\\OLD.TXT"
void insert_rename_entry(String& ini_text, const char* destination, const char* source);

// insert_rename_entry on the file ini_file (UTF-16 path): opened or created,
// read and written without sharing, written back from offset 0 and cut at
// its new end. destination and source are the ANSI texts as they are to
// appear. Clears the last error first; a blank name fails with
// ERROR_INVALID_PARAMETER; a file failure leaves the system's error.
[[nodiscard]] bool write_wininit_rename(const wchar_t* ini_file, const char* destination, const char* source);

// The entry for the Windows folder's "wininit.ini". Each name other than
// "NUL" is taken in its short form where one exists and converted to the
// ANSI code page with '?' for what does not map:
//   schedule_rename_in_wininit(L"NUL", L"C:\\Program Files\\App\\old.dll")
//   writes "NUL=C:\\PROGRA~1\\App\\old.dll".
// Success leaves the last error at 0; the caller that defers sets 170.
[[nodiscard]] bool schedule_rename_in_wininit(const wchar_t* destination, const wchar_t* source);
[[nodiscard]] bool schedule_rename_in_wininit(const char* destination, const char* source);  // PathText

}  // namespace cavalon
