/*
 * Adds the product's folder to the system-wide "Path" value or takes it out again. AddToSearchPath
 * reads the value, lets edit_search_path change the text in memory and writes it back only if that
 * reports a change. The two helpers above the editing function find whole entries, one for those
 * followed by ";" and one for the last.
 */
#include "installer/actions/search_path.h"

#include <windows.h>

#include "core/file_queries.h"
#include "core/paths.h"
#include "core/registry.h"
#include "format/product_flags.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

constexpr wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

bool starts_entry(const String& value, int32_t position) { return position == 0 || value.wide()[position - 1] == L';'; }

// The first place where the folder and its ";" form a whole entry, or -1.
int32_t find_entry(const String& value, const String& entry) {
  // A hit inside a longer entry is skipped and the search goes on one character later. In
  // "XC:\App;C:\App;" the hit at 1 follows an "X"; the one at 8 follows a ";" and counts.
  for (int32_t at = value.find_text(entry.wide(), 0, true); at >= 0; at = value.find_text(entry.wide(), at + 1, true))
    if (starts_entry(value, at)) return at;
  return -1;
}

bool ends_with_entry(const String& value, const String& folder) {
  // ends_with must come first: it ensures that the position passed on is not negative.
  return value.ends_with(folder.wide(), true) && starts_entry(value, value.wide_length() - folder.wide_length());
}

bool is_absolute(const String& path) {
  const wchar_t* p = path.wide();
  // A path with a single leading backslash is not absolute here and gets joined to the
  // installation folder.
  return (path.wide_length() >= 2 && p[1] == L':') || (p[0] == L'\\' && p[1] == L'\\');
}

}  // namespace

bool edit_search_path(String& value, const String& folder, bool add) {
  if (folder.empty()) return false;
  const String entry = String(folder).append(L";");
  const int32_t found = find_entry(value, entry);
  if (add) {
    if (found >= 0 || ends_with_entry(value, folder)) return false;
    if (!value.empty() && !value.ends_with(L";")) value.append(L";");
    value.append(folder.wide());
    return true;
  }
  if (found >= 0) {
    value.erase_w(found, entry.wide_length());
    return true;
  }
  if (!ends_with_entry(value, folder)) return false;
  // "C:\Windows;C:\App" has 17 characters; cutting 6 leaves "C:\Windows;", whose separator goes
  // next.
  value.truncate_w(value.wide_length() - folder.wide_length());
  (void)value.remove_trailing(L';');
  return true;
}

String search_path_folder(const String& install_folder, const String& subfolder) {
  if (subfolder.empty()) return install_folder;
  if (is_absolute(subfolder)) return subfolder;
  return path::join(install_folder.wide(), subfolder.wide());
}

SearchPathResult AddToSearchPath(const String& install_folder, const String& subfolder, bool add) {
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, kEnvironmentKey, RegistryOpenFlags::OpenOnly, kRegistryReadWrite) == 0)
    return SearchPathResult::kNoEnvironment;
  RegistryValue stored;
  if (!key.read(L"Path", stored)) return SearchPathResult::kEmptyPath;
  String value = stored.as_wide();
  if (value.empty()) return SearchPathResult::kEmptyPath;
  const String folder = search_path_folder(install_folder, subfolder);
  // Checked only when adding, so that an entry can still be removed after its folder is gone.
  if (add && !folder_exists(folder.wide())) {
    log_wide(String(L"Couldn't add \"").append(folder.wide()).append(L"\" to the PATH because it does not exist.\r\n"));
    return SearchPathResult::kFolderMissing;
  }
  if (!edit_search_path(value, folder, add)) return SearchPathResult::kUnchanged;
  if (!key.write_text(L"Path", value.wide(), RegistryValueFlags::Expandable)) return SearchPathResult::kNotWritten;
  // Running programs (the shell above all) read the environment again; one
  // that does not answer is not waited for.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                      5000, &ignored);
  return SearchPathResult::kChanged;
}

void add_product_folder_to_search_path(InstallationRun& run) {
  if (!run.has(flags::kAddToPath)) return;
  (void)AddToSearchPath(run.state.installPath, run.settings.addToPathSubfolder, true);
}

}  // namespace cavalon
