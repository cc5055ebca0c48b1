// The folder rules on both kinds of Windows: the installer's variables as
// resolved inside a 32-bit and a 64-bit prefix, and the operating-system
// variables after the prefix was told to be another Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// Each test starts a Wine prefix under its own name, runs foldertool.exe in it through resolve(),
// and compares the returned map with literal Windows paths or version values. The tool's first
// argument is the product's bitness, "0" or "1"; further arguments name environment variables.
// Some tests also look at the prefix's drive from the host, so that a correct string for a folder
// that is not there still fails.
fs::path foldertool_path() { return wintool_path().parent_path() / "foldertool.exe"; }

// foldertool's "%Name%=value" lines; "os_name" for the long name.
std::map<std::string, std::string> resolve(WinePrefix& prefix, const std::vector<std::string>& args) {
  const RunResult run = prefix.run(foldertool_path(), args);
  // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::map<std::string, std::string> values;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    // getline drops only the line feed; a carriage return left at the end would make every
    // comparison of a value fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The search starts at index 1, so a name is never empty. "%Bits%=32" becomes the key "%Bits%"
    // with the value "32"; further equals signs stay in the value.
    const size_t equals = line.find('=', 1);
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Counts distinct names, as a repeated one overwrites its entry. A missing variable shows here,
  // while operator[] in the tests would just yield an empty string.
  EXPECT_EQ(values.size(), 51u) << run.output;
  return values;
}

TEST(FoldersTest, OneProgramFilesFolderOn32BitWindows) {
  WinePrefix prefix("folders-win32", WineArch::Win32);
  for (const char* bitness : {"0", "1"}) {
    SCOPED_TRACE(std::string("product bitness ") + bitness);
    auto v = resolve(prefix, {bitness});
    EXPECT_EQ(v["%Bits%"], "32");
    EXPECT_EQ(v["%ProgramsDir%"], "C:\\Program Files");
    EXPECT_EQ(v["%ProgramsDir32%"], "C:\\Program Files");
    EXPECT_EQ(v["%ProgramsDir64%"], "C:\\Program Files");
    EXPECT_EQ(v["%CommonDir%"], "C:\\Program Files\\Common Files");
    EXPECT_EQ(v["%CommonDir32%"], "C:\\Program Files\\Common Files");
    EXPECT_EQ(v["%CommonDir64%"], "C:\\Program Files\\Common Files");
  }
  // The environment's 64-bit names do not matter where the system has no 64-bit folder.
  auto v = resolve(prefix, {"0", "ProgramW6432", "CommonProgramW6432", "ProgramFiles(x86)"});
  EXPECT_EQ(v["%ProgramsDir64%"], "C:\\Program Files");
  EXPECT_EQ(v["%CommonDir64%"], "C:\\Program Files\\Common Files");
  EXPECT_TRUE(fs::is_directory(prefix.host_path("C:\\Program Files")));
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\Program Files (x86)")));
}

TEST(FoldersTest, The32BitAndThe64BitFolderOn64BitWindows) {
  WinePrefix prefix("folders-win64", WineArch::Win64);
  auto v = resolve(prefix, {"0"});
  EXPECT_EQ(v["%Bits%"], "64");
  EXPECT_EQ(v["%ProgramsDir%"], "C:\\Program Files (x86)");
  EXPECT_EQ(v["%ProgramsDir32%"], "C:\\Program Files (x86)");
  EXPECT_EQ(v["%ProgramsDir64%"], "C:\\Program Files");
  EXPECT_EQ(v["%CommonDir%"], "C:\\Program Files (x86)\\Common Files");
  EXPECT_EQ(v["%CommonDir64%"], "C:\\Program Files\\Common Files");
  // Only the names without a suffix follow the product's bitness: %ProgramsDir% moves from the
  // (x86) folder to the plain one.
  v = resolve(prefix, {"1"});
  EXPECT_EQ(v["%ProgramsDir%"], "C:\\Program Files");
  EXPECT_EQ(v["%CommonDir%"], "C:\\Program Files\\Common Files");
  v = resolve(prefix, {"0", "ProgramW6432", "CommonProgramW6432"});
  EXPECT_EQ(v["%ProgramsDir64%"], "C:\\Program Files");
  EXPECT_EQ(v["%CommonDir64%"], "C:\\Program Files\\Common Files");
  EXPECT_TRUE(fs::is_directory(prefix.host_path("C:\\Program Files (x86)")));
}

// Each special folder of a 32-bit prefix is an existing folder of its C: drive.
TEST(FoldersTest, SpecialFoldersOf32BitWindows) {
  WinePrefix prefix("folders-special", WineArch::Win32);
  auto v = resolve(prefix, {"0"});
  for (const char* name : {"%AppDataAllDir%", "%AppDataDir%", "%DesktopDir%", "%DocumentDir%", "%FontDir%",
                           "%SMProgramsAllDir%", "%SMProgramsDir%", "%StartMenuAllDir%", "%StartMenuDir%",
                           "%StartupAllDir%", "%StartupDir%", "%SystemDir%", "%Temp%", "%WinDir%"}) {
    SCOPED_TRACE(name);
    // Fatal, so that host_path() only gets paths on C:. An unset variable fails here too, since
    // substr(0, 3) of an empty string is empty.
    ASSERT_EQ(v[name].substr(0, 3), "C:\\");
    EXPECT_TRUE(fs::is_directory(prefix.host_path(v[name]))) << v[name];
  }
  EXPECT_EQ(v["%SystemDir%"], "C:\\windows\\system32");
  EXPECT_EQ(v["%SMProgramsDir%"], v["%StartMenuDir%"] + "\\Programs");
  EXPECT_EQ(v["%BootDrive%"], "C:");
  // The comparison is case-sensitive, so the lower-case drive letter counts; whether this folder
  // exists is not checked.
  EXPECT_EQ(v["%Inetpub%"], "c:\\Inetpub");
}

TEST(FoldersTest, OperatingSystemOfAPrefixToldToBeWindowsXp) {
  WinePrefix prefix("folders-winxp", WineArch::Win32);
  // Must come before resolve(), which reports the version set at that time.
  ASSERT_TRUE(prefix.set_windows_version("winxp"));
  auto v = resolve(prefix, {"0"});
  EXPECT_EQ(v["%OS%"], "20");
  EXPECT_EQ(v["%OSMajor%"], "5");
  EXPECT_EQ(v["%OSMinor%"], "1");
  EXPECT_EQ(v["%OSName%"], "XP");
  EXPECT_EQ(v["os_name"].substr(0, 5), "WINE ");
  // Only the beginning and this phrase are compared; the text between them may vary.
  EXPECT_NE(v["os_name"].find(" reporting as Windows XP Professional Service Pack 3"), std::string::npos)
      << v["os_name"];
}

}  // namespace
}  // namespace cavalon::test
