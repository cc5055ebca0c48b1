/*
 * Tests the editing of the search path, first on plain strings and then on the system's own value.
 * The string tests call edit_search_path and search_path_folder and touch nothing outside. The
 * SystemPath tests write a known "Path", call AddToSearchPath and read the result back; they need
 * write access below HKEY_LOCAL_MACHINE, and the fixture saves and rewrites the value around each
 * of them.
 */
#include "installer/actions/search_path.h"

#include <gtest/gtest.h>

#include <string>

#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

std::wstring wide(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

TEST(SearchPath, EntriesAreAddedAndRemovedWholeWithOneSeparator) {
  // All cases use the folder C:\App. The unchanged cases matter as much as the others: the return
  // value decides whether the caller writes the registry at all.
  const struct {
    const wchar_t* before;
    bool add;
    const wchar_t* after;
    bool changed;
  } cases[] = {
      {L"C:\\Windows;C:\\Tools", true, L"C:\\Windows;C:\\Tools;C:\\App", true},
      {L"C:\\Windows;", true, L"C:\\Windows;C:\\App", true},                       // no doubled ";"
      {L"C:\\Windows;C:\\App", true, L"C:\\Windows;C:\\App", false},               // already last
      {L"C:\\Windows;c:\\app", true, L"C:\\Windows;c:\\app", false},               // letter case ignored
      {L"C:\\App;C:\\Windows", true, L"C:\\App;C:\\Windows", false},               // already inside
      {L"C:\\Windows;C:\\Apps", true, L"C:\\Windows;C:\\Apps;C:\\App", true},      // C:\Apps is another folder
      {L"C:\\Windows;XC:\\App;D", true, L"C:\\Windows;XC:\\App;D;C:\\App", true},  // not a whole entry
      {L"C:\\Windows;C:\\App", false, L"C:\\Windows", true},
      {L"C:\\App;C:\\Windows", false, L"C:\\Windows", true},
      {L"C:\\Windows;C:\\APP;D:\\Bin", false, L"C:\\Windows;D:\\Bin", true},
      {L"C:\\Windows;C:\\Apps", false, L"C:\\Windows;C:\\Apps", false},
      {L"C:\\Windows;XC:\\App", false, L"C:\\Windows;XC:\\App", false},
      {L"C:\\App", false, L"", true},
  };
  for (const auto& c : cases) {
    String value(c.before);
    EXPECT_EQ(edit_search_path(value, String(L"C:\\App"), c.add), c.changed) << c.before;
    EXPECT_EQ(wide(value), c.after) << c.before << (c.add ? L" + " : L" - ");
  }
}

TEST(SearchPath, RemovingWhatWasAddedGivesThePreviousTextBack) {
  // The second text holds C:\App\bin, which the removal must not mistake for the added C:\App.
  // None of the texts ends with ";", as such a separator would not come back.
  for (const wchar_t* before : {L"%SystemRoot%\\system32;%SystemRoot%", L"C:\\Windows;C:\\App\\bin;D:\\x", L"C:\\W"}) {
    String value(before);
    (void)edit_search_path(value, String(L"C:\\App"), true);
    (void)edit_search_path(value, String(L"C:\\App"), false);
    EXPECT_EQ(wide(value), before);
  }
}

TEST(SearchPath, TheFolderIsTheInstallationFolderOrTheSubfolder) {
  EXPECT_EQ(wide(search_path_folder(String(L"C:\\App"), String(L""))), L"C:\\App");
  EXPECT_EQ(wide(search_path_folder(String(L"C:\\App"), String(L"bin"))), L"C:\\App\\bin");
  EXPECT_EQ(wide(search_path_folder(String(L"C:\\App"), String(L"D:\\Tools"))), L"D:\\Tools");
  EXPECT_EQ(wide(search_path_folder(String(L"C:\\App"), String(L"\\\\server\\tools"))), L"\\\\server\\tools");
}

// The system's value in the test's Wine prefix, put back afterwards.
class SystemPath : public ::testing::Test {
 protected:
  static constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  void SetUp() override { saved_ = read(&savedType_); }
  void TearDown() override { write(saved_.c_str(), savedType_); }

  static std::wstring read(DWORD* type = nullptr) {
    wchar_t data[8192] = {};
    // One character of the zero-filled buffer is kept back, so the text is terminated even if the
    // stored value is not.
    DWORD size = sizeof data - sizeof(wchar_t), kind = 0;
    // RRF_NOEXPAND returns "%SystemRoot%" as it is stored; expanded text would be written back for
    // good in TearDown. A failed read looks like an empty value.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"Path", RRF_RT_ANY | RRF_NOEXPAND, &kind, data, &size) != 0) return L"";
    if (type) *type = kind;
    return data;
  }
  static void write(const wchar_t* value, DWORD type = REG_EXPAND_SZ) {
    // The size is in bytes and includes the terminating zero.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"Path", type, value, DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
  }

  std::wstring saved_;
  DWORD savedType_ = REG_EXPAND_SZ;
};

TEST_F(SystemPath, AddingAndRemovingChangeTheSystemValue) {
  ScratchFolder folder;
  const String install(folder.path().c_str());
  CreateDirectoryW(folder.file(L"bin").c_str(), nullptr);
  // Stored as REG_SZ with a trailing ";" to show that adding puts in no second separator and
  // changes the type to REG_EXPAND_SZ.
  write(L"%SystemRoot%\\system32;C:\\Tools;", REG_SZ);
  EXPECT_EQ(AddToSearchPath(install, String(L"bin"), true), SearchPathResult::kChanged);
  DWORD type = 0;
  EXPECT_EQ(read(&type), L"%SystemRoot%\\system32;C:\\Tools;" + folder.file(L"bin"));
  EXPECT_EQ(type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(AddToSearchPath(install, String(L"bin"), true), SearchPathResult::kUnchanged);
  EXPECT_EQ(AddToSearchPath(install, String(L"bin"), false), SearchPathResult::kChanged);
  // The trailing ";" of the starting text is gone, since removing the last entry takes the
  // separator before it too.
  EXPECT_EQ(read(), L"%SystemRoot%\\system32;C:\\Tools");
  EXPECT_EQ(AddToSearchPath(install, String(L"bin"), false), SearchPathResult::kUnchanged);
}

TEST_F(SystemPath, AMissingFolderOrAnEmptyValueChangesNothing) {
  ScratchFolder folder;
  write(L"C:\\Windows");
  EXPECT_EQ(AddToSearchPath(String(folder.path().c_str()), String(L"missing"), true), SearchPathResult::kFolderMissing);
  EXPECT_EQ(read(), L"C:\\Windows");
  write(L"");
  // The folder exists here, so only the empty value can be what stops the change.
  EXPECT_EQ(AddToSearchPath(String(folder.path().c_str()), String(L""), true), SearchPathResult::kEmptyPath);
  EXPECT_EQ(read(), L"");
}

}  // namespace
}  // namespace cavalon
