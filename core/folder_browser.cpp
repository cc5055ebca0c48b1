/*
 * Shows the shell's folder dialog and turns the item picked into a path. The 8-bit overload
 * converts its texts to UTF-16, calls the wide one and converts the answer back. The wide overload
 * passes the start folder through lParam to a callback, which selects it once the dialog is ready.
 */
#include "core/folder_browser.h"

#include <objbase.h>
#include <shlobj.h>

#include "core/path_text.h"

namespace cavalon {
namespace {

int CALLBACK select_start_folder(HWND window, UINT message, LPARAM, LPARAM start) {
  // TRUE tells the dialog that start is a path text and not an item list.
  if (message == BFFM_INITIALIZED && start) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

}  // namespace

bool browse_for_folder(HWND owner, const wchar_t* title, const wchar_t* start_folder, String& chosen) {
  chosen.clear();
  // The browser's tree needs COM on this thread; balance only our own start.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  String start(start_folder);
  // The shell selects nothing for "C:\dir\"; a drive root keeps its backslash.
  if (start.wide_length() > 3) start.remove_trailing(L'\\');
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = select_start_folder;
  // The callback reads this bare pointer while the dialog runs, so start must stay alive and
  // unchanged until SHBrowseForFolderW returns.
  info.lParam = start.is_blank_w() ? 0 : reinterpret_cast<LPARAM>(start.wide());
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  bool ok = false;
  if (item) {
    wchar_t path[MAX_PATH] = {};
    ok = SHGetPathFromIDListW(item, path) && path[0];
    if (ok) chosen = String(path);
    // The caller owns the item list, so it is freed even when it has no path.
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return ok;
}

bool browse_for_folder(HWND owner, const char* title, const char* start_folder, String& chosen) {
  String wide_title;
  if (title) to_utf16(title, kUpToZero, wide_title, -1);
  const String wide_start = path_text_to_wide(start_folder ? start_folder : "");
  String wide_chosen;
  const bool ok = browse_for_folder(owner, title ? wide_title.wide() : nullptr, wide_start.wide(), wide_chosen);
  chosen = ok ? wide_to_path_text(wide_chosen.wide(), wide_chosen.wide_length()) : String();
  return ok;
}

}  // namespace cavalon
