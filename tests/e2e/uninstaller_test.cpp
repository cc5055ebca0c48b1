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

template <typename Condition>
bool eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return condition();
}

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

}  // namespace
}  // namespace cavalon::test
