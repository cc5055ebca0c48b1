// One directory entry as enumerated (FileInfoW), its times (DateTime), and
// the single-entry lookup `find`.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"

namespace cavalon {


// How a FileInfoW gives its times: as the file system stores them (UTC) or
// converted to the local time zone.
enum class TimeMode { AsStored, Local };

// False (and the last error set) when the system cannot convert the time.
[[nodiscard]] bool to_date_time(const FILETIME& time, TimeMode mode, DateTime& out);

struct FileInfoW {
  uint32_t attributes = 0;
  int64_t size = 0;
  String name;        // UTF-16, the name only (no folder)
  String short_name;  // UTF-16 8.3 name; empty when the name needs none
  DateTime last_access;
  DateTime last_write;
  DateTime creation;

  bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Fills `out` from one record of FindFirstFileW / FindNextFileW. A time the
// system cannot convert is left all zero.
void file_info_from_find_data(const WIN32_FIND_DATAW& data, TimeMode mode, FileInfoW& out);

// The first entry that matches `path` (wildcards allowed, as FindFirstFileW
// takes them). find(L"C:\\windows\\win.ini", info, TimeMode::Local) fills
// info.name with "win.ini". False with the system's error when nothing matches.
[[nodiscard]] bool find(const wchar_t* path, FileInfoW& out, TimeMode mode);
[[nodiscard]] bool find(const char* path, FileInfoW& out, TimeMode mode);  // PathText

}  // namespace cavalon
