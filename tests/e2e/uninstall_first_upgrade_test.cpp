// An upgrade that must uninstall the installed version first, the whole chain
// under Wine: version 1 is installed; version 2 refuses to install over it
// and shows the must-uninstall dialog; the user answers "Uninstall"; the old
// product's uninstaller removes version 1 and then starts version 2 again
// (its /r: command line), which now installs. Read from outside: the files of
// version 2 are there, those of version 1 only are gone, and one uninstall
// key names version 2.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kUninstallRoot[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kFolder[] = "C:\\Chain\\App";
// Two installations and an uninstallation follow one another.
constexpr std::chrono::seconds kChainLimit{180};

// The old uninstaller's self-removal batch, while it exists.
fs::path self_removal_batch(WinePrefix& prefix) {
  for (const auto& entry : fs::recursive_directory_iterator(prefix.drive_c() / "users"))
    if (entry.path().filename() == "delunins.bat") return entry.path();
  return {};
}

std::string project(const std::string& version, const std::string& extra_flags, const std::string& files) {
  return "[product]\nname = \"Chain Demo\"\nversion = \"" + version +
         "\"\ninstall_folder = 'C:\\Chain\\App'\nupgrade_in_place_version = \"2.0\"\n"
         "[uninstall]\nsubdir = \"Uninstall\"\n"
         "[flags]\nno_completion_message = true\nshow_destination_page = false\nshow_start_menu_page = false\n" +
         extra_flags + files;
}

class UninstallFirstUpgradeTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() / "uninstall-first-upgrade";
    fs::remove_all(dir_);
    for (const char* version : {"v1", "v2"}) fs::create_directories(dir_ / version);
    std::ofstream(dir_ / "v1" / "common.txt") << "common 1";
    std::ofstream(dir_ / "v1" / "old-only.txt") << "old";
    std::ofstream(dir_ / "v2" / "common.txt") << "common 2";
    std::ofstream(dir_ / "v2" / "new-only.txt") << "new";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path build(const std::string& version, const std::string& text) {
    const fs::path project_file = dir_ / version / "setup.toml";
    std::ofstream(project_file) << text;
    const fs::path setup = dir_ / (version + " setup.exe");
    const authoring::BuildOutcome built = authoring::build_installer({project_file, setup, stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return setup;
  }

  fs::path dir_;
};

TEST_F(UninstallFirstUpgradeTest, TheOldUninstallerRemovesVersionOneAndStartsVersionTwoAgain) {
  WinePrefix prefix("uninstall-first-upgrade");
  const fs::path v1 = build("v1", project("1.0", "", "[[file]]\nsource = \"common.txt\"\n[[file]]\nsource = \"old-only.txt\"\n"));
  const fs::path v2 = build("v2", project("2.0", "must_uninstall_older = true\ncompare_installed_version = true\n",
                                          "[[file]]\nsource = \"common.txt\"\n[[file]]\nsource = \"new-only.txt\"\n"));
  const std::string key = std::string(kUninstallRoot) + "\\Chain Demo";
  const auto file = [&](const char* name) { return prefix.host_path(std::string(kFolder) + "\\" + name); };

  ASSERT_EQ(prefix.run(v1, {"/a"}).exitCode, 1);
  ASSERT_EQ(prefix.reg_query(key, "DisplayVersion").data, "1.0");
  ASSERT_TRUE(fs::exists(file("old-only.txt")));

  // An automatic run of version 2 still asks; the user chooses to uninstall.
  WinePrefix::Background upgrade = prefix.start(v2, {"/a"});
  ASSERT_TRUE(prefix.wait_for_window_text("must be uninstalled before this version can be installed"))
      << prefix.windows();
  ASSERT_TRUE(prefix.click("*", "&Uninstall"));
  EXPECT_EQ(upgrade.wait().exitCode, 1);

  // The chain goes on without the first installer: uninstaller, then version 2 again.
  ASSERT_TRUE(eventually([&] { return prefix.reg_query(key, "DisplayVersion").data == "2.0"; }, kChainLimit))
      << prefix.reg_query(key, "DisplayVersion").data << "\n"
      << prefix.windows();
  // Install.log is among the last things an installation writes.
  ASSERT_TRUE(eventually([&] {
    const auto text = prefix.read_file(std::string(kFolder) + "\\Uninstall\\Install.log");
    return text && text->find("Product version: 2.0\r\n") != std::string::npos;
  }, kChainLimit)) << prefix.read_file(std::string(kFolder) + "\\Uninstall\\Install.log").value_or("no log");
  EXPECT_TRUE(fs::exists(file("new-only.txt")));
  EXPECT_FALSE(fs::exists(file("old-only.txt")));
  EXPECT_EQ(prefix.read_file(std::string(kFolder) + "\\common.txt").value_or(""), "common 2");
  // The new installation's own uninstaller, which the old one's clean-up must not take.
  EXPECT_TRUE(eventually([&] { return self_removal_batch(prefix).empty(); }, kChainLimit)) << self_removal_batch(prefix);
  EXPECT_TRUE(fs::exists(file("Uninstall\\Uninstall.exe")));
  EXPECT_TRUE(fs::exists(file("Uninstall\\Uninstall.DAT")));

  // One product key: the listing of Wine's own uninstaller ("KEY|||NAME") names it once.
  const RunResult listed = prefix.run("uninstaller", {"--list"});
  size_t count = 0;
  for (size_t at = listed.output.find("Chain Demo|||"); at != std::string::npos;
       at = listed.output.find("Chain Demo|||", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << listed.output;
}

}  // namespace
}  // namespace cavalon::test
