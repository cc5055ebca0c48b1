// The uninstaller's boxes and progress window under Wine, driven from outside
// as a user would: the confirmation answered with its "Yes" button, the
// support offer declined, the progress window read while the uninstallation
// runs (its batch after the removal waits for a file the test makes), then
// the completion box and the restart question. Before that, on the same
// installation, an uninstall key whose access list a standard user would
// meet (readable but not writable, and not even readable), and the support
// offer accepted: the shell opens the address (with a handler of the test's
// own for "https") and nothing is removed.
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

constexpr char kKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninst Dialogs";
constexpr char kFolder[] = "C:\\UDlg\\App";
constexpr char kCaption[] = "Uninst Dialogs Uninstall";
constexpr char kGoFile[] = "C:\\UDlg\\go.txt";

// The batch after the removal holds the uninstallation on its progress
// window until the test lets it go on.
const std::string kProject = R"([product]
name = "Uninst Dialogs"
install_folder = 'C:\UDlg\App'

[uninstall]
support_offer = " https://support.example/uninst-dialogs "

[flags]
no_completion_message = true
uninstall_completion_message = true
uninstall_restart_required = true
uninstall_after_batch_hidden = true

[batches]
uninstall_after = '''
:wait
if exist "C:\UDlg\go.txt" goto done
choice /T 1 /D Y >nul
goto wait
:done
'''

[[file]]
source = "app.txt"

[[file]]
source = "doc.txt"
destination = 'docs\doc.txt'
)";

std::string key() { return std::string("HKLM\\") + kKeyPath; }

fs::path acltool() { return wintool_path().parent_path() / "acltool.exe"; }

class UninstallerDialogsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = scratch_dir() / "uninstaller-dialogs";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"app.txt", "doc.txt"}) std::ofstream(dir_ / name) << name;
    const fs::path project = dir_ / "setup.toml";
    std::ofstream(project) << kProject;
    setup_ = dir_ / "setup.exe";
    const authoring::BuildOutcome built = authoring::build_installer({project, setup_, stub_path()});
    ASSERT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path dir_;
  static fs::path setup_;
};

fs::path UninstallerDialogsTest::dir_;
fs::path UninstallerDialogsTest::setup_;

TEST_F(UninstallerDialogsTest, RefusedKeysTheSupportOfferAndEveryBoxDrivenAsAUserWould) {
  WinePrefix prefix("uninstaller-dialogs");
  // Not silent: a silent installation keeps the switches of its own run
  // (no progress window, no background window) for the uninstaller too.
  (void)prefix.run(setup_, {"/a"});
  const std::string plain = prefix.reg_query(key(), "UninstallString").data;
  ASSERT_FALSE(plain.empty()) << "not installed";
  const fs::path app = prefix.host_path(std::string(kFolder) + "\\app.txt");
  ASSERT_TRUE(fs::exists(app));

  // Wine keeps a key's access list and checks every open against it.
  const struct {
    const char* rights;
    const char* probe;  // opening for reading and for writing, as the tool sees it
    const char* shown;
  } refusals[] = {
      {"key-read-only", "read=0 write=5",
       "Unable to access the uninstall information for:\\r\\nUninst Dialogs\\r\\n\\r\\nThe uninstallation cannot be "
       "performed."},
      {"key-no-access", "read=5 write=5", "Permission denied.  Please run the uninstaller with administrator rights."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.rights);
    ASSERT_EQ(prefix.run(acltool(), {r.rights, kKeyPath}).output, "ok\r\n");
    ASSERT_EQ(prefix.run(acltool(), {"key-probe", kKeyPath}).output, std::string(r.probe) + "\r\n");
    const auto answered = prefix.run_exact_and_answer(plain, "Error", "OK");
    EXPECT_NE(answered.windows.find(r.shown), std::string::npos) << answered.windows;
    EXPECT_NE(answered.result.output.find("exit=1"), std::string::npos) << answered.result.output;
    ASSERT_EQ(prefix.run(acltool(), {"key-full", kKeyPath}).output, "ok\r\n");
    EXPECT_TRUE(fs::exists(app));
    EXPECT_TRUE(prefix.reg_query(key(), "UninstallString").found);
  }

  // The support offer accepted: the address goes to the shell's handler of
  // "https" (here one that leaves a marker) and the uninstallation ends there.
  fs::create_directories(prefix.host_path("C:\\UDlg\\Handler"));
  fs::copy_file(wintool_path().parent_path() / "markertool.exe", prefix.host_path("C:\\UDlg\\Handler\\markertool.exe"));
  ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "0", "\\HKCR\\https\\shell\\open\\command", "",
                                          "\"C:\\UDlg\\Handler\\markertool.exe\" C:\\UDlg\\support \"%1\""})
                .exitCode,
            0);
  {
    WinePrefix::Background accepted = prefix.start_exact(plain);
    ASSERT_TRUE(prefix.click(kCaption, "&Yes"));
    ASSERT_TRUE(prefix.wait_for_window_text("https://support.example/uninst-dialogs")) << prefix.windows();
    const std::string offer = prefix.windows();
    EXPECT_NE(offer.find("|Uninstall"), std::string::npos) << offer;
    ASSERT_TRUE(prefix.click(kCaption, "Get Support"));
    EXPECT_NE(accepted.wait().output.find("exit=1"), std::string::npos);
    const auto marker = [&] { return prefix.read_file("C:\\UDlg\\support.marker"); };
    ASSERT_TRUE(eventually([&] { return marker().has_value(); }));
    EXPECT_NE(marker()->find("https://support.example/uninst-dialogs"), std::string::npos) << *marker();
    EXPECT_TRUE(fs::exists(app));
    EXPECT_TRUE(prefix.reg_query(key(), "UninstallString").found);
  }

  // The user starts the uninstaller, answers its confirmation and declines the offer.
  fs::remove(prefix.host_path(kGoFile));
  WinePrefix::Background run = prefix.start_exact(plain);
  ASSERT_TRUE(prefix.wait_for_window_text("Do you want to remove Uninst Dialogs and all of its components?"))
      << prefix.windows();
  const std::string confirmation = prefix.windows();
  EXPECT_NE(confirmation.find("window|#32770|" + std::string(kCaption)), std::string::npos) << confirmation;
  EXPECT_NE(confirmation.find("|&No"), std::string::npos) << confirmation;
  EXPECT_TRUE(fs::exists(app)) << "removed before the answer";
  ASSERT_TRUE(prefix.click(kCaption, "&Yes"));
  ASSERT_TRUE(prefix.wait_for_window_text("https://support.example/uninst-dialogs")) << prefix.windows();
  EXPECT_TRUE(fs::exists(app)) << "removed before the offer was declined";
  ASSERT_TRUE(prefix.click(kCaption, "Uninstall"));

  // The progress window while the batch after the removal waits: the files
  // are gone, the key is not yet.
  ASSERT_TRUE(prefix.wait_for_window_text("Removing registry entries...")) << prefix.windows();
  const std::string progress = prefix.windows();
  EXPECT_NE(progress.find("Please wait while Uninst Dialogs is being removed."), std::string::npos) << progress;
  EXPECT_NE(progress.find("window|#32770|" + std::string(kCaption)), std::string::npos) << progress;
  EXPECT_EQ(progress.find("Installing"), std::string::npos) << progress;
  EXPECT_FALSE(fs::exists(app));
  EXPECT_TRUE(prefix.reg_query(key(), "UninstallString").found);
  std::ofstream(prefix.host_path(kGoFile)) << "go";

  // The completion box, then the restart question, answered "No".
  ASSERT_TRUE(prefix.wait_for_window_text("Uninst Dialogs has been removed from your computer.")) << prefix.windows();
  EXPECT_FALSE(prefix.reg_query(key(), "UninstallString").found);
  ASSERT_TRUE(prefix.click(kCaption, "OK"));
  ASSERT_TRUE(prefix.wait_for_window_text("The computer must be restarted to finish removing Uninst Dialogs."))
      << prefix.windows();
  const std::string restart = prefix.windows();
  EXPECT_NE(restart.find("window|#32770|Uninst Dialogs Setup"), std::string::npos) << restart;
  ASSERT_TRUE(prefix.click("Uninst Dialogs Setup", "&No"));
  EXPECT_NE(run.wait().output.find("exit=0"), std::string::npos);
  EXPECT_FALSE(fs::exists(prefix.host_path(std::string(kFolder) + "\\docs")));
}

}  // namespace
}  // namespace cavalon::test
