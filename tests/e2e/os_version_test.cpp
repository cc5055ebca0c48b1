// The live version record under several Windows versions that Wine
// pretends to be (winecfg /v in the test's own prefix).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

// Sets the prefix to `version` with winecfg, then has the core probe print its record and splits
// the "key=value" lines into a map. The setting stays in the prefix, so each call replaces the one
// before. Failed runs are only noted, and the caller then gets whatever lines could be parsed.
std::map<std::string, std::string> record_in(WinePrefix& prefix, const std::string& version) {
  EXPECT_EQ(prefix.run("winecfg", {"/v", version}).exitCode, 0) << version;
  const RunResult probe = prefix.run(coreprobe_path(), {"osversion"});
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  std::map<std::string, std::string> fields;
  std::istringstream lines(probe.output);
  std::string line;
  while (std::getline(lines, line)) {
    // getline removes only the "\n"; a "\r" left from a Windows line end would make every
    // comparison with a plain value fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

struct Expected {
  const char* setting;
  const char *major, *minor, *build, *platform, *release;
  const char *win9x, *vista, *win7, *win10;
};

// Reading with [] turns a field the probe did not print into "", so a missing field fails its
// comparison instead of stopping the test.
void check(WinePrefix& prefix, const Expected& e, const char* is_64bit) {
  auto r = record_in(prefix, e.setting);
  EXPECT_EQ(r["major"], e.major) << e.setting;
  EXPECT_EQ(r["minor"], e.minor) << e.setting;
  EXPECT_EQ(r["build"], e.build) << e.setting;
  EXPECT_EQ(r["platform"], e.platform) << e.setting;
  EXPECT_EQ(r["release"], e.release) << e.setting;
  EXPECT_EQ(r["win9x"], e.win9x) << e.setting;
  EXPECT_EQ(r["vista"], e.vista) << e.setting;
  EXPECT_EQ(r["win7"], e.win7) << e.setting;
  EXPECT_EQ(r["win10"], e.win10) << e.setting;
  EXPECT_EQ(r["is_64bit"], is_64bit) << e.setting;
  EXPECT_FALSE(r["wine"].empty()) << e.setting;
}

TEST(OsVersionLiveTest, SixtyFourBitPrefix) {
  WinePrefix prefix("os-version-64", WineArch::Win64);
  // The last three columns are thresholds, not exact matches: Windows 8.1 expects vista and win7
  // as "1" but win10 as "0".
  const Expected cases[] = {
      {"win10", "10", "0", "18362", "2", "Windows 10", "0", "1", "1", "1"},
      {"win81", "6", "3", "9600", "2", "Windows 8.1", "0", "1", "1", "0"},
      {"vista", "6", "0", "6002", "2", "Windows Vista", "0", "1", "0", "0"},
  };
  for (const Expected& e : cases) check(prefix, e, "1");
  // Service-pack text travels with the record: Windows 7 SP1 is the default of a new prefix.
  auto r = record_in(prefix, "win7");
  EXPECT_EQ(r["build"], "7601");
  EXPECT_EQ(r["service_pack"], "Service Pack 1");
  EXPECT_EQ(r["sp_major"], "1");
  EXPECT_EQ(r["product_type"], "1");
}

TEST(OsVersionLiveTest, ThirtyTwoBitPrefix) {
  WinePrefix prefix("os-version-32", WineArch::Win32);
  // Platform "1" is the Windows 9x family and "2" the NT family, so XP differs from 95 and 98 in
  // both platform and win9x.
  const Expected cases[] = {
      {"winxp", "5", "1", "2600", "2", "Windows XP", "0", "0", "0", "0"},
      {"win95", "4", "0", "950", "1", "Windows 95", "1", "0", "0", "0"},
      {"win98", "4", "10", "2222", "1", "Windows 98", "1", "0", "0", "0"},
  };
  for (const Expected& e : cases) check(prefix, e, "0");
}

}  // namespace
}  // namespace cavalon::test
