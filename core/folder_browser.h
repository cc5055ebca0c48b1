// The shell's folder browser, as the destination page's Browse button opens it.
//
//   String folder;
//   if (browse_for_folder(page, L"Choose the installation folder", L"C:\\Program Files\\App", folder)) ...
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

// Shows the browser with `start_folder` selected (when it exists) and gives
// the chosen file-system folder. False when the user cancels or the choice
// has no file-system path. UTF-16.
[[nodiscard]] bool browse_for_folder(HWND owner, const wchar_t* title, const wchar_t* start_folder, String& chosen);
// 8-bit path texts in and out (ANSI, or "|" + UTF-8 when ANSI cannot hold it).
[[nodiscard]] bool browse_for_folder(HWND owner, const char* title, const char* start_folder, String& chosen);

}  // namespace cavalon
