// One directory entry as enumerated (FileInfoW), its times (DateTime), and
// the single-entry lookup `find`.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// A calendar time to the second. text() gives "2024/03/07 09:05:00".
struct DateTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;

  String text() const;  // 8-bit
  bool operator==(const DateTime&) const = default;
};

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
