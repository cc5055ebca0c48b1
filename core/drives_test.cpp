/*
 * Checks the drive queries against the machine the tests run on, so C: must be an existing, fixed,
 * writable drive there. The failure cases use a drive letter that is free at the moment, found by
 * missing_drive, or paths that begin with no letter. The tests share no data, but one of them
 * flips a global switch that selects the older free-space query and has to put it back.
 */
#include "core/drives.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace cavalon {
namespace {

// The first free drive letter from the end, for "no such drive" cases.
wchar_t missing_drive() {
  const DWORD used = GetLogicalDrives();
  // Bit 0 of the mask is A:, so 25 is Z: and the search ends at 3, D:. With every letter from D:
  // to Z: in use the result is 0.
  for (int letter = 25; letter >= 3; --letter)
    if (!(used & (1u << letter))) return wchar_t(L'A' + letter);
  return 0;
}

TEST(DrivesTest, KindFromTheFirstLetterOnly) {
  const wchar_t none = missing_drive();
  ASSERT_NE(none, 0);
  const std::wstring missing = std::wstring(1, none) + L":\\setup\\x.exe";
  const struct {
    std::wstring path;
    uint32_t kind;
    bool exists;
  } rows[] = {
      {L"C:\\windows\\system32", DriveKind::Exists | DriveKind::Fixed, true},
      {L"c", DriveKind::Exists | DriveKind::Fixed, true},
      {L"c:relative\\name", DriveKind::Exists | DriveKind::Fixed, true},
      {missing, 0, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(drive_kind(row.path.c_str()), row.kind);
    EXPECT_EQ(drive_exists(row.path.c_str()), row.exists);
    EXPECT_FALSE(is_network_drive(row.path.c_str()));
    EXPECT_FALSE(is_removable_drive(row.path.c_str()));
  }
  EXPECT_EQ(drive_kind("C:\\"), DriveKind::Exists | DriveKind::Fixed);
}

TEST(DrivesTest, PathsWithoutALetterAreNoDrive) {
  // An empty path, a UNC path, a digit and a leading space: only the very first character may name
  // the drive.
  for (const wchar_t* path : {L"", L"\\\\server\\share", L"1:\\", L" C:\\"}) {
    // Cleared on each round, so an error left by the previous path cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(drive_kind(path), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DRIVE));
    EXPECT_FALSE(drive_exists(path));
    EXPECT_EQ(free_bytes(path), -1);
    EXPECT_EQ(cluster_size(path), -1);
    // A volume that cannot be queried counts as read-only, so callers do not try to write there.
    EXPECT_TRUE(is_read_only_volume(path));
  }
  EXPECT_FALSE(drive_exists(static_cast<const wchar_t*>(nullptr)));
}

TEST(DrivesTest, FreeSpaceAndClusters) {
  int64_t free = 0, total = 0;
  ASSERT_TRUE(free_space(L"C:\\", free, total));
  EXPECT_GT(total, 0);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, total);
  EXPECT_GE(free_bytes("C:"), 0);

  const int32_t cluster = cluster_size(L"C:\\anything");
  EXPECT_GE(cluster, 512);
  // A power of two has a single bit set: 4096 & 4095 is 0, while 4097 & 4096 is not.
  EXPECT_EQ(cluster & (cluster - 1), 0);  // a power of two
  EXPECT_EQ(total % cluster, 0);

  wchar_t none[] = L"?:\\";
  none[0] = missing_drive();
  EXPECT_FALSE(free_space(none, free, total));
  EXPECT_EQ(free_bytes(none), -1);
  EXPECT_EQ(cluster_size(none), -1);
}

TEST(DrivesTest, ClassicQueryCountsClustersIn64Bits) {
  int64_t free = 0, total = 0, classic_free = 0, classic_total = 0;
  ASSERT_TRUE(free_space(L"C:\\", free, total));
  FreeSpaceForTesting::use_classic_query(true);
  const bool classic = free_space(L"C:\\", classic_free, classic_total);
  // Switched back before the assertion, which would otherwise leave the test with the classic
  // query still on for later tests.
  FreeSpaceForTesting::use_classic_query(false);
  ASSERT_TRUE(classic);
  // Both describe the same volume; the total does not move while we look.
  EXPECT_EQ(classic_total, total);
  // Only bounded by the total and not compared with `free`, because other programs may write to
  // the disk between the two queries.
  EXPECT_LE(classic_free, classic_total);
}

TEST(DrivesTest, VolumeInformation) {
  VolumeInfo info;
  ASSERT_TRUE(volume_info(L"C:\\", info));
  EXPECT_FALSE(info.file_system.empty());
  EXPECT_GT(info.max_component_length, 0u);
  EXPECT_FALSE(is_read_only_volume(L"C:\\"));
  EXPECT_FALSE(is_read_only_volume("c:\\x"));

  wchar_t none[] = L"?:\\";
  none[0] = missing_drive();
  VolumeInfo missing;
  EXPECT_FALSE(volume_info(none, missing));
  EXPECT_TRUE(is_read_only_volume(none));
}

}  // namespace
}  // namespace cavalon
