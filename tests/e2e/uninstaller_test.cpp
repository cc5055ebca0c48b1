// The uninstaller under Wine, checked from outside: one product (files in
// folders, the uninstaller's Start-menu shortcut, registry entries, an
// association over an extension that had a default of its own) installed
// and removed again through each of the three clients that start it: the
// key's "UninstallString" (the confirmation answered), its
// "QuietUninstallString" (no question at all) and Wine's own
// "uninstaller --remove". Then the cases that must leave things in place:
// no such product, a corrupt registration, a missing Uninstall.DAT, the
// confirmation declined; and a run where a file is locked, the user added a
// file of their own and a shared file is counted three times.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninst Demo";
constexpr char kFolder[] = "C:\\UD\\App";
constexpr char kCaption[] = "Uninst Demo Uninstall";
constexpr char kBackup[] = "Uninst Demo Backup";
constexpr char kSharedDlls[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

const std::string kProject = R"([product]
name = "Uninst Demo"
install_folder = 'C:\UD\App'
registry_key = 'CavUninst\Product'

[shared]
path = 'C:\UD\Shared'

[uninstall]
subdir = "Uninstall"

[[file]]
source = "app.txt"

[[file]]
source = "doc.txt"
destination = 'docs\deep\doc.txt'

[[file]]
source = "shared.dll"
kind = "shared"

[[registry.entry]]
key = 'HKLM\Software\CavUninstE2E\Values'
value = "Folder"
data = '%InstallDir%'
action = "write_remove_on_uninstall"

[[registry.entry]]
key = 'HKCU\Software\CavUninstE2E'
value = "Level"
type = "dword"
data = 3
action = "write_remove_on_uninstall"

[[association]]
extension = ".cavu"
file_type = "CavU.Document"
command = '"%InstallDir%\app.txt" "%1"'
)";

class UninstallerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = scratch_dir() / "uninstaller";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"app.txt", "doc.txt", "shared.dll"}) std::ofstream(dir_ / name) << name;
    const fs::path project = dir_ / "setup.toml";
    std::ofstream(project) << kProject;
    setup_ = dir_ / "setup.exe";
    const authoring::BuildOutcome built = authoring::build_installer({project, setup_, stub_path()});
    ASSERT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // A silent installation over an extension that already had a default.
  static void install(WinePrefix& prefix) {
    // The table exists on every Windows; a fresh Wine prefix lacks it.
    ASSERT_EQ(prefix.run("reg", {"add", kSharedDlls, "/f"}).exitCode, 0);
    ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", "\\HKCR\\.cavu", "", "txtfile"}).exitCode, 0);
    (void)prefix.run(setup_, {"/silent"});
    ASSERT_TRUE(prefix.reg_query(kKey, "UninstallString").found) << "not installed";
    ASSERT_TRUE(fs::exists(prefix.host_path(std::string(kFolder) + "\\docs\\deep\\doc.txt")));
    ASSERT_EQ(prefix.reg_query("HKCR\\.cavu", kBackup).data, "txtfile");
  }

  static fs::path start_menu_folder(WinePrefix& prefix) {
    for (const auto& entry : fs::recursive_directory_iterator(prefix.drive_c() / "users"))
      if (entry.is_directory() && entry.path().filename() == "Uninst Demo") return entry.path();
    return {};
  }

  // Everything the installation made is gone and the extension has its own default back.
  static void expect_removed(WinePrefix& prefix, const std::string& client) {
    SCOPED_TRACE(client);
    EXPECT_TRUE(eventually([&] { return !fs::exists(prefix.host_path(kFolder)); })) << "installation folder stays";
    EXPECT_FALSE(fs::exists(prefix.host_path("C:\\UD\\Shared\\shared.dll")));
    EXPECT_TRUE(start_menu_folder(prefix).empty()) << start_menu_folder(prefix);
    EXPECT_FALSE(prefix.reg_query(kKey, "UninstallString").found);
    EXPECT_FALSE(prefix.reg_query("HKLM\\Software\\CavUninstE2E\\Values", "Folder").found);
    EXPECT_FALSE(prefix.reg_query("HKCU\\Software\\CavUninstE2E", "Level").found);
    EXPECT_FALSE(prefix.reg_query("HKLM\\Software\\CavUninst\\Product", "").found);
    EXPECT_EQ(prefix.reg_query("HKCR\\.cavu", "").data, "txtfile");
    EXPECT_FALSE(prefix.reg_query("HKCR\\.cavu", kBackup).found);
    EXPECT_FALSE(prefix.reg_query("HKCR\\CavU.Document\\shell\\open\\command", "").found);
    EXPECT_FALSE(prefix.reg_query(kSharedDlls, "C:\\UD\\Shared\\shared.dll").found);
  }

  static fs::path dir_;
  static fs::path setup_;
};

fs::path UninstallerTest::dir_;
fs::path UninstallerTest::setup_;

TEST_F(UninstallerTest, EachClientRemovesEverythingTheInstallationMade) {
  WinePrefix prefix("uninstaller-clients");

  install(prefix);
  ASSERT_FALSE(start_menu_folder(prefix).empty()) << "no Start-menu folder to remove";
  const std::string plain = prefix.reg_query(kKey, "UninstallString").data;
  const auto answered = prefix.run_exact_and_answer(plain, kCaption, "&Yes");
  EXPECT_NE(answered.windows.find("Do you want to remove Uninst Demo"), std::string::npos) << answered.windows;
  EXPECT_NE(answered.result.output.find("exit=0"), std::string::npos) << answered.result.output;
  expect_removed(prefix, "UninstallString");

  install(prefix);
  const std::string quiet = prefix.reg_query(kKey, "QuietUninstallString").data;
  EXPECT_NE(quiet.find(" /a "), std::string::npos) << quiet;
  EXPECT_EQ(prefix.run_exact(quiet).exitCode, 0);
  expect_removed(prefix, "QuietUninstallString");

  install(prefix);
  auto wine_client = prefix.start("uninstaller", {"--remove", "Uninst Demo"});
  const auto by_wine = prefix.answer(std::move(wine_client), kCaption, "&Yes", 120000);
  EXPECT_FALSE(by_wine.windows.empty()) << "no confirmation";
  expect_removed(prefix, "wine uninstaller --remove");
}

// The cases that leave the product in place, one after the other on one
// installation, then a run that removes what it can and reports the rest.
TEST_F(UninstallerTest, RefusalsKeepEverythingAndFailuresAreReported) {
  WinePrefix prefix("uninstaller-cases");
  install(prefix);
  const std::string plain = prefix.reg_query(kKey, "UninstallString").data;
  const std::string stub = plain.substr(0, plain.find(" /u:"));
  const std::string dat = std::string(kFolder) + "\\Uninstall\\Uninstall.DAT";
  const fs::path dat_file = prefix.host_path(dat);
  const std::string location = prefix.reg_query(kKey, "InstallLocation").data;
  const auto still_installed = [&](const std::string& which) {
    EXPECT_TRUE(fs::exists(prefix.host_path(std::string(kFolder) + "\\app.txt"))) << which;
    EXPECT_TRUE(fs::exists(dat_file)) << which;
    EXPECT_TRUE(prefix.reg_query(kKey, "UninstallString").found) << which;
    EXPECT_EQ(prefix.reg_query("HKCR\\.cavu", "").data, "CavU.Document") << which;
  };

  struct Refusal {
    const char* name;
    std::function<void()> prepare;
    std::string command;
    const char* caption;
    const char* button;
    const char* shown;
    std::function<void()> undo;
  };
  const std::string original = prefix.read_file(dat).value_or("");
  // What an altered file would name: a file that is not the product's.
  const fs::path bait = prefix.host_path("C:\\UD\\bait.txt");
  std::ofstream(bait) << "not the product's";
  const Refusal refusals[] = {
      {"no such product", [] {}, stub + " /u:\"Nobody Here\"", "Error", "OK",
       "No product named 'Nobody Here' is installed.", [] {}},
      {"declined", [] {}, plain, kCaption, "&No", "Do you want to remove Uninst Demo", [] {}},
      {"corrupt registration",
       [&] { ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", std::string("\\") + kKey, "InstallLocation", ""}).exitCode, 0); },
       plain, "Error", "OK", "The uninstall information for Uninst Demo is corrupt.",
       [&] { ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", std::string("\\") + kKey, "InstallLocation", location}).exitCode, 0); }},
      {"missing Uninstall.DAT", [&] { fs::rename(dat_file, dat_file.string() + ".away"); }, plain, "Error", "OK",
       "could not be loaded.", [&] { fs::rename(dat_file.string() + ".away", dat_file); }},
      {"altered Uninstall.DAT", [&] { std::ofstream(dat_file, std::ios::binary | std::ios::app) << "C:\\UD\\bait.txt\r\n"; },
       plain, "Error", "OK", "has been changed since the installation",
       [&] { std::ofstream(dat_file, std::ios::binary | std::ios::trunc) << original; }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    r.prepare();
    const auto answered = prefix.run_exact_and_answer(r.command, r.caption, r.button);
    EXPECT_NE(answered.windows.find(r.shown), std::string::npos) << answered.windows;
    EXPECT_NE(answered.result.output.find("exit=1"), std::string::npos) << answered.result.output;
    r.undo();
    still_installed(r.name);
  }
  EXPECT_TRUE(fs::exists(bait));

  // A locked file, a file of the user's own and a shared file that two
  // other products count as well.
  const fs::path mine = prefix.host_path(std::string(kFolder) + "\\docs\\mine.txt");
  std::ofstream(mine) << "mine";
  ASSERT_EQ(prefix.run("reg", {"add", kSharedDlls, "/v", "C:\\UD\\Shared\\shared.dll", "/t", "REG_DWORD", "/d", "3", "/f"}).exitCode, 0);
  auto lock = prefix.start(wintool_path().parent_path() / "filetool.exe",
                           {"lock", std::string(kFolder) + "\\app.txt", "600", std::string(kFolder) + "\\locked.marker"});
  ASSERT_TRUE(lock.wait_for_output("locked"));
  const std::string quiet = prefix.reg_query(kKey, "QuietUninstallString").data;
  const auto warned = prefix.run_exact_and_answer(quiet, "Uninst Demo Setup", "OK");
  EXPECT_NE(warned.windows.find("Could not delete: C:\\UD\\App\\app.txt"), std::string::npos) << warned.windows;
  lock.kill_now();
  EXPECT_TRUE(fs::exists(prefix.host_path(std::string(kFolder) + "\\app.txt")));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(prefix.host_path(std::string(kFolder) + "\\docs\\deep")));
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\UD\\Shared\\shared.dll")));
  EXPECT_EQ(prefix.reg_query(kSharedDlls, "C:\\UD\\Shared\\shared.dll").data, "2");
  const std::string rewritten = prefix.read_file(dat).value_or("");
  EXPECT_EQ(rewritten.substr(0, rewritten.find("\r\n\r\n[")), "C:\\UD\\App\\app.txt\r\n") << rewritten;
  bool copy_kept = false;
  for (const auto& entry : fs::directory_iterator(prefix.host_path(std::string(kFolder) + "\\Uninstall")))
    copy_kept = copy_kept || entry.path().extension() == ".exe";
  EXPECT_TRUE(copy_kept) << "the uninstaller's copy went";
  EXPECT_FALSE(prefix.reg_query(kKey, "UninstallString").found);
  EXPECT_EQ(prefix.reg_query("HKCR\\.cavu", "").data, "txtfile");
}

}  // namespace
}  // namespace cavalon::test
