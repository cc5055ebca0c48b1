/*
 * Tests the finder against real files in a temporary folder: which names it lists, how patterns
 * and folders come out, what a filter can do and how write times are converted. Where the reason
 * for a false matters, the last error is checked too.
 */
#include "core/directory_finder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "core/test_files.h"

namespace cavalon {
namespace {

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

std::vector<std::wstring> all_names(DirectoryFinder& finder, const std::wstring& pattern) {
  std::vector<std::wstring> names;
  FileInfoW entry;
  for (bool more = finder.find_first(pattern.c_str(), entry); more; more = finder.find_next(entry))
    names.push_back(w(entry.name));
  // FindFirstFileW promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DirectoryFinderTest, ListsMatchesAndPassesOverNamesNoPathCouldHold) {
  testing::TestFolder temp;
  temp.make_file(L"one.txt");
  temp.make_file(L"two.txt");
  temp.make_file(L"semi;colon.txt");  // a legal name that no specification could name
  ASSERT_TRUE(testing::exists(temp / L"semi;colon.txt"));
  temp.make_file(L"other.log");
  temp.make_folder(L"folder.txt");

  DirectoryFinder finder;
  // The system matches semi;colon.txt as well, but the semicolon keeps it out of the result.
  // folder.txt shows that folders are listed like files.
  EXPECT_EQ(all_names(finder, temp / L"*.txt"), (std::vector<std::wstring>{L"folder.txt", L"one.txt", L"two.txt"}));
  EXPECT_EQ(w(finder.folder()), temp.path());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  FileInfoW entry;
  EXPECT_FALSE(finder.find_next(entry));  // stays at the end

  // "*" lists everything but "." and "..".
  EXPECT_EQ(all_names(finder, temp / L"*").size(), 4u);

  // Here FindFirstFileW itself fails, so the error is "file not found" and not the "no more files"
  // of an enumeration that ran out.
  EXPECT_FALSE(finder.find_first((temp / L"*.none").c_str(), entry));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(finder.cancelled());
}

TEST(DirectoryFinderTest, TrailingBackslashGivesTheFolderItself) {
  testing::TestFolder temp;
  temp.make_folder(L"sub");
  temp.make_file(L"sub\\inside.txt");
  DirectoryFinder finder;
  FileInfoW entry;
  // The pattern is searched as "sub" without its backslash, so the single match is the folder,
  // inside.txt is not seen, and folder() is the parent of "sub".
  ASSERT_TRUE(finder.find_first((temp / L"sub\\").c_str(), entry));
  EXPECT_EQ(w(entry.name), L"sub");
  EXPECT_TRUE(entry.is_folder());
  EXPECT_EQ(w(finder.folder()), temp.path());
  EXPECT_FALSE(finder.find_next(entry));
}

TEST(DirectoryFinderTest, EightBitPatternInBothForms) {
  testing::TestFolder temp;
  temp.make_folder(L"\u03a9mega");
  temp.make_file(L"\u03a9mega\\a.txt");
  const std::wstring pattern = temp / L"\u03a9mega\\*.txt";
  String marked;
  from_utf16(pattern.c_str(), int32_t(pattern.size()), marked, CP_UTF8);
  // The finder keeps its default ANSI code page, so this mark is what gets the UTF-8 bytes read as
  // UTF-8.
  marked.insert(0, "|", 1);

  DirectoryFinder finder;
  FileInfoW entry;
  ASSERT_TRUE(finder.find_first(marked.bytes(), entry));
  EXPECT_EQ(w(entry.name), L"a.txt");
  EXPECT_EQ(w(finder.folder()), temp / L"\u03a9mega");
  // The 8-bit folder is marked: the Greek letter is not in every ANSI code page.
  EXPECT_EQ(w(path::to_wide(finder.folder_path_text())), temp / L"\u03a9mega");
}

struct FilterLog {
  std::vector<std::wstring> seen;
  std::wstring folder;
};

// Logs the name before choosing the answer, so seen also holds the names that are skipped or that
// cancel.
FilterAnswer answer_by_name(const FileInfoW& entry, const String& folder, void* user_data) {
  auto* log = static_cast<FilterLog*>(user_data);
  log->seen.push_back(w(entry.name));
  log->folder = w(folder);
  if (entry.name.starts_with(L"skip")) return FilterAnswer::Skip;
  if (entry.name.starts_with(L"stop")) return FilterAnswer::Cancel;
  return FilterAnswer::Take;
}

TEST(DirectoryFinderTest, FilterTakesSkipsOrCancels) {
  testing::TestFolder temp;
  for (const wchar_t* name : {L"keep1.txt", L"keep2.txt", L"skip1.txt", L"skip2.txt"}) temp.make_file(name);

  FilterLog log;
  // The finder gets only the address of log, which must therefore stay alive for as long as the
  // finder enumerates.
  DirectoryFinder finder(TimeMode::AsStored, answer_by_name, &log);
  EXPECT_EQ(all_names(finder, temp / L"*.txt"), (std::vector<std::wstring>{L"keep1.txt", L"keep2.txt"}));
  EXPECT_EQ(log.seen.size(), 4u);  // the filter saw the skipped ones too
  EXPECT_EQ(log.folder, temp.path());
  EXPECT_FALSE(finder.cancelled());

  // A cancel ends the enumeration whatever comes after it.
  temp.make_file(L"stop.txt");
  FileInfoW entry;
  // Where stop.txt comes among the matches depends on the file system, so the number taken first
  // can be 0, 1 or 2 and is only bounded below.
  bool more = finder.find_first((temp / L"*.txt").c_str(), entry);
  int taken = 0;
  while (more) {
    ++taken;
    more = finder.find_next(entry);
  }
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
  EXPECT_TRUE(finder.cancelled());
  EXPECT_LE(taken, 2);
  // The cancel is remembered although the handle is closed; otherwise this call would report
  // ERROR_NO_MORE_FILES.
  EXPECT_FALSE(finder.find_next(entry));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));

  // A new enumeration starts afresh.
  ASSERT_TRUE(finder.find_first((temp / L"keep1.txt").c_str(), entry));
  EXPECT_FALSE(finder.cancelled());

  // A cancel on the very first entry fails find_first itself.
  ASSERT_FALSE(finder.find_first((temp / L"stop.txt").c_str(), entry));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
  EXPECT_TRUE(finder.cancelled());
}

// A time at 30 minutes and 15 seconds past the given hour. The 0 in third place is the day of the
// week, which SystemTimeToFileTime ignores.
FILETIME file_time(WORD year, WORD month, WORD day, WORD hour) {
  const SYSTEMTIME parts = {year, month, 0, day, hour, 30, 15, 0};
  FILETIME time = {};
  SystemTimeToFileTime(&parts, &time);
  return time;
}

TEST(DirectoryFinderTest, TimeModes) {
  testing::TestFolder temp;
  const std::wstring path = temp.make_file(L"dated.txt");
  const FILETIME write = file_time(2015, 7, 1, 12);  // summer: a zone with daylight saving shows it
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &write));
  // Closed before the listing, because the directory entry that FindFirstFileW reads may not show
  // the new time until then.
  CloseHandle(file);

  FileInfoW entry;
  DirectoryFinder as_stored(TimeMode::AsStored);
  ASSERT_TRUE(as_stored.find_first(path.c_str(), entry));
  // The parts come back as they were set, in UTC, whatever zone the machine is in.
  EXPECT_EQ(entry.last_write, (DateTime{2015, 7, 1, 12, 30, 15}));

  FILETIME local_write;
  // FileTimeToLocalFileTime applies the offset in force today, not the one of the file's date. In
  // a zone at UTC+1 with summer time, a run in January expects 13:30:15 for this July file and a
  // run in July 14:30:15, so the expected value is computed and not written out.
  ASSERT_TRUE(FileTimeToLocalFileTime(&write, &local_write));
  SYSTEMTIME parts;
  FileTimeToSystemTime(&local_write, &parts);
  DirectoryFinder local(TimeMode::Local);
  ASSERT_TRUE(local.find_first(path.c_str(), entry));
  EXPECT_EQ(entry.last_write,
            (DateTime{parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute, parts.wSecond}));
}

}  // namespace
}  // namespace cavalon
