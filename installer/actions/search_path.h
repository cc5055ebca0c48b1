// The product's folder in the system-wide search path: the value "Path" of
// HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment",
// extended at installation and shortened again by the uninstaller.
//
//   "C:\Windows;C:\Tools"   + C:\App -> "C:\Windows;C:\Tools;C:\App"
//   "C:\Windows;"           + C:\App -> "C:\Windows;C:\App"        (no doubled ";")
//   "C:\Windows;C:\App"     + C:\App -> unchanged                  (already last)
//   "C:\Windows;C:\App"     - C:\App -> "C:\Windows"
//   "C:\App;C:\Windows"     - C:\App -> "C:\Windows"
#pragma once

#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// Adds (or removes) `folder` in the ";"-separated `value`, letter case
// ignored; an entry counts only as a whole entry (C:\App is not found in
// C:\Apps or D:\x\C:\App). True when the value changed. Adding appends the
// folder unless the value holds it followed by ";" or ends with it;
// removing takes out the first "folder;" or else a last entry equal to it
// with the ";" before it.
bool edit_search_path(String& value, const String& folder, bool add);

// The folder that goes into the search path: the installation folder for an
// empty sub-folder, an absolute sub-folder as it is, else the two joined.
//   (L"C:\\App", L"bin") -> L"C:\\App\\bin";  (L"C:\\App", L"D:\\Tools") -> L"D:\\Tools"
String search_path_folder(const String& install_folder, const String& subfolder);

enum class SearchPathResult {
  kChanged,        // written back, and the change announced to the running programs
  kUnchanged,      // the folder was there already (adding) or was not there (removing)
  kNoEnvironment,  // the key cannot be opened for reading and writing
  kEmptyPath,      // "Path" is missing or empty: nothing is changed
  kFolderMissing,  // adding a folder that does not exist (logged)
  kNotWritten,     // the value could not be written back
};

// The operation of the installation (add) and of the uninstaller (remove).
// Nothing of it is shown to the user: the uninstaller's step that removes the
// folder has nothing to report, and the installation only logs a missing
// folder: "Couldn't add "C:\App\bin" to the PATH because it does not exist.".
// The value is written as REG_EXPAND_SZ, so entries such as "%SystemRoot%"
// stay as they were; after a change WM_SETTINGCHANGE "Environment" tells the
// running programs (the shell starts new programs with the new path).
[[nodiscard]] SearchPathResult AddToSearchPath(const String& install_folder, const String& subfolder, bool add);

// The installation's step: with ProductFlags bit 12, AddToSearchPath with
// the configured sub-folder ("AddToPathSubfolder").
void add_product_folder_to_search_path(InstallationRun& run);

}  // namespace cavalon
