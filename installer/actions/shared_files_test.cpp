/*
 * Runs count_shared_files against a scratch key under HKEY_LOCAL_MACHINE that stands in for the
 * system's table, so the tests need the right to write there. The fixture makes the key, redirects
 * the step to it and fills a run with two shared files, one of which the earlier installation's
 * list already names. Each test then changes flags, table or run, calls the step and looks at
 * three results: the counts in the registry, the list in run.state.sharedFiles and the error
 * report.
 */
#include "installer/actions/shared_files.h"

#include <gtest/gtest.h>

#include <string>

#include "format/product_flags.h"
#include "installer/support/install_log.h"
#include "installer/uninstall/shared_file_references.h"

namespace cavalon {
namespace {

constexpr wchar_t kTestTable[] = L"Software\\CavalonTests\\SharedDLLsOfTheStep";

std::string narrow(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

// Gives -2 when the table itself cannot be opened and -1 when it has no such value, so "not
// counted" differs from a stored count of 0. It reads the 32-bit view, the one SetUp makes the key
// in.
long count(const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestTable, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return -2;
  const LONG status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? long(value) : -1;
}

class CountSharedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestTable, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // From here until TearDown the step works on the scratch key; the key has to exist first,
    // because the step opens a table and does not make one.
    SharedDllsKeyForTesting::set(kTestTable);
    ASSERT_TRUE(open_run_log());
    run.state.productFlags = flags::kUninstaller;
    run.state.sharedFiles = String("\"C:\\S\\earlier.dll\"");
    // Already in sharedFiles, so it must not be counted. The second record carries the COM server
    // marker, which shows up in the text as the ^ after x.ocx.
    run.journal.record(JournalRecord::shared_file(String("C:\\S\\earlier.dll"), 0));
    run.journal.record(JournalRecord::shared_file(String("C:\\S\\x.ocx"), kSharedComServerMarker));
  }
  void TearDown() override {
    discard_run_log();
    SharedDllsKeyForTesting::set(nullptr);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kTestTable, KEY_WOW64_32KEY, 0);
  }

  const InstallationSettings settings;
  InstallationRun run{settings};
};

TEST_F(CountSharedFiles, CountsWhatTheEarlierInstallationDidNotAndExtendsTheText) {
  count_shared_files(run);
  // No value at all, rather than 0: the file from the earlier list is passed over.
  EXPECT_EQ(count(L"C:\\S\\earlier.dll"), -1);
  EXPECT_EQ(count(L"C:\\S\\x.ocx"), 1);
  EXPECT_EQ(narrow(run.state.sharedFiles), "\"C:\\S\\earlier.dll\";\"C:\\S\\x.ocx^\"");
  // The step again (a second caller) counts nothing twice.
  count_shared_files(run);
  EXPECT_EQ(count(L"C:\\S\\x.ocx"), 1);
  EXPECT_TRUE(run.state.ErrorReport.empty());
}

TEST_F(CountSharedFiles, WithoutUninstallSupportOrOnARemovableTargetTheTableIsNotTouched) {
  struct Row {
    const char* what;
    uint64_t flags;
    bool removable;
  } rows[] = {{"no uninstall support", 0, false}, {"removable target", flags::kUninstaller, true}};
  // Both rows share one run, which works because a refused step leaves the list and the report as
  // they were.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    run.state.productFlags = r.flags;
    run.state.destinationRemovable = r.removable;
    count_shared_files(run);
    EXPECT_EQ(count(L"C:\\S\\x.ocx"), -1);
    EXPECT_EQ(narrow(run.state.sharedFiles), "\"C:\\S\\earlier.dll\"");
    EXPECT_TRUE(run.state.ErrorReport.empty());
  }
}

// The table is opened, never made: without it the report says so once and
// the earlier installation's list stays as it was.
TEST_F(CountSharedFiles, AMissingTableIsReportedOnceAndTheListStays) {
  SharedDllsKeyForTesting::set(L"Software\\CavalonTests\\NoSuchTable");
  count_shared_files(run);
  EXPECT_EQ(narrow(run.state.ErrorReport), "Registry error: unable to increment shared file reference counts.\r\n\r\n");
  EXPECT_EQ(narrow(run.state.sharedFiles), "\"C:\\S\\earlier.dll\"");
  HKEY key = nullptr;
  EXPECT_NE(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\CavalonTests\\NoSuchTable", 0, KEY_READ | KEY_WOW64_32KEY, &key),
      ERROR_SUCCESS);
}

// A product without shared files asks nothing of the table, so a system
// without one reports nothing.
TEST_F(CountSharedFiles, WithoutSharedFilesTheTableIsNotLookedAt) {
  SharedDllsKeyForTesting::set(L"Software\\CavalonTests\\NoSuchTable");
  // A run of its own, since the fixture's journal already holds two shared files.
  InstallationRun plain{settings};
  plain.state.productFlags = flags::kUninstaller;
  count_shared_files(plain);
  EXPECT_TRUE(plain.state.ErrorReport.empty());
}

}  // namespace
}  // namespace cavalon
