// The shortcuts of an installation: those the configuration lists, those the
// installed files ask for, the uninstaller's and the log's; the shortcut at
// the root of a removable target; the taskbar pin. Each link made is
// recorded in the uninstall journal unless its request is permanent, with
// the folders its name adds below the chosen folder.
//
//   request {startMenu, name "Tools\\Demo", target "bin\\demo.exe"}, install folder C:\Apps\Demo,
//   Start-menu folder "Acme", shortcut mode 0
//   -> <user's Programs>\Acme\Tools\Demo.LNK -> C:\Apps\Demo\bin\demo.exe
//      journal: the link, ~<Programs>\Acme, ~<Programs>\Acme\Tools
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// A request made ready for its links: texts UTF-16, variables expanded, the
// target and icon made absolute, the working folder one that exists, the
// name never empty; options for CreateShortcut (core/shell_link.h).
struct PreparedShortcut {
  String target;
  String arguments;
  String workingFolder;
  String icon;
  String name;
  uint32_t options = 0;
};

// Arguments that start with ~" carry the target as their first quoted token;
// a target without a colon lies in the installation folder; a bare icon name
// in the uninstall data folder; a working folder that is empty or missing
// becomes the installation folder; an empty name is text 38 filled with the
// target's file name.
//   {target "bin\\a.exe", arguments "~\"C:\\x y\\b.exe\" -q"} -> target "C:\x y\b.exe", arguments "-q"
PreparedShortcut prepare_shortcut(InstallationRun& run, const ShortcutRequest& request);

// The folders of the shortcut mode (1: all users) on the run's system. The
// desktop is the product's folder on it when the configuration names one.
struct ShortcutFolders {
  String desktop;
  bool desktopIsProductFolder = false;
  String programs;      // the Programs folder (of the Start menu), without the product's folder
  // Windows 95 and 98 for all users: the user's own Programs folder as well,
  // when it is another folder; else empty.
  String userPrograms;
  String startup;
};
ShortcutFolders shortcut_folders(InstallationRun& run);

// The requests the end of the installation adds: the uninstaller's (Start
// menu, desktop, uninstall data folder, by ProductFlags bits 1, 33 and 38;
// quiet, so they never reach the error report) when the product has an
// uninstaller, then the Start-menu shortcut to Install.log (bit 59). The
// uninstaller is the file the uninstall data folder will hold.
std::vector<ShortcutRequest> closing_shortcut_requests(InstallationRun& run);

// Every shortcut of the run, in request order (configured, the files',
// closing_shortcut_requests), then the root shortcut and the taskbar pin. A
// link that cannot be made goes to the error report (unless quiet) and the
// next one follows.
void create_shortcuts(InstallationRun& run);

// Where the shell keeps the link of a taskbar pin named `name`:
// <user's AppData>\Microsoft\Internet Explorer\Quick Launch\User Pinned\TaskBar\<name>.lnk
String pinned_taskbar_file(const SystemSource& system, const String& name);

}  // namespace cavalon
