// Shortcut files (.lnk) through the shell's own link object.
//
//   String saved;
//   CreateShortcut(L"C:\\Users\\Ann\\Desktop\\Tools\\Demo", L"C:\\Apps\\demo.exe", L"/fast",
//                  L"D:", L"", kShortcutMaximized, &saved);
//   // saved == L"C:\\Users\\Ann\\Desktop\\Tools\\Demo.LNK", folder Tools created,
//   // working folder "D:\", icon "C:\Apps\demo.exe",0, show command 3
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// Options of CreateShortcut. kShortcutAllUsers is the callers' choice of
// folders; the link itself does not hold it.
inline constexpr uint32_t kShortcutAllUsers = 0x1;
inline constexpr uint32_t kShortcutMinimized = 0x2;  // show command 7: minimized, not brought to the front
inline constexpr uint32_t kShortcutMaximized = 0x4;  // show command 3 (kShortcutMinimized wins)

// Creates the link at link_path, with ".LNK" appended unless the path ends
// with ".lnk" in any letter case, and the folders that will hold it. The icon
// is the target when `icon` is empty (index 0 either way); empty arguments
// and an empty working folder are left unset. The working folder is trimmed
// and loses one trailing backslash, except that a bare drive ("D:") gets
// one. Enters COM's apartment for the call when the thread is not in one.
// True when the link was saved; `saved_path` (optional) then holds the
// file's path. On false the last error says why (an HRESULT when COM
// failed).
[[nodiscard]] bool CreateShortcut(const wchar_t* link_path, const wchar_t* target, const wchar_t* arguments,
                                  const wchar_t* working_folder, const wchar_t* icon, uint32_t options,
                                  String* saved_path = nullptr);

// The link path as CreateShortcut saves it: L"x\\Demo" -> L"x\\Demo.LNK",
// L"x\\Demo.lnk" stays.
String shortcut_file_path(const wchar_t* link_path);

// What a saved link holds, read back through the same shell object.
struct ShortcutContents {
  String target;
  String arguments;
  String workingFolder;
  String iconPath;
  int iconIndex = 0;
  int showCommand = 0;
};
[[nodiscard]] bool read_shortcut(const wchar_t* link_path, ShortcutContents& out);

}  // namespace cavalon
