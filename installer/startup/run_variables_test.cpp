#include "installer/startup/run_variables.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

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

// A configured text as the variables of this run make it.
std::string expanded(const InstallationSettings& settings, const RunState& run, const wchar_t* text) {
  static const SystemSnapshot system = system_with_desktops();
  String out(text);
  replace_installation_variables(out, variables_of_run(settings, run, system), system);
  return utf8(out);
}

TEST(RunVariablesTest, ValuesFollowTheChoicesOfTheRun) {
  InstallationSettings settings = demo_settings();
  RunState run;
  const wchar_t* const text = L"%ProductName%|%CompanyName%|%Version%|%InstallDir%|%UninstallDir%|%SharedDir%";

  // Right after the configuration: no destination yet.
  EXPECT_EQ(expanded(settings, run, text),
            "Demo|Acme|2.1|||C:\\Program Files (x86)\\Common Files\\Acme");

  // A destination chosen: the uninstall folder is inside it, before it exists.
  run.installPath = String(L"D:\\Apps\\Demo");
  EXPECT_EQ(expanded(settings, run, text),
            "Demo|Acme|2.1|D:\\Apps\\Demo|D:\\Apps\\Demo\\Uninstall|C:\\Program Files (x86)\\Common Files\\Acme");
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
  EXPECT_EQ(expanded(settings, run, text),
            "C:\\Program Files (x86)|C:\\Users\\Ann\\Desktop\\Acme Tools");
  settings.bitness = 1;
  settings.shortcutMode = 1;
  EXPECT_EQ(expanded(settings, run, text),
            "C:\\Program Files|C:\\Users\\Public\\Desktop\\Acme Tools");
  // Without a desktop folder name the shortcuts go onto the desktop itself.
  settings.desktopFolder.clear();
  EXPECT_EQ(expanded(settings, run, L"%DesktopShortcuts%"),
            "C:\\Users\\Public\\Desktop");
}

TEST(RunVariablesTest, TheOldVersionIsThatOfAnInstallationThatIsStillThere) {
  const InstallationSettings settings = demo_settings();
  RunState run;
  run.installedVersion = String(L"1.4.2");
  run.existingInstall = false;  // the registered folder is gone: a new installation
  EXPECT_EQ(expanded(settings, run, L"[%OldVersion%|%OldVersionMajor%]"), "[|]");
  run.existingInstall = true;
  EXPECT_EQ(expanded(settings, run, L"[%OldVersion%|%OldVersionMajor%]"),
            "[1.4.2|1]");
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

}  // namespace
}  // namespace cavalon
