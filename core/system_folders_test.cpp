/*
 * Compares both folders with what the Windows calls report directly, so the results depend on the
 * machine that runs the tests.
 */
#include "core/system_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

std::wstring text(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

TEST(SystemFoldersTest, WindowsFolderAsTheSystemNamesIt) {
  wchar_t expected[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(expected, MAX_PATH), 0u);
  EXPECT_EQ(text(windows_folder()), expected);
  const String narrow = windows_folder_narrow();
  // The literal fixes the drive and the letter case, so this holds only where the system reports
  // exactly this folder.
  EXPECT_EQ(std::string(narrow.bytes()), "C:\\windows");  // ASCII: no mark
}

TEST(SystemFoldersTest, TemporaryFolderWithoutItsBackslash) {
  wchar_t system_path[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, system_path), 0u);
  std::wstring expected(system_path);
  ASSERT_EQ(expected.back(), L'\\');
  expected.pop_back();
  const String folder = temp_folder();
  // This needs the system's temporary path to exist, since temp_folder otherwise falls back to
  // another folder.
  EXPECT_EQ(text(folder), expected);
  const DWORD attributes = GetFileAttributesW(folder.wide());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace
}  // namespace cavalon
