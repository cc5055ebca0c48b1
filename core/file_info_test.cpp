/*
 * Checks date formatting and the find lookups against real files and folders made in a TestFolder.
 * Expected values come from known file times, the Windows time conversions and the last error
 * after a miss. The helpers w and b copy String contents into standard strings so that failed
 * comparisons are easy to read.
 */
#include "core/file_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/test_files.h"

namespace cavalon {
namespace {

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(DateTimeTest, TextIsYearFirstWithTwoDigitFields) {
  EXPECT_EQ(b(DateTime{2024, 3, 7, 9, 5, 0}.text()), "2024/03/07 09:05:00");
  EXPECT_EQ(b(DateTime{1999, 12, 31, 23, 59, 59}.text()), "1999/12/31 23:59:59");
  // The year is not padded, so an all-zero time starts with a single 0.
  EXPECT_EQ(b(DateTime{}.text()), "0/00/00 00:00:00");
}

FILETIME file_time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  // SYSTEMTIME puts the day of the week between month and day; SystemTimeToFileTime ignores it, so
  // 0 will do.
  const SYSTEMTIME parts = {year, month, 0, day, hour, minute, second, 0};
  FILETIME time = {};
  SystemTimeToFileTime(&parts, &time);
  return time;
}

TEST(FindTest, FillsTheEntryOfOneFile) {
  testing::TestFolder temp;
  const std::wstring path = temp.make_file(L"A Long File Name.text", "twelve bytes", FILE_ATTRIBUTE_READONLY);
  const FILETIME creation = file_time(2001, 2, 3, 4, 5, 6);
  const FILETIME access = file_time(2010, 11, 12, 13, 14, 15);
  const FILETIME write = file_time(2020, 1, 2, 3, 4, 5);
  // FILE_WRITE_ATTRIBUTES is all SetFileTime needs, and it can be granted on this read-only file,
  // where write access to the data would be denied.
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(SetFileTime(file, &creation, &access, &write));
  // Closed before the lookup because NTFS may not bring the directory entry up to date until the
  // handle is closed.
  CloseHandle(file);

  FileInfoW info;
  ASSERT_TRUE(find(path.c_str(), info, TimeMode::AsStored));
  EXPECT_EQ(w(info.name), L"A Long File Name.text");
  EXPECT_FALSE(info.short_name.empty());
  // An 8.3 name has at most 8 + 1 + 3 = 12 characters, counting the dot.
  EXPECT_LE(info.short_name.wide_length(), 12);
  EXPECT_EQ(info.size, 12);
  EXPECT_TRUE(info.attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(info.is_folder());
  WIN32_FILE_ATTRIBUTE_DATA stored = {};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &stored);
  if (CompareFileTime(&stored.ftCreationTime, &creation) == 0) {  // not every file system keeps it
    EXPECT_EQ(info.creation, (DateTime{2001, 2, 3, 4, 5, 6}));
  }
  EXPECT_EQ(info.last_access, (DateTime{2010, 11, 12, 13, 14, 15}));
  EXPECT_EQ(info.last_write, (DateTime{2020, 1, 2, 3, 4, 5}));

  // Local times are the stored ones moved by the time zone of that date.
  FileInfoW local;
  ASSERT_TRUE(find(path.c_str(), local, TimeMode::Local));
  // The expected value is computed with the system's own conversion, so the test holds in whatever
  // time zone the machine uses.
  FILETIME local_write;
  FileTimeToLocalFileTime(&write, &local_write);
  SYSTEMTIME parts;
  FileTimeToSystemTime(&local_write, &parts);
  EXPECT_EQ(local.last_write, (DateTime{parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute,
                                        parts.wSecond}));
}

TEST(FindTest, WildcardsFoldersAndMisses) {
  testing::TestFolder temp;
  temp.make_folder(L"only folder");
  FileInfoW info;
  ASSERT_TRUE(find((temp / L"only*").c_str(), info, TimeMode::AsStored));
  EXPECT_EQ(w(info.name), L"only folder");
  EXPECT_TRUE(info.is_folder());
  // Here the folder exists but no entry matches; the next lookup goes through a folder that does
  // not exist, which Windows reports with a different error.
  EXPECT_FALSE(find((temp / L"nothing*").c_str(), info, TimeMode::AsStored));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(find((temp / L"no folder\\x").c_str(), info, TimeMode::AsStored));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(FindTest, PathTextName) {
  testing::TestFolder temp;
  const std::wstring path = temp.make_file(L"\u03a9mega.txt");
  String marked;
  // Code page 65001 is UTF-8, in which the omega takes two bytes, CE A9. The bar inserted next
  // marks the name as UTF-8 PathText, so the lookup does not depend on the ANSI code page.
  from_utf16(path.c_str(), int32_t(path.size()), marked, 65001);
  marked.insert(0, "|", 1);
  FileInfoW info;
  ASSERT_TRUE(find(marked.bytes(), info, TimeMode::AsStored));
  EXPECT_EQ(w(info.name), L"\u03a9mega.txt");
}

}  // namespace
}  // namespace cavalon
