/*
 * Answers questions about a drive by cutting the path down to its root, such as D:\, and asking
 * the system about that. The wide functions do the work; the 8-bit ones convert their path and
 * forward to them. A path without a drive letter stops at drive_root, before the system is asked
 * about a drive. The only state shared between calls is the test switch that hides the extended
 * free-space query.
 */
#include "core/drives.h"

#include <windows.h>

#include "core/module_export.h"
#include "core/path_text.h"

namespace cavalon {
namespace {

// A plain global without a lock. It keeps its value until switched back, so a test that sets it
// must also reset it.
bool classic_query_for_testing = false;

// "X:\" from the path's first character; false when that is not a letter.
bool drive_root(const wchar_t* path, wchar_t (&root)[4]) {
  // Nothing after the first character is looked at: "d" and "d:setup" both give d:\, while
  // \\server\share is refused at its backslash.
  if (!path || !is_letter(path[0])) {
    SetLastError(ERROR_INVALID_DRIVE);
    return false;
  }
  root[0] = path[0];
  root[1] = L':';
  root[2] = L'\\';
  root[3] = 0;
  return true;
}

using GetDiskFreeSpaceExFunction = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// Windows 95 before OSR2 lacks the extended query.
GetDiskFreeSpaceExFunction extended_free_space_query() {
  // Null sends free_space to the cluster arithmetic, just as a missing export does.
  if (classic_query_for_testing) return nullptr;
  return loaded_module_export<GetDiskFreeSpaceExFunction>(L"kernel32.dll", "GetDiskFreeSpaceExW");
}

}  // namespace

void FreeSpaceForTesting::use_classic_query(bool on) { classic_query_for_testing = on; }

bool drive_exists(const wchar_t* path) {
  wchar_t root[4];
  return drive_root(path, root) && GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

uint32_t drive_kind(const wchar_t* path) {
  wchar_t root[4];
  if (!drive_root(path, root)) return 0;
  switch (GetDriveTypeW(root)) {
    case DRIVE_REMOVABLE: return DriveKind::Exists | DriveKind::Removable;
    case DRIVE_FIXED: return DriveKind::Exists | DriveKind::Fixed;
    case DRIVE_REMOTE: return DriveKind::Exists | DriveKind::Network;
    case DRIVE_CDROM: return DriveKind::Exists | DriveKind::Optical;
    case DRIVE_RAMDISK: return DriveKind::Exists | DriveKind::RamDisk;
    // DRIVE_UNKNOWN ends here too, so the result can be 0 for a drive that drive_exists reports as
    // present.
    default: return 0;
  }
}

bool is_network_drive(const wchar_t* path) { return (drive_kind(path) & DriveKind::Network) != 0; }

bool is_removable_drive(const wchar_t* path) {
  return (drive_kind(path) & (DriveKind::Removable | DriveKind::Optical | DriveKind::RamDisk)) != 0;
}

bool free_space(const wchar_t* path, int64_t& free_bytes_out, int64_t& total_bytes_out) {
  wchar_t root[4];
  if (!drive_root(path, root)) return false;
  if (const GetDiskFreeSpaceExFunction query = extended_free_space_query()) {
    ULARGE_INTEGER available_to_caller, total, total_free;
    if (query(root, &available_to_caller, &total, &total_free)) {
      // available_to_caller can be smaller than this under a quota, so it is fetched but not
      // handed out.
      free_bytes_out = int64_t(total_free.QuadPart);
      total_bytes_out = int64_t(total.QuadPart);
      return true;
    }
    // This error means the export is only a stub, as wide functions are on Windows 9x, so the
    // older query gets its turn. Any other error is about the drive itself and stays as the last
    // error for the caller.
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
  }
  DWORD sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
  if (!GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &total_clusters))
    return false;
  // Widened to 64 bits before multiplying: 8 sectors of 512 bytes make a cluster of 4096, and
  // 2,000,000 such clusters are already 8,192,000,000 bytes, more than 32 bits hold.
  const int64_t cluster = int64_t(sectors_per_cluster) * int64_t(bytes_per_sector);
  free_bytes_out = int64_t(free_clusters) * cluster;
  total_bytes_out = int64_t(total_clusters) * cluster;
  return true;
}

int64_t free_bytes(const wchar_t* path) {
  int64_t free = 0, total = 0;
  // A full drive gives 0, so -1 keeps a failed query apart from it.
  return free_space(path, free, total) ? free : -1;
}

int32_t cluster_size(const wchar_t* path) {
  wchar_t root[4];
  DWORD sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
  if (!drive_root(path, root) ||
      !GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &total_clusters))
    return -1;
  return int32_t(sectors_per_cluster * bytes_per_sector);
}

bool volume_info(const wchar_t* path, VolumeInfo& out) {
  wchar_t root[4];
  if (!drive_root(path, root)) return false;
  // The system needs at most MAX_PATH + 1 (261) characters for either name, so 1024 does not cut
  // one short.
  wchar_t volume_name[1024] = {};
  wchar_t file_system[1024] = {};
  DWORD serial = 0, max_component = 255, flags = 0;
  if (!GetVolumeInformationW(root, volume_name, 1024, &serial, &max_component, &flags, file_system, 1024))
    return false;
  // Filled only after the query succeeded: on failure the caller's struct keeps what it held.
  out.volume_name = String(volume_name);
  out.file_system = String(file_system);
  out.serial_number = serial;
  out.max_component_length = max_component;
  out.flags = flags;
  return true;
}

bool is_read_only_volume(const wchar_t* path) {
  VolumeInfo info;
  return !volume_info(path, info) || (info.flags & FILE_READ_ONLY_VOLUME) != 0;
}

// 8-bit forms: only the first character counts, but it is converted like
// any path so that a "|"-marked text is read correctly.
bool drive_exists(const char* path) { return drive_exists(path_text_to_wide(path).wide()); }
// In these forwarders the converted text is a temporary that lives until the end of the full
// expression, so the pointer from wide() stays valid during the call.
uint32_t drive_kind(const char* path) { return drive_kind(path_text_to_wide(path).wide()); }
bool is_network_drive(const char* path) { return is_network_drive(path_text_to_wide(path).wide()); }
bool is_removable_drive(const char* path) { return is_removable_drive(path_text_to_wide(path).wide()); }
bool free_space(const char* path, int64_t& free_bytes_out, int64_t& total_bytes_out) {
  return free_space(path_text_to_wide(path).wide(), free_bytes_out, total_bytes_out);
}
int64_t free_bytes(const char* path) { return free_bytes(path_text_to_wide(path).wide()); }
int32_t cluster_size(const char* path) { return cluster_size(path_text_to_wide(path).wide()); }
bool volume_info(const char* path, VolumeInfo& out) { return volume_info(path_text_to_wide(path).wide(), out); }
bool is_read_only_volume(const char* path) { return is_read_only_volume(path_text_to_wide(path).wide()); }

}  // namespace cavalon
