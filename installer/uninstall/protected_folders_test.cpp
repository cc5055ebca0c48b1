/*
 * Checks is_protected_folder against two systems: the one the test runs on, whose expected folders
 * are asked of Windows directly, and a SystemSnapshot filled by hand with another layout. Both
 * tests run a table of paths with the expected answer. The rows expecting false matter as much as
 * the others, since they show that folders inside a protected one can still be removed.
 */
#include "installer/uninstall/protected_folders.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

namespace cavalon {
namespace {

// Cuts each character down to one byte, which garbles non-ASCII letters; the result is used for
// trace text only, not for a comparison.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The EXPECT is needed because a failed lookup returns an empty text, and an empty folder counts
// as protected: a row expecting true would pass without testing its folder. The last argument,
// FALSE, keeps Windows from creating a missing folder.
std::wstring shell_folder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) << csidl;
  return buffer;
}

std::wstring windows_folder_path() {
  wchar_t buffer[MAX_PATH] = {};
  GetWindowsDirectoryW(buffer, MAX_PATH);
  return buffer;
}

// Plain text cutting, "C:\Users\x" to "C:\Users", kept independent of the parent function in the
// code under test. It expects no trailing backslash, which would be all it removed.
std::wstring parent_of(const std::wstring& folder) { return folder.substr(0, folder.rfind(L'\\')); }

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(towupper(c));
  return text;
}

TEST(ProtectedFoldersTest, SystemAndProfileFoldersOfThisSystemInAnySpelling) {
  const std::wstring windows = windows_folder_path();
  const std::wstring profile = shell_folder(CSIDL_PROFILE);
  const std::wstring program_files = shell_folder(CSIDL_PROGRAM_FILES);
  const std::wstring common_desktop = shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY);
  // Several rows spell out "C:\Windows", so they hold only where Windows is on drive C. An empty
  // result from windows_folder_path stops the test here too.
  ASSERT_EQ(windows.substr(0, 3), L"C:\\");
  struct Case {
    std::wstring folder;
    bool refused;
  };
  const Case cases[] = {
      // Roots, however written.
      {L"C:\\", true},
      {L"C:", true},
      {L"c:\\.", true},
      {L"\\\\?\\C:\\", true},
      {L"\\\\?\\C:", true},
      {L"  C:\\\\  ", true},
      {L"C:\\x\\..", true},
      {L"", true},
      // Windows and its system folders.
      {L"c:\\windows\\", true},
      {upper(windows), true},
      {L"C:\\x\\..\\Windows", true},
      {L"\\\\?\\" + windows + L"\\", true},
      {shell_folder(CSIDL_SYSTEM), true},
      {windows + L"\\System32\\", true},
      {windows + L"\\SysWOW64", true},
      {windows + L"\\system32\\drivers\\..", true},
      {windows + L"\\Temp", false},
      {windows + L"\\System32\\App", false},
      // Program Files and Common Files themselves, not what is in them.
      {program_files, true},
      {program_files + L"\\", true},
      {shell_folder(CSIDL_PROGRAM_FILESX86), true},
      {shell_folder(CSIDL_PROGRAM_FILES_COMMON), true},
      {shell_folder(CSIDL_PROGRAM_FILES_COMMONX86), true},
      {L"C:\\Program Files\\App", false},
      {shell_folder(CSIDL_PROGRAM_FILES_COMMON) + L"\\Acme", false},
      // Profiles: the folder of all of them, the user's and all users'.
      {parent_of(profile), true},
      {profile, true},
      {profile + L"\\", true},
      {shell_folder(CSIDL_DESKTOPDIRECTORY), true},
      {shell_folder(CSIDL_PERSONAL), true},
      {shell_folder(CSIDL_APPDATA), true},
      {shell_folder(CSIDL_LOCAL_APPDATA), true},
      {shell_folder(CSIDL_STARTMENU), true},
      {shell_folder(CSIDL_PROGRAMS) + L"\\", true},
      {common_desktop, true},
      {parent_of(common_desktop), true},
      {shell_folder(CSIDL_COMMON_DOCUMENTS), true},
      {shell_folder(CSIDL_COMMON_APPDATA), true},
      {shell_folder(CSIDL_COMMON_STARTMENU), true},
      {shell_folder(CSIDL_COMMON_PROGRAMS), true},
      {shell_folder(CSIDL_APPDATA) + L"\\Acme", false},
      {shell_folder(CSIDL_PROGRAMS) + L"\\Acme Demo", false},
      {shell_folder(CSIDL_DESKTOPDIRECTORY) + L"\\Demo", false},
      {profile + L"\\Demo", false},
      {L"C:\\Demo", false},
      {L"D:\\Demo", false},
  };
  // One expectation serves all rows, so the trace names the folder that failed, and EXPECT lets
  // the remaining rows run.
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.folder));
    EXPECT_EQ(is_protected_folder(live_system(), String(c.folder.c_str())), c.refused);
  }
}

// The answers come from the system asked, not from fixed names: an older
// layout's folders are refused when that system names them.
TEST(ProtectedFoldersTest, FoldersAsTheSystemNamesThem) {
  // Only the folders set here are named by this system; others in the table follow from them.
  // "D:\WINNT\SysWOW64" is joined onto the Windows folder, "D:\Documents and Settings" is the
  // profile's parent, and "All Users" is the parent of the common desktop.
  SystemSnapshot xp;
  xp.windows = String(L"D:\\WINNT");
  xp.system = String(L"D:\\WINNT\\system32");
  xp.special[CSIDL_PROGRAM_FILES] = String(L"D:\\Programme");
  xp.special[CSIDL_PROFILE] = String(L"D:\\Documents and Settings\\anna");
  xp.special[CSIDL_COMMON_DESKTOPDIRECTORY] = String(L"D:\\Documents and Settings\\All Users\\Desktop");
  // Ends in a backslash while its row in the table does not, so the match depends on both being
  // brought to canonical form.
  xp.shell_folders_user[L"Personal"] = String(L"E:\\Eigene Dateien\\");
  struct Case {
    const wchar_t* folder;
    bool refused;
  };
  const Case cases[] = {
      {L"D:\\winnt", true},
      {L"D:\\WINNT\\System32", true},
      {L"D:\\WINNT\\SysWOW64", true},
      {L"D:\\Programme\\", true},
      {L"D:\\Programme\\Gemeinsame Dateien", false},
      {L"D:\\Programme\\Common Files", true},  // the fallback when the system names none
      {L"D:\\Documents and Settings", true},
      {L"D:\\Documents and Settings\\anna", true},
      {L"D:\\Documents and Settings\\All Users", true},
      {L"D:\\Documents and Settings\\All Users\\Desktop", true},
      {L"E:\\Eigene Dateien", true},  // from "Shell Folders" when the shell has none
      {L"D:\\Documents and Settings\\anna\\App", false},
      {L"C:\\Windows", false},  // not this system's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.folder));
    // A snapshot is not live_system(), so its list is built anew on each call instead of coming
    // from the cached one. The "C:\Windows" row would fail if the running system's list were used.
    EXPECT_EQ(is_protected_folder(xp, String(c.folder)), c.refused);
  }
}

}  // namespace
}  // namespace cavalon
