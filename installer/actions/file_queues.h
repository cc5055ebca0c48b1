// What the file loop leaves for the steps after it: shared files to count,
// COM servers, type libraries and drivers to register, the product's fonts
// and the files written in place. (Its shortcut requests join the
// configured ones in installation_settings().shortcutRequests.) Owned by
// the installation run, filled in entry order, consumed after the loop.
//
//   file_queues().sharedFiles  // {"C:\\Windows\\system32\\x.dll ", ...}
#pragma once

#include "core/collections.h"
#include "core/string.h"

namespace cavalon {

// Markers after a path of the shared-file list.
inline constexpr char kSharedPermanentMarker = ' ';
inline constexpr char kSharedComServerMarker = '^';
inline constexpr char kSharedTypeLibraryMarker = char(0xA9);

struct FileQueues {
  Vector<String> sharedFiles;   // PathText, then at most one marker
  Vector<String> comServers;    // PathText
  Vector<String> typeLibraries; // PathText
  Vector<String> driverInfs;    // PathText
  // "\"<font name>\" \"<file name>\" " per font that is not permanent.
  String productFonts;
  // PathText in ASCII small letters, every file written in place.
  Vector<String> writtenFiles;
  bool fontsChanged = false;
};

FileQueues& file_queues();
void clear_file_queues();

}  // namespace cavalon
