// The wizard under Wine, driven from outside as a user drives it: an
// interactive installation in two languages walks every page (language,
// greeting, licence in RTF, read-me in plain text, destination, Start menu,
// progress, summary) by typing, choosing list items, ticking boxes and
// pressing keys and buttons through wintool, and the run's result is read
// from the prefix and the settings dump.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>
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
  // The anchor carries the address where the link control takes it (page_layout.h).
  const std::string link = state("Setup", 1040).text;
  EXPECT_TRUE(link == "Visit <a href=\"https://example.invalid/demo\">the demo site</a>" ||
              link == "Visit <a>the demo site</a>")
      << link;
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
  EXPECT_TRUE(has(tool({"queryend", "Installing Wizard Demo"}).output, "answer=0")) << "the session may not end now";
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


// ---------------------------------------------------------------- layouts
//
// page_probe.exe shows one page with a fixed configuration and reports the
// running dialog in its own dialog units: the template sizes, the controls
// and their places, texts that do not fit, pictures that leave gaps.

struct ProbedControl {
  std::string className;
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false, enabled = false;
  unsigned long style = 0, extendedStyle = 0;
  std::string text;
};

struct ProbedPage {
  bool shown = false;
  int width = 0, height = 0;  // client area, dialog units
  int pixelWidth = 0, dpi = 0;
  std::string caption;
  std::map<int, ProbedControl> controls;
  std::vector<int> clipped;
  std::map<int, std::string> pictures;  // "filled" or "gaps"
  int itemHeight = 0, fontHeight = 0;    // of a list box, pixels
  std::string output;
  bool has(int id) const { return controls.count(id) != 0; }
};

std::vector<std::string> split(const std::string& line, size_t fields) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() + 1 < fields) {
    const size_t bar = line.find('|', start);
    if (bar == std::string::npos) break;
    parts.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(line.substr(start));
  return parts;
}

ProbedPage parse_probe(const std::string& output) {
  ProbedPage page;
  page.output = output;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("page|", 0) == 0) {
      const auto f = split(line, 4);
      page.shown = true;
      page.width = std::stoi(f[1]);
      page.height = std::stoi(f[2]);
      page.caption = f[3];
    } else if (line.rfind("pixels|", 0) == 0) {
      const auto f = split(line, 4);
      page.pixelWidth = std::stoi(f[1]);
      page.dpi = std::stoi(f[3]);
    } else if (line.rfind("control|", 0) == 0) {
      const auto f = split(line, 12);
      if (f.size() < 12) continue;
      ProbedControl c{f[2],         std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]),
                      std::stoi(f[6]), f[7] == "1",     f[8] == "1",     std::stoul(f[9], nullptr, 16),
                      std::stoul(f[10], nullptr, 16), f[11]};
      page.controls[std::stoi(f[1])] = c;
    } else if (line.rfind("list|", 0) == 0) {
      const auto f = split(line, 4);
      page.itemHeight = std::stoi(f[2]);
      page.fontHeight = std::stoi(f[3]);
    } else if (line.rfind("clipped|", 0) == 0) {
      page.clipped.push_back(std::stoi(line.substr(8)));
    } else if (line.rfind("picture|", 0) == 0) {
      const auto f = split(line, 3);
      page.pictures[std::stoi(f[1])] = f[2];
    }
  }
  return page;
}

struct PageKind {
  const char* probe;      // page_probe's name
  std::vector<int> content;
  bool forward, cancel;
  std::map<int, std::pair<int, int>> sizes;  // style -> size where not 280 x 202
};

const std::vector<PageKind>& page_kinds() {
  static const std::vector<PageKind> kinds = {
      {"language", {1009, 1017}, true, true, {}},
      {"greeting", {1009, 1040}, true, true, {{2, {280, 152}}}},
      {"license", {1009, 1005}, true, true, {}},
      {"readme", {1009, 1005}, true, true, {}},
      {"destination", {1009, 1015, 1013, 1036, 1037}, true, true, {}},
      {"startmenu", {1009, 1015, 1013}, true, true, {}},
      {"progress", {1009, 1007, 1011}, false, true, {{0, {235, 97}}, {2, {255, 123}}}},
      {"summary", {1009, 1023, 1025, 1027, 1029}, true, false, {{0, {280, 114}}}},
  };
  return kinds;
}

class WizardLayoutTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = std::make_unique<WinePrefix>("wizard-layout"); }
  static void TearDownTestSuite() { prefix_.reset(); }

  static ProbedPage probe(const std::vector<std::string>& args, WinePrefix* prefix = nullptr) {
    std::vector<std::string> all = args;
    all.push_back("report");
    const RunResult result = (prefix ? prefix : prefix_.get())->run(wintool_path().parent_path() / "page_probe.exe", all);
    return parse_probe(result.output);
  }

  // Every page in every style: the template's size, the controls of the
  // page and of its style with their ids, the buttons' places, every text
  // fitting its control and every picture filling its own.
  static void check_every_page(int expected_dpi, WinePrefix* prefix = nullptr) {
    for (const PageKind& kind : page_kinds()) {
      for (int style = 0; style <= 3; ++style) {
        if (std::string(kind.probe) == "greeting" && style == 0) continue;  // a message box
        const std::string what = std::string(kind.probe) + " style " + std::to_string(style);
        const ProbedPage page = probe({kind.probe, std::to_string(style), "images"}, prefix);
        ASSERT_TRUE(page.shown) << what << "\n" << page.output;
        EXPECT_EQ(page.dpi, expected_dpi) << what;
        const auto size = kind.sizes.count(style) ? kind.sizes.at(style) : std::pair<int, int>{280, 202};
        EXPECT_EQ(page.width, size.first) << what;
        EXPECT_EQ(page.height, size.second) << what;
        for (int id : kind.content) EXPECT_TRUE(page.has(id)) << what << ": control " << id << "\n" << page.output;
        EXPECT_TRUE(page.has(66)) << what;
        EXPECT_EQ(page.has(1021), style == 1 || style == 3) << what;
        EXPECT_EQ(page.has(1042), style == 3) << what;
        for (int id : {1032, 1034, 1035}) EXPECT_EQ(page.has(id), style == 2) << what << ": " << id;
        EXPECT_EQ(page.has(1001), kind.forward) << what;
        EXPECT_EQ(page.has(1003), kind.cancel) << what;
        for (int id : {1001, 1003}) {
          if (!page.has(id)) continue;
          const ProbedControl& b = page.controls.at(id);
          EXPECT_EQ(b.width, 78) << what << ": " << id;
          EXPECT_EQ(b.height, 13) << what << ": " << id;
          // With button pictures a label starts with a blank, clear of the picture.
          EXPECT_EQ(b.text.rfind(' ', 0), 0u) << what << ": " << id << " '" << b.text << "'";
          if (size == std::pair<int, int>{280, 202}) {
            EXPECT_EQ(b.y, 185) << what << ": " << id;
            // A page with one button has it where Cancel stands.
            EXPECT_EQ(b.x, id == 1001 && kind.cancel ? 116 : 198) << what << ": " << id;
          }
        }
        EXPECT_TRUE(page.clipped.empty()) << what << ": a text does not fit\n" << page.output;
        for (int id : {1021, 1032})
          if (page.has(id)) EXPECT_EQ(page.pictures.count(id) ? page.pictures.at(id) : "none", "filled") << what << ": picture " << id;
      }
    }
  }

  static inline std::unique_ptr<WinePrefix> prefix_;
};

TEST_F(WizardLayoutTest, EveryPageInEveryStyleHasItsTemplateSizeAndControls) { check_every_page(96); }

TEST_F(WizardLayoutTest, ControlsAreOfTheirKinds) {
  constexpr unsigned long kOwnerDrawFixed = 0x10, kHasStrings = 0x40, kNotify = 0x1, kSort = 0x2, kVScroll = 0x200000;
  constexpr unsigned long kMultiLine = 0x4, kReadOnly = 0x800;
  const ProbedPage language = probe({"language", "1"});
  const ProbedControl& list = language.controls.at(1017);
  EXPECT_EQ(list.className, "ListBox");
  // (The scroll bar style comes and goes with the need for a scroll bar.)
  EXPECT_EQ(list.style & (kOwnerDrawFixed | kHasStrings | kNotify | kSort), kOwnerDrawFixed | kHasStrings | kNotify);
  EXPECT_GT(language.fontHeight, 0);
  EXPECT_EQ(language.itemHeight, language.fontHeight * 3 / 2) << "items one and a half lines high";
  for (const char* page : {"license", "readme"}) {
    const ProbedControl& view = probe({page, "0"}).controls.at(1005);
    EXPECT_EQ(view.className, "Edit") << page;
    EXPECT_EQ(view.style & (kMultiLine | kReadOnly | kVScroll), kMultiLine | kReadOnly | kVScroll) << page;
  }
  // An RTF licence: a read-only rich-edit control in the edit's place.
  const ProbedPage plain = probe({"license", "1"}), rich = probe({"license-rtf", "1"});
  const ProbedControl& view = rich.controls.at(1005);
  EXPECT_EQ(view.className, "RichEdit50W");
  EXPECT_EQ(view.style & kReadOnly, kReadOnly);
  EXPECT_EQ(std::tie(view.x, view.y, view.width, view.height),
            std::tie(plain.controls.at(1005).x, plain.controls.at(1005).y, plain.controls.at(1005).width,
                     plain.controls.at(1005).height));
  EXPECT_TRUE(has(view.text, "3. See https://example.invalid/licence for the full text.")) << view.text;
  const ProbedPage greeting = probe({"greeting", "1"});
  EXPECT_EQ(greeting.controls.at(1040).className, "SysLink");
  EXPECT_TRUE(has(greeting.output, "link|1040|1|")) << "the text holds a link\n" << greeting.output;
  const ProbedPage progress = probe({"progress", "1"});
  EXPECT_EQ(progress.controls.at(1007).className, "msctls_progress32");
  EXPECT_TRUE(progress.controls.at(1003).enabled);
  EXPECT_FALSE(probe({"progress", "1", "nocancel"}).controls.at(1003).enabled);
  const ProbedPage removing = probe({"progress", "1", "uninstall"});
  EXPECT_FALSE(removing.controls.at(1003).enabled) << "no Cancel while uninstalling";
  EXPECT_EQ(removing.caption, "Cavalon Demo Uninstall");
  EXPECT_EQ(removing.controls.at(1009).text, "Please wait while Cavalon Demo is being removed.");
  // Any style value other than 0, 1 and 3 lays a page out as style 2.
  const ProbedPage seven = probe({"greeting", "7"});
  EXPECT_EQ(seven.height, 152);
  EXPECT_TRUE(seven.has(1032));
  // The greeting's style 0 is an OK/Cancel box captioned with text 65.
  const ProbedPage box = probe({"greeting", "0"});
  EXPECT_EQ(box.caption, "Cavalon Demo Setup");
  EXPECT_TRUE(box.has(1) && box.has(2) && !box.has(1040)) << box.output;
  // pictureFrame: 1 a sunken edge, 2 a thin border, 3 a sunken edge in style 1 only.
  constexpr unsigned long kClientEdge = 0x200, kBorder = 0x800000;
  const struct {
    const char* frame;
    const char* style;
    bool sunken, border;
  } frames[] = {{"frame=0", "1", false, false}, {"frame=1", "3", true, false}, {"frame=2", "1", false, true},
                {"frame=3", "1", true, false},  {"frame=3", "3", false, false}};
  for (const auto& f : frames) {
    const ProbedControl& picture = probe({"language", f.style, f.frame}).controls.at(1021);
    EXPECT_EQ((picture.extendedStyle & kClientEdge) != 0, f.sunken) << f.frame << " style " << f.style;
    EXPECT_EQ((picture.style & kBorder) != 0, f.border) << f.frame << " style " << f.style;
  }
  // The single-layout dialogs of the family.
  for (const char* name : {"mustuninstall", "supportoffer"}) {
    const ProbedPage dialog = probe({name, "1"});
    EXPECT_EQ(std::make_pair(dialog.width, dialog.height), std::make_pair(269, 61)) << name;
    EXPECT_TRUE(dialog.has(1009) && dialog.has(1001) && dialog.has(1003)) << name;
  }
  EXPECT_EQ(probe({"supportoffer", "1"}).controls.at(1001).text, "Get Support");
  EXPECT_EQ(probe({"mustuninstall", "1"}).controls.at(1001).text, "Uninstall");
}

// The visible boxes stack 14 units apart from the style's first place, each
// 9 high and reaching to x 275; style 0 starts 7 units lower per hidden box.
TEST_F(WizardLayoutTest, SummaryBoxesSitWhereTheirStyleAndTheirNumberPutThem) {
  const int order[4] = {1025, 1023, 1029, 1027};  // run, open 1, open 2, log
  for (const std::string shown : {"1111", "0001", "1010", "0000"}) {
    for (int style = 0; style <= 3; ++style) {
      const std::string what = "style " + std::to_string(style) + " boxes " + shown;
      const ProbedPage page = probe({"summary", std::to_string(style), "boxes=" + shown});
      ASSERT_TRUE(page.shown) << what;
      const int hidden = int(std::count(shown.begin(), shown.end(), '0'));
      int x = style == 0 ? 12 : style == 2 ? 20 : 98;
      int y = style == 0 ? 32 + 7 * hidden : style == 2 ? 78 : 52;
      for (int i = 0; i < 4; ++i) {
        const ProbedControl& box = page.controls.at(order[i]);
        EXPECT_EQ(box.visible, shown[size_t(i)] == '1') << what << ": " << order[i];
        if (!box.visible) continue;
        EXPECT_EQ(std::make_tuple(box.x, box.y, box.width, box.height), std::make_tuple(x, y, 275 - x, 9))
            << what << ": " << order[i];
        y += 14;
      }
      // The report closes the page: closing counts as no box checked, even
      // the run box that starts checked.
      EXPECT_TRUE(has(page.output, "choices=0000")) << what;
      if (shown == "0000") {
        int visible = 0;
        for (const auto& [id, control] : page.controls) visible += control.visible && id != 66 ? 1 : 0;
        EXPECT_EQ(visible, 2 + (style == 2 ? 3 : style == 1 ? 1 : style == 3 ? 2 : 0))
            << what << ": only the text and OK besides the style's pictures\n" << page.output;
      }
    }
  }
}

// At 144 logical pixels per inch the pages grow with their font: the same
// dialog units, one and a half times the pixels, and still no text cut and
// no picture short of its control.
TEST_F(WizardLayoutTest, PagesAtHighDpiKeepTheirLayout) {
  const ProbedPage normal = probe({"destination", "1"});
  ASSERT_EQ(normal.dpi, 96);
  WinePrefix high("wizard-dpi");
  for (const char* key : {"HKCU\\Control Panel\\Desktop",
                          "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"})
    ASSERT_EQ(high.run("reg", {"add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"}).exitCode, 0);
  const ProbedPage large = probe({"destination", "1"}, &high);
  ASSERT_EQ(large.dpi, 144) << large.output;
  EXPECT_GE(large.pixelWidth * 10, normal.pixelWidth * 14) << "the page grows with the font";
  check_every_page(144, &high);
}

}  // namespace
}  // namespace cavalon::test
