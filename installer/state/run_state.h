// The decisions of one installation run: everything the run found out or
// chose, in named fields, so that the settings stay as the payload said.
// Owned by the run context (installer/actions/installation_run.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/collections.h"
#include "core/handle.h"
#include "core/string.h"

namespace cavalon {

// installState values; the numbers are also the configured texts 3-6.
enum InstallState : int {
  kNotInstalled = 0,
  kInstalledNotCompared = 3,
  kSameVersionInstalled = 4,
  kOlderVersionInstalled = 5,  // an upgrade
  kNewerVersionInstalled = 6,  // a downgrade
};

struct RunState {
  // The flag words as this run applies them: the configured ones, less the
  // uninstaller on a portable target, less the restore point that could not
  // be made, plus the restart a locked file asked for.
  uint64_t productFlags = 0;
  uint32_t productFlags2 = 0;
  String wizardCaption;      // the configured caption with its placeholders replaced
  // The destination as configured, or the required product's folder when the
  // configuration says "<master>".
  String configuredFolder;   // UTF-16
  String installPath;        // UTF-16
  String installPathNarrow;  // PathText
  String startMenuFolder;    // UTF-16: chosen, or registered by the previous installation
  String sharedFolder;       // UTF-16: configured, or below the portable target
  bool existingInstall = false;
  String existingFolder;     // the folder the uninstall key names (UTF-16)
  String installedVersion;   // UTF-16
  String installedVersionNarrow;
  // 8-bit: the "SharedFiles" text: the previous installation's value, then
  // extended by the shared-file count (installer/actions/shared_files.h).
  String sharedFiles;
  String installedStartMenuFolder;  // "ProductStartMenu" of the uninstall key
  int installState = kNotInstalled;
  bool isUpgrade = false;
  bool isDowngrade = false;
  bool isSameVersion = false;
  bool destinationRemovable = false;
  bool requiredSpaceKnown = false;
  uint64_t requiredSpace = 0;
  String uninstallDataFolder;  // UTF-16
  String uninstallDataFolderNarrow;
  Handle singleInstanceMutex;  // held until the process ends
  int64_t restorePointSequence = 0;  // of the point made before installing (ProductFlags2 bit 1)
  String ErrorReport;  // 8-bit: failures the user must see, empty on success
  bool diskFull = false;
  // The destination and uninstall data folders when this run made them,
  // outermost first: a rollback takes them away again when they are empty.
  Vector<String> madeFolders;  // a write found the destination's volume full: the run ends

  bool has(uint64_t flag) const { return (productFlags & flag) != 0; }
  bool has2(uint32_t flag) const { return (productFlags2 & flag) != 0; }
};

}  // namespace cavalon
