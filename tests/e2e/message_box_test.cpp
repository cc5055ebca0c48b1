// The installer's message boxes and background window under Wine, driven
// from outside: wizard_probe.exe shows a box with a fixed configuration
// (Yes "Affirmative" = text 79, No "Negative" = 80, Cancel "Abort Mission" =
// 49, Retry "Try Again Later" = 100, error caption "Probe Failure" = 21), the
// harness reads the window listing, presses a button and reads the answer
// the program printed. The stub itself shows its background window while it
// reads a configuration, behind the fatal box of a damaged one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "format/payload_format.h"
#include "tests/fixtures/config_record.h"
#include "tests/fixtures/installer_fixture.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

fs::path probe_path() { return wintool_path().parent_path() / "wizard_probe.exe"; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The probe's printed answer, "" when it printed none.
std::string answer_of(const RunResult& result) {
  const size_t at = result.output.find("answer=");
  if (at == std::string::npos) return "";
  return result.output.substr(at + 7, result.output.find_first_of("\r\n", at) - at - 7);
}

class MessageBoxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = std::make_unique<WinePrefix>("message-box"); }
  static void TearDownTestSuite() {
    prefix_.reset();
    fs::remove_all(scratch_dir());
  }

  // Runs the probe and presses `button` in the box that has `title` somewhere
  // in the listing.
  static WinePrefix::AnsweredRun press(const std::vector<std::string>& args, const std::string& title,
                                       const std::string& button) {
    return prefix_->run_and_answer(probe_path(), args, title, button);
  }

  static inline std::unique_ptr<WinePrefix> prefix_;
};

TEST_F(MessageBoxTest, QuestionButtonsCarryTheConfiguredTextsAndTheAnswerIsTheButtonPressed) {
  struct Case {
    std::vector<std::string> args;
    std::string button;
    std::string answer;
    std::vector<std::string> listed;
  } cases[] = {
      {{"yesno"}, "Affirmative", "1",
       {"window|#32770|Question", "control|Button|6|Affirmative", "control|Button|7|Negative"}},
      {{"yesno"}, "Negative", "0", {"control|Button|6|Affirmative"}},
      // No caption given: the program's title; OK keeps its system label.
      {{"okcancel"}, "OK", "1", {"window|#32770|Cavalon Setup", "control|Button|1|OK", "control|Button|2|Abort Mission"}},
      {{"okcancel"}, "Abort Mission", "0", {"control|Button|2|Abort Mission"}},
      {{"retrycancel"}, "Try Again Later", "4", {"control|Button|4|Try Again Later", "control|Button|2|Abort Mission"}},
      {{"retrycancel"}, "Abort Mission", "2", {"control|Button|4|Try Again Later"}},
      // With pictures on the buttons their texts get a leading blank.
      {{"images", "yesno"}, " Negative", "0", {"control|Button|6| Affirmative", "control|Button|7| Negative"}},
  };
  for (const Case& c : cases) {
    const auto run = press(c.args, "#32770", c.button);
    const std::string what = c.args.back() + " / " + c.button;
    EXPECT_EQ(run.result.exitCode, 0) << what << "\n" << run.result.output;
    EXPECT_EQ(answer_of(run.result), c.answer) << what;
    for (const std::string& line : c.listed) EXPECT_TRUE(has(run.windows, line)) << what << ": " << line << "\n" << run.windows;
    EXPECT_FALSE(has(run.windows, "|Yes\n") || has(run.windows, "|No\n") || has(run.windows, "|Cancel\n") ||
                 has(run.windows, "|Retry\n"))
        << what << ": a system label is left\n" << run.windows;
  }
}

TEST_F(MessageBoxTest, SilentModeShowsNothingAndAnswersOkOrYes) {
  struct Case {
    const char* action;
    const char* answer;
  } cases[] = {{"yesno", "1"}, {"okcancel", "1"}, {"retrycancel", "1"}, {"info", "1"}, {"error", "0"}};
  for (const Case& c : cases) {
    const auto run = press({"silent", "flag35", c.action}, "#32770", "OK");
    EXPECT_EQ(run.windows, "") << c.action;
    EXPECT_EQ(run.result.exitCode, 0) << c.action;
    EXPECT_EQ(answer_of(run.result), c.answer) << c.action;
  }
}

TEST_F(MessageBoxTest, ErrorBoxesInAutomaticModeNeedTheirFlag) {
  for (const char* action : {"error", "errorformat"}) {
    const auto hidden = press({"automatic", action}, "#32770", "OK");
    EXPECT_EQ(hidden.windows, "") << action;
    EXPECT_EQ(answer_of(hidden.result), "0") << action << ": the caller goes on";
  }
  const auto shown = press({"automatic", "flag35", "errorformat"}, "#32770", "OK");
  EXPECT_TRUE(has(shown.windows, "window|#32770|Probe Failure")) << shown.windows;
  EXPECT_TRUE(has(shown.windows, "|Cannot open C:\\demo.txt (5).")) << shown.windows;
  EXPECT_EQ(answer_of(shown.result), "0");

  const auto interactive = press({"nocaption", "error"}, "#32770", "OK");
  EXPECT_TRUE(has(interactive.windows, "window|#32770|Error")) << interactive.windows;
  EXPECT_TRUE(has(interactive.windows, "|Something failed.")) << interactive.windows;
}

TEST_F(MessageBoxTest, FatalErrorsAreShownWithTheErrorCaptionAndEndTheRunWithOne) {
  const auto shown = press({"fatal"}, "#32770", "OK");
  EXPECT_TRUE(has(shown.windows, "window|#32770|Probe Failure")) << shown.windows;
  EXPECT_TRUE(has(shown.windows, "|The probe ended fatally.")) << shown.windows;
  EXPECT_EQ(shown.result.exitCode, 1);
  EXPECT_EQ(answer_of(shown.result), "");

  const auto automatic = press({"automatic", "fatal"}, "#32770", "OK");
  EXPECT_TRUE(has(automatic.windows, "|The probe ended fatally.")) << "fatal errors show in automatic runs too";

  const auto silent = press({"silent", "fatal"}, "#32770", "OK");
  EXPECT_EQ(silent.windows, "");
  EXPECT_EQ(silent.result.exitCode, 1);
}

TEST_F(MessageBoxTest, BoxesStandOverTheBackgroundWindow) {
  const auto run = press({"background=gradient", "images", "icons", "yesno"}, "#32770", " Affirmative");
  EXPECT_TRUE(has(run.windows, "window|SEA Window Class|Cavalon Demo Setup")) << run.windows;
  EXPECT_EQ(answer_of(run.result), "1");
}

// The stub: the configuration record creates the background window after
// its first fields, so a record damaged at its end shows the fatal box over
// the window, whose title is the record's taskbar text.
TEST_F(MessageBoxTest, TheStubShowsItsBackgroundWindowWhileReadingTheConfiguration) {
  constexpr uint64_t kNoBackgroundWindow = uint64_t(1) << 29;
  auto installer = [](uint64_t flags, const std::string& name) {
    fixture::PayloadOptions options;
    options.record = fixture::record(
        [](int field, ByteWriter& w) {
          if (field != 67) return false;
          w.u32(kConfigEndMarker + 1);  // damage found at the very end: error 32
          return true;
        },
        flags);
    const fs::path path = scratch_dir() / (name + ".exe");
    fixture::write_file(path, fixture::installer_image(fixture::read_file(stub_path()), fixture::payload_section(options)));
    return path;
  };

  const fs::path with_window = installer(0x10004, "with-window");
  const auto shown = prefix_->run_and_answer(with_window, {}, "Error code: 32", "OK");
  EXPECT_TRUE(has(shown.windows, "window|SEA Window Class|Taskbar")) << shown.windows;
  EXPECT_TRUE(has(shown.windows, "window|#32770|Error")) << shown.windows;
  EXPECT_EQ(shown.result.exitCode, 1);

  const auto without = prefix_->run_and_answer(installer(0x10004 | kNoBackgroundWindow, "no-window"), {},
                                               "Error code: 32", "OK");
  EXPECT_TRUE(has(without.windows, "window|#32770|Error")) << without.windows;
  EXPECT_FALSE(has(without.windows, "SEA Window Class")) << without.windows;

  // Silent runs have no background window and no box.
  const auto silent = prefix_->run_and_answer(with_window, {"/silent"}, "#32770", "OK");
  EXPECT_EQ(silent.windows, "");
  EXPECT_EQ(silent.result.exitCode, 1);
}

}  // namespace
}  // namespace cavalon::test
