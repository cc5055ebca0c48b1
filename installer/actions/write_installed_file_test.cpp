/*
 * Runs WriteInstalledFile against files on disk and checks what it leaves behind: content, times,
 * attributes, the error report and the moves registered for the next restart. The fixture holds
 * one run and one scheduled flag, so writes within a test share flags and report, while the next
 * test starts from fresh ones. Failures are provoked with a handle that shares nothing, a missing
 * drive letter or a name the system refuses. A negative size ends the process, so that case runs
 * in a child process.
 */
#include "installer/actions/write_installed_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/error_text.h"
#include "core/fatal.h"

#include "core/test_files.h"
#include "format/product_flags.h"
#include "installer/state/configuration.h"

namespace cavalon {
namespace {

using testing::PendingRenamesGuard;
using testing::TestFolder;

// Complete and in the past, so a stamped file can be told from one that kept its time of writing.
const DateTime kStamp{2021, 7, 14, 9, 30, 42};

std::string report_text(const String& report) { return std::string(report.bytes(), size_t(report.length())); }

// The access time is skipped because WriteInstalledFile leaves it alone; it sets creation and
// last-write time to the same stamp.
DateTime last_write_of(const std::wstring& path, DateTime* creation = nullptr) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  FILETIME created{}, written{};
  GetFileTime(h, &created, nullptr, &written);
  CloseHandle(h);
  if (creation) *creation = from_file_time(created);
  return from_file_time(written);
}

class WriteInstalledFileTest : public ::testing::Test {
 protected:
  // Replaces the whole flag word, so a restart bit left by an earlier write in the same test is
  // dropped too.
  void set_flags(uint64_t f) { run.productFlags = f; }

  // `existed` is passed on as given and not compared with the disk, which lets a test call a file
  // new although it is there.
  bool write(const std::wstring& path, const std::string& content, int32_t attributes = -1, bool existed = false,
             const DateTime& stamp = kStamp) {
    return WriteInstalledFile(path.c_str(), content.data(), int32_t(content.size()), stamp, run, attributes,
                              existed, scheduled);
  }

  TestFolder dir;
  RunState run;
  // An alias into `run`: clearing it empties the run's own report.
  String& report = run.ErrorReport;
  bool scheduled = true;  // every call must set it
};

TEST_F(WriteInstalledFileTest, WritesContentTimesAndMaskedAttributes) {
  const std::wstring path = dir / L"caf\u00e9.txt";
  // Read-only, hidden and directory make 0x13; the mask 0x1127 lets 0x03 through.
  ASSERT_TRUE(write(path, "hello", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(scheduled);
  EXPECT_EQ(testing::read_text(path), "hello");
  DateTime created;
  EXPECT_EQ(last_write_of(path, &created), kStamp);
  EXPECT_EQ(created, kStamp);
  // The folder bit is outside the mask. (Wine reports every file as
  // archived, whatever was set.)
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE),
            DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(report.empty());
}

TEST_F(WriteInstalledFileTest, IncompleteStampAndNoAttributesLeaveTheWrittenFileAlone) {
  const std::wstring path = dir / L"a.bin";
  // The hour of -1 makes the stamp incomplete, so SetFileTime is never reached.
  const DateTime no_time{2021, 7, 14, -1, 0, 0};
  // The length is given because the first byte is zero and would end a C string at once.
  ASSERT_TRUE(write(path, std::string("\0\1\2", 3), -1, false, no_time));
  EXPECT_EQ(testing::read_text(path), std::string("\0\1\2", 3));
  EXPECT_GT(last_write_of(path).year, 2021);  // now, not the stamp
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & kInstalledAttributeMask & ~DWORD(FILE_ATTRIBUTE_ARCHIVE), 0u);
}

TEST_F(WriteInstalledFileTest, EmptyContentAndReplacingAnExistingFile) {
  // The file is there, so CREATE_NEW refuses it and the content arrives by the temporary file and
  // rename; no tail of the longer text may remain.
  const std::wstring path = dir.make_file(L"old.txt", "a much longer old content");
  ASSERT_TRUE(write(path, "", -1, true));
  EXPECT_EQ(testing::read_text(path), "");
}

TEST_F(WriteInstalledFileTest, MissingFoldersAreCreatedAfterTheFirstAttempt) {
  // The first attempt fails with ERROR_PATH_NOT_FOUND, which makes the loop create the parent
  // folders; the second attempt then writes.
  const std::wstring path = dir / L"one\\two\\\u0434\u0430.txt";
  ASSERT_TRUE(write(path, "deep"));
  EXPECT_EQ(testing::read_text(path), "deep");
}

TEST_F(WriteInstalledFileTest, VerificationReadsBack) {
  set_flags(flags::kVerifyWrittenFiles);
  const std::wstring path = dir / L"v.txt";
  // Three MiB take content_matches through three rounds of its 1 MiB piece, so the loop is tested
  // beyond a single read.
  ASSERT_TRUE(write(path, std::string(3 << 20, 'q')));
  EXPECT_EQ(testing::read_text(path).size(), size_t(3 << 20));
}

TEST_F(WriteInstalledFileTest, LockedFileThatExistedWaitsForTheRestart) {
  PendingRenamesGuard guard;
  const std::wstring path = dir.make_file(L"locked.dll", "old");
  // Share mode 0 refuses every other open, so the rename onto the file fails in all three
  // attempts. Reading the old content back has to wait until the handle is closed.
  HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(write(path, "new content", -1, /*existed=*/true));
  CloseHandle(lock);
  EXPECT_TRUE(scheduled);
  EXPECT_TRUE(report.empty()) << report_text(report);  // the log has it, not the report
  EXPECT_NE(run.productFlags & flags::kRestartRequired, 0u);
  EXPECT_EQ(testing::read_text(path), "old");

  // The registered source is a file beside the destination with the new
  // content and the entry's times.
  bool found = false;
  for (const auto& [source, target] : testing::pending_rename_pairs()) {
    if (target.find(L"locked.dll") == std::wstring::npos) continue;
    found = true;
    std::wstring temp = source;
    if (temp.rfind(L"\\??\\", 0) == 0) temp = temp.substr(4);
    EXPECT_EQ(temp.substr(0, dir.path().size()), dir.path());
    EXPECT_EQ(testing::read_text(temp), "new content");
    // schedule_replacement stamps its temporary file in a separate step, apart from the stamping
    // of a normal write.
    EXPECT_EQ(last_write_of(temp), kStamp);
  }
  // Without this check an empty list would skip the loop and pass.
  EXPECT_TRUE(found);
}

TEST_F(WriteInstalledFileTest, LockedNewFileIsReportedUnlessBit11) {
  PendingRenamesGuard guard;
  const std::wstring path = dir.make_file(L"busy.exe", "old");
  HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // Other programs may have moves waiting, so the list is compared with its earlier state and not
  // with an empty one.
  const std::wstring before = testing::pending_renames();
  EXPECT_FALSE(write(path, "new", -1, /*existed=*/false));
  EXPECT_FALSE(scheduled);
  EXPECT_EQ(testing::pending_renames(), before);
  const std::string text = report_text(report);
  EXPECT_EQ(text.rfind("\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("busy.exe\r\n"), std::string::npos) << text;
  EXPECT_EQ(run.productFlags & flags::kRestartRequired, 0u);

  set_flags(flags::kRestartReplacementOfNewFiles);
  // Failures are appended to the report, so the text of the first write would still be there.
  report.clear();
  EXPECT_FALSE(write(path, "new", -1, /*existed=*/false));
  CloseHandle(lock);
  EXPECT_TRUE(scheduled);
  EXPECT_TRUE(report.empty());
}

// The report of a file that stays locked through the three attempts: the
// write-failure text, the path and the system's reason, in a fixed layout.
// (Clearing the attributes after the first attempt, bit 19, cannot be shown
// here: Wine run by root writes over read-only and hidden files.)
TEST_F(WriteInstalledFileTest, ReportOfAFileThatStaysLockedHasAFixedLayout) {
  const std::wstring path = dir.make_file(L"report.txt", "old");
  HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  set_flags(flags::kClearAttributesOnRetry);
  EXPECT_FALSE(write(path, "new", -1, /*existed=*/false));
  CloseHandle(lock);
  EXPECT_FALSE(scheduled);
  EXPECT_EQ(testing::read_text(path), "old");
  // The rename may fail as "access denied"; reason_for_failed_replace probes the file and turns
  // that into the sharing violation expected here.
  String expected = String::format(L"\r\n%ls %ls\r\n%ls\r\n\r\n", configText(31).wide(), path.c_str(),
                                   error_text(ERROR_SHARING_VIOLATION).wide());
  // The report is kept as 8-bit text, so the expected text is converted before the two are
  // compared.
  ASSERT_TRUE(expected.to_narrow());
  EXPECT_EQ(report_text(report), report_text(expected));
}

TEST_F(WriteInstalledFileTest, MissingDriveAndInvalidNameAreReportedNeverScheduled) {
  PendingRenamesGuard guard;
  set_flags(flags::kRestartReplacementOfNewFiles);
  wchar_t letter = 0;
  // Tries Z down to E; with all of them in use, the assertion below stops the test.
  for (wchar_t c = L'Z'; c > L'D' && !letter; --c) {
    const wchar_t root[] = {c, L':', L'\\', 0};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) letter = c;
  }
  ASSERT_NE(letter, 0);
  const std::wstring path = std::wstring(1, letter) + L":\\App\\a.txt";
  // Both `existed` and bit 11 would allow a replacement at restart, but the missing drive is
  // looked at first and rules it out.
  EXPECT_FALSE(write(path, "x", -1, true));
  EXPECT_FALSE(scheduled);
  EXPECT_NE(report_text(report).find("Drive " + std::string(1, char(letter)) + ": is not present.\r\n"),
            std::string::npos)
      << report_text(report);

  report.clear();
  const std::wstring before = testing::pending_renames();
  // A question mark is not allowed in a Windows file name. The drive exists here, so it is the
  // exclusion of ERROR_INVALID_NAME that keeps the write from being scheduled.
  EXPECT_FALSE(write(dir / L"bad?name.txt", "x", -1, true));
  EXPECT_FALSE(scheduled);
  EXPECT_EQ(testing::pending_renames(), before);
  EXPECT_NE(report_text(report).find("bad?name.txt"), std::string::npos);
  EXPECT_EQ(report_text(report).find("registered"), std::string::npos);
}

TEST(WriteInstalledFileDeathTest, NegativeSizeIsADamagedInstaller) {
  RunState run;
  bool scheduled = false;
  // The size is checked before the data is wrapped or the path touched, so no file is made. The
  // message goes to stderr because that is where the death test looks for its pattern.
  EXPECT_EXIT(
      {
        set_fatal_display_wide([](const wchar_t* message) {
          String narrow;
          from_utf16(message, kUpToZero, narrow, 65001);
          std::fprintf(stderr, "FATAL[%s]", narrow.bytes());
        });
        (void)WriteInstalledFile(L"C:\\x.txt", "", -1, kStamp, run, -1, false, scheduled);
      },
      ::testing::ExitedWithCode(1), "Error code: 5\\]");
}

}  // namespace
}  // namespace cavalon
