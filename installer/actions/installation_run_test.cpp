#include "installer/actions/installation_run.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "core/test_support.h"

namespace cavalon {
namespace {

using testing_support::utf8;

// 64-bit Windows 7 with its two Program Files folders and both desktops.
SystemSnapshot system_with_desktops() {
  SystemSnapshot s;
  s.os_record.platform = kPlatformNT;
  s.os_record.major = 6;
  s.os_record.minor = 1;
  s.os_record.is_64bit = true;
  s.windows = String(L"C:\\Windows");
  s.special[CSIDL_PROGRAM_FILES] = String(L"C:\\Program Files (x86)");
  s.environment[L"ProgramW6432"] = String(L"C:\\Program Files");
  s.special[CSIDL_DESKTOPDIRECTORY] = String(L"C:\\Users\\Ann\\Desktop");
  s.special[CSIDL_COMMON_DESKTOPDIRECTORY] = String(L"C:\\Users\\Public\\Desktop");
  return s;
}

InstallationSettings demo_settings() {
  InstallationSettings s;
  s.productName = String(L"Demo");
  s.companyName = String(L"Acme");
  s.productVersion = String(L"2.1");
  s.uninstallSubdir = String(L"Uninstall");
  s.sharedPath = String(L"C:\\Program Files (x86)\\Common Files\\Acme");
  s.startMenuFolder = String(L"Acme Demo");
  s.desktopFolder = String(L"Acme Tools");
  return s;
}

const SystemSnapshot& test_system() {
  static const SystemSnapshot system = system_with_desktops();
  return system;
}

// A configured text as the variables of this run make it.
std::string expanded(const InstallationSettings& settings, const RunState& run, const wchar_t* text) {
  String out(text);
  replace_installation_variables(out, variables_of_run(settings, run, test_system()), test_system());
  return utf8(out);
}

// The decisions as a new run starts with them.
RunState starting_state(const InstallationSettings& settings) {
  InstallationRun run(settings, test_system());
  RunState state;
  state.sharedFolder = run.state.sharedFolder;
  state.startMenuFolder = run.state.startMenuFolder;
  return state;
}

TEST(RunVariablesTest, ValuesFollowTheChoicesOfTheRun) {
  InstallationSettings settings = demo_settings();
  RunState run = starting_state(settings);
  const wchar_t* const text =
      L"%ProductName%|%CompanyName%|%Version%|%"
      L"InstallDir%|%UninstallDir%|%SharedDir%";

  // Right after the configuration: no destination yet.
  EXPECT_EQ(expanded(settings, run, text), "Demo|Acme|2.1|||C:\\Program Files (x86)\\Common Files\\Acme");

  // A destination chosen: the uninstall folder is inside it, before it exists.
  run.installPath = String(L"D:\\Apps\\Demo");
  EXPECT_EQ(expanded(settings, run, text),
            "Demo|Acme|2.1|D:\\Apps\\Demo|D:\\Apps\\Demo\\Uninstall|C:"
            "\\Program Files (x86)\\Common Files\\Acme");
  settings.uninstallSubdir.clear();
  EXPECT_EQ(expanded(settings, run, L"%UninstallDir%"), "D:\\Apps\\Demo");
  // Once the sequence has settled the uninstall data folder, that is the one.
  run.uninstallDataFolder = String(L"D:\\Apps\\Demo\\Data");
  EXPECT_EQ(expanded(settings, run, L"%UninstallDir%"), "D:\\Apps\\Demo\\Data");
}

TEST(RunVariablesTest, BitnessAndShortcutModeChooseTheFolders) {
  InstallationSettings settings = demo_settings();
  const RunState run;
  const wchar_t* const text = L"%ProgramsDir%|%DesktopShortcuts%";
  EXPECT_EQ(expanded(settings, run, text), "C:\\Program Files (x86)|C:\\Users\\Ann\\Desktop\\Acme Tools");
  settings.bitness = 1;
  settings.shortcutMode = 1;
  EXPECT_EQ(expanded(settings, run, text), "C:\\Program Files|C:\\Users\\Public\\Desktop\\Acme Tools");
  // Without a desktop folder name the shortcuts go onto the desktop itself.
  settings.desktopFolder.clear();
  EXPECT_EQ(expanded(settings, run, L"%DesktopShortcuts%"), "C:\\Users\\Public\\Desktop");
}

TEST(RunVariablesTest, TheOldVersionIsThatOfAnInstallationThatIsStillThere) {
  const InstallationSettings settings = demo_settings();
  RunState run;
  run.installedVersion = String(L"1.4.2");
  run.existingInstall = false;  // the registered folder is gone: a new installation
  EXPECT_EQ(expanded(settings, run, L"[%OldVersion%|%OldVersionMajor%]"), "[|]");
  run.existingInstall = true;
  EXPECT_EQ(expanded(settings, run, L"[%OldVersion%|%OldVersionMajor%]"), "[1.4.2|1]");
}

// Wine's C: is a fixed drive; a share has no drive at all.
TEST(RunVariablesTest, PortableOnlyOnARemovableDrive) {
  const InstallationSettings settings = demo_settings();
  RunState run;
  for (const wchar_t* folder : {L"", L"C:\\Apps\\Demo", L"\\\\server\\share\\Demo"}) {
    run.installPath = String(folder);
    EXPECT_EQ(expanded(settings, run, L"%Portable%"), "0") << utf8(run.installPath);
  }
}

// A phase sees the variables as they stood when it began; the next phase
// sees what it decided. The configuration itself is never rewritten.
TEST(RunVariablesTest, TheRunExpandsWithTheDecisionsOfEarlierPhases) {
  const InstallationSettings settings = demo_settings();
  InstallationRun run(settings, test_system());
  String text(L"%InstallDir%|%SharedDir%");
  run.expand(text);
  EXPECT_EQ(utf8(text), "|C:\\Program Files (x86)\\Common Files\\Acme");
  EXPECT_EQ(utf8(run.variables().start_menu_folder), "Acme Demo");

  run.state.installPath = String(L"D:\\Apps\\Demo");
  run.state.startMenuFolder = String(L"Chosen");
  String same_phase(L"%InstallDir%");
  run.expand(same_phase);
  EXPECT_EQ(utf8(same_phase), "");
  run.phase_ended();
  String next_phase(L"%InstallDir%");
  run.expand(next_phase);
  EXPECT_EQ(utf8(next_phase), "D:\\Apps\\Demo");
  EXPECT_EQ(utf8(run.variables().start_menu_folder), "Chosen");
  EXPECT_TRUE(settings.startMenuFolder.equals(L"Acme Demo"));

  String narrow("|D:\\%ProductName%\\caf\xc3\xa9");
  run.expand_narrow(narrow);
  EXPECT_EQ(std::string(narrow.bytes(), size_t(narrow.length())), "|D:\\Demo\\caf\xc3\xa9");
}

TEST(RunVariablesTest, PathTextKeepsItsForm) {
  const InstallationSettings settings;
  InstallationRun run(settings, test_system());
  run.state.installPath = String(L"C:\\Apps");
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"%InstallDir%\\x", "C:\\Apps\\x"},
      {"|%InstallDir%\\caf\xC3\xA9", "|C:\\Apps\\caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    String text(c.text);
    run.expand_narrow(text);
    EXPECT_EQ(std::string(text.bytes(), size_t(text.length())), c.result) << c.text;
  }
  // A value that the ANSI code page cannot hold turns the result into the
  // marked form.
  run.state.installPath = String(L"C:\\\u4e00");
  run.phase_ended();
  String text("%InstallDir%");
  run.expand_narrow(text);
  EXPECT_EQ(std::string(text.bytes(), size_t(text.length())), "|C:\\\xE4\xB8\x80");
}

}  // namespace
}  // namespace cavalon
