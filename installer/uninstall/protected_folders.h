// The folders an uninstallation never removes, whatever its registration or
// "Uninstall.DAT" names: a product that names one of them as its
// installation folder (a damaged or hostile record, or a product installed
// straight into C:\) must not take the system or a user's files with it.
//
// Besides what remove_folder_tree refuses by itself (core/file_ops.h: drive
// roots, the Windows and system folders, Program Files and Common Files,
// the folder of the user profiles), the uninstaller refuses SysWOW64 and
// each user-profile folder of the current user and of all users: the
// profile itself, Desktop, Documents, the application-data roots (roaming
// and local), the Start menu and its Programs folder. Their subfolders are
// the products' own.
//
//   is_protected_folder(live_system(), L"c:\\windows\\")          -> true
//   is_protected_folder(live_system(), L"C:\\x\\..\\Windows")      -> true
//   is_protected_folder(live_system(), L"\\\\?\\C:\\")             -> true
//   is_protected_folder(live_system(), L"C:\\Program Files\\App")  -> false
//
// The system is passed explicitly (live_system() in the uninstaller), so a
// call cannot mistake this wider set for core's narrower one.
#pragma once

#include <vector>

#include "core/string.h"
#include "installer/support/folders.h"

namespace cavalon {

// The protected folders the system names, in canonical_folder form
// (core/file_ops.h); folders it does not know are left out.
std::vector<String> protected_folders(const SystemSource& system);

// True when the folder, made full with "." and ".." resolved, a trailing
// backslash dropped and compared without regard to case, is a drive or
// share root or one of protected_folders. A blank folder is protected.
[[nodiscard]] bool is_protected_folder(const SystemSource& system, const String& folder);

}  // namespace cavalon
