// Drive queries. Each takes a path and looks only at its first character,
// which must be a drive letter: drive_kind(L"d:\\setup\\x.exe") asks about D:\.
// A path that does not start with a letter fails with ERROR_INVALID_DRIVE.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// drive_kind bits.
struct DriveKind {
  enum : uint32_t {
    Exists = 1,
    Fixed = 2,
    Removable = 4,
    Optical = 8,
    RamDisk = 16,
    Network = 32,
  };
};

[[nodiscard]] bool drive_exists(const wchar_t* path);
[[nodiscard]] bool drive_exists(const char* path);
// Removable 5, fixed 3, remote 33, CD-ROM 13, RAM disk 17; anything else 0.
uint32_t drive_kind(const wchar_t* path);
uint32_t drive_kind(const char* path);
bool is_network_drive(const wchar_t* path);
bool is_network_drive(const char* path);
// Removable, optical or RAM disk.
bool is_removable_drive(const wchar_t* path);
bool is_removable_drive(const char* path);

// The drive's free and total bytes (the whole volume, not the caller's
// quota): the extended system query where the system has it, else free and
// total clusters times the cluster size.
[[nodiscard]] bool free_space(const wchar_t* path, int64_t& free_bytes_out, int64_t& total_bytes_out);
[[nodiscard]] bool free_space(const char* path, int64_t& free_bytes_out, int64_t& total_bytes_out);
// The free bytes, -1 on failure.
int64_t free_bytes(const wchar_t* path);
int64_t free_bytes(const char* path);
// Sectors per cluster times bytes per sector, -1 on failure.
int32_t cluster_size(const wchar_t* path);
int32_t cluster_size(const char* path);

struct VolumeInfo {
  String file_system;  // UTF-16, "NTFS"
  String volume_name;  // UTF-16, may be empty
  uint32_t serial_number = 0;
  uint32_t max_component_length = 255;
  uint32_t flags = 0;  // FILE_READ_ONLY_VOLUME, FILE_CASE_SENSITIVE_SEARCH, ...
};
[[nodiscard]] bool volume_info(const wchar_t* path, VolumeInfo& out);
[[nodiscard]] bool volume_info(const char* path, VolumeInfo& out);
// True also when the volume cannot be asked: nothing should be written there.
bool is_read_only_volume(const wchar_t* path);
bool is_read_only_volume(const char* path);

// For tests: makes free_space behave as on a system without the extended
// query, so the cluster arithmetic runs.
struct FreeSpaceForTesting {
  static void use_classic_query(bool on);
};

}  // namespace cavalon
