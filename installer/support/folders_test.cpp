/*
 * Runs the folder rules against made-up systems and compares the text they return. A builder gives
 * a complete Windows 7 snapshot, a row's change adds or removes single answers, and the rule under
 * test then reads the altered copy. Because a lookup falls through its chain in silence, the rows
 * prove an order by giving rival sources different paths and by removing the ones that stand
 * earlier. Three things come from the real process instead of the snapshot: the environment that
 * expands the web root, the ANSI code page and the type of a drive.
 */
#include "installer/support/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/test_support.h"

namespace cavalon {
namespace {

using testing_support::utf8;

// What a 32-bit process is told on a standard 64-bit Windows 7: the shell
// and the known folders give it the 32-bit folders, and the 64-bit ones
// are only named by the environment.
SystemSnapshot windows7_x64() {
  // No Shell Folders values, no desktop or start menu CSIDLs and no web root are set here, so an
  // unchanged row for one of those folders ends at its default. Adding such an answer would change
  // what those rows test.
  SystemSnapshot s;
  s.os_record.platform = kPlatformNT;
  s.os_record.major = 6;
  s.os_record.minor = 1;
  s.os_record.build = 7601;
  s.os_record.product_type = kProductWorkstation;
  s.os_record.is_64bit = true;
  s.windows = String(L"C:\\Windows");
  // The lower-case "system32" differs on purpose from the built-in default "System32", so the
  // system folder rows can tell the system's own answer from the fallback.
  s.system = String(L"C:\\Windows\\system32");
  s.special[CSIDL_PROGRAM_FILES] = String(L"C:\\Program Files (x86)");
  s.special[CSIDL_PROGRAM_FILESX86] = String(L"C:\\Program Files (x86)");
  s.special[CSIDL_PROGRAM_FILES_COMMON] = String(L"C:\\Program Files (x86)\\Common Files");
  s.special[CSIDL_PROGRAM_FILES_COMMONX86] = String(L"C:\\Program Files (x86)\\Common Files");
  // ProgramFilesX64 and ProgramFilesCommonX64 have no entry, which is what lets the 64-bit lookups
  // go on to the environment variables below. A row that wants the known folder to answer adds it
  // itself.
  s.known[KnownFolder::ProgramFiles] = String(L"C:\\Program Files (x86)");
  s.known[KnownFolder::ProgramFilesX86] = String(L"C:\\Program Files (x86)");
  s.known[KnownFolder::ProgramFilesCommon] = String(L"C:\\Program Files (x86)\\Common Files");
  s.known[KnownFolder::ProgramFilesCommonX86] = String(L"C:\\Program Files (x86)\\Common Files");
  s.environment[L"ProgramFiles(x86)"] = String(L"C:\\Program Files (x86)");
  s.environment[L"ProgramW6432"] = String(L"C:\\Program Files");
  s.environment[L"CommonProgramFiles(x86)"] = String(L"C:\\Program Files (x86)\\Common Files");
  s.environment[L"CommonProgramW6432"] = String(L"C:\\Program Files\\Common Files");
  return s;
}

// The same system as 32-bit Windows: one Program Files folder, whatever
// else the environment says.
SystemSnapshot windows7_x86() {
  // Whatever is not overwritten below stays as on the 64-bit system. The known folder
  // ProgramFiles, for one, still says "C:\Program Files (x86)" and is merely hidden by the CSIDL
  // answer, so a row that removes the CSIDL must also replace or clear the known folders.
  SystemSnapshot s = windows7_x64();
  s.os_record.is_64bit = false;
  s.special[CSIDL_PROGRAM_FILES] = String(L"C:\\Program Files");
  s.special[CSIDL_PROGRAM_FILES_COMMON] = String(L"C:\\Program Files\\Common Files");
  s.special.erase(CSIDL_PROGRAM_FILESX86);
  s.special.erase(CSIDL_PROGRAM_FILES_COMMONX86);
  // This value and the next are bait: on 32-bit Windows X64 and OsNative are normalised to
  // Default, so a result on drive D: would mean that a 64-bit source was asked without normalising
  // first.
  s.environment[L"ProgramW6432"] = String(L"D:\\Not used");
  s.known[KnownFolder::ProgramFilesX64] = String(L"D:\\Not used either");
  return s;
}

using Change = std::function<void(SystemSnapshot&)>;
// Rows without a change need a callable all the same, since the loops call change unconditionally
// and an empty std::function throws std::bad_function_call.
const Change kUnchanged = [](SystemSnapshot&) {};

TEST(FoldersTest, VariantsAreNormalisedForTheSystemsBitness) {
  using V = FolderVariant;
  // The eight rows are the full product of four variants and two bitnesses; a new variant needs
  // two more rows.
  const struct {
    V variant;
    bool windows_64bit;
    V expected;
  } cases[] = {
      {V::Default, true, V::Default}, {V::X86, true, V::Default},     {V::X64, true, V::X64},
      {V::OsNative, true, V::X64},    {V::Default, false, V::Default}, {V::X86, false, V::Default},
      {V::X64, false, V::Default},    {V::OsNative, false, V::Default},
  };
  // The enum class has no stream output, so the message shows its number, for example 2 for X64. A
  // variant occurs once for each bitness, so the number alone does not name the row.
  for (const auto& c : cases) EXPECT_EQ(normalise(c.variant, c.windows_64bit), c.expected) << int(c.variant);
}

// One row: system builds a fresh snapshot, change edits it, and the folder found for variant must
// equal expected, written as UTF-8. The table's test decides whether Program Files or Common Files
// is asked for.
struct VariantCase {
  const char* what;
  SystemSnapshot (*system)();
  Change change;
  FolderVariant variant;
  const char* expected;
};

// The X64 chain is the known folder, then ProgramW6432, then the 32-bit folder with its first "
// (x86)" cut out. That 32-bit folder has a chain of its own: CSIDL, known folder, environment.
// Default goes from the CSIDL to the known folder, the registry and at last a fixed path.
TEST(FoldersTest, ProgramFilesOfEachVariant) {
  using V = FolderVariant;
  const VariantCase cases[] = {
      {"64-bit, the folder a 32-bit process gets", windows7_x64, kUnchanged, V::Default, "C:\\Program Files (x86)"},
      {"64-bit, 32-bit", windows7_x64, kUnchanged, V::X86, "C:\\Program Files (x86)"},
      {"64-bit, 64-bit from the environment", windows7_x64, kUnchanged, V::X64, "C:\\Program Files"},
      {"64-bit, native", windows7_x64, kUnchanged, V::OsNative, "C:\\Program Files"},
      {"64-bit, the known folder comes before the environment", windows7_x64,
       [](SystemSnapshot& s) { s.known[KnownFolder::ProgramFilesX64] = String(L"D:\\Known 64"); }, V::X64,
       "D:\\Known 64"},
      {"64-bit, no ProgramW6432: the 32-bit folder without \" (x86)\"", windows7_x64,
       [](SystemSnapshot& s) { s.environment.erase(L"ProgramW6432"); }, V::X64, "C:\\Program Files"},
      {"64-bit, the 32-bit folder from its known folder", windows7_x64,
       [](SystemSnapshot& s) {
         // Two sources must go before the known 32-bit folder is reached: ProgramW6432, which
         // would give the 64-bit folder directly, and the CSIDL, which comes first among the
         // 32-bit sources. "E:\Apps (x86)" then loses its suffix and becomes "E:\Apps".
         s.environment.erase(L"ProgramW6432");
         s.special.erase(CSIDL_PROGRAM_FILESX86);
         s.known[KnownFolder::ProgramFilesX86] = String(L"E:\\Apps (x86)");
       },
       V::X64, "E:\\Apps"},
      {"64-bit, the 32-bit folder from the environment", windows7_x64,
       [](SystemSnapshot& s) {
         // With the CSIDL and the known folder gone as well, only the variable ProgramFiles(x86)
         // is left to name the 32-bit folder.
         s.environment.erase(L"ProgramW6432");
         s.special.erase(CSIDL_PROGRAM_FILESX86);
         s.known.erase(KnownFolder::ProgramFilesX86);
         s.environment[L"ProgramFiles(x86)"] = String(L"F:\\PF (x86)");
       },
       V::X64, "F:\\PF"},
      {"64-bit, \" (x86)\" is matched with its case", windows7_x64,
       [](SystemSnapshot& s) {
         // The suffix is not found in "(X86)", so the 64-bit request returns the 32-bit folder
         // unchanged. The known folder still holds the "(x86)" spelling, so the row also shows
         // that the CSIDL is asked before it.
         s.environment.erase(L"ProgramW6432");
         s.special[CSIDL_PROGRAM_FILESX86] = String(L"C:\\Program Files (X86)");
       },
       V::X64, "C:\\Program Files (X86)"},
      {"64-bit, only the first \" (x86)\" goes", windows7_x64,
       [](SystemSnapshot& s) {
         // The cut is made at the first match, not at the end of the text: "C:\A (x86)\B (x86)"
         // becomes "C:\A\B (x86)".
         s.environment.erase(L"ProgramW6432");
         s.special[CSIDL_PROGRAM_FILESX86] = String(L"C:\\A (x86)\\B (x86)");
       },
       V::X64, "C:\\A\\B (x86)"},
      {"32-bit, default", windows7_x86, kUnchanged, V::Default, "C:\\Program Files"},
      {"32-bit, 32-bit", windows7_x86, kUnchanged, V::X86, "C:\\Program Files"},
      {"32-bit, 64-bit", windows7_x86, kUnchanged, V::X64, "C:\\Program Files"},
      {"32-bit, native", windows7_x86, kUnchanged, V::OsNative, "C:\\Program Files"},
      {"default from the known folder", windows7_x86,
       [](SystemSnapshot& s) {
         // The known folder is overwritten because the value inherited from the 64-bit snapshot
         // would otherwise be the answer.
         s.special.clear();
         s.known[KnownFolder::ProgramFiles] = String(L"D:\\Known");
       },
       V::Default, "D:\\Known"},
      {"default from the registry, without its backslash", windows7_x86,
       [](SystemSnapshot& s) {
         // Clearing the CSIDLs alone is not enough, as the inherited known folders stand before
         // the registry value. The trailing backslash is there to be removed on the way out.
         s.special.clear();
         s.known.clear();
         s.current_version[L"ProgramFilesDir"] = String(L"E:\\Programs\\");
       },
       V::Default, "E:\\Programs"},
      {"default when nothing answers", windows7_x86,
       [](SystemSnapshot& s) {
         // The environment still holds ProgramFiles(x86) and ProgramW6432, so the fixed path in
         // the result also shows that Default does not read them.
         s.special.clear();
         s.known.clear();
       },
       V::Default, "c:\\Program Files"},
  };
  for (const VariantCase& c : cases) {
    SystemSnapshot s = c.system();
    // The snapshot is a new copy for each row, so a change cannot leak into the next one; it has
    // to be applied before the lookup.
    c.change(s);
    EXPECT_EQ(utf8(program_files_folder(s, c.variant)), c.expected) << c.what;
  }
}

// Common Files follows the same order as Program Files with its own names. Without
// CommonProgramW6432 the " (x86)" is cut from the middle of the path: "C:\Program Files
// (x86)\Common Files" gives "C:\Program Files\Common Files". The last resort of Default is not a
// fixed path but a folder inside Program Files.
TEST(FoldersTest, CommonFilesOfEachVariant) {
  using V = FolderVariant;
  const VariantCase cases[] = {
      {"64-bit, default", windows7_x64, kUnchanged, V::Default, "C:\\Program Files (x86)\\Common Files"},
      {"64-bit, 32-bit", windows7_x64, kUnchanged, V::X86, "C:\\Program Files (x86)\\Common Files"},
      {"64-bit, 64-bit", windows7_x64, kUnchanged, V::X64, "C:\\Program Files\\Common Files"},
      {"64-bit, native", windows7_x64, kUnchanged, V::OsNative, "C:\\Program Files\\Common Files"},
      {"64-bit, known folder first", windows7_x64,
       [](SystemSnapshot& s) { s.known[KnownFolder::ProgramFilesCommonX64] = String(L"D:\\Common 64"); }, V::X64,
       "D:\\Common 64"},
      {"64-bit, no CommonProgramW6432", windows7_x64,
       [](SystemSnapshot& s) { s.environment.erase(L"CommonProgramW6432"); }, V::X64,
       "C:\\Program Files\\Common Files"},
      {"64-bit, 32-bit folder from the environment", windows7_x64,
       [](SystemSnapshot& s) {
         // All three earlier answers are removed so that the variable is what supplies "F:\Common
         // (x86)", from which the suffix is then cut.
         s.environment.erase(L"CommonProgramW6432");
         s.special.erase(CSIDL_PROGRAM_FILES_COMMONX86);
         s.known.erase(KnownFolder::ProgramFilesCommonX86);
         s.environment[L"CommonProgramFiles(x86)"] = String(L"F:\\Common (x86)");
       },
       V::X64, "F:\\Common"},
      {"32-bit, every variant the same", windows7_x86, kUnchanged, V::X64, "C:\\Program Files\\Common Files"},
      {"default from the registry", windows7_x86,
       [](SystemSnapshot& s) {
         // Just the Common Files CSIDL has to go here, but all known folders, because the
         // inherited one would answer before CommonFilesDir.
         s.special.erase(CSIDL_PROGRAM_FILES_COMMON);
         s.known.clear();
         s.current_version[L"CommonFilesDir"] = String(L"E:\\Shared\\");
       },
       V::Default, "E:\\Shared"},
      {"default inside Program Files when nothing answers", windows7_x86,
       [](SystemSnapshot& s) {
         // No source names Common Files any more, so the rule looks up Program Files and appends
         // "\Common Files". The Program Files CSIDL is erased too, which leaves ProgramFilesDir to
         // answer: "E:\Programs" becomes "E:\Programs\Common Files".
         s.special.erase(CSIDL_PROGRAM_FILES_COMMON);
         s.known.clear();
         s.current_version[L"ProgramFilesDir"] = String(L"E:\\Programs");
         s.special.erase(CSIDL_PROGRAM_FILES);
       },
       V::Default, "E:\\Programs\\Common Files"},
  };
  for (const VariantCase& c : cases) {
    SystemSnapshot s = c.system();
    c.change(s);
    EXPECT_EQ(utf8(common_files_folder(s, c.variant)), c.expected) << c.what;
  }
}

// As VariantCase, but the row brings the rule itself. The std::function takes both the rules with
// a single parameter, such as fonts_folder, and the wrapped ones that also need all_users.
struct ChainCase {
  const char* what;
  Change change;
  std::function<String(const SystemSource&)> folder;
  const char* expected;
};

// Each folder is the shell's answer, else the "Shell Folders" value, else
// its default; the rows take the answers away one by one.
TEST(FoldersTest, ShellFoldersFallBackThroughTheRegistryToTheirDefaults) {
  // Binds the all_users flag to a two-parameter rule so that it fits ChainCase. The capture must
  // be by value, since the returned lambda is called long after these parameters are gone.
  auto all = [](bool all_users, String (*f)(const SystemSource&, bool)) {
    return [=](const SystemSource& s) { return f(s, all_users); };
  };
  // A common folder that is found neither in the shell nor in the machine's registry is replaced
  // by the user's folder, which runs through its own chain. Application data is the exception:
  // both its forms end at Common Files, and the common one passes over the user's folder.
  const ChainCase cases[] = {
      {"desktop from the shell", [](SystemSnapshot& s) { s.special[CSIDL_DESKTOPDIRECTORY] = String(L"C:\\U\\Desk"); },
       all(false, desktop_folder), "C:\\U\\Desk"},
      {"desktop from the registry", [](SystemSnapshot& s) { s.shell_folders_user[L"Desktop"] = String(L"D:\\Desk\\"); },
       all(false, desktop_folder), "D:\\Desk"},
      {"a drive root keeps its backslash", [](SystemSnapshot& s) { s.shell_folders_user[L"Desktop"] = String(L"E:\\"); },
       all(false, desktop_folder), "E:\\"},
      {"desktop by default", kUnchanged, all(false, desktop_folder), "C:\\Windows\\Desktop"},
      {"common desktop from the shell",
       [](SystemSnapshot& s) { s.special[CSIDL_COMMON_DESKTOPDIRECTORY] = String(L"C:\\P\\Desk"); },
       all(true, desktop_folder), "C:\\P\\Desk"},
      {"common desktop from the machine's registry",
       [](SystemSnapshot& s) {
         // The same name is set in both hives with different paths, so reading the user's hive for
         // a common folder would show up as "C:\Wrong hive".
         s.shell_folders_all_users[L"Common Desktop"] = String(L"C:\\All\\Desk\\");
         s.shell_folders_user[L"Common Desktop"] = String(L"C:\\Wrong hive");
       },
       all(true, desktop_folder), "C:\\All\\Desk"},
      {"common desktop is the user's when the system has none",
       [](SystemSnapshot& s) { s.shell_folders_user[L"Desktop"] = String(L"D:\\Desk"); }, all(true, desktop_folder),
       "D:\\Desk"},
      {"documents by default", kUnchanged, all(false, documents_folder), "c:\\My Documents"},
      {"documents from the registry",
       [](SystemSnapshot& s) { s.shell_folders_user[L"Personal"] = String(L"D:\\Docs"); },
       all(false, documents_folder), "D:\\Docs"},
      {"common documents from the registry",
       [](SystemSnapshot& s) { s.shell_folders_all_users[L"Common Documents"] = String(L"C:\\All\\Docs"); },
       all(true, documents_folder), "C:\\All\\Docs"},
      {"common documents are the user's", kUnchanged, all(true, documents_folder), "c:\\My Documents"},
      {"favorites by default", kUnchanged, all(false, favorites_folder), "C:\\Windows\\Favorites"},
      {"common favorites from the shell",
       [](SystemSnapshot& s) { s.special[CSIDL_COMMON_FAVORITES] = String(L"C:\\All\\Fav"); },
       all(true, favorites_folder), "C:\\All\\Fav"},
      {"common favorites are the user's",
       [](SystemSnapshot& s) { s.special[CSIDL_FAVORITES] = String(L"C:\\U\\Fav"); }, all(true, favorites_folder),
       "C:\\U\\Fav"},
      {"fonts from the user's registry", [](SystemSnapshot& s) { s.shell_folders_user[L"Fonts"] = String(L"D:\\F"); },
       fonts_folder, "D:\\F"},
      {"fonts by default", kUnchanged, fonts_folder, "C:\\Windows\\Fonts"},
      {"application data from the registry",
       [](SystemSnapshot& s) { s.shell_folders_user[L"AppData"] = String(L"D:\\AD\\"); },
       all(false, app_data_folder), "D:\\AD"},
      {"application data falls back to Common Files", kUnchanged, all(false, app_data_folder),
       "C:\\Program Files (x86)\\Common Files"},
      {"common application data from the shell",
       [](SystemSnapshot& s) { s.special[CSIDL_COMMON_APPDATA] = String(L"C:\\ProgramData"); },
       all(true, app_data_folder), "C:\\ProgramData"},
      {"common application data ignores the user's",
       [](SystemSnapshot& s) { s.special[CSIDL_APPDATA] = String(L"C:\\U\\AD"); }, all(true, app_data_folder),
       "C:\\Program Files (x86)\\Common Files"},
      {"start menu by default", kUnchanged, all(false, start_menu_folder), "C:\\Windows\\Start Menu"},
      {"programs inside the start menu",
       [](SystemSnapshot& s) { s.special[CSIDL_STARTMENU] = String(L"C:\\U\\SM"); }, all(false, programs_folder),
       "C:\\U\\SM\\Programs"},
      {"programs from the registry",
       [](SystemSnapshot& s) { s.shell_folders_user[L"Programs"] = String(L"C:\\U\\Progs"); },
       all(false, programs_folder), "C:\\U\\Progs"},
      {"start-up inside the programs",
       [](SystemSnapshot& s) { s.shell_folders_user[L"Programs"] = String(L"C:\\U\\Progs"); },
       all(false, startup_folder), "C:\\U\\Progs\\StartUp"},
      {"start-up by default", kUnchanged, all(false, startup_folder),
       "C:\\Windows\\Start Menu\\Programs\\StartUp"},
      {"common programs above the common start-up folder",
       [](SystemSnapshot& s) {
         // Common Programs has no value of its own here and is taken as the parent of the common
         // start-up folder. The trailing backslash must not count as a level, or the result would
         // still end in "Startup".
         s.shell_folders_all_users[L"Common Startup"] = String(L"C:\\All\\Start Menu\\Programs\\Startup\\");
       },
       all(true, programs_folder), "C:\\All\\Start Menu\\Programs"},
      {"common start menu two levels above it",
       [](SystemSnapshot& s) {
         // The start menu lies two levels up: first "Startup" is dropped, then "Programs", which
         // leaves "C:\All\Start Menu".
         s.shell_folders_all_users[L"Common Startup"] = String(L"C:\\All\\Start Menu\\Programs\\Startup");
       },
       all(true, start_menu_folder), "C:\\All\\Start Menu"},
      {"the common folders' own values come first",
       [](SystemSnapshot& s) {
         // Climbing from this value would give "C:\All\Start Menu"; the different drive of the
         // next one shows that the direct value wins.
         s.shell_folders_all_users[L"Common Startup"] = String(L"C:\\All\\Start Menu\\Programs\\Startup");
         s.shell_folders_all_users[L"Common Start Menu"] = String(L"D:\\Menu");
       },
       all(true, start_menu_folder), "D:\\Menu"},
      {"a start-up folder too short to climb gives way to the user's",
       [](SystemSnapshot& s) {
         // One step up from "C:\Startup" is already the drive root, so there is no second level to
         // take and the lookup moves on to the user's start menu.
         s.shell_folders_all_users[L"Common Startup"] = String(L"C:\\Startup");
         s.special[CSIDL_STARTMENU] = String(L"C:\\U\\SM");
       },
       all(true, start_menu_folder), "C:\\U\\SM"},
      {"common programs are the user's",
       [](SystemSnapshot& s) { s.special[CSIDL_PROGRAMS] = String(L"C:\\U\\Progs"); }, all(true, programs_folder),
       "C:\\U\\Progs"},
      {"common start-up from the registry",
       [](SystemSnapshot& s) { s.shell_folders_all_users[L"Common Startup"] = String(L"C:\\All\\Startup"); },
       all(true, startup_folder), "C:\\All\\Startup"},
      {"common start-up is the user's",
       [](SystemSnapshot& s) { s.special[CSIDL_STARTUP] = String(L"C:\\U\\Startup"); }, all(true, startup_folder),
       "C:\\U\\Startup"},
  };
  for (const ChainCase& c : cases) {
    // The 64-bit system is the base of all rows, which is why application data falls back to the
    // "(x86)" Common Files.
    SystemSnapshot s = windows7_x64();
    c.change(s);
    EXPECT_EQ(utf8(c.folder(s)), c.expected) << c.what;
  }
}

// These folders have no variant for all users. The default of the system folder depends on the OS
// record, and the device folder is the one that takes a list apart and replaces a variable.
TEST(FoldersTest, SystemDeviceAndMediaFolders) {
  const ChainCase cases[] = {
      {"system folder as the system gives it", kUnchanged, system_folder, "C:\\Windows\\system32"},
      {"system folder of NT by default", [](SystemSnapshot& s) { s.system.clear(); }, system_folder,
       "C:\\Windows\\System32"},
      {"system folder of Windows 98 by default",
       [](SystemSnapshot& s) {
         // The system's answer must be cleared first, as the platform matters only for the
         // default: "System" on Windows 9x, "System32" on NT.
         s.system.clear();
         s.os_record.platform = kPlatformWin9x;
         s.os_record.major = 4;
         s.os_record.minor = 10;
       },
       system_folder, "C:\\Windows\\System"},
      {"the first folder of DevicePath, %SystemRoot% replaced",
       [](SystemSnapshot& s) {
         // "C:\WINNT" differs from the snapshot's Windows folder "C:\Windows", so the result shows
         // that the replacement comes from the environment. The text after the semicolon is
         // dropped.
         s.current_version[L"DevicePath"] = String(L"%SystemRoot%\\inf;C:\\Drivers");
         s.environment[L"SystemRoot"] = String(L"C:\\WINNT");
       },
       device_folder, "C:\\WINNT\\inf"},
      {"%SystemRoot% in any case, only the first",
       [](SystemSnapshot& s) {
         // Case is ignored in the DevicePath text only; the snapshot's map key has to be spelt
         // "SystemRoot" exactly, as the rule asks for it.
         s.current_version[L"DevicePath"] = String(L"%systemROOT%\\inf\\%SystemRoot%");
         s.environment[L"SystemRoot"] = String(L"C:\\WINNT");
       },
       device_folder, "C:\\WINNT\\inf\\%SystemRoot%"},
      {"no DevicePath", kUnchanged, device_folder, "C:\\Windows\\INF"},
      {"nothing before the semicolon",
       [](SystemSnapshot& s) { s.current_version[L"DevicePath"] = String(L";C:\\Drivers"); }, device_folder,
       "C:\\Windows\\INF"},
      {"media folder from the registry",
       [](SystemSnapshot& s) { s.current_version[L"MediaPath"] = String(L"D:\\Sounds\\"); }, media_folder,
       "D:\\Sounds"},
      {"media folder by default", kUnchanged, media_folder, "C:\\Windows\\Media"},
  };
  for (const ChainCase& c : cases) {
    SystemSnapshot s = windows7_x64();
    c.change(s);
    EXPECT_EQ(utf8(c.folder(s)), c.expected) << c.what;
  }
}

TEST(FoldersTest, BootDriveFromTheSetupValue) {
  // A letter followed by a colon is enough, and it comes back in upper case: "d:\" gives "D:". A
  // digit, a letter alone, a network path and an empty value all end at "C:".
  const struct {
    const char* boot_dir;
    const char* drive;
  } cases[] = {{"d:\\", "D:"}, {"E:", "E:"}, {"", "C:"}, {"1:\\", "C:"}, {"e", "C:"}, {"\\\\srv\\x", "C:"}};
  for (const auto& c : cases) {
    SystemSnapshot s = windows7_x64();
    // The narrow text makes an 8-bit String, the form in which boot_dir() answers.
    s.boot_dir_value = String(c.boot_dir);
    EXPECT_EQ(utf8(boot_drive(s)), c.drive) << c.boot_dir;
  }
}

TEST(FoldersTest, WebServerRootIsTheFolderAboveTheSiteRoot) {
  // The variable is set in the real process because the web root is expanded from there and not
  // from the snapshot's environment map. ASSERT ends the test at once if that fails, since the row
  // using it could not pass.
  ASSERT_TRUE(SetEnvironmentVariableW(L"CAVALON_TEST_SITES", L"D:\\Sites"));
  // The last component is removed after any trailing backslash, so "d:\web\root\" gives "d:\web"
  // and not "d:\web\root". A value without a backslash has no parent and is returned as it is.
  const struct {
    const char* value;  // ANSI, as the registry gives it
    const char* root;
  } cases[] = {
      {"", "c:\\Inetpub"},
      {"d:\\web\\root\\", "d:\\web"},
      {"%CAVALON_TEST_SITES%\\wwwroot", "D:\\Sites"},
      // The folder above a root folder is the drive root, not "C:" (the
      // drive's current folder).
      {"C:\\wwwroot", "C:\\"},
      {"wwwroot", "wwwroot"},
  };
  for (const auto& c : cases) {
    SystemSnapshot s = windows7_x64();
    s.web_root_value = String(c.value);
    EXPECT_EQ(utf8(web_server_root(s)), c.root) << c.value;
  }
  // A null value deletes the variable, so tests that run later in this process do not see it.
  // Failed EXPECT rows do not leave the loop, so this line is still reached after them.
  SetEnvironmentVariableW(L"CAVALON_TEST_SITES", nullptr);
}

TEST(FoldersTest, WebServerRootIsConvertedFromTheAnsiCodePage) {
  // The expected text holds only where byte E9 means U+00E9, as in code page 1252; under another
  // one the conversion may rightly give a different character.
  if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252, the prefix has " << GetACP();
  SystemSnapshot s = windows7_x64();
  // The hex escape ends at the backslash that follows it. A hex digit directly after it would be
  // read as part of the same escape.
  s.web_root_value = String("c:\\Caf\xE9\\wwwroot");
  // U+00E9 is the two bytes C3 A9 in UTF-8, so a byte passed on without conversion would not
  // match.
  EXPECT_EQ(utf8(web_server_root(s)), "c:\\Caf\xC3\xA9");
}

TEST(FoldersTest, DrivesOfPaths) {
  // The same letter-and-colon rule as for the boot drive, but with an empty result in place of a
  // default. "C:" shows that no backslash is needed after the colon.
  const struct {
    const wchar_t* path;
    const char* drive;
  } cases[] = {{L"d:\\apps", "D:"}, {L"C:", "C:"}, {L"\\\\server\\share\\apps", ""}, {L"apps", ""}, {L"1:\\x", ""},
               {L"", ""}};
  for (const auto& c : cases) EXPECT_EQ(utf8(drive_of(c.path)), c.drive) << utf8(String(c.path));
}

TEST(FoldersTest, DesktopShortcutFolderJoinsTheConfiguredName) {
  SystemSnapshot s = windows7_x64();
  // The two desktops differ so that a mixed-up all_users flag changes the result.
  s.special[CSIDL_DESKTOPDIRECTORY] = String(L"C:\\U\\Desktop");
  s.special[CSIDL_COMMON_DESKTOPDIRECTORY] = String(L"C:\\P\\Desktop");
  EXPECT_EQ(utf8(desktop_shortcut_folder(s, false, L"Acme")), "C:\\U\\Desktop\\Acme");
  EXPECT_EQ(utf8(desktop_shortcut_folder(s, true, L"Acme")), "C:\\P\\Desktop\\Acme");
  // An empty name must add no separator, so the desktop comes back without a trailing backslash.
  EXPECT_EQ(utf8(desktop_shortcut_folder(s, true, L"")), "C:\\P\\Desktop");
}

// Wine's C: is a fixed drive; a network path and a relative one have no drive.
TEST(FoldersTest, PortableLocationsUnderWine) {
  // The answer depends on the type of the machine's real drive C:, not on whether the folder
  // exists.
  EXPECT_FALSE(is_portable_location(L"C:\\Program Files\\App"));
  EXPECT_FALSE(is_portable_location(L"\\\\server\\share\\App"));
  EXPECT_FALSE(is_portable_location(L"App"));
}

}  // namespace
}  // namespace cavalon
