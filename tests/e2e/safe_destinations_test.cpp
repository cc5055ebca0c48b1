// What an automatic or silent run refuses to install into, and what it will
// not write through: a /d: folder that the destination page would refuse,
// or that names the system, a file or a way out ("..") ends the run with an
// error and nothing installed; a folder link placed below the installation
// folder in advance is not followed.
#include <gtest/gtest.h>

#include <fstream>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SafeDestinations : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() / ("safe-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "files" / "linked");
    std::ofstream(dir / "files" / "marker-file.txt") << "marker";
    std::ofstream(dir / "files" / "linked" / "through.txt") << "must not leave the folder";
    std::ofstream(dir / "p.toml") << "[product]\nname = \"Safe Demo\"\ninstall_folder = 'C:\\SafeDemo'\n"
                                     "[uninstall]\nsubdir = \"Uninstall\"\n[[file]]\nsource = \"files/**/*\"\n";
    const authoring::BuildOutcome built = authoring::build_installer({dir / "p.toml", dir / "p.exe", stub_path()});
    ASSERT_EQ(built.exitCode, 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SafeDestinations, UnattendedRunsRefuseFoldersThePageWouldNot) {
  WinePrefix wine("safe-destinations");
  std::ofstream(wine.host_path("C:\\a-file")) << "a user's file";
  const struct {
    const char* folder;
    const char* message;  // part of the run.error text (the dump doubles backslashes)
  } refused[] = {
      {"C:\\", ""},  // the drive root
      {"C:\\windows", "windows"},
      {"C:\\windows\\system32", "system32"},
      {"C:\\x\\..\\..\\windows", "x\\\\..\\\\..\\\\windows"},
      {"C:\\a-file", "a-file"},
      {"relative\\folder", "relative"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.folder);
    const fs::path dump = dir / "dump.txt";
    fs::remove(dump);
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    EXPECT_EQ(wine.run(dir / "p.exe", {"/silent", std::string("/d:") + r.folder}).exitCode, 1);
    unsetenv("CAVALON_DUMP_SETTINGS");
    const std::string events = read(dump);
    const size_t error = events.find("run.error = ");
    ASSERT_NE(error, std::string::npos) << events;
    EXPECT_NE(events.find(r.message, error), std::string::npos) << events;
    EXPECT_EQ(events.find("run.phase = install_files"), std::string::npos) << events;
  }
  EXPECT_FALSE(fs::exists(wine.host_path("C:\\windows\\marker-file.txt")));
  EXPECT_FALSE(fs::exists(wine.host_path("C:\\windows\\system32\\marker-file.txt")));
  EXPECT_EQ(read(wine.host_path("C:\\a-file")), "a user's file");
  // The same installer installs where nothing speaks against it.
  EXPECT_EQ(wine.run(dir / "p.exe", {"/silent", "/d:C:\\Fine\\Place"}).exitCode, 1);
  EXPECT_EQ(read(wine.host_path("C:\\Fine\\Place\\marker-file.txt")), "marker");
}

TEST_F(SafeDestinations, AFolderLinkBelowTheInstallationFolderIsNotFollowed) {
  WinePrefix wine("safe-links");
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(wine.host_path("C:\\SafeDemo"));
  fs::create_directory_symlink(elsewhere, wine.host_path("C:\\SafeDemo\\linked"));
  EXPECT_EQ(wine.run(dir / "p.exe", {"/silent"}).exitCode, 1);
  EXPECT_FALSE(fs::exists(elsewhere / "through.txt"));
  EXPECT_EQ(read(wine.host_path("C:\\SafeDemo\\marker-file.txt")), "marker");
  const std::string log = read(wine.host_path("C:\\SafeDemo\\Uninstall\\Install.log"));
  EXPECT_NE(log.find("link to another place"), std::string::npos) << log;
  EXPECT_NE(log.find("through.txt"), std::string::npos) << log;
  // Nothing the link leads to is recorded for the uninstaller.
  const std::string data = read(wine.host_path("C:\\SafeDemo\\Uninstall\\Uninstall.DAT"));
  EXPECT_EQ(data.find("through.txt"), std::string::npos) << data;
}

}  // namespace
}  // namespace cavalon::test
