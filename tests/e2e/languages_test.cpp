// Built-in languages in a real installer under Wine: the language page lists
// the languages under their own names (non-Latin scripts included), each
// selection re-labels the page in that language, and after choosing German
// every following page, the project's override of one German text and the
// uninstaller's texts in Uninstall.DAT are German. Driven from outside as a
// user drives the wizard (wintool), checked from the host.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kProject[] = R"(
[product]
name = "Language Demo"
version = "1.0"
install_folder = "C:\\LanguageDemo"
languages = ["English", "German", "Japanese"]

[flags]
show_start_menu_page = false

[texts.German]
summary_caption = "Fertig"

[[file]]
source = "app.txt"
)";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LanguagesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() / "languages";
    fs::create_directories(dir_);
    std::ofstream(dir_ / "project.toml") << kProject;
    std::ofstream(dir_ / "app.txt") << "the application";
    const authoring::BuildOutcome built =
        authoring::build_installer({dir_ / "project.toml", dir_ / "setup.exe", stub_path()});
    ASSERT_EQ(built.exitCode, 0);
    prefix_ = std::make_unique<WinePrefix>("languages");
  }
  void TearDown() override {
    prefix_.reset();
    fs::remove_all(dir_);
  }

  RunResult tool(const std::vector<std::string>& args) { return prefix_->run(wintool_path(), args); }
  bool ok(const std::vector<std::string>& args) { return tool(args).exitCode == 0; }
  // The text of control `id` in the first window that has one ("*": the
  // titles are in the language shown, which need not be plain ASCII).
  std::string text_of(int id, const std::string& title = "*") {
    const RunResult r = tool({"state", title, std::to_string(id)});
    if (r.exitCode != 0) return "<no control " + std::to_string(id) + ">";
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("text=", 0) == 0) return line.substr(5);
    }
    return "";
  }
  bool shows(int id, const std::string& text, const std::string& title = "*") {
    return eventually([&] { return text_of(id, title) == text; });
  }

  fs::path dir_;
  std::unique_ptr<WinePrefix> prefix_;
};

TEST_F(LanguagesTest, TheChosenBuiltInLanguageLabelsTheWholeRun) {
  WinePrefix::Background run = prefix_->start(dir_ / "setup.exe", {});

  // The list: every language under its own name; English is chosen first.
  ASSERT_TRUE(shows(1009, "Please choose the language of the installation.", "Language"));
  std::string items = tool({"items", "Language", "1017"}).output;
  std::erase(items, '\r');
  EXPECT_EQ(items, "item=English\nitem=Deutsch\nitem=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\nselected=0\n");

  // Japanese re-labels the page in its own script.
  ASSERT_TRUE(ok({"select", "Language", "1017", "2"}));
  ASSERT_TRUE(shows(1009, "インストールで使用する言語を選択してください。"));
  EXPECT_EQ(text_of(1001), "次へ(&N) >");
  EXPECT_EQ(text_of(1003), "キャンセル");
  // German, and on.
  ASSERT_TRUE(ok({"select", "*", "1017", "1"}));
  ASSERT_TRUE(shows(1009, "Bitte wählen Sie die Sprache der Installation.", "Sprache"));
  EXPECT_EQ(text_of(1001, "Sprache"), "&Weiter >");
  ASSERT_TRUE(ok({"push", "Sprache", "1001"}));

  // Greeting.
  ASSERT_TRUE(shows(1009,
                    "Willkommen bei der Installation von Language Demo.\\r\\n\\r\\nEs wird empfohlen, alle anderen "
                    "Programme zu schließen, bevor Sie fortfahren."));
  EXPECT_EQ(text_of(1003), "Abbrechen");
  ASSERT_TRUE(ok({"push", "*", "1001"}));

  // Destination.
  ASSERT_TRUE(shows(1013, "&Durchsuchen...", "Zielordner"));
  EXPECT_EQ(text_of(1036, "Zielordner").rfind("Benötigter Speicherplatz: ", 0), 0u) << text_of(1036, "Zielordner");
  EXPECT_EQ(text_of(1001, "Zielordner"), "&Installieren");  // the last page before the installation
  ASSERT_TRUE(ok({"push", "Zielordner", "1001"}));

  // The closing message: the project's own German caption over the
  // built-in German text.
  ASSERT_TRUE(prefix_->wait_for_window_text("window|#32770|Fertig")) << prefix_->windows();
  EXPECT_TRUE(has(prefix_->windows(), "|Language Demo wurde erfolgreich installiert.")) << prefix_->windows();
  ASSERT_TRUE(prefix_->click("Fertig", "OK"));
  EXPECT_EQ(run.wait().exitCode, 1);

  EXPECT_EQ(prefix_->read_file("C:\\LanguageDemo\\app.txt").value_or("<missing>"), "the application");
  // The uninstaller's texts are the chosen language's (UTF-8 in Uninstall.DAT).
  std::string data;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_->host_path("C:\\LanguageDemo")))
    if (entry.path().filename() == "Uninstall.DAT") {
      std::ifstream in(entry.path(), std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(in), {});
    }
  ASSERT_FALSE(data.empty()) << "no Uninstall.DAT";
  EXPECT_TRUE(has(data, "\r\n~49\r\nAbbrechen\r\n")) << data;
  EXPECT_TRUE(has(data, "\r\n~80\r\n&Nein\r\n")) << data;
}

}  // namespace
}  // namespace cavalon::test
