/*
 * Compares the batch text as one whole string, line ends included, so that a lost line or a
 * changed order shows. The text tests use made-up paths; only the last test creates a file, in a
 * temporary folder, and renames it for real. The batch itself is never started here.
 */
#include "installer/uninstall/self_removal.h"

#include <gtest/gtest.h>

#include <string>

#include "core/folders.h"
#include "core/test_support.h"

namespace cavalon {
namespace {

using testing_support::utf8;

// Shared by all rows below, because they name the same executable: the delete loop, then a wait of
// three seconds before the first folder goes.
constexpr const char* kWait =
    ":Repeat\r\n"
    "del \"C:\\App\\Uninstall\\Sub\\uninstall.exe\"\r\n"
    "if exist \"C:\\App\\Uninstall\\Sub\\uninstall.exe\" goto Repeat\r\n"
    "CHOICE /T 3 /D Y\r\n";

TEST(SelfRemovalTest, TheBatchRemovesTheFoldersFromTheDeepestUp) {
  const struct Row {
    const char* what;
    const wchar_t* subfolder;
    const char* folders;
  } rows[] = {
      {"two levels: the subfolder, then the folder, then the installation folder", L"Uninstall\\Sub",
       "rd \"C:\\App\\Uninstall\\Sub\"\r\nrd \"C:\\App\\Uninstall\"\r\nrd \"C:\\App\"\r\n"},
      {"one level", L"Uninstall", "rd \"C:\\App\\Uninstall\"\r\nrd \"C:\\App\"\r\n"},
      {"backslashes around the subfolder", L" \\Uninstall\\Sub\\ ",
       "rd \"C:\\App\\Uninstall\\Sub\"\r\nrd \"C:\\App\\Uninstall\"\r\nrd \"C:\\App\"\r\n"},
      {"no subfolder: the uninstaller lives in the installation folder", L"", "rd \"C:\\App\"\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The executable stays the same even in the row without a subfolder, which shows that the "rd"
    // lines follow the subfolder and not the executable's path.
    const SelfRemoval removal{String(L"C:\\App\\Uninstall\\Sub\\uninstall.exe"), String(L"C:\\App"),
                              String(row.subfolder)};
    EXPECT_EQ(utf8(self_removal_batch_text(removal, String(L"C:\\Temp\\delunins.bat"))),
              std::string(kWait) + row.folders + "del \"C:\\Temp\\delunins.bat\"\r\n");
  }
}

TEST(SelfRemovalTest, PercentSignsStayCharactersAndDeepSubfoldersStopAtFifty) {
  // Undoubled, "%TEMP%" would be replaced by the variable's value and "rd" would get another path.
  const SelfRemoval percent{String(L"C:\\100%\\un.exe"), String(L"C:\\100%"), String(L"%TEMP%")};
  EXPECT_EQ(utf8(self_removal_batch_text(percent, String(L"C:\\T\\delunins.bat"))),
            ":Repeat\r\ndel \"C:\\100%%\\un.exe\"\r\nif exist \"C:\\100%%\\un.exe\" goto Repeat\r\n"
            "CHOICE /T 3 /D Y\r\nrd \"C:\\100%%\\%%TEMP%%\"\r\nrd \"C:\\100%%\"\r\ndel \"C:\\T\\delunins.bat\"\r\n");

  String deep;
  // The first part has no backslash, so the text is a relative path of 60 levels, ten more than
  // the limit.
  for (int i = 0; i < 60; ++i) deep.append(i ? L"\\d" : L"d");
  const SelfRemoval removal{String(L"C:\\A\\u.exe"), String(L"C:\\A"), deep};
  const std::string text = utf8(self_removal_batch_text(removal, String(L"C:\\T\\delunins.bat")));
  size_t rd_lines = 0;
  // Each match starts at the line break before an "rd"; the first one is the end of the CHOICE
  // line.
  for (size_t at = text.find("\r\nrd "); at != std::string::npos; at = text.find("\r\nrd ", at + 1)) ++rd_lines;
  EXPECT_EQ(rd_lines, 51u);  // fifty of the subfolder, then the installation folder
  EXPECT_NE(text.find("\r\nrd \"C:\\A\"\r\n"), std::string::npos);
}

TEST(SelfRemovalTest, TheBatchLivesInTheTemporaryFolder) {
  EXPECT_EQ(utf8(self_removal_batch_path()), utf8(temp_folder()) + "\\delunins.bat");
}

// The new installation that follows an uninstallation may write its
// uninstaller where the old one lies: the batch must delete the old one only.
TEST(SelfRemovalTest, TheExecutableMovedAsideLeavesItsPathFree) {
  testing_support::TempFolder folder(L"self-removal-aside");
  const std::wstring exe = folder.path() + L"\\Uninstall.exe";
  HANDLE file = CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The file was opened without sharing, so an open handle would block the rename.
  CloseHandle(file);
  const String aside = move_executable_aside(String(exe.c_str()));
  EXPECT_EQ(utf8(aside), utf8(String(exe.c_str())) + ".cs~del");
  EXPECT_EQ(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(aside.wide()), INVALID_FILE_ATTRIBUTES);
  // Nothing to move: the batch keeps the path it was given.
  EXPECT_EQ(utf8(move_executable_aside(String(exe.c_str()))), utf8(String(exe.c_str())));
}

}  // namespace
}  // namespace cavalon
