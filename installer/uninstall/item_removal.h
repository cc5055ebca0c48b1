// The uninstaller's work over the item lines of Uninstall.DAT: files,
// registry values and keys in file order, then the folders, longest first,
// each with its parents while they are empty, up to the installation folder.
// What cannot be removed stays in the journal, so that the rewritten
// Uninstall.DAT names it.
//
//   "~C:\App\doc"  "C:\App\doc\a.txt"  "!\HKCU\Software\Demo\Level"
//   -> a.txt deleted, the value deleted, C:\App\doc removed when empty
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/string.h"
#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {

enum class ItemLineKind { kEmpty, kFolder, kRegistryValue, kRegistryKey, kRegistryKey64, kFile };

// The kind of a trimmed item line and its name (8-bit, marker taken off).
//   "~C:\\App" -> kFolder, "C:\\App";  "C:\\App\\a.txt" -> kFile, the same text
ItemLineKind classify_item_line(const String& line8, String& name8);

// The folder list in the order it is removed: longest first (a stable sort,
// so folders of the same length keep their file order).
void sort_folders_longest_first(Vector<String>& folders);

// A folder this program never removes, whatever the uninstall information
// says: drive roots, the Windows and system folders, Program Files and
// Common Files themselves, the user-profile folders.
bool is_never_removed_folder(const String& folder);

// Steps 19 to 21: the items in file order (progress 11 to 92), then the
// pending renames that would undo a deleted file, then the conditional
// deletions of the uninstallation.
void remove_uninstall_items(UninstallationRun& run);

// Step 22: each folder of the list, then its parents while they are empty,
// at most 50 levels, never the installation folder itself.
void remove_item_folders(UninstallationRun& run);

// Step 23: Uninstall.DAT again, with only what stays.
void rewrite_uninstall_data(UninstallationRun& run);

// Step 24: the product's Start-menu folder and its parents while empty, at
// most 20 levels, never beyond the Programs folder.
void remove_start_menu_folder(UninstallationRun& run);

// Step 30: with ProductFlags bit 10 the installation folder with everything
// in it; then the shared folder when empty.
void remove_installation_folder(UninstallationRun& run);

}  // namespace cavalon
