// What the file loop leaves for the steps after it: COM servers, type
// libraries and drivers to register, the product's fonts, the shortcuts the
// files ask for and the files written in place. Part of the run context,
// filled in entry order, consumed after the loop. (Shared files go to the
// uninstall journal: they are what the uninstaller releases.)
//
//   run.queues.comServers   // {"C:\\Windows\\system32\\x.ocx", ...}
#pragma once

#include <cstdint>
#include <vector>

#include "core/collections.h"
#include "core/string.h"
#include "installer/state/configuration.h"

namespace cavalon {

struct FileQueues {
  Vector<String> comServers;    // PathText
  Vector<String> typeLibraries; // PathText
  Vector<String> driverInfs;    // PathText
  // "\"<font name>\" \"<file name>\" " per font that is not permanent.
  String productFonts;
  // PathText in ASCII small letters, every file written in place.
  Vector<String> writtenFiles;
  // The files' own shortcuts; they join the configured ones.
  std::vector<ShortcutRequest> shortcutRequests;
  bool fontsChanged = false;
  // The bytes of every file the loop wrote, for the product's registration.
  uint64_t installedBytes = 0;
};

}  // namespace cavalon
