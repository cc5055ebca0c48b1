/*
 * Checks shortcut creation against the real shell link object and real files in a temporary
 * folder. The main test saves a link for each table row, reads it back with read_shortcut and
 * compares the fields, taking the show command from the file's bytes instead. The other tests
 * cover a folder that cannot be created and the rule for adding the extension.
 */
#include "core/shell_link.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_support.h"

namespace cavalon {
namespace {

using testing_support::read_file_utf8;
using testing_support::TempFolder;
using testing_support::utf8;

// The show command as the link's header stores it (a 32-bit value at 0x3C).
int header_show_command(const std::wstring& path) {
  const std::string bytes = read_file_utf8(path);
  // 0x40 is the first offset past the four-byte value, so a shorter file gives -1, which matches
  // no row. Only the two low bytes are combined, lowest first; the show commands used here (1, 3
  // and 7) fit.
  if (bytes.size() < 0x40) return -1;
  return int(uint8_t(bytes[0x3C])) | int(uint8_t(bytes[0x3D])) << 8;
}

TEST(CreateShortcut, SetsEveryFieldAndCreatesTheLinksFolders) {
  TempFolder folder(L"cavalon-shell-link");
  const std::wstring target = folder.path() + L"\\app.exe";
  // `savedSuffix` is relative to the temporary folder. `iconIsTarget` marks the rows with an empty
  // icon, where the target must turn up as the icon path.
  struct Case {
    const wchar_t* name;
    const wchar_t* arguments;
    const wchar_t* workingFolder;
    const wchar_t* icon;
    uint32_t options;
    const char* savedSuffix;
    const char* expectedWorkingFolder;
    bool iconIsTarget;
    int showCommand;
  } cases[] = {
      {L"Plain", L"", L"", L"", 0, "Plain.LNK", "", true, SW_SHOWNORMAL},
      {L"Sub\\Deeper\\Nested", L"/a \"b c\"", L"  C:\\Work\\  ", L"C:\\icons\\x.ico", 0, "Sub\\Deeper\\Nested.LNK",
       "C:\\Work", false, SW_SHOWNORMAL},
      {L"Drive", L"", L"D:", L"", kShortcutMaximized, "Drive.LNK", "D:\\", true, SW_SHOWMAXIMIZED},
      {L"DriveRoot", L"", L"D:\\", L"", kShortcutMinimized, "DriveRoot.LNK", "D:\\", true, SW_SHOWMINNOACTIVE},
      {L"Both", L"", L"", L"", kShortcutMinimized | kShortcutMaximized | kShortcutAllUsers, "Both.LNK", "", true,
       SW_SHOWMINNOACTIVE},
      {L"Named.lnk", L"", L"", L"", 0, "Named.lnk", "", true, SW_SHOWNORMAL},
      {L"Upper.LnK", L"", L"", L"", 0, "Upper.LnK", "", true, SW_SHOWNORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(String(c.name)));
    String saved;
    ASSERT_TRUE(CreateShortcut((folder.path() + L"\\" + c.name).c_str(), target.c_str(), c.arguments,
                               c.workingFolder, c.icon, c.options, &saved));
    EXPECT_EQ(utf8(saved), utf8(String(folder.path().c_str())) + "\\" + c.savedSuffix);
    EXPECT_NE(GetFileAttributesW(saved.wide()), INVALID_FILE_ATTRIBUTES);

    ShortcutContents link;
    ASSERT_TRUE(read_shortcut(saved.wide(), link));
    EXPECT_EQ(utf8(link.target), utf8(String(target.c_str())));
    EXPECT_EQ(utf8(link.arguments), utf8(String(c.arguments)));
    EXPECT_EQ(utf8(link.workingFolder), c.expectedWorkingFolder);
    EXPECT_EQ(utf8(link.iconPath), c.iconIsTarget ? utf8(String(target.c_str())) : utf8(String(c.icon)));
    EXPECT_EQ(link.iconIndex, 0);
    EXPECT_EQ(header_show_command(saved.wide()), c.showCommand);
  }
}

TEST(CreateShortcut, FailsWhenTheLinksFolderCannotBeMade) {
  TempFolder folder(L"cavalon-shell-link-fail");
  // A file where the link's folder should be.
  const std::wstring blocker = folder.path() + L"\\file";
  // With a plain file of that name in place, the folder for the link cannot be created, so the
  // call fails before anything is saved.
  CloseHandle(CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  String saved(L"untouched");
  // Cleared so that a nonzero value afterwards must come from the failing call.
  SetLastError(0);
  EXPECT_FALSE(CreateShortcut((blocker + L"\\Link").c_str(), L"C:\\x.exe", L"", L"", L"", 0, &saved));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(utf8(saved), "untouched");
}

TEST(ShortcutFilePath, AddsTheExtensionOnlyWhenMissing) {
  EXPECT_EQ(utf8(shortcut_file_path(L"C:\\a\\Demo")), "C:\\a\\Demo.LNK");
  EXPECT_EQ(utf8(shortcut_file_path(L"C:\\a\\Demo.lnk")), "C:\\a\\Demo.lnk");
  // Only the very end of the path counts, so a ".lnk" in the middle does not stop the extension
  // from being added.
  EXPECT_EQ(utf8(shortcut_file_path(L"C:\\a\\Demo.lnk.txt")), "C:\\a\\Demo.lnk.txt.LNK");
}

}  // namespace
}  // namespace cavalon
