/*
 * Answers questions about one path and changes its attribute bits. The narrow overloads convert
 * their text and pass it to the wide ones, which hold the logic. A blank path is refused before
 * the system is asked, with the last error set here; after a refusal by the system, its own error
 * stands. Changing attributes is a read followed by a write, two separate steps, so a change made
 * elsewhere between them can be overwritten.
 */
#include "core/file_queries.h"

#include <windows.h>

#include "core/path_text.h"

namespace cavalon {
namespace {

// True for a null, empty or all-blank path. Only then is the last error set, so callers can return
// their failure value at once.
bool blank(const wchar_t* path) {
  if (path)
    for (const wchar_t* c = path; *c; ++c)
      if (!is_blank(*c)) return false;
  SetLastError(ERROR_INVALID_NAME);
  return true;
}

}  // namespace

int32_t attributes(const wchar_t* path) {
  if (blank(path)) return -1;
  // INVALID_FILE_ATTRIBUTES is 0xFFFFFFFF and becomes -1 here, the same value as for a blank path.
  return int32_t(GetFileAttributesW(path));
}
int32_t attributes(const char* path) { return attributes(path_text_to_wide(path).wide()); }

bool is_read_only(const wchar_t* path) {
  const int32_t value = attributes(path);
  // -1 has every bit set, so without the first test a missing file would count as read-only.
  return value != -1 && (value & FILE_ATTRIBUTE_READONLY);
}
bool is_read_only(const char* path) { return is_read_only(path_text_to_wide(path).wide()); }

bool set_attributes(const wchar_t* path, uint32_t value, uint32_t mask) {
  const int32_t old = attributes(path);
  if (old == -1) return false;
  // The system reports "no attributes" as FILE_ATTRIBUTE_NORMAL, which is
  // valid only alone: count it as no bits, and write it only for no bits.
  const uint32_t current = uint32_t(old) == FILE_ATTRIBUTE_NORMAL ? 0 : uint32_t(old);
  // With old bits 0x21, value 0 and mask 0x01 this gives 0x20: bits outside mask keep their state.
  const uint32_t wanted = (value & mask) | (current & ~mask);
  if (wanted == current) return true;
  return SetFileAttributesW(path, wanted ? wanted : FILE_ATTRIBUTE_NORMAL) != FALSE;
}
bool set_attributes(const char* path, uint32_t value, uint32_t mask) {
  return set_attributes(path_text_to_wide(path).wide(), value, mask);
}

bool set_or_clear(const wchar_t* path, uint32_t mask, bool on) { return set_attributes(path, on ? mask : 0, mask); }
bool set_or_clear(const char* path, uint32_t mask, bool on) {
  return set_or_clear(path_text_to_wide(path).wide(), mask, on);
}
bool set_read_only(const wchar_t* path, bool on) { return set_or_clear(path, FILE_ATTRIBUTE_READONLY, on); }
bool set_read_only(const char* path, bool on) { return set_read_only(path_text_to_wide(path).wide(), on); }

bool file_exists(const wchar_t* path) {
  const int32_t value = attributes(path);
  return value != -1 && !(value & FILE_ATTRIBUTE_DIRECTORY);
}
bool file_exists(const char* path) { return file_exists(path_text_to_wide(path).wide()); }

int64_t file_size(const wchar_t* path) {
  if (blank(path)) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return -1;
  // The high half is widened before the shift; high 1 and low 0 give 4294967296.
  return int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}
int64_t file_size(const char* path) { return file_size(path_text_to_wide(path).wide()); }

// One attribute query instead of changing the process's current folder there
// and back: the notification thread shares that folder, and each change is a
// system round trip.
bool folder_exists(const wchar_t* path) {
  if (blank(path)) return false;
  const DWORD value = GetFileAttributesW(path);
  if (value == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_ACCESS_DENIED;
  if (value & FILE_ATTRIBUTE_DIRECTORY) return true;
  // The query succeeded on something that is not a folder, so the reason for false has to be set
  // by hand.
  SetLastError(ERROR_DIRECTORY);
  return false;
}
bool folder_exists(const char* path) { return folder_exists(path_text_to_wide(path).wide()); }

}  // namespace cavalon
