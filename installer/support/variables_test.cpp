/*
 * Checks the variable replacement against a made-up system first and the running one afterwards.
 * The fixed cases take their facts from system_snapshot() and product_state(), pass a text through
 * replaced() or expanded(), and compare the result as UTF-8, so they do not depend on the folders
 * of the machine. Tests of the environment step change real variables of the process through
 * ScopedEnvironment, which puts them back at the end of its scope. The LiveFoldersTest cases ask
 * the running system and need it to be 64-bit with the usual folder names.
 */
#include "installer/support/variables.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "core/folders.h"
#include "core/test_support.h"

namespace cavalon {
namespace {

using testing_support::utf8;


String w(const char* utf8_text) {
  String out;
  to_utf16(utf8_text, kUpToZero, out, CP_UTF8);
  return out;
}

// Sets an environment variable of this process for one test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[32767];
    const DWORD n = GetEnvironmentVariableW(name, old, 32767);
    // The call returns 0 for a variable that is not there and the length without the terminator
    // when the value fits; a larger result would mean that the buffer was too small, so its
    // contents are not kept.
    had_ = n > 0 && n < 32767;
    if (had_) old_ = old;
    // A null value removes the variable, which the tests use to act out a system without it.
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

 private:
  std::wstring name_, old_;
  bool had_ = false;
};

// A 64-bit Windows 7 as a 32-bit installer sees it.
SystemSnapshot system_snapshot() {
  SystemSnapshot s;
  s.os_record.platform = kPlatformNT;
  s.os_record.major = 6;
  s.os_record.minor = 1;
  s.os_record.build = 7601;
  s.os_record.product_type = kProductWorkstation;
  s.os_record.is_64bit = true;
  s.windows = String(L"C:\\Windows");
  s.system = String(L"C:\\Windows\\system32");
  s.temp = String(L"C:\\Temp");
  s.module = String(L"D:\\Setup Files\\acme-setup.exe");
  // Both Program Files entries hold the x86 folder, because that is what a 32-bit process is told
  // on 64-bit Windows. The 64-bit folder is stored only under ProgramW6432 below.
  s.special[CSIDL_PROGRAM_FILES] = String(L"C:\\Program Files (x86)");
  s.special[CSIDL_PROGRAM_FILESX86] = String(L"C:\\Program Files (x86)");
  s.special[CSIDL_PROGRAM_FILES_COMMON] = String(L"C:\\Program Files (x86)\\Common Files");
  s.special[CSIDL_PROGRAM_FILES_COMMONX86] = String(L"C:\\Program Files (x86)\\Common Files");
  s.environment[L"ProgramW6432"] = String(L"C:\\Program Files");
  s.environment[L"CommonProgramW6432"] = String(L"C:\\Program Files\\Common Files");
  // There is no entry for the all-users desktop or for the Startup folder;
  // FallbacksToOtherFoldersAreResolved depends on these gaps.
  s.special[CSIDL_PROGRAMS] = String(L"C:\\U\\Programs");
  s.special[CSIDL_COMMON_PROGRAMS] = String(L"C:\\All\\Programs");
  s.special[CSIDL_DESKTOPDIRECTORY] = String(L"C:\\U\\Desktop");
  return s;
}

// Bitness, shortcut mode and portable keep their defaults: a 32-bit product with shortcuts for the
// current user. The lower-case d: of the installation folder matters, since a test expects
// %InstallDrive% to give D: for it.
VariableState product_state() {
  VariableState v;
  v.product_name = String(L"Widget");
  v.company_name = String(L"Acme");
  v.product_version = String(L"2.5.1");
  v.old_version = String(L"3.10.2");
  v.install_folder = String(L"d:\\Apps\\Widget");
  v.uninstall_folder = String(L"d:\\Apps\\Widget\\Uninstall");
  v.shared_folder = String(L"C:\\Shared\\Acme");
  v.start_menu_folder = String(L"Acme Widget");
  v.desktop_shortcut_folder = String(L"C:\\U\\Desktop\\Acme");
  return v;
}

std::string replaced(const char* text, const VariableState& state, const SystemSource& system) {
  String t = w(text);
  replace_installation_variables(t, state, system);
  return utf8(t);
}

// Includes the environment step, which reads the real variables of the process and not the
// environment entries of the snapshot.
std::string expanded(const char* text, const VariableState& state, const SystemSource& system) {
  String t = w(text);
  expand_variables(t, state, system);
  return utf8(t);
}

// The order is spelled out again here, because it decides which values are expanded further. The
// compile-time check only compares two lists with each other, so a change made to both would pass
// it and fail here.
TEST(VariablesTest, TheFiftyNamesInTheirOrder) {
  const char* const names[kVariableCount] = {
      "%AppDataAllDir%", "%AppDataDir%", "%Bits%", "%BootDrive%", "%CommonDir%", "%CommonDir32%", "%CommonDir64%",
      "%DesktopAllDir%", "%DesktopDir%", "%DesktopShortcuts%", "%DeviceDir%", "%DocumentAllDir%", "%DocumentDir%",
      "%FavoritesAllDir%", "%FavoritesDir%", "%FontDir%", "%Inetpub%", "%InstallDir%", "%InstallDrive%",
      "%InstallerDir%", "%InstallerDrive%", "%InstallerFilename%", "%InstallerFilepath%", "%MediaDir%",
      "%OldVersion%", "%OldVersionMajor%", "%OldVersionMinor%", "%Portable%", "%ProductName%", "%CompanyName%",
      "%ProgramsDir%", "%ProgramsDir32%", "%ProgramsDir64%", "%SharedDir%", "%SMProgramsAllDir%", "%SMProgramsDir%",
      "%StartMenuAllDir%", "%StartMenuChosen%", "%StartMenuDir%", "%StartupAllDir%", "%StartupDir%", "%SystemDir%",
      "%Temp%", "%UninstallDir%", "%Version%", "%WinDir%", "%OS%", "%OSMajor%", "%OSMinor%", "%OSName%"};
  for (int i = 0; i < kVariableCount; ++i) EXPECT_EQ(utf8(String(variable_name(i))), names[i]) << i;
}

TEST(VariablesTest, ValuesOfTheRun) {
  // Percent signs that form no name, as in 100% of %, must survive, since whole names are matched.
  // %Bits% gives 64 although the product is 32-bit, because it describes the system.
  const VariableState state = product_state();
  const SystemSnapshot system = system_snapshot();
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"%InstallDir%\\bin", "d:\\Apps\\Widget\\bin"},
      {"%installdir% %INSTALLDIR% %InStAlLdIr%", "d:\\Apps\\Widget d:\\Apps\\Widget d:\\Apps\\Widget"},
      {"%InstallDrive%", "D:"},
      {"%UninstallDir%|%SharedDir%|%DesktopShortcuts%", "d:\\Apps\\Widget\\Uninstall|C:\\Shared\\Acme|C:\\U\\Desktop\\Acme"},
      {"%ProductName% %Version% by %CompanyName%", "Widget 2.5.1 by Acme"},
      {"%OldVersion%: %OldVersionMajor%/%OldVersionMinor%", "3.10.2: 3/10"},
      {"%oldversion%", "3.10.2"},
      // The two version parts are matched with their case.
      {"%oldversionmajor% %OLDVERSIONMINOR%", "%oldversionmajor% %OLDVERSIONMINOR%"},
      {"%Portable%", "0"},
      {"%Bits% %OS% %OSMajor%.%OSMinor% %OSName%", "64 36 6.1 7"},
      {"%InstallerDir%|%InstallerDrive%|%InstallerFilename%|%InstallerFilepath%",
       "D:\\Setup Files|D:|acme-setup.exe|D:\\Setup Files\\acme-setup.exe"},
      {"%ProgramsDir%|%ProgramsDir32%|%ProgramsDir64%", "C:\\Program Files (x86)|C:\\Program Files (x86)|C:\\Program Files"},
      {"%CommonDir%|%CommonDir64%",
       "C:\\Program Files (x86)\\Common Files|C:\\Program Files\\Common Files"},
      {"%StartMenuChosen%", "C:\\U\\Programs\\Acme Widget"},
      {"%WinDir%|%SystemDir%|%Temp%", "C:\\Windows|C:\\Windows\\system32|C:\\Temp"},
      {"%NoSuchVariable%\\x", "%NoSuchVariable%\\x"},
      {"100% of %", "100% of %"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replaced(c.text, state, system), c.result) << c.text;
}

TEST(VariablesTest, ProductBitnessAndShortcutModeChooseTheFolders) {
  VariableState state = product_state();
  state.bitness = 1;
  state.shortcut_mode = 1;
  state.portable = true;
  const SystemSnapshot system = system_snapshot();
  EXPECT_EQ(replaced("%ProgramsDir%|%CommonDir%", state, system),
            "C:\\Program Files|C:\\Program Files\\Common Files");
  // Mode 1 moves the shortcut folder from C:\U\Programs to C:\All\Programs; the chosen name is
  // appended as before.
  EXPECT_EQ(replaced("%StartMenuChosen%", state, system), "C:\\All\\Programs\\Acme Widget");
  EXPECT_EQ(replaced("%Portable%", state, system), "1");
}

TEST(VariablesTest, VersionParts) {
  // The odd texts fix the edges: 1. has nothing after its dot, .5 nothing before it, and in 1..2
  // the second dot follows at once, so the minor part is empty and the 2 is not taken for it.
  const struct {
    const char* version;
    const char* major;
    const char* minor;
  } cases[] = {{"3.10.2", "3", "10"}, {"3.10", "3", "10"}, {"7", "7", ""}, {"", "", ""}, {"1.", "1", ""},
               {".5", "", "5"},       {"1..2", "1", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(utf8(version_major_part(w(c.version))), c.major) << c.version;
    EXPECT_EQ(utf8(version_minor_part(w(c.version))), c.minor) << c.version;
  }
}

TEST(VariablesTest, NetworkLocationsHaveNoDrive) {
  VariableState state = product_state();
  state.install_folder = String(L"\\\\server\\apps\\Widget");
  SystemSnapshot system = system_snapshot();
  system.module = String(L"\\\\server\\setup\\acme-setup.exe");
  // A share path has no drive letter, so both drive names become empty, but the folder of the
  // installer is still found. The brackets make an empty value visible.
  EXPECT_EQ(replaced("[%InstallDrive%][%InstallerDrive%][%InstallerDir%]", state, system),
            "[][][\\\\server\\setup]");
}

// A value that names a variable further down the list is expanded further;
// one that names a variable already done keeps the name.
TEST(VariablesTest, ReplacementIsSequential) {
  VariableState state = product_state();
  state.install_folder = String(L"%ProgramsDir%\\Widget");
  state.product_name = String(L"%InstallDir% Tool");
  const SystemSnapshot system = system_snapshot();
  // %InstallDir% is row 17 and %ProgramsDir% row 30, so the name brought in by the value is still
  // ahead of the walk.
  EXPECT_EQ(replaced("%InstallDir%", state, system), "C:\\Program Files (x86)\\Widget");
  // %ProductName% is row 28, past %InstallDir%, so the name that it brings in is not looked at
  // again.
  EXPECT_EQ(replaced("%ProductName%", state, system), "%InstallDir% Tool");
  // Both in one text: InstallDir goes first, ProductName brings its name back.
  EXPECT_EQ(replaced("%InstallDir%|%ProductName%", state, system),
            "C:\\Program Files (x86)\\Widget|%InstallDir% Tool");
  // A value that is its own name is replaced once, not forever.
  state.company_name = String(L"%CompanyName%");
  EXPECT_EQ(replaced("%CompanyName%", state, system), "%CompanyName%");
}

// Folders whose default is another variable's folder give that folder, even
// where that variable comes earlier in the list.
TEST(VariablesTest, FallbacksToOtherFoldersAreResolved) {
  const VariableState state = product_state();
  SystemSnapshot system = system_snapshot();
  system.special.erase(CSIDL_COMMON_PROGRAMS);
  // These defaults come from the folder functions themselves, not from a name written into the
  // value. A name would fail here: %SMProgramsDir% is row 35 and would already be done when
  // %StartupDir%, row 40, wrote it.
  EXPECT_EQ(replaced("%StartupDir%", state, system), "C:\\U\\Programs\\StartUp");
  EXPECT_EQ(replaced("%SMProgramsAllDir%", state, system), "C:\\U\\Programs");
  EXPECT_EQ(replaced("%StartMenuChosen%", state, system), "C:\\U\\Programs\\Acme Widget");
  EXPECT_EQ(replaced("%DesktopAllDir%", state, system), "C:\\U\\Desktop");
}

TEST(VariablesTest, EnvironmentVariablesAreExpandedAfterOurs) {
  const ScopedEnvironment test_variable(L"CAVALON_TEST_ROOT", L"E:\\Data");
  // An environment variable of the same name loses to the installation variable.
  const ScopedEnvironment same_name(L"InstallDir", L"from the environment");
  VariableState state = product_state();
  state.shared_folder = String(L"%CAVALON_TEST_ROOT%\\Shared");
  const SystemSnapshot system = system_snapshot();
  // Both kinds of variable meet in one text. The first name differs in case from the variable as
  // set, which Windows ignores, and %InstallDir% is already replaced when the environment is
  // asked.
  EXPECT_EQ(expanded("%cavalon_test_root%\\%InstallDir%", state, system), "E:\\Data\\d:\\Apps\\Widget");
  EXPECT_EQ(expanded("%SharedDir%", state, system), "E:\\Data\\Shared");
  EXPECT_EQ(expanded("%NoSuchVariable%|%oldversionmajor%", state, system), "%NoSuchVariable%|%oldversionmajor%");
  // Without a percent sign nothing is asked of the system.
  EXPECT_EQ(expanded("plain", state, system), "plain");
}

// The system's expansion works in a buffer of 32,000 characters: a result
// that does not fit leaves the text as the installation variables made it.
TEST(VariablesTest, EnvironmentExpansionBuffer) {
  // This length stays below the 32,767 characters that Windows allows for one variable and leaves
  // room for exactly nine more in a result of 31,999.
  const std::wstring long_value(31990, L'a');
  const ScopedEnvironment test_variable(L"CAVALON_TEST_LONG", long_value.c_str());
  const VariableState state = product_state();
  const SystemSnapshot system = system_snapshot();

  // "64" + 31,990 + 7 = 31,999 characters: the longest result that fits.
  String fits = w("%Bits%%CAVALON_TEST_LONG%1234567");
  expand_variables(fits, state, system);
  EXPECT_EQ(fits.wide_length(), 31999);
  EXPECT_EQ(utf8(fits), "64" + std::string(31990, 'a') + "1234567");

  // One character more makes 2 + 31,990 + 8 = 32,000, which leaves no room for the terminating
  // zero. %Bits% is still replaced, because the result of the first step is kept.
  String too_long = w("%Bits%%CAVALON_TEST_LONG%12345678");
  expand_variables(too_long, state, system);
  EXPECT_EQ(utf8(too_long), "64%CAVALON_TEST_LONG%12345678");
}

TEST(VariablesTest, OperatingSystemVariablesAlone) {
  OsVersionRecord windows81;
  windows81.platform = kPlatformNT;
  windows81.major = 6;
  windows81.minor = 3;
  windows81.build = 9600;
  windows81.product_type = kProductWorkstation;
  // Copied after the version numbers are set, so the two records differ in product type alone;
  // that must be enough to turn 44 into 46 and 8 into 2012.
  OsVersionRecord server2012r2 = windows81;
  server2012r2.product_type = kProductServer;
  const struct {
    const OsVersionRecord& record;
    const char* result;
  } cases[] = {
      {windows81, "44 6.3 8 %InstallDir% %version%"},
      {server2012r2, "46 6.3 2012 %InstallDir% %version%"},
  };
  for (const auto& c : cases) {
    String text = w("%os% %OSMAJOR%.%osminor% %OSName% %InstallDir% %version%");
    replace_os_variables(text, c.record);
    EXPECT_EQ(utf8(text), c.result);
  }
}

// This test runs in a 64-bit prefix.
class LiveFoldersTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp() keeps the test body from running, so a 32-bit system gives one
  // clear message instead of a list of wrong paths.
  void SetUp() override { ASSERT_TRUE(os_version().is_64bit) << "the unit tests run in a 64-bit prefix"; }
  std::string live(const char* text, uint8_t bitness, const SystemSource& system = live_system()) {
    VariableState state;
    state.bitness = bitness;
    return expanded(text, state, system);
  }
};

TEST_F(LiveFoldersTest, ProgramFilesOfA32BitAndOfA64BitProduct) {
  EXPECT_EQ(live("%ProgramsDir%|%ProgramsDir32%|%ProgramsDir64%", 0),
            "C:\\Program Files (x86)|C:\\Program Files (x86)|C:\\Program Files");
  EXPECT_EQ(live("%ProgramsDir%", 1), "C:\\Program Files");
  EXPECT_EQ(live("%CommonDir%|%CommonDir32%|%CommonDir64%", 0),
            "C:\\Program Files (x86)\\Common Files|C:\\Program Files (x86)\\Common Files|"
            "C:\\Program Files\\Common Files");
  EXPECT_EQ(live("%CommonDir%", 1), "C:\\Program Files\\Common Files");
  // The product is 32-bit in this call; the 64 is that of the system.
  EXPECT_EQ(live("%Bits%", 0), "64");
}

// Windows refuses the 64-bit known folders to a 32-bit process; Wine
// answers. This source refuses them as Windows does and asks the running
// system everything else, so the environment decides.
class WithoutKnownFolders final : public SystemSource {
 public:
  String special_folder(int csidl) const override { return live_system().special_folder(csidl); }
  // An empty text tells the folder rules that this source has no answer, which sends them on to
  // the environment.
  String known_folder(KnownFolder) const override { return String(); }
  String shell_folders_text(const wchar_t* n, bool a) const override { return live_system().shell_folders_text(n, a); }
  String current_version_text(const wchar_t* n) const override { return live_system().current_version_text(n); }
  String environment_variable(const wchar_t* n) const override { return live_system().environment_variable(n); }
  String windows_folder() const override { return live_system().windows_folder(); }
  String system_folder() const override { return live_system().system_folder(); }
  String temp_folder() const override { return live_system().temp_folder(); }
  String boot_dir() const override { return live_system().boot_dir(); }
  String web_root() const override { return live_system().web_root(); }
  String module_path() const override { return live_system().module_path(); }
  const OsVersionRecord& os() const override { return live_system().os(); }
};

TEST_F(LiveFoldersTest, The64BitFolderFromTheEnvironmentOrFromThe32BitFolder) {
  const WithoutKnownFolders system;
  {
    const ScopedEnvironment moved(L"ProgramW6432", L"D:\\Programs 64");
    // With the known folder refused, ProgramW6432 is the source, and its unusual path proves that
    // no default was used.
    EXPECT_EQ(live("%ProgramsDir64%", 0, system), "D:\\Programs 64");
  }
  {
    const ScopedEnvironment missing(L"ProgramW6432", nullptr);
    const ScopedEnvironment missing_common(L"CommonProgramW6432", nullptr);
    // With both variables gone, the 64-bit folders are derived from the 32-bit ones: C:\Program
    // Files (x86) becomes C:\Program Files.
    EXPECT_EQ(live("%ProgramsDir64%|%CommonDir64%", 0, system), "C:\\Program Files|C:\\Program Files\\Common Files");
    EXPECT_EQ(live("%ProgramsDir%", 0, system), "C:\\Program Files (x86)");
  }
}

TEST_F(LiveFoldersTest, TheRunningSystem) {
  VariableState state;
  state.install_folder = String(L"C:\\Apps\\Widget");
  wchar_t windows[MAX_PATH] = {}, system[MAX_PATH] = {}, module[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  GetSystemDirectoryW(system, MAX_PATH);
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  String text(L"%InstallDir%|%WinDir%|%SystemDir%|%Temp%|%InstallerFilepath%|%BootDrive%|%Inetpub%");
  expand_variables(text, state, live_system());
  // The boot drive and the web root are written out, so the test needs a system that starts from
  // C: and has its web root at c:\Inetpub.
  EXPECT_EQ(utf8(text), "C:\\Apps\\Widget|" + utf8(String(windows)) + "|" + utf8(String(system)) + "|" +
                            utf8(temp_folder()) + "|" + utf8(String(module)) + "|C:|c:\\Inetpub");
}

}  // namespace
}  // namespace cavalon
