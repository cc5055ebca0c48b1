// The bare stub under Wine: command-line errors, the uninstall branch's
// missing name, the atom limit, and the "no installation data" message.
#include <gtest/gtest.h>

#include <memory>

#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

// The doubled backslashes are deliberate: the window listing is expected to spell a line break as
// the four characters \r\n, so a message of several lines is matched as one string. The text stops
// after the "/a" entry, and since the tests search for it as a substring, whatever usage text
// follows is not compared.
const char* const kUsageTail =
    "\\r\\n\\r\\nUsage:\\r\\ncavalon-setup.exe [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] "
    "[/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/silent]\\r\\n\\r\\n/a                  \\tAutomatic "
    "mode.\\r\\n";
const char* const kNoDataMessage =
    "This program performs installations and uninstallations.\\r\\nThere is no installation data present.\\r\\n"
    "No uninstallation parameters were specified.\\r\\n\\r\\nYou should not delete this program or execute it "
    "directly.";

// The stub only reads here, so one prefix serves the whole suite.
class StubStartupTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = std::make_unique<WinePrefix>("startup"); }
  static void TearDownTestSuite() { prefix_.reset(); }

  // Pairs the run's result with a listing of its windows; the tests need both, because they expect
  // exit code 1 in every case and only the listing tells one outcome from another.
  WinePrefix::AnsweredRun run_stub(const std::vector<std::string>& args) {
    return prefix_->run_and_answer(stub_path(), args, "Error", "OK");
  }

  static std::unique_ptr<WinePrefix> prefix_;
};
// Stays null until SetUpTestSuite runs, so run_stub may only be called from within a test of this
// suite.
std::unique_ptr<WinePrefix> StubStartupTest::prefix_;

TEST_F(StubStartupTest, BadOptionsShowTheUsageErrorAndExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"/silentx"}, "Illegal command line atom:\\r\\n/silentx"},
      {{"/a", "stray"}, "Unexpected command line parameter:\\r\\nstray"},
      {{"/u"}, "Product name required"},
      {{"/uninstall:\"X\""}, "Product name required"},
  };
  for (const Case& c : cases) {
    const auto run = run_stub(c.args);
    EXPECT_EQ(run.result.exitCode, 1) << c.first_line;
    // Joining the first line directly to the tail also proves that nothing stands between them:
    // "/silentx" must be followed at once by the blank line and "Usage:".
    EXPECT_NE(run.windows.find("control|Static|65535|" + c.first_line + kUsageTail), std::string::npos)
        << run.windows;
    // "#32770" is the window class Windows gives to dialogs, message boxes included.
    EXPECT_NE(run.windows.find("window|#32770|Error"), std::string::npos) << run.windows;
  }
}

TEST_F(StubStartupTest, SilentModeShowsNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/silent", "/bogus"},
                                               std::vector<std::string>{"-SILENT", "/u"},
                                               std::vector<std::string>{"/silent"}}) {
    const auto run = run_stub(args);
    EXPECT_EQ(run.result.exitCode, 1);
    // The modulo picks the argument to name in the message: index 1 of a pair, but 1 % 1 = 0 for
    // the lone "/silent", which has no second element.
    EXPECT_EQ(run.windows, "") << "a window appeared for " << args[1 % args.size()];
  }
}

TEST_F(StubStartupTest, BareRunSaysThereIsNoInstallationData) {
  const auto run = run_stub({});
  EXPECT_EQ(run.result.exitCode, 1);
  // The std::string wrapper is required, since a literal and a char pointer cannot be added.
  EXPECT_NE(run.windows.find(std::string("control|Static|65535|") + kNoDataMessage), std::string::npos)
      << run.windows;
}

TEST_F(StubStartupTest, TwentyFirstAtomIsIgnored) {
  std::vector<std::string> args(20, "/a");
  args.push_back("/bogus");  // would be an illegal atom if it were read
  const auto run = run_stub(args);
  EXPECT_EQ(run.result.exitCode, 1);
  // Reaching this message shows that the twenty "/a" atoms were accepted and the run went on past
  // the command line.
  EXPECT_NE(run.windows.find("There is no installation data present."), std::string::npos) << run.windows;
  EXPECT_EQ(run.windows.find("Illegal command line atom"), std::string::npos);
}

TEST_F(StubStartupTest, QuotedStretchWithBlanksIsOneAtom) {
  // Through wintool the command line arrives as typed: the quoted value with
  // its blank stays in one atom, which the error then names whole.
  const auto run = prefix_->run_exact_and_answer("\"" + windows_path_of(stub_path()) +
                                                     "\" /d:\"C:\\Program Files\\Demo App\" /x:\"C:\\a b\"",
                                                 "Error", "OK");
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  // The line break right after the closing quote pins the end of the atom; a split at the blank
  // would give "/x:"C:\a" instead. "/d:" comes first with a blank of its own and must pass without
  // an error.
  EXPECT_NE(run.windows.find("Illegal command line atom:\\r\\n/x:\"C:\\a b\"\\r\\n"), std::string::npos)
      << run.windows;
}

}  // namespace
}  // namespace cavalon::test
