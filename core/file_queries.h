// Questions about one path: attributes, existence, size. Each answers from a
// single system call and leaves the last error set when it fails.
//   attributes(L"")            -> -1 (ERROR_INVALID_NAME)
//   set_read_only(L"C:\\a", true) sets FILE_ATTRIBUTE_READONLY, keeps the rest
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// The file attributes, or -1 for a blank path or on failure.
int32_t attributes(const wchar_t* path);
int32_t attributes(const char* path);
bool is_read_only(const wchar_t* path);
bool is_read_only(const char* path);

// new = (value & mask) | (old & ~mask); nothing is written when that is the
// old value (and the result is true).
[[nodiscard]] bool set_attributes(const wchar_t* path, uint32_t value, uint32_t mask);
[[nodiscard]] bool set_attributes(const char* path, uint32_t value, uint32_t mask);
// Sets (on) or clears the bits of mask.
[[nodiscard]] bool set_or_clear(const wchar_t* path, uint32_t mask, bool on);
[[nodiscard]] bool set_or_clear(const char* path, uint32_t mask, bool on);
[[nodiscard]] bool set_read_only(const wchar_t* path, bool on);
[[nodiscard]] bool set_read_only(const char* path, bool on);

// An entry exists and is not a folder.
bool file_exists(const wchar_t* path);
bool file_exists(const char* path);
// The size recorded in the directory entry, -1 when there is none.
int64_t file_size(const wchar_t* path);
int64_t file_size(const char* path);
// A folder is there. A folder we may not look into (ERROR_ACCESS_DENIED)
// counts as existing.
bool folder_exists(const wchar_t* path);
bool folder_exists(const char* path);

}  // namespace cavalon
