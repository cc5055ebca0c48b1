// The version that the builder takes from a versioned source file is the one
// the installer reads back from the installed copy under Wine: a second
// installation of the same program, rebuilt later, finds it "not newer" by
// its version instead of replacing it. The stub is the program: its fixed
// version is 37.0.5.0 and its "FileVersion" string "37.0.5".
#include <gtest/gtest.h>

#include <utime.h>

#include <fstream>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr time_t kFirstTime = 1588748889;  // 2020-05-06 07:08:09 UTC

void stamp(const fs::path& path, time_t mtime) {
  const utimbuf times{mtime, mtime};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

authoring::BuildOutcome build(const fs::path& dir, const std::string& name) {
  const fs::path project = dir / (name + ".toml");
  std::ofstream(project) << R"([product]
name = "Versioned Source"
install_folder = 'C:\VS\App'

[uninstall]
subdir = "Uninstall"

[flags]
detailed_log = true

[[file]]
source = "tool.exe"
kind = "versioned"
)";
  return authoring::build_installer({project, dir / (name + ".exe"), stub_path()});
}

TEST(VersionedSource, SameProgramRebuiltLaterIsNotNewerByItsVersion) {
  const fs::path dir = scratch_dir() / "versioned-source";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path tool = dir / "tool.exe";
  fs::copy_file(stub_path(), tool);
  stamp(tool, kFirstTime);
  ASSERT_EQ(build(dir, "first").exitCode, 0);
  stamp(tool, kFirstTime + 3600);  // the same program, a later date
  ASSERT_EQ(build(dir, "second").exitCode, 0);

  WinePrefix wine("versioned-source");
  ASSERT_EQ(wine.run(dir / "first.exe", {"/silent"}).exitCode, 1);
  ASSERT_EQ(wine.run(dir / "second.exe", {"/silent"}).exitCode, 1);

  const std::optional<std::string> log = wine.read_file("C:\\VS\\App\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("C:\\VS\\App\\tool.exe was not installed because its version (37.0.5) is not newer than 37.0.5"),
            std::string::npos)
      << *log;
  EXPECT_EQ(log->find("needs replacement"), std::string::npos) << *log;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cavalon::test
