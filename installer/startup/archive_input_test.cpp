#include "installer/startup/archive_input.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

std::string numbered_bytes(size_t n) {
  std::string bytes(n, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return bytes;
}

FileHandle open_for_reading(const std::wstring& path) {
  return FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The reader keeps the file's position between reads: a read that goes on
// where the last ended, one that goes back, one that skips ahead and one
// that repeats must each give the bytes at their own offset.
TEST(FileArchiveInput, ReadsAtEveryOffsetInAnyOrder) {
  ScratchFolder folder;
  const std::string file = numbered_bytes(300000);
  const uint32_t start = 4096;  // the archive lies behind other bytes of the file
  const std::wstring path = folder.write(L"program.bin", file);
  FileArchiveInput input(open_for_reading(path), start, uint32_t(file.size() - start));
  ASSERT_EQ(input.length(), file.size() - start);

  struct Read {
    uint32_t offset, count;
  };
  const Read reads[] = {{0, 8},      {8, 4000},  {4008, 12},  {0, 8},       {200000, 64},
                        {100, 100},  {200064, 1}, {200064, 1}, {290000, 5904}, {0, 0}};
  for (const Read& r : reads) {
    std::string got(r.count, '\x55');
    ASSERT_TRUE(input.read_at(r.offset, got.data(), r.count)) << r.offset;
    EXPECT_EQ(got, file.substr(start + r.offset, r.count)) << "offset " << r.offset << " count " << r.count;
  }
}

TEST(FileArchiveInput, RefusesReadsBeyondItsLengthAndReadsOnAfterThem) {
  ScratchFolder folder;
  const std::string file = numbered_bytes(1000);
  FileArchiveInput input(open_for_reading(folder.write(L"program.bin", file)), 100, 900);
  char buffer[16] = {};
  EXPECT_FALSE(input.read_at(895, buffer, 6));
  EXPECT_FALSE(input.read_at(901, buffer, 0));
  EXPECT_FALSE(input.read_at(UINT32_MAX, buffer, 2));
  ASSERT_TRUE(input.read_at(894, buffer, 6));
  EXPECT_EQ(std::string(buffer, 6), file.substr(994, 6));
  ASSERT_TRUE(input.read_at(10, buffer, 16));
  EXPECT_EQ(std::string(buffer, 16), file.substr(110, 16));
}

}  // namespace
}  // namespace cavalon
