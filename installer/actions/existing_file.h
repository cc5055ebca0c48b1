// What is at a destination before the file loop decides to replace it.
//   examine_destination(L"C:\\Windows\\system32\\x.dll", true)
//   -> {exists, timeKnown, lastWrite 2020/01/02 03:04:05, version L"6.1.7601.17514"}
#pragma once

#include "core/string.h"
#include "installer/actions/file_rules.h"

namespace cavalon {

// The last-write time is as the file system stores it (UTC), the same form
// as the entries' time stamps. The version is read only with `want_version`.
ExistingFile examine_destination(const wchar_t* path, bool want_version);

// The "FileVersion" text of the file's version resource, commas turned into
// points and blanks around it removed; empty when it has none.
//   L"1, 2, 0, 5 " -> L"1. 2. 0. 5" (then trimmed)
String file_version_text(const wchar_t* path);

}  // namespace cavalon
