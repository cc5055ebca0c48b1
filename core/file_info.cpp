/*
 * Looks up one directory entry and converts it to a FileInfoW. The narrow find widens its path and
 * calls the wide one, which passes the found record to file_info_from_find_data; that in turn runs
 * each timestamp through to_date_time.
 */
#include "core/file_info.h"

#include "core/handle.h"
#include "core/path_text.h"

namespace cavalon {

String DateTime::text() const {
  return String::format("%d/%02d/%02d %02d:%02d:%02d", int(year), int(month), int(day), int(hour), int(minute),
                        int(second));
}

// out is written only after every conversion succeeds. Fractions of a second are dropped:
// 09:05:00.900 becomes 09:05:00.
bool to_date_time(const FILETIME& time, TimeMode mode, DateTime& out) {
  FILETIME source = time;
  if (mode == TimeMode::Local && !FileTimeToLocalFileTime(&time, &source)) return false;
  SYSTEMTIME parts;
  if (!FileTimeToSystemTime(&source, &parts)) return false;
  out = DateTime{parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute, parts.wSecond};
  return true;
}

void file_info_from_find_data(const WIN32_FIND_DATAW& data, TimeMode mode, FileInfoW& out) {
  out.attributes = data.dwFileAttributes;
  // The high half is widened before the shift, so high 1 and low 5 give 4294967301.
  out.size = int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  out.name = String(data.cFileName);
  out.short_name = String(data.cAlternateFileName);
  const struct {
    const FILETIME& time;
    DateTime& field;
  } times[] = {{data.ftLastAccessTime, out.last_access},
               {data.ftLastWriteTime, out.last_write},
               {data.ftCreationTime, out.creation}};
  for (const auto& t : times)
    if (!to_date_time(t.time, mode, t.field)) t.field = DateTime{};
}

bool find(const wchar_t* path, FileInfoW& out, TimeMode mode) {
  WIN32_FIND_DATAW data;
  const FindHandle search(FindFirstFileW(path, &data));
  if (!search) return false;
  file_info_from_find_data(data, mode, out);
  return true;
}

bool find(const char* path, FileInfoW& out, TimeMode mode) {
  const String wide = path_text_to_wide(path);
  return find(wide.wide(), out, mode);
}

}  // namespace cavalon
