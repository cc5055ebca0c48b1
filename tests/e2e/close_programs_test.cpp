// Closing running programs under Wine: windows of a test program with known
// classes and titles are running while an installation (or the uninstaller)
// runs; what happened to them is read from outside, from how
// each program ended (windowtool: 7 WM_CLOSE, 9 WM_QUIT, 8 told to stop by
// its file, 0 terminated) and from the boxes the installer shows.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// Helper programs are looked up beside the program that wintool_path() names, so they have to be
// built into that same directory.
fs::path tool(const char* name) { return wintool_path().parent_path() / name; }

// The tests tell the four outcomes apart by these numbers alone, so they must stay distinct and
// agree with the exit codes windowtool uses.
constexpr int kClosed = 7, kStopped = 8, kQuit = 9, kTerminated = 0;

// One windowtool instance; stop() tells it to end by itself.
class TestWindow {
 public:
  // Blocks until the program has printed "ready". The members are initialized in the order of
  // their declaration below: the old stop file must be gone before the program starts, and the
  // program must be running before its output is awaited.
  TestWindow(WinePrefix& prefix, const std::string& window_class, const std::string& title)
      : prefix_(prefix),
        stopFile_(fresh_stop_file(prefix, window_class)),
        program_(prefix.start(tool("windowtool.exe"), {window_class, title, stopFile_})),
        ready_(program_.wait_for_output("ready")) {}
  // Tests assert this before they start an installer. A window that never came up could not show
  // whether the installer had found it.
  bool ready() const { return ready_; }
  // The temporary stream is closed at the end of the statement, so the file is written when stop()
  // returns. The program itself may still be running then.
  void stop() { std::ofstream(prefix_.host_path(stopFile_)) << "stop"; }
  // Waits for the program to end. Without a stop() before it, the call relies on the installer or
  // uninstaller having ended the program.
  int exit_code() { return program_.wait().exitCode; }
  // Stops the program, and gives kStopped when it was still running.
  int stop_and_wait() {
    // If the installer had already ended the program, the stop file changes nothing and the
    // earlier code, such as 7, comes back. Comparing with kStopped therefore proves that the
    // window was left alone.
    stop();
    return exit_code();
  }

 private:
  // The file is named after the window class, so "CavalonAsk" gives C:\stop-CavalonAsk. Two
  // windows in one prefix need different classes, or one stop file would end both. A file left by
  // an earlier run is removed, as it would tell the new program to stop at once.
  static std::string fresh_stop_file(WinePrefix& prefix, const std::string& window_class) {
    const std::string file = "C:\\stop-" + window_class;
    fs::remove(prefix.host_path(file));
    return file;
  }

  // Only a reference is held, so the prefix must be declared before the window in a test and
  // outlive it.
  WinePrefix& prefix_;
  std::string stopFile_;
  WinePrefix::Background program_;
  bool ready_ = false;
};

// Gives each test its own directory, a one-file product to build and a reader for the settings
// dump. The dump shows how far a run came and how often it asked.
class CloseProgramsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture do not share files. Leftovers
    // of a run that broke off before TearDown are cleared first.
    dir_ = scratch_dir() / ("close-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // This is the product's only file. Whether it exists below C:\CloseDemo tells the tests if the
    // installation took place.
    std::ofstream(dir_ / "app.txt") << "app";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The entries are appended after the [[file]] table, so they must begin with a table header of
  // their own. A bare key would become part of that file entry. The flags switch pages off, so
  // that an interactive run can be driven through its message boxes.
  fs::path build(const std::string& close_entries) {
    const fs::path project = dir_ / "project.toml";
    std::ofstream(project) << "[product]\nname = \"Close Demo\"\nversion = \"1.0\"\n"
                              "install_folder = 'C:\\CloseDemo'\n"
                              "[flags]\nshow_destination_page = false\nno_greeting_page = true\nshow_start_menu_page = false\n"
                              "[[file]]\nsource = \"app.txt\"\n"
                           << close_entries;
    const fs::path installer = dir_ / "setup.exe";
    const authoring::BuildOutcome built = authoring::build_installer({project, installer, stub_path()});
    // A fatal ASSERT needs a function returning void, so a failed build is only recorded here and
    // the path is returned all the same.
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }

  fs::path dump() const { return dir_ / "dump.txt"; }
  WinePrefix::Background start_with_dump(WinePrefix& prefix, const fs::path& installer,
                                         const std::vector<std::string>& args) {
    // Questions are counted over the whole dump. With a dump from the previous run still there,
    // the count would not start at zero.
    fs::remove(dump());
    // The started process takes its copy of the environment at its start. The variable is
    // therefore set just before, and removed right after so that later programs do not write to
    // the same dump.
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump()).c_str(), 1);
    WinePrefix::Background run = prefix.start(installer, args);
    unsetenv("CAVALON_DUMP_SETTINGS");
    return run;
  }
  // May be called while the installer is still running, and then gives what has been written so
  // far. A dump that does not exist yet reads as empty text.
  std::string dump_text() const {
    std::ifstream in(dump(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  int questions_asked() const {
    const std::string text = dump_text();
    int count = 0;
    for (size_t at = text.find("run.close_question = "); at != std::string::npos;
         at = text.find("run.close_question = ", at + 1))
      ++count;
    return count;
  }
  // Waits (generously) until the run has asked `count` questions.
  bool wait_for_questions(int count) const {
    // 1200 rounds with pauses of 100 ms make about two minutes. The comparison is "at least", so a
    // count that has already moved past the wanted one also ends the wait.
    for (int i = 0; i < 1200; ++i) {
      if (questions_asked() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  fs::path dir_;
};

// "Ask Demo" is the name given in the entries with action "ask". Changing it there means changing
// it here too.
constexpr char kQuestion[] = "Please close Ask Demo to continue the installation.";

// One silent run meets eight windows. Five match an entry of the installation pass and must end in
// the way their action says; the other three must survive, each for a different reason: wrong
// pass, wrong title, no matching class.
TEST_F(CloseProgramsTest, ClosesAndTerminatesMatchingWindowsOfTheInstallationPass) {
  WinePrefix prefix("close-actions");
  const fs::path installer = build(R"(
[[close_application]]
class = "CavalonFrameA"
action = "close"
at_uninstall = false
[[close_application]]
class = "*TermWord"
action = "terminate"
at_uninstall = false
[[close_application]]
class = ""
title = "*Gamma"
action = "close"
at_uninstall = false
[[close_application]]
class = "CavalonQuit"
action = "quit"
at_uninstall = false
[[close_application]]
class = "CavalonLater"
action = "close"
at_install = false
[[close_application]]
class = "CavalonFrameB"
title = "Exact Title"
action = "close"
at_uninstall = false
)");
  TestWindow closed(prefix, "CavalonFrameA", "Alpha");
  TestWindow terminated(prefix, "XTermWordY", "Beta");
  TestWindow also_terminated(prefix, "OtherTermWordClass", "Delta");
  TestWindow by_title(prefix, "SomeClass", "My Gamma Window");
  TestWindow quit(prefix, "CavalonQuit", "Quit");
  TestWindow uninstall_only(prefix, "CavalonLater", "Later");
  TestWindow other_title(prefix, "CavalonFrameB", "Exact Title 2");
  // "TermClass" shares only its beginning with "*TermWord", so it does not hold the whole word and
  // must not match.
  TestWindow unrelated(prefix, "TermClass", "Unrelated");
  for (TestWindow* w :
       {&closed, &terminated, &also_terminated, &by_title, &quit, &uninstall_only, &other_title, &unrelated})
    ASSERT_TRUE(w->ready());

  // A cancelled run ends with 1 as well, as the cancel test shows, so the installed file is
  // checked in addition to the exit code.
  EXPECT_EQ(prefix.run(installer, {"/silent"}).exitCode, 1);
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\CloseDemo\\app.txt")));

  EXPECT_EQ(closed.exit_code(), kClosed);
  EXPECT_EQ(terminated.exit_code(), kTerminated);
  EXPECT_EQ(also_terminated.exit_code(), kTerminated);  // "*TermWord": every class that holds the word
  EXPECT_EQ(by_title.exit_code(), kClosed);
  EXPECT_EQ(quit.exit_code(), kQuit);
  EXPECT_EQ(uninstall_only.stop_and_wait(), kStopped);
  EXPECT_EQ(other_title.stop_and_wait(), kStopped);  // both patterns must match
  EXPECT_EQ(unrelated.stop_and_wait(), kStopped);
  // Only the entries of the uninstallation pass reach the uninstaller.
  const auto data = prefix.read_file("C:\\CloseDemo\\Uninstall.DAT");
  ASSERT_TRUE(data);
  // The class is followed by two empty fields and the action, where 0 stands for "close". The
  // entry does not set at_uninstall, so the uninstallation pass is on by default.
  EXPECT_NE(data->find("\r\n\r\n[AutoClose]\r\nCavalonLater,,,0\r\n"), std::string::npos) << *data;
  EXPECT_EQ(data->find("CavalonFrameA"), std::string::npos) << *data;
}

TEST_F(CloseProgramsTest, AskingRetriesWhileTheWindowIsOpenAndGoesOnOnceItIsClosed) {
  WinePrefix prefix("close-ask-retry");
  const fs::path installer =
      build("[[close_application]]\nclass = \"CavalonAsk\"\nname = \"Ask Demo\"\naction = \"ask\"\n");
  TestWindow window(prefix, "CavalonAsk", "Ask me");
  ASSERT_TRUE(window.ready());
  WinePrefix::Background run = start_with_dump(prefix, installer, {});
  ASSERT_TRUE(prefix.wait_for_window_text(kQuestion)) << prefix.windows();
  const std::string listing = prefix.windows();
  EXPECT_NE(listing.find("window|#32770|Close Demo Setup"), std::string::npos) << listing;
  EXPECT_NE(listing.find("|&Retry"), std::string::npos) << listing;
  EXPECT_NE(listing.find("|Cancel"), std::string::npos) << listing;
  ASSERT_TRUE(wait_for_questions(1));
  // While the box is open the run has not reached the destination phase, so the question comes
  // before it.
  EXPECT_EQ(dump_text().find("run.phase = destination"), std::string::npos);

  // Retry with the program still open: the same question again.
  ASSERT_TRUE(prefix.click("Close Demo Setup", "Retry"));
  // The repeated question has the same text as the first, so finding the text would not prove a
  // second box. The count in the dump does.
  ASSERT_TRUE(wait_for_questions(2)) << dump_text();
  ASSERT_TRUE(prefix.wait_for_window_text(kQuestion)) << prefix.windows();

  // The user closes the program; Retry finds it gone and the run goes on.
  window.stop();
  // Waiting for the program's end matters here: a Retry clicked while it is still shutting down
  // could find the window and ask a third time.
  EXPECT_EQ(window.exit_code(), kStopped);
  ASSERT_TRUE(prefix.click("Close Demo Setup", "Retry"));
  ASSERT_TRUE(prefix.click("Installation Complete", "OK")) << prefix.windows();
  EXPECT_EQ(run.wait().exitCode, 1);
  // Still two, so the last Retry went on without asking again.
  EXPECT_EQ(questions_asked(), 2);
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\CloseDemo\\app.txt")));
}

TEST_F(CloseProgramsTest, CancelInTheQuestionEndsTheRunBeforeAnythingIsInstalled) {
  WinePrefix prefix("close-ask-cancel");
  const fs::path installer =
      build("[[close_application]]\nclass = \"CavalonAsk\"\nname = \"Ask Demo\"\naction = \"ask\"\n");
  TestWindow window(prefix, "CavalonAsk", "Ask me");
  ASSERT_TRUE(window.ready());
  // The same window stays open through both runs. The second case has to ask although it is
  // automatic, and differs only in leaving out the notice after Cancel.
  const struct {
    std::vector<std::string> args;
    bool cancelled_notice;  // text 98 with caption 111, not in an automatic run
  } cases[] = {{{}, true}, {{"/a"}, false}};
  for (const auto& c : cases) {
    WinePrefix::Background run = start_with_dump(prefix, installer, c.args);
    ASSERT_TRUE(prefix.wait_for_window_text(kQuestion)) << prefix.windows();
    ASSERT_TRUE(prefix.click("Close Demo Setup", "Cancel"));
    if (c.cancelled_notice) {
      ASSERT_TRUE(prefix.wait_for_window_text("The installation has been cancelled.")) << prefix.windows();
      EXPECT_NE(prefix.windows().find("window|#32770|Cancelled"), std::string::npos) << prefix.windows();
      ASSERT_TRUE(prefix.click("Cancelled", "OK"));
    }
    // The exit code is the same as for a finished installation. The phases in the dump and the
    // missing file show that the run stopped early.
    EXPECT_EQ(run.wait().exitCode, 1);
    const std::string events = dump_text();
    EXPECT_NE(events.find("run.phase = close_programs"), std::string::npos) << events;
    EXPECT_EQ(events.find("run.phase = destination"), std::string::npos) << events;
    EXPECT_FALSE(fs::exists(prefix.host_path("C:\\CloseDemo\\app.txt")));
  }
  EXPECT_EQ(window.stop_and_wait(), kStopped);
}

TEST_F(CloseProgramsTest, ASilentRunNeverAsks) {
  WinePrefix prefix("close-ask-silent");
  const fs::path installer =
      build("[[close_application]]\nclass = \"CavalonAsk\"\nname = \"Ask Demo\"\naction = \"ask\"\n");
  TestWindow window(prefix, "CavalonAsk", "Ask me");
  ASSERT_TRUE(window.ready());
  WinePrefix::Background run = start_with_dump(prefix, installer, {"/silent"});
  // Nothing is clicked in this test, so a question box would keep the run from ending by itself.
  EXPECT_EQ(run.wait().exitCode, 1);
  EXPECT_EQ(questions_asked(), 0) << dump_text();
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\CloseDemo\\app.txt")));
  EXPECT_EQ(window.stop_and_wait(), kStopped);
}

// The uninstaller's passes over "[AutoClose]" as an installation wrote it:
// actions 0, 1 and 3 in the first pass, before the confirmation; action 2 in
// the second, with the uninstallation's texts 107 and 55, where "Cancel" ends
// the uninstallation (text 101, caption 111) before anything is removed. An
// automatic uninstallation has no second pass.
TEST_F(CloseProgramsTest, TheUninstallersPassesUseTheEntriesAndTextsOfUninstallDat) {
  // The first uninstallation is cancelled and must leave the product whole, because the automatic
  // one afterwards has to remove it. The window of the "ask" entry stays open through both.
  WinePrefix prefix("close-uninstall");
  const fs::path installer = build(R"(
[[close_application]]
class = "CavalonUnClose"
action = "close"
at_install = false
[[close_application]]
class = "*UnAsk"
name = "Ask Demo"
action = "ask"
at_install = false
)");
  ASSERT_EQ(prefix.run(installer, {"/silent"}).exitCode, 1);
  const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Close Demo";
  const std::string plain = prefix.reg_query(key, "UninstallString").data;
  ASSERT_FALSE(plain.empty()) << "not installed";
  TestWindow closing(prefix, "CavalonUnClose", "Close me");
  TestWindow asking(prefix, "CavalonUnAsk", "Ask me");
  ASSERT_TRUE(closing.ready() && asking.ready());

  WinePrefix::Background run = prefix.start_exact(plain);
  ASSERT_TRUE(prefix.wait_for_window_text("Do you want to remove Close Demo")) << prefix.windows();
  // The "Yes" button has not been clicked yet, so the window was closed without waiting for the
  // user's consent.
  EXPECT_EQ(closing.exit_code(), kClosed);  // the first pass came before the question
  ASSERT_TRUE(prefix.click("Close Demo Uninstall", "&Yes"));
  const std::string question = "Please close Ask Demo to continue the uninstallation.";
  ASSERT_TRUE(prefix.wait_for_window_text(question)) << prefix.windows();
  const std::string listing = prefix.windows();
  EXPECT_NE(listing.find("window|#32770|Close Demo Uninstall"), std::string::npos) << listing;
  EXPECT_NE(listing.find("|&Retry"), std::string::npos) << listing;
  ASSERT_TRUE(prefix.click("Close Demo Uninstall", "Cancel"));
  ASSERT_TRUE(prefix.wait_for_window_text("The uninstallation has been cancelled.")) << prefix.windows();
  EXPECT_NE(prefix.windows().find("window|#32770|Cancelled"), std::string::npos) << prefix.windows();
  ASSERT_TRUE(prefix.click("Cancelled", "OK"));
  // For a command line started exactly as registered, the exit code is read from the harness's
  // output.
  EXPECT_NE(run.wait().output.find("exit=1"), std::string::npos);
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\CloseDemo\\app.txt")));
  EXPECT_TRUE(prefix.reg_query(key, "UninstallString").found);

  // An automatic uninstallation asks nothing and leaves the window open.
  const RunResult quiet = prefix.run_exact(prefix.reg_query(key, "QuietUninstallString").data);
  // A completed uninstallation ends with 0, the cancelled one above with 1.
  EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\CloseDemo\\app.txt")));
  EXPECT_FALSE(prefix.reg_query(key, "UninstallString").found);
  EXPECT_EQ(asking.stop_and_wait(), kStopped);
}

}  // namespace
}  // namespace cavalon::test
