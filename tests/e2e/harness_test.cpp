// The harness itself: exit codes, files under drive_c, registry views, and a
// 32-bit prefix. Later tests rely on each of these.
#include <gtest/gtest.h>

#include <fstream>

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
  ASSERT_EQ(prefix.run_exact("reg.exe add HKLM\\Software\\CavalonHarness /v Seen /t REG_SZ /d sixty-four /f "
                             "/reg:64").exitCode,
            0);
  const RegistryValue native = prefix.reg_query("HKLM\\Software\\CavalonHarness", "Seen", "64");
  EXPECT_TRUE(native.found);
  EXPECT_EQ(native.type, 1u);
  EXPECT_EQ(native.data, "sixty-four");
  EXPECT_FALSE(prefix.reg_query("HKLM\\Software\\CavalonHarness", "Seen", "32").found);
  ASSERT_EQ(prefix.run_exact("reg.exe add HKCU\\Software\\CavalonHarness /v Count /t REG_DWORD /d 42 /f").exitCode,
            0);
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

}  // namespace
}  // namespace cavalon::test
