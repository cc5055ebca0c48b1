// Full access for everyone on the product's folders, for products whose
// users must write beside the program (ProductFlags bit 50; the shared
// folder too with bit 62).
//
// This makes every file below the folder writable for every user, among them
// the uninstaller and "Uninstall.DAT" when they lie below it: a user could
// replace what an administrator later runs. The builder warns about it.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// Clears the folder's read-only, hidden and system attributes and adds to
// its access-control list an entry that grants the world SID (Everyone)
// GENERIC_ALL, inherited by files and sub-folders. Returns 0, 3 when the
// folder does not exist, 0x8000FFFF when the security functions crash, else
// the system's error. Logs
//   Granting rights to directory "C:\App"...OK
// or "FAILED code 5: Access is denied." and an empty line.
[[nodiscard]] uint32_t GrantFolderRights(const String& folder);

// The installation's steps, each only with ProductFlags bit 50: the
// installation folder, and the shared folder when bit 62 is set too and
// there is one.
void grant_installation_folder_rights(InstallationRun& run);
void grant_shared_folder_rights(InstallationRun& run);

}  // namespace cavalon
