/*
 * Turns a DateTime into text and converts it to and from a FILETIME by way of SYSTEMTIME, with no
 * time-zone shift in either direction.
 */
#include "core/date_time.h"

namespace cavalon {

String DateTime::to_text() const {
  return String::format("%d/%02d/%02d %02d:%02d:%02d", int(year), int(month), int(day), int(hour), int(minute),
                        int(second));
}

bool to_file_time(const DateTime& time, FILETIME& out) {
  // Tested before the WORD casts below, which would wrap a year such as 67560 to 2024.
  if (!time.complete() || time.year < 1601 || time.year > 30827) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SYSTEMTIME system{};
  system.wYear = WORD(time.year);
  system.wMonth = WORD(time.month);
  system.wDay = WORD(time.day);
  system.wHour = WORD(time.hour);
  system.wMinute = WORD(time.minute);
  system.wSecond = WORD(time.second);
  return SystemTimeToFileTime(&system, &out) != FALSE;
}

DateTime from_file_time(const FILETIME& time) {
  SYSTEMTIME system{};
  // A time that cannot be converted comes back with month 0, so complete() is false.
  if (!FileTimeToSystemTime(&time, &system)) return DateTime{};
  return DateTime{system.wYear, system.wMonth, system.wDay, system.wHour, system.wMinute, system.wSecond};
}

}  // namespace cavalon
