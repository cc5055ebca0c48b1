// The harness itself: exit codes, files under drive_c, registry views, and a
// 32-bit prefix; the prefix snapshot and its difference. Later tests rely on
// each of these.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/harness/prefix_snapshot.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

TEST(HarnessTest, ExitCodesFilesAndRegistryViews) {
  WinePrefix prefix("harness");
  // Full 32-bit exit codes through run_exact; wine's own status keeps 8 bits.
  EXPECT_EQ(prefix.run_exact("cmd.exe /c exit 1234567").exitCode, 1234567);
  EXPECT_EQ(prefix.run(wintool_path(), {"no-such-command"}).exitCode, 3);

  std::ofstream(prefix.host_path("C:\\harness.txt")) << "drive c";
  EXPECT_EQ(prefix.read_file("C:\\harness.txt").value_or(""), "drive c");
  EXPECT_FALSE(prefix.read_file("C:\\missing.txt").has_value());

  // reg.exe /reg:64 writes the native view; the 32-bit view must not see it.
  ASSERT_EQ(prefix
                .run_exact("reg.exe add HKLM\\Software\\CavalonHarness /v Seen /t REG_SZ /d sixty-four /f "
                           "/reg:64")
                .exitCode,
            0);
  const RegistryValue native = prefix.reg_query("HKLM\\Software\\CavalonHarness", "Seen", "64");
  EXPECT_TRUE(native.found);
  EXPECT_EQ(native.type, 1u);
  EXPECT_EQ(native.data, "sixty-four");
  EXPECT_FALSE(prefix.reg_query("HKLM\\Software\\CavalonHarness", "Seen", "32").found);
  ASSERT_EQ(prefix.run_exact("reg.exe add HKCU\\Software\\CavalonHarness /v Count /t REG_DWORD /d 42 /f").exitCode, 0);
  EXPECT_EQ(prefix.reg_query("HKCU\\Software\\CavalonHarness", "Count").data, "42");
}

TEST(HarnessTest, ThirtyTwoBitPrefixHasNoWow64Folders) {
  WinePrefix prefix("harness32", WineArch::Win32);
  EXPECT_TRUE(std::filesystem::is_directory(prefix.drive_c() / "Program Files"));
  EXPECT_FALSE(std::filesystem::exists(prefix.drive_c() / "Program Files (x86)"));
  const auto run = prefix.run_and_answer(stub_path(), {}, "Error", "OK");
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_NE(run.windows.find("There is no installation data present."), std::string::npos) << run.windows;
}

// The registry editor's export as the snapshot reads it: keys, the default
// value, quoted names with escapes, binary data continued over lines.
TEST(PrefixSnapshotTest, RegistryExportsBecomeOneEntryPerKeyAndValue) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Demo]\r\n"
      "@=\"default\"\r\n"
      "\"Path\"=\"C:\\\\Demo\\\\\"\r\n"
      "\"Say \\\"hi\\\"\"=dword:00000001\r\n"
      "\"Blob\"=hex:01,02,03,\\\r\n"
      "  04,05\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Demo\\Empty]\r\n";
  std::map<std::string, std::string> registry;
  add_registry_export(text, registry);
  const std::map<std::string, std::string> expected = {
      {"HKEY_LOCAL_MACHINE\\Software\\Demo", ""},
      {"HKEY_LOCAL_MACHINE\\Software\\Demo|@", "\"default\""},
      {"HKEY_LOCAL_MACHINE\\Software\\Demo|Path", "\"C:\\\\Demo\\\\\""},
      {"HKEY_LOCAL_MACHINE\\Software\\Demo|Say \"hi\"", "dword:00000001"},
      {"HKEY_LOCAL_MACHINE\\Software\\Demo|Blob", "hex:01,02,03,04,05"},
      {"HKEY_LOCAL_MACHINE\\Software\\Demo\\Empty", ""},
  };
  EXPECT_EQ(registry, expected);
}

TEST(PrefixSnapshotTest, DifferencesAreNamedAndAllowedOnesLeftOut) {
  PrefixSnapshot before, after;
  before.files = {{"C:\\a.txt", "file 1 x"}, {"C:\\gone", "folder"}, {"C:\\same", "folder"}};
  after.files = {{"C:\\a.txt", "file 1 y"}, {"C:\\new.txt", "file 2 z"}, {"C:\\same", "folder"}};
  before.registry = {{"HKEY_USERS\\S-1\\Console|FaceName", "1"}};
  // Allowed: the console's own value, the Windows Installer's empty table (not what lies below it)
  // and the hardware key with all below it (not a key that only starts alike).
  after.registry = {{"HKEY_USERS\\S-1\\Console|FaceName", "2"},
                    {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products", ""},
                    {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products\\1234", ""},
                    {"HKEY_USERS\\S-1\\Software\\Console|X", "1"},
                    {"HKEY_LOCAL_MACHINE\\Hardware\\DEVICEMAP\\VIDEO|\\Device\\Video0", "\"x\""},
                    {"HKEY_LOCAL_MACHINE\\HardwareX", ""},
                    {"HKEY_LOCAL_MACHINE\\Software\\Left", ""}};
  const SnapshotDifference difference = compare_snapshots(before, after);
  EXPECT_EQ(difference.added, (std::vector<std::string>{
                                  "C:\\new.txt: file 2 z", "HKEY_LOCAL_MACHINE\\HardwareX: ",
                                  "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products\\1234: ",
                                  "HKEY_LOCAL_MACHINE\\Software\\Left: ", "HKEY_USERS\\S-1\\Software\\Console|X: 1"}));
  EXPECT_EQ(difference.removed, (std::vector<std::string>{"C:\\gone: folder"}));
  EXPECT_EQ(difference.changed, (std::vector<std::string>{"C:\\a.txt: file 1 x -> file 1 y"}));
  EXPECT_FALSE(difference.empty());
  EXPECT_TRUE(compare_snapshots(before, before).empty());
  EXPECT_EQ(compare_snapshots(before, before).text(), "");
}

// A real prefix: what a program changes shows, in files and both registry
// views; once put back, nothing does, apart from what Wine itself keeps.
TEST(PrefixSnapshotTest, ChangesOfARealPrefixShowAndVanishWhenUndone) {
  WinePrefix prefix("snapshot");
  std::ofstream(prefix.host_path("C:\\users\\Public\\same-size.txt")) << "aaaa";
  const PrefixSnapshot before = take_snapshot(prefix);
  ASSERT_GT(before.files.size(), 100u);
  EXPECT_EQ(before.files.count("C:\\windows"), 1u);
  EXPECT_TRUE(before.registry.count("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node")) << "the 32-bit view is there";
  EXPECT_TRUE(before.registry.count("HKEY_LOCAL_MACHINE\\Software\\Classes"));

  std::filesystem::create_directories(prefix.host_path("C:\\Left\\Empty"));
  std::ofstream(prefix.host_path("C:\\users\\Public\\same-size.txt")) << "bbbb";
  ASSERT_EQ(prefix.run_exact("reg.exe add HKLM\\Software\\CavalonSnap /v V /t REG_SZ /d 32 /f /reg:32").exitCode, 0);
  ASSERT_EQ(prefix.run_exact("reg.exe add HKCU\\Software\\CavalonSnap\\Sub /f").exitCode, 0);
  const PrefixSnapshot changed = take_snapshot(prefix);
  const std::string shown = compare_snapshots(before, changed).text();
  for (const char* expected :
       {"+ C:\\Left: folder", "+ C:\\Left\\Empty: folder", "~ C:\\users\\Public\\same-size.txt: file 4 ",
        "+ HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\CavalonSnap|V: \"32\"", "\\Software\\CavalonSnap\\Sub: \n"})
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\n" << shown;

  std::filesystem::remove_all(prefix.host_path("C:\\Left"));
  std::ofstream(prefix.host_path("C:\\users\\Public\\same-size.txt")) << "aaaa";
  ASSERT_EQ(prefix.run_exact("reg.exe delete HKLM\\Software\\CavalonSnap /f /reg:32").exitCode, 0);
  ASSERT_EQ(prefix.run_exact("reg.exe delete HKCU\\Software\\CavalonSnap /f").exitCode, 0);
  const SnapshotDifference left = compare_snapshots(before, take_snapshot(prefix));
  EXPECT_TRUE(left.empty()) << left.text();
}

}  // namespace
}  // namespace cavalon::test
