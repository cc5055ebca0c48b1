// DateTime: a calendar time as six numbers, the form file entries and
// directory listings carry.
//
// Month 0 means "no date" and a negative hour "no time"; only a complete
// value converts to a FILETIME. File times are kept as the file system stores
// them (UTC):
//   DateTime{2024, 3, 5, 14, 7, 9}.to_text() -> "2024/03/05 14:07:09"
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/string.h"

namespace cavalon {

struct DateTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;

  bool has_date() const { return month != 0; }
  bool has_time() const { return hour >= 0; }
  bool complete() const { return has_date() && has_time(); }
  // "%d/%02d/%02d %02d:%02d:%02d", year first.
  String to_text() const;
};

// False (ERROR_INVALID_PARAMETER) for an incomplete or impossible value.
[[nodiscard]] bool to_file_time(const DateTime& time, FILETIME& out);
DateTime from_file_time(const FILETIME& time);

}  // namespace cavalon
