/*
 * Checks the rename entries at three levels: the text alone, a file in a temporary folder, and the
 * wininit.ini of the real Windows folder. The tests on the real file use a fixture that sets an
 * existing one aside and puts it back. The last test makes the process believe it runs on Windows
 * 98 and follows deferred deletions and moves into the file.
 */
#include "core/wininit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/file_ops.h"
#include "core/handle.h"
#include "core/os_version.h"
#include "core/test_files.h"

namespace cavalon {
namespace {

using testing::read_text;
using testing::TestFolder;

std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(WininitTextTest, EntryGoesDirectlyAfterTheHeader) {
  // Each row gives the text before and after the same entry is added. A lone "\n" already counts
  // as a line end, so "[boot]\n" gets no further one, while "[boot]\r\nshell=x" gets "\r\n" before
  // the new header.
  const struct {
    const char* before;
    const char* after;
  } rows[] = {
      {"", "[rename]\r\nNUL=C:\\A.TXT"},
      {"[boot]\r\nshell=x\r\n", "[boot]\r\nshell=x\r\n[rename]\r\nNUL=C:\\A.TXT"},
      {"[boot]\r\nshell=x", "[boot]\r\nshell=x\r\n[rename]\r\nNUL=C:\\A.TXT"},
      {"[boot]\n", "[boot]\n[rename]\r\nNUL=C:\\A.TXT"},
      {"[rename]", "[rename]\r\nNUL=C:\\A.TXT"},
      {"[Rename]\r\nNUL=C:\\OLD.TXT", "[Rename]\r\nNUL=C:\\A.TXT\r\nNUL=C:\\OLD.TXT"},
      {"[boot]\r\n[RENAME]\r\nC:\\X=C:\\Y\r\n[other]\r\nk=v\r\n",
       "[boot]\r\n[RENAME]\r\nNUL=C:\\A.TXT\r\nC:\\X=C:\\Y\r\n[other]\r\nk=v\r\n"},
      // "[renamed]" is another section, not the rename section.
      {"[renamed]\r\n", "[renamed]\r\n[rename]\r\nNUL=C:\\A.TXT"},
  };
  for (const auto& row : rows) {
    String text(row.before);
    insert_rename_entry(text, "NUL", "C:\\A.TXT");
    EXPECT_EQ(b(text), row.after) << row.before;
  }
}

TEST(WininitFileTest, WritesAndExtendsTheFile) {
  TestFolder temp;
  const std::wstring ini = temp / L"wininit.ini";
  // A leftover error, to show that success really sets the last error to 0.
  SetLastError(123);
  ASSERT_TRUE(write_wininit_rename(ini.c_str(), "NUL", "C:\\PROGRA~1\\APP\\OLD.DLL"));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(read_text(ini), "[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL");
  ASSERT_TRUE(write_wininit_rename(ini.c_str(), "C:\\APP\\A.DLL", "C:\\APP\\A.NEW"));
  // The second entry stands above the first, since each one goes directly below the header.
  EXPECT_EQ(read_text(ini), "[rename]\r\nC:\\APP\\A.DLL=C:\\APP\\A.NEW\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL");

  // The line above the header and the header's own spelling must both survive.
  testing::write_text(ini, "; written by Setup\r\n[Rename]\r\nNUL=C:\\X\r\n");
  ASSERT_TRUE(write_wininit_rename(ini.c_str(), "NUL", "C:\\Y"));
  EXPECT_EQ(read_text(ini), "; written by Setup\r\n[Rename]\r\nNUL=C:\\Y\r\nNUL=C:\\X\r\n");
}

TEST(WininitFileTest, BlankNamesAndLockedFilesFail) {
  TestFolder temp;
  const std::wstring ini = temp / L"wininit.ini";
  // An empty text, one of spaces only and a null pointer all count as blank.
  for (const auto& names : {std::pair<const char*, const char*>{"", "C:\\X"}, {"NUL", "  "}, {"NUL", nullptr}}) {
    EXPECT_FALSE(write_wininit_rename(ini.c_str(), names.first, names.second));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // The names are refused before the file is opened, so none has been created.
  EXPECT_FALSE(testing::exists(ini));

  testing::write_text(ini, "[rename]\r\n");
  // This handle shares reading only, while write_wininit_rename asks for writing too and shares
  // nothing, so the two cannot be open together.
  const HANDLE other = CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(write_wininit_rename(ini.c_str(), "NUL", "C:\\X"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(other);
  // The refused call must leave the content as it was.
  EXPECT_EQ(read_text(ini), "[rename]\r\n");
}

// The Windows folder's own wininit.ini, put back as it was afterwards: the
// next start of this prefix would otherwise carry the entries out.
class WininitInWindowsFolderTest : public ::testing::Test {
 protected:
  // Saves an existing file before deleting it, so that each test starts without one and can
  // compare the whole content.
  void SetUp() override {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    ini_ = std::wstring(windows) + L"\\wininit.ini";
    had_ini_ = testing::exists(ini_);
    if (had_ini_) saved_ = read_text(ini_);
    DeleteFileW(ini_.c_str());
  }
  // Deletes what the test wrote in any case, and writes the old content back only if there was a
  // file before.
  void TearDown() override {
    DeleteFileW(ini_.c_str());
    if (had_ini_) testing::write_text(ini_, saved_);
  }
  std::wstring ini_;
  // Tells a missing file from an empty one, as saved_ is empty for both.
  bool had_ini_ = false;
  std::string saved_;
};

TEST_F(WininitInWindowsFolderTest, NamesGoInAsAnsiShortNames) {
  TestFolder temp;
  const std::wstring existing = temp.make_file(L"a long file name.text");
  wchar_t short_name[MAX_PATH];
  // The expected name comes from the system, so the test also holds on a volume without short
  // names, where this call gives the long one.
  ASSERT_GT(GetShortPathNameW(existing.c_str(), short_name, MAX_PATH), 0u);
  String expected_short;
  from_utf16(short_name, int32_t(wcslen(short_name)), expected_short, -1, "?");

  ASSERT_TRUE(schedule_rename_in_wininit(L"NUL", existing.c_str()));
  // A name that does not exist keeps its long form; what the ANSI code page
  // cannot show becomes '?'.
  const std::wstring missing = temp / L"new \u4e2d.dll";
  ASSERT_TRUE(schedule_rename_in_wininit(missing.c_str(), existing.c_str()));
  String expected_missing;
  from_utf16(missing.c_str(), int32_t(missing.size()), expected_missing, -1, "?");
  // Makes sure the sample name really contains a character that was replaced; otherwise the
  // comparison below would not cover that case.
  EXPECT_NE(b(expected_missing).find("new ?.dll"), std::string::npos);

  // The later call's entry comes first, with the destination left of the "=".
  EXPECT_EQ(read_text(ini_), "[rename]\r\n" + b(expected_missing) + "=" + b(expected_short) + "\r\nNUL=" +
                                 b(expected_short));
}

TEST_F(WininitInWindowsFolderTest, PathTextFormConverts) {
  TestFolder temp;
  // No such path exists, so there is no short form and the expected line can be written out in
  // full.
  ASSERT_TRUE(schedule_rename_in_wininit("NUL", "C:\\no such folder\\x.txt"));
  EXPECT_EQ(read_text(ini_), "[rename]\r\nNUL=C:\\no such folder\\x.txt");
  EXPECT_FALSE(schedule_rename_in_wininit(L"NUL", L""));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Stands in for the version query and reports 4.10 on the 9x platform, which is Windows 98.
bool windows98(OsVersionRecord& record) {
  record.platform = kPlatformWin9x;
  record.major = 4;
  record.minor = 10;
  return true;
}

// Builds the expected name with the same conversion as the code under test. The path must exist
// and its short form must fit the buffer, because n is used as the text length unchecked.
std::string ansi_short_name(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  String ansi;
  from_utf16(buffer, int32_t(n), ansi, -1, "?");
  return b(ansi);
}

// Windows 95, 98 and Me have no restart list of their own: deferred deletions
// and moves become wininit.ini lines, the target first ("NUL" for a
// deletion), and nothing is done or cleared out of the way before the restart.
TEST_F(WininitInWindowsFolderTest, RestartOperationsOfWindows9xGoIntoWininit) {
  set_version_function(windows98);
  // Drops the cached version after the function is replaced, so that the next query asks
  // windows98. The cleanup below keeps the same order.
  OsVersionCacheForTesting::reset();
  // Runs at scope exit, so the real version also returns when an ASSERT ends the test early.
  auto restore = scope_exit([] {
    set_version_function(nullptr);
    OsVersionCacheForTesting::reset();
  });
  ASSERT_TRUE(is_win9x());
  TestFolder temp;
  // Read-only on purpose: the attribute is checked again after the deletion has been deferred.
  const std::wstring doomed = temp.make_file(L"old library.dll", "old", FILE_ATTRIBUTE_READONLY);
  const std::wstring replacement = temp.make_file(L"new library.dll", "new");
  const std::wstring target = temp.make_file(L"application.dll", "in use");
  testing::PendingRenamesGuard guard;
  // Compared at the end to show that the system's own restart list was left alone.
  const std::wstring pending_before = testing::pending_renames();

  ASSERT_TRUE(delete_file(doomed.c_str(), DeleteFlags::AtReboot));
  EXPECT_EQ(GetLastError(), kErrorScheduledForRestart);
  ASSERT_TRUE(move_file(replacement.c_str(), target.c_str(), MoveFlags::AtReboot));
  EXPECT_EQ(GetLastError(), kErrorScheduledForRestart);

  EXPECT_EQ(read_text(doomed), "old");
  // The attribute is already cleared when the deletion is scheduled. A missing file would fail
  // here too, as INVALID_FILE_ATTRIBUTES has every bit set.
  EXPECT_EQ(GetFileAttributesW(doomed.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(read_text(replacement), "new");
  EXPECT_EQ(read_text(target), "in use");
  // move_file takes the source first, but the entry names the target first. The move was scheduled
  // last and therefore stands above the deletion.
  EXPECT_EQ(read_text(ini_), "[rename]\r\n" + ansi_short_name(target) + "=" + ansi_short_name(replacement) +
                                 "\r\nNUL=" + ansi_short_name(doomed));
  EXPECT_EQ(testing::pending_renames(), pending_before);
}

}  // namespace
}  // namespace cavalon
