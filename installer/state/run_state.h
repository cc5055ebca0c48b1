// The state of one installation run, owned by the installation sequence.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/file.h"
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
  String wizardCaption;      // the configured caption with its placeholders replaced
  String installPath;        // UTF-16
  String installPathNarrow;  // PathText
  bool existingInstall = false;
  String existingFolder;     // the folder the uninstall key names (UTF-16)
  String installedVersion;   // UTF-16
  String installedVersionNarrow;
  String installedSharedFiles;      // "SharedFiles" of the uninstall key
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
  File scratchFile;
  DWORD currentStepStart = 0;
  String ErrorReport;  // 8-bit: failures the user must see, empty on success
  // Registry values that the uninstaller must remove (path texts), added
  // here until the uninstall records exist.
  String uninstallRegistryValues;
};

RunState& run_state();

}  // namespace cavalon
