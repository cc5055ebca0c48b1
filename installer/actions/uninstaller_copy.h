// The uninstaller in the uninstall data folder: the program's own
// executable without its payload (ProductFlags2 bit 5), with the configured
// icon put into it (before it is written, so that it keeps the configured
// time stamp), or else a copy of the program's own file. A locked
// uninstaller (an older one still running) is replaced at the next restart.
//
//   place_uninstaller(run, image) -> C:\App\Uninstall\Uninstall.exe, or a
//   temporary file beside it that the restart moves there (ProductFlags bit 14)
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// The resources an icon file becomes: one RT_ICON image per directory
// entry (identifiers 1, 2, ... in directory order) and the RT_GROUP_ICON
// data (reserved 0, type 1, count, then per image its 12-byte directory
// fields and the 2-byte identifier instead of the file offset).
struct IconResources {
  std::vector<String> images;
  String group;
};

// False for data that is not an icon file, or whose images lie outside it.
[[nodiscard]] bool icon_resources(const String& icon_file, IconResources& out);

// Puts the icon into `executable` as its group icon 1 (language 1033).
// False after logging "Failed to open uninstaller for icon replacement." or
// "Failed to replace uninstaller icon."; an update that is not complete is
// discarded, so the file stays as it was.
[[nodiscard]] bool replace_uninstaller_icon(const wchar_t* executable, const String& icon_file);

// The uninstaller's path: the uninstall data folder and the configured name.
String uninstaller_path(const InstallationRun& run);

// Writes the uninstaller (through the run's rollback) as its flags say.
// `image` is the payload-free executable when ProductFlags2 bit 5 is set.
// Failures go to the error report; a replacement at restart sets
// ProductFlags bit 14.
void place_uninstaller(InstallationRun& run, const String& image);

}  // namespace cavalon
