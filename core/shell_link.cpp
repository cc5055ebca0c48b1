/*
 * Writes and reads shortcut files with the shell's IShellLinkW object. CreateShortcut fills a new
 * link in memory field by field, makes the parent folder and then saves through the link's
 * IPersistFile; read_shortcut loads through the same interface and queries each field back. Each
 * COM result passes through failed_with, so the first failing step ends the call with its reason
 * in the last error.
 */
#include "core/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/com_ptr.h"
#include "core/folders.h"

namespace cavalon {
namespace {

// Keeps a failed COM step's reason for the caller's error text: Windows
// errors wrapped in an HRESULT become their plain number again.
bool failed_with(HRESULT result) {
  // 0x80070005, for instance, has the Win32 facility and becomes 5 (access denied), while
  // 0x80004005 has another facility and is stored whole.
  if (SUCCEEDED(result)) return false;
  SetLastError(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : DWORD(result));
  return true;
}

String prepared_working_folder(const wchar_t* folder) {
  String text(folder ? folder : L"");
  text.trim_w();
  // "C:\Work\" becomes "C:\Work". "D:\" is cut to "D:" here and gets its backslash back below.
  text.remove_trailing(L'\\');
  // "D:" alone would mean the drive's current folder, not its root.
  if (text.wide_length() == 2 && text.char_at(1) == L':') text.append(L'\\');
  return text;
}

ComPtr<IShellLinkW> new_shell_link() {
  ComPtr<IShellLinkW> link;
  if (failed_with(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(link.put()))))
    link.reset();
  return link;
}

}  // namespace

String shortcut_file_path(const wchar_t* link_path) {
  String path(link_path ? link_path : L"");
  if (!path.ends_with(L".lnk", /*ignore_case=*/true)) path.append(L".LNK");
  return path;
}

bool CreateShortcut(const wchar_t* link_path, const wchar_t* target, const wchar_t* arguments,
                    const wchar_t* working_folder, const wchar_t* icon, uint32_t options, String* saved_path) {
  // Declared before the COM pointers so that it is destroyed after them: the interfaces must be
  // released while the apartment is still entered.
  ComApartment com;
  ComPtr<IShellLinkW> link = new_shell_link();
  if (!link) return false;
  if (failed_with(link->SetPath(target ? target : L""))) return false;
  const wchar_t* icon_file = icon && icon[0] ? icon : target;
  if (failed_with(link->SetIconLocation(icon_file ? icon_file : L"", 0))) return false;
  if (arguments && arguments[0] && failed_with(link->SetArguments(arguments))) return false;
  if (options & kShortcutMinimized) {
    if (failed_with(link->SetShowCmd(SW_SHOWMINNOACTIVE))) return false;
  } else if (options & kShortcutMaximized) {
    if (failed_with(link->SetShowCmd(SW_SHOWMAXIMIZED))) return false;
  }
  const String folder = prepared_working_folder(working_folder);
  if (!folder.empty() && failed_with(link->SetWorkingDirectory(folder.wide()))) return false;

  const String path = shortcut_file_path(link_path);
  if (!create_parent_folder(path.wide())) return false;
  ComPtr<IPersistFile> file;
  if (failed_with(link.query(IID_IPersistFile, file))) return false;
  if (failed_with(file->Save(path.wide(), TRUE))) return false;
  // Written only after the save succeeded, so a failed call leaves the caller's text alone.
  if (saved_path) *saved_path = path;
  SetLastError(0);
  return true;
}

bool read_shortcut(const wchar_t* link_path, ShortcutContents& out) {
  // Reset first so that a failed read leaves no values of an earlier link; fields read before a
  // failure do stay set.
  out = ShortcutContents{};
  ComApartment com;
  ComPtr<IShellLinkW> link = new_shell_link();
  if (!link) return false;
  ComPtr<IPersistFile> file;
  if (failed_with(link.query(IID_IPersistFile, file))) return false;
  if (failed_with(file->Load(link_path, STGM_READ))) return false;
  wchar_t text[INFOTIPSIZE] = {};
  if (failed_with(link->GetPath(text, INFOTIPSIZE, nullptr, SLGP_RAWPATH))) return false;
  out.target = String(text);
  // The buffer is emptied before each further query, so a getter that writes nothing cannot pass
  // on the previous field's text.
  text[0] = 0;
  if (failed_with(link->GetArguments(text, INFOTIPSIZE))) return false;
  out.arguments = String(text);
  text[0] = 0;
  if (failed_with(link->GetWorkingDirectory(text, INFOTIPSIZE))) return false;
  out.workingFolder = String(text);
  text[0] = 0;
  if (failed_with(link->GetIconLocation(text, INFOTIPSIZE, &out.iconIndex))) return false;
  out.iconPath = String(text);
  if (failed_with(link->GetShowCmd(&out.showCommand))) return false;
  return true;
}

}  // namespace cavalon
