// The wizard under Wine, driven from outside as a user drives it: an
// interactive installation in two languages walks every page (language,
// greeting, licence in RTF, read-me in plain text, destination, Start menu,
// progress, summary) by typing, choosing list items, ticking boxes and
// pressing keys and buttons through wintool, and the run's result is read
// from the prefix and the settings dump.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Asks `holds` again until it is true, for at most two minutes: the pages
// answer as fast as the machine lets them.
template <typename Holds> bool eventually(Holds holds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  do {
    if (holds()) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// One control as wintool reads it.
struct ControlState {
  bool found = false;
  std::string text;  // \r \n \t escaped
  bool enabled = false, visible = false, checked = false;
};

constexpr char kProject[] = R"(
[product]
name = "Wizard Demo"
version = "1.0"
install_folder = "C:\\WizardDemo"
start_menu_folder = "Wizard Demo"
languages = ["English", "Deutsch"]

[installer]
min_step_display_time = 9999

[flags]
offer_view_log = true
finish_open1_checked = true

[finish]
open1 = "app.txt"

[wizard]
greeting_link = "https://example.invalid/demo"
license_files = ["licence.rtf"]
readme_files = ["readme.txt"]

[wizard.page_styles]
language = 1
greeting = 2
license = 3
readme = 0
destination = 1
start_menu = 2
progress = 3
summary = 1

[texts.English]
greeting_link_text = "Visit <a>the demo site</a>"

[texts.Deutsch]
language_text = "Bitte wählen Sie die Sprache."
next_button = "&Weiter >"
cancel_button = "Abbrechen"
language_caption = "Sprache"
greeting = "Willkommen bei <product>."

[[file]]
source = "app.txt"
)";

constexpr char kLicence[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 The demo licence: \\b be kind\\b0.\\par}";
constexpr char kReadme[] = "Read me first.\nSecond line.\n";

class WizardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = scratch_dir() / "wizard";
    fs::create_directories(dir_);
    std::ofstream(dir_ / "project.toml") << kProject;
    std::ofstream(dir_ / "licence.rtf") << kLicence;
    std::ofstream(dir_ / "readme.txt") << kReadme;
    std::ofstream(dir_ / "app.txt") << "the demo application";
    const authoring::BuildOutcome built =
        authoring::build_installer({dir_ / "project.toml", dir_ / "setup.exe", stub_path()});
    ASSERT_EQ(built.exitCode, 0);
  }
  static void TearDownTestSuite() { fs::remove_all(scratch_dir()); }

  void SetUp() override {
    prefix_ = std::make_unique<WinePrefix>(std::string("wizard-") +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Starts the installer with the settings dump on.
  WinePrefix::Background start_installer() {
    fs::remove(dump_path());
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump_path()).c_str(), 1);
    WinePrefix::Background run = prefix_->start(dir_ / "setup.exe", {});
    unsetenv("CAVALON_DUMP_SETTINGS");
    return run;
  }
  static fs::path dump_path() { return dir_ / "dump.txt"; }
  static std::string dump() {
    std::ifstream in(dump_path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  RunResult tool(const std::vector<std::string>& args) { return prefix_->run(wintool_path(), args); }
  bool ok(const std::vector<std::string>& args) { return tool(args).exitCode == 0; }

  ControlState state(const std::string& title, int id) {
    ControlState s;
    const RunResult r = tool({"state", title, std::to_string(id)});
    if (r.exitCode != 0) return s;
    s.found = true;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("text=", 0) == 0) s.text = line.substr(5);
      if (line == "enabled=1") s.enabled = true;
      if (line == "visible=1") s.visible = true;
      if (line == "checked=1") s.checked = true;
    }
    return s;
  }
  // Waits until control `id` of a window titled `title` shows `text`.
  bool shows(const std::string& title, int id, const std::string& text) {
    return eventually([&] { return state(title, id).text == text; });
  }
  int focus_after_tab(const std::string& title) {
    const RunResult r = tool({"key", title, "tab"});
    const size_t at = r.output.find("focus=");
    return r.exitCode == 0 && at != std::string::npos ? std::stoi(r.output.substr(at + 6)) : -1;
  }
  int focus(const std::string& title) {
    const RunResult r = tool({"focus", title});
    const size_t at = r.output.find("focus=");
    return at != std::string::npos ? std::stoi(r.output.substr(at + 6)) : -1;
  }

  static inline fs::path dir_;
  std::unique_ptr<WinePrefix> prefix_;
};

// Every page in order, in German after a change of mind on the language page.
TEST_F(WizardTest, AnInteractiveInstallationWalksEveryPageAndRecordsTheChoices) {
  WinePrefix::Background run = start_installer();

  // Language (style 1): each selection re-labels the page at once.
  ASSERT_TRUE(shows("Language", 1009, "Please choose the language of the installation."));
  EXPECT_EQ(state("Language", 1001).text, "&Next >");
  ASSERT_TRUE(ok({"select", "Language", "1017", "1"}));
  ASSERT_TRUE(shows("Sprache", 1009, "Bitte wählen Sie die Sprache."));
  EXPECT_EQ(state("Sprache", 1001).text, "&Weiter >");
  EXPECT_EQ(state("Sprache", 1003).text, "Abbrechen");
  ASSERT_TRUE(ok({"select", "Sprache", "1017", "0"}));
  ASSERT_TRUE(shows("Language", 1003, "Cancel"));
  ASSERT_TRUE(ok({"select", "Language", "1017", "1"}));
  ASSERT_TRUE(shows("Sprache", 1009, "Bitte wählen Sie die Sprache."));
  // Enter is the forward button.
  ASSERT_TRUE(ok({"key", "Sprache", "return"}));

  // Greeting (style 2): German text one line down, the link, German buttons.
  ASSERT_TRUE(shows("Setup", 1009, "\\r\\nWillkommen bei Wizard Demo."));
  EXPECT_EQ(state("Setup", 1040).text, "Visit <a href=\"https://example.invalid/demo\">the demo site</a>");
  EXPECT_EQ(state("Setup", 1035).text, "Welcome");
  EXPECT_EQ(state("Setup", 1001).text, "&Weiter >");
  ASSERT_TRUE(ok({"push", "Setup", "1001"}));

  // Licence (style 3): the RTF text in a rich-edit control in the edit's place.
  ASSERT_TRUE(shows("Licence Agreement", 1001, "I &Agree"));
  const std::string licence_windows = prefix_->windows();
  EXPECT_TRUE(has(licence_windows, "control|RichEdit50W|1005|The demo licence: be kind.")) << licence_windows;
  ASSERT_TRUE(ok({"push", "Licence Agreement", "1001"}));

  // Read-me (style 0): the UTF-8 file, stored as UTF-16, in the plain edit.
  ASSERT_TRUE(shows("Read Me", 1005, "Read me first.\\r\\nSecond line.\\r\\n"));
  ASSERT_TRUE(ok({"push", "Read Me", "1001"}));

  // Destination (style 1): space lines follow the typed drive.
  ASSERT_TRUE(shows("Destination Folder", 1015, "C:\\WizardDemo"));
  ControlState required = state("Destination Folder", 1036);
  EXPECT_EQ(required.text.rfind("Space required: ", 0), 0u) << required.text;
  EXPECT_EQ(state("Destination Folder", 1037).text.rfind("Space available: ", 0), 0u);
  ASSERT_TRUE(ok({"type", "Destination Folder", "1015", "Q:\\Nowhere"}));
  EXPECT_TRUE(shows("Destination Folder", 1037, "")) << "no free space for a drive that is not there";
  EXPECT_EQ(state("Destination Folder", 1036).text.rfind("Space required: ", 0), 0u);
  ASSERT_TRUE(ok({"type", "Destination Folder", "1015", "C:\\Typed Folder"}));
  EXPECT_TRUE(eventually([&] { return state("Destination Folder", 1037).text.rfind("Space available: ", 0) == 0; }));
  // Tab walks the page in reading order: folder, Browse, forward, Cancel.
  ASSERT_TRUE(eventually([&] { return focus("Destination Folder") == 1015; }));
  EXPECT_EQ(focus_after_tab("Destination Folder"), 1013);
  EXPECT_EQ(focus_after_tab("Destination Folder"), 1001);
  EXPECT_EQ(focus_after_tab("Destination Folder"), 1003);
  EXPECT_EQ(focus_after_tab("Destination Folder"), 1015);
  ASSERT_TRUE(ok({"push", "Destination Folder", "1001"}));

  // Start menu (style 2): a leading backslash keeps the forward button off.
  ASSERT_TRUE(shows("Setup", 1015, "Wizard Demo"));
  EXPECT_TRUE(state("Setup", 1001).enabled);
  ASSERT_TRUE(ok({"type", "Setup", "1015", "\\Demo"}));
  EXPECT_TRUE(eventually([&] { return !state("Setup", 1001).enabled; }));
  // A click on the disabled button does nothing.
  ASSERT_TRUE(ok({"push", "Setup", "1001"}));
  ASSERT_TRUE(ok({"type", "Setup", "1015", "Demo\\Tools"}));
  ASSERT_TRUE(eventually([&] { return state("Setup", 1001).enabled; }));
  ASSERT_TRUE(ok({"push", "Setup", "1001"}));

  // Progress (style 3, modeless): Cancel asks; No lets the installation go on.
  ASSERT_TRUE(shows("Installing Wizard Demo", 1009, "Please wait while Wizard Demo is being installed."));
  EXPECT_TRUE(state("Installing Wizard Demo", 1003).enabled);
  ASSERT_TRUE(ok({"push", "Installing Wizard Demo", "1003"}));
  ASSERT_TRUE(prefix_->wait_for_window_text("Do you want to cancel the installation?"));
  ASSERT_TRUE(prefix_->click("*", "No"));

  // Summary (style 1): the applicable boxes only, the log box unchecked.
  ASSERT_TRUE(shows("Installation Complete", 1009, "Wizard Demo has been installed successfully."));
  const ControlState open1 = state("Installation Complete", 1023), log = state("Installation Complete", 1027);
  EXPECT_TRUE(open1.visible && open1.checked);
  EXPECT_TRUE(log.visible && !log.checked);
  EXPECT_FALSE(state("Installation Complete", 1025).visible);
  EXPECT_FALSE(state("Installation Complete", 1029).visible);
  EXPECT_EQ(state("Installation Complete", 1001).text, "OK");
  EXPECT_TRUE(has(tool({"check", "Installation Complete", "1023"}).output, "checked=0"));
  EXPECT_TRUE(has(tool({"check", "Installation Complete", "1027"}).output, "checked=1"));
  ASSERT_TRUE(ok({"push", "Installation Complete", "1001"}));

  const RunResult result = run.wait();
  EXPECT_EQ(result.exitCode, 1);
  const std::string events = dump();
  EXPECT_TRUE(has(events, "run.install_path = C:\\\\Typed Folder\n")) << events;
  EXPECT_TRUE(has(events, "run.summary = open1=0 run=0 log=1 open2=0\n")) << events;
  EXPECT_EQ(prefix_->read_file("C:\\Typed Folder\\app.txt").value_or("<missing>"), "the demo application");
  EXPECT_FALSE(fs::exists(prefix_->host_path("C:\\WizardDemo")));
}

// A double click chooses a language too; Escape on the licence page is its
// Cancel, which says so and ends the run with exit code 1.
TEST_F(WizardTest, DoubleClickChoosesAndCancelOnTheLicencePageEndsTheRun) {
  WinePrefix::Background run = start_installer();
  ASSERT_TRUE(shows("Language", 1009, "Please choose the language of the installation."));
  ASSERT_TRUE(ok({"select", "Language", "1017", "1", "double"}));
  ASSERT_TRUE(shows("Setup", 1009, "\\r\\nWillkommen bei Wizard Demo."));
  // The greeting puts the focus on its forward button; Tab goes on to Cancel
  // and the link, then back.
  ASSERT_TRUE(eventually([&] { return focus("Setup") == 1001; }));
  EXPECT_EQ(focus_after_tab("Setup"), 1003);
  EXPECT_EQ(focus_after_tab("Setup"), 1040);
  EXPECT_EQ(focus_after_tab("Setup"), 1001);
  ASSERT_TRUE(ok({"push", "Setup", "1001"}));

  ASSERT_TRUE(shows("Licence Agreement", 1001, "I &Agree"));
  ASSERT_TRUE(ok({"key", "Licence Agreement", "escape"}));
  ASSERT_TRUE(prefix_->wait_for_window_text("The installation has been cancelled."));
  ASSERT_TRUE(prefix_->click("*", "OK"));
  EXPECT_EQ(run.wait().exitCode, 1);
  const std::string events = dump();
  EXPECT_FALSE(has(events, "run.phase = destination")) << events;
}

}  // namespace
}  // namespace cavalon::test
