// The UninstallList: every file, folder, registry value and key that this
// run created, as the item lines of the uninstall data file, in the order in
// which they were created.
//
//   AddUninstallEntry(L"C:\\Program Files\\App", UninstallKind::Folder);   // "~C:\Program Files\App"
//   AddUninstallEntry("C:\\Program Files\\App\\app.exe", UninstallKind::File);
//   AddUninstallEntry(L"C:\\PROGRAM FILES\\APP", UninstallKind::Folder);   // false: already there
//   uninstall_list_text();   // "~C:\Program Files\App\r\nC:\Program Files\App\app.exe\r\n"
//
// Names are PathText (path_text.h): the 8-bit form stores them as given, the
// UTF-16 form as ASCII or "|" followed by UTF-8, so readers convert every
// line with path_text_to_wide. The list belongs to the main thread.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// The kinds and the marker that starts their item lines.
enum class UninstallKind : int32_t {
  File = 0,   // no marker
  Folder = 1, // "~": removed when empty, deepest first
  Value = 2,  // "!": a registry path whose last component is the value name
  Key = 3,    // "^": the key with its whole tree
  Key64 = 4,  // "*": the same in the 64-bit registry view
};

// Appends one item line. False, with nothing recorded, when the name has
// three characters or fewer (not counting a "|" mark), when it holds a CR or
// LF (it would make a second, different item line), or when it is a folder
// already recorded by this process in any letter case. None of these is a
// failure of the caller's step, so the result may be ignored.
bool AddUninstallEntry(const char* name, UninstallKind kind);
// The UTF-16 form: the name becomes PathText first.
bool AddUninstallEntry(const wchar_t* name, UninstallKind kind);

// The item lines recorded so far, each ending with CR LF.
const String& uninstall_list_text();

// Empties the list and forgets the recorded folders.
void clear_uninstall_items();

}  // namespace cavalon
