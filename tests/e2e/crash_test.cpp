// A crash of the installer under Wine: the test switch CAVALON_CRASH_BEFORE
// raises an access violation, a division by zero or an internal fatal error
// where a phase would begin. The crash dialog is read from outside (its
// report box whole, through crashprobe), Copy is checked on the clipboard,
// "Inform Us" against a loopback server, and Install.log, the installed files
// and Uninstall.DAT from the host side: the run is rolled back and its log
// keeps the report.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/loopback_http_server.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// The dialog's window title, by which read_dialog waits for it and the crashprobe and click calls
// address it.
constexpr char kTitle[] = "Illegal Operation";
// Also written into project.toml, inside a single-quoted TOML literal, where the backslash needs
// no escaping.
constexpr char kInstallFolder[] = "C:\\CrashDemo";

// Binary mode keeps CR LF as it is on disk, which the byte-for-byte comparisons of report,
// clipboard and log depend on. A file that cannot be opened gives an empty string, not an error.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Derived from the stub's own folder, so the helper has to lie in tests/tools beside the stub.
fs::path crashprobe_path() { return stub_path().parent_path() / "tests" / "tools" / "crashprobe.exe"; }

// An environment variable for the runs of one scope.
class ScopedVariable {
 public:
  // An existing value is overwritten. Declare the object before starting the run that is to see
  // the variable, and keep it alive until that run has started.
  ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  // The variable is removed, not set back to a value it had before the scope.
  ~ScopedVariable() { unsetenv(name_); }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object; the tests pass string literals.
  const char* name_;
};

// When shown is false the other two fields keep their defaults and say nothing about the dialog.
struct DialogSeen {
  bool shown = false;
  std::string report;  // the report box, UTF-8, CR LF as shown
  bool informUsEnabled = false;
};

class CrashTest : public testing::Test {
 protected:
  // Each test builds its own installer in a folder named after the test, emptied first so that
  // nothing of an earlier run is taken for a result.
  void SetUp() override {
    dir_ = scratch_dir() / ("crash-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "a.txt") << "first file\n";
    std::ofstream(dir_ / "b.txt") << "second file\n";
    const fs::path project = dir_ / "project.toml";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // builder below reads a complete project file.
    std::ofstream(project) << "[product]\nname = \"Crash Demo\"\nversion = \"1.0\"\ninstall_folder = '"
                           << kInstallFolder << "'\n[uninstall]\nsubdir = \"Uninstall\"\n"
                           << "[flags]\nshow_destination_page = false\n"
                           << "[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"b.txt\"\n";
    installer_ = dir_ / "setup.exe";
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test starts
    // without an installer.
    ASSERT_EQ(authoring::build_installer({project, installer_, stub_path()}).exitCode, 0);
  }

  // The crash dialog's report box and whether "Inform Us" can be pressed.
  DialogSeen read_dialog(WinePrefix& prefix) {
    DialogSeen seen;
    // Waits for the window first, since the listing and the probes below need it to exist. Without
    // it the caller gets shown == false and has to deal with the run itself.
    seen.shown = prefix.wait_for_window_text(kTitle);
    if (!seen.shown) return seen;
    std::string listing = prefix.windows();
    // The expected texts below end in a bare line feed, so they would not match while the carriage
    // returns are there.
    std::erase(listing, '\r');  // the console's line ends
    EXPECT_NE(listing.find("|2702|We apologize for the inconvenience, but the program has performed an illegal "
                           "operation and must close.  Please report this problem to the Cavalon Setup team by "
                           "clicking the \"Inform Us\" button below.\n"),
              std::string::npos)
        << listing;
    // The closing line feed makes each item match its whole text. For 2705 and 2707 that means
    // empty: these are the boxes for the address and the comments, and nothing may be filled in
    // beforehand.
    for (const char* item : {"|2700|Inform Us\n", "|2701|Close\n", "|2704|Copy\n", "|2705|\n", "|2707|\n"})
      EXPECT_NE(listing.find(item), std::string::npos) << item << "\n" << listing;
    const fs::path text = dir_ / "report.txt";
    // The report travels through a file and is read back in binary, so its line ends arrive
    // unchanged.
    EXPECT_EQ(prefix.run(crashprobe_path(), {"text", kTitle, "2703", windows_path_of(text)}).exitCode, 0);
    seen.report = read(text);
    // Here the text written to button.txt is not used; the probe's console output tells whether
    // the button is enabled.
    const RunResult button =
        prefix.run(crashprobe_path(), {"text", kTitle, "2700", windows_path_of(dir_ / "button.txt")});
    seen.informUsEnabled = button.output.find("enabled=1") != std::string::npos;
    return seen;
  }

  // The clipboard's text once Copy has put something there.
  std::string clipboard_after_copy(WinePrefix& prefix) {
    const fs::path copy = dir_ / "clipboard.txt";
    EXPECT_TRUE(prefix.click(kTitle, "Copy"));
    // The clipboard is polled, because the text need not be there as soon as the click returns. A
    // probe that exits with anything but 0 means another try after 100 ms; after 120 seconds the
    // result is an empty string, which fails the caller's comparison with the report.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      if (prefix.run(crashprobe_path(), {"clipboard", windows_path_of(copy)}).exitCode == 0) return read(copy);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  // Empty when the log does not exist, so a search for expected text in it fails instead of
  // throwing.
  std::string install_log(WinePrefix& prefix) {
    return read(prefix.host_path(std::string(kInstallFolder) + "\\Uninstall\\Install.log"));
  }

  // The run ended through the rollback: no installed file, no Uninstall.DAT,
  // no leftover of an unfinished write; only the log remains.
  void expect_rolled_back(WinePrefix& prefix) {
    const fs::path folder = prefix.host_path(kInstallFolder);
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    EXPECT_FALSE(fs::exists(folder / "b.txt"));
    EXPECT_FALSE(fs::exists(folder / "Uninstall" / "Uninstall.DAT"));
    // A missing folder is accepted as rolled back, and the recursive iterator below would throw on
    // it.
    if (!fs::exists(folder)) return;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // Directories may stay, but a file under any other name than Install.log fails, including
      // names this test does not foresee.
      EXPECT_TRUE(entry.is_directory() || name == "Install.log") << "left behind: " << entry.path();
    }
  }

  fs::path dir_;
  fs::path installer_;
};

// Checks the lines every report has, and the stub among the modules and in the call stack.
void expect_common_lines(const std::string& report) {
  EXPECT_NE(report.find("\r\nProduct: Cavalon Setup 37.0.5 "), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nThread ID: "), std::string::npos);
  EXPECT_NE(report.find("\r\nOS: "), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nIE: "), std::string::npos);
  EXPECT_NE(report.find("\r\nLanguage: "), std::string::npos);
  EXPECT_NE(report.find("\r\nLocale: 0x"), std::string::npos);
  EXPECT_NE(report.find("  Codepage: "), std::string::npos);
  EXPECT_NE(report.find("\r\nCommand line: "), std::string::npos);
  // The reports checked here must not contain this text anywhere.
  EXPECT_EQ(report.find("out-of-memory"), std::string::npos);
  // The main thread crashed: both ids are the same.
  const size_t thread = report.find("Thread ID: ");
  ASSERT_NE(thread, std::string::npos);
  const size_t main = report.find("  Main Thread: ", thread);
  ASSERT_NE(main, std::string::npos);
  // The label "Thread ID: " is 11 characters long and "  Main Thread: " 15. With "Thread ID: 0024
  // Main Thread: 0024", thread at 0 puts main at 15, so the length is 15 - 0 - 11 = 4 and the text
  // "0024"; the second id starts at main + 15 = 30 and runs to the line's end.
  const std::string crashed = report.substr(thread + 11, main - thread - 11);
  const std::string first = report.substr(main + 15, report.find("\r\n", main) - main - 15);
  EXPECT_EQ(crashed, first);

  const size_t modules = report.find("\r\n\r\nModules:\r\n");
  const size_t stack = report.find("\r\nCall Stack:\r\n");
  // These assertions guard the offsets used below. A fatal failure leaves only this function; the
  // calling test goes on.
  ASSERT_NE(modules, std::string::npos) << report;
  ASSERT_NE(stack, std::string::npos) << report;
  // The search is limited to the text between the two headings, because the installer's path can
  // also stand in other lines, such as the one naming the faulting module.
  EXPECT_NE(report.substr(modules, stack - modules).find("\\setup.exe\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find(" setup.exe+0x", stack), std::string::npos) << report.substr(stack);
  size_t frames = 0;
  // The heading with its line ends is 15 characters, so counting starts at the first frame. Each
  // CR LF counts as one line and at + 2 steps over it: "a\r\nb\r\n" gives 2. The limit is 100
  // lines.
  for (size_t at = report.find("\r\n", stack + 15); at != std::string::npos; at = report.find("\r\n", at + 2)) ++frames;
  EXPECT_LE(frames, 100u);
}

TEST_F(CrashTest, EachKindOfCrashShowsItsReportInTheDialogTheClipboardAndTheLog) {
  // A request is a phase and a kind of crash joined by a colon. The remaining fields say which
  // parts the report must have, and the loop checks their absence as strictly as their presence.
  struct Case {
    const char* request;
    const char* firstLine;
    const char* accessLines;  // "" when the report has none
    bool registers;
  } cases[] = {
      {"finish:write", "Exception: EXCEPTION_ACCESS_VIOLATION\r\n",
       "\r\nRead/write: write\r\nMemory address: 00000020\r\n", true},
      {"install_files:read", "Exception: EXCEPTION_ACCESS_VIOLATION\r\n",
       "\r\nRead/write: read\r\nMemory address: 00000010\r\n", true},
      {"finish:divide", "Exception: EXCEPTION_INT_DIVIDE_BY_ZERO\r\n", "", true},
      {"finish:overflow", "Exception: EXCEPTION_STACK_OVERFLOW\r\n", "", true},
      {"finish:internal", "Fatal error: Internal Fatal Error\r\nModule: core\r\nLine: ", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The text after the colon names the prefix, "finish:write" giving "crash-write". A new case
    // needs a kind of its own, or it shares a prefix with another case.
    WinePrefix prefix(std::string("crash-") + (std::strchr(c.request, ':') + 1));
    ScopedVariable crash("CAVALON_CRASH_BEFORE", c.request);
    // Clears an address inherited from the caller's environment; the check that "Inform Us" is
    // disabled relies on there being none.
    unsetenv("CAVALON_CRASH_REPORT_URL");
    // Started in the background, because the run stays at the dialog until the test presses a
    // button.
    auto run = prefix.start(installer_, {"/a"});
    const DialogSeen dialog = read_dialog(prefix);
    if (!dialog.shown) {
      // With no dialog to close, the run is waited for and its output and log are reported; then
      // the next case gets its turn.
      const RunResult ended = run.wait();
      ADD_FAILURE() << "no crash dialog; exit code " << ended.exitCode << "\n" << ended.output << install_log(prefix);
      continue;
    }
    const std::string& report = dialog.report;
    // rfind with position 0 can match only at the very start, so this is a "begins with" test.
    EXPECT_EQ(report.rfind(c.firstLine, 0), 0u) << report;
    // Both sides are truth values: the access lines must appear when the case lists them and must
    // be missing when it has "".
    EXPECT_EQ(report.find("Read/write: ") != std::string::npos, *c.accessLines != 0) << report;
    if (*c.accessLines) {
      EXPECT_NE(report.find(c.accessLines), std::string::npos) << report;
    }
    // The internal fatal error is no processor exception, so its report must lack registers, EIP
    // and exception code, while the other kinds must have them.
    EXPECT_EQ(report.find("\r\nCPU Registers:\r\nFlags: ") != std::string::npos, c.registers) << report;
    EXPECT_EQ(report.find("\r\n  EIP: ") != std::string::npos, c.registers);
    EXPECT_EQ(report.find("Exception code: ") != std::string::npos, c.registers);
    if (c.registers) {
      EXPECT_NE(report.find("\r\nAddress: "), std::string::npos);
      // The fault is in the stub itself.
      EXPECT_NE(report.find("\r\nModule: " + windows_path_of(installer_) + "\r\n"), std::string::npos) << report;
    }
    expect_common_lines(report);
    // Nowhere to send it: the report stays on this machine.
    EXPECT_FALSE(dialog.informUsEnabled);

    // Compared whole, so Copy must deliver exactly what the report box shows, line ends included.
    EXPECT_EQ(clipboard_after_copy(prefix), report);
    EXPECT_TRUE(prefix.click(kTitle, "Close"));
    // Waiting for the end also means that the log and the folder are read in their final state.
    EXPECT_EQ(run.wait().exitCode, 1);

    const std::string log = install_log(prefix);
    const std::string summary = "*** FAILURE SUMMARY ***\r\n\r\n\r\nINSTALLER CRASHED!\r\n";
    // Fatal, because the next line computes an offset from this position, which would be
    // meaningless if the text were not found.
    ASSERT_NE(log.find(summary), std::string::npos) << log;
    // Everything after the summary heading must equal the report, so the log may not continue
    // after it.
    EXPECT_EQ(log.substr(log.find(summary) + summary.size()), report);
    expect_rolled_back(prefix);
  }
}

TEST_F(CrashTest, InformUsPostsTheReportWithTheAddressAndTheComments) {
  LoopbackHttpServer server;
  WinePrefix prefix("crash-send");
  ScopedVariable crash("CAVALON_CRASH_BEFORE", "finish:write");
  // The server has to exist before this line, as its port goes into the address. The address being
  // set is what enables "Inform Us" in this test.
  ScopedVariable address("CAVALON_CRASH_REPORT_URL", "http://127.0.0.1:" + std::to_string(server.port()) + "/report");
  auto run = prefix.start(installer_, {"/a"});
  const DialogSeen dialog = read_dialog(prefix);
  ASSERT_TRUE(dialog.shown);
  EXPECT_TRUE(dialog.informUsEnabled);
  ASSERT_EQ(prefix.run(crashprobe_path(), {"set", kTitle, "2705", "user@example.test"}).exitCode, 0);
  // The argument holds a backslash and the letter n, not a line feed; the posted body below must
  // have CR LF at that place.
  ASSERT_EQ(prefix.run(crashprobe_path(), {"set", kTitle, "2707", "It broke\\nat the end."}).exitCode, 0);
  EXPECT_TRUE(prefix.click(kTitle, "Inform Us"));
  // The request is awaited before the run's end, so a report that is never sent fails here.
  ASSERT_TRUE(server.wait_for_requests(1));
  // Nobody presses Close: after "Inform Us" the run has to end by itself.
  EXPECT_EQ(run.wait().exitCode, 1);

  const auto requests = server.full_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "POST /report HTTP/1.1");
  const auto fields = multipart_fields(requests[0].header("Content-Type"), requests[0].body);
  ASSERT_EQ(fields.size(), 4u) << requests[0].headers << requests[0].body;
  EXPECT_EQ(fields[0], std::make_pair(std::string("from"), std::string("cavalon-setup@localhost")));
  EXPECT_EQ(fields[1].first, "body");
  // The report read from the dialog before anything was typed comes first, unchanged, followed by
  // the address and the comments.
  EXPECT_EQ(fields[1].second,
            dialog.report + "\r\nEmail: user@example.test\r\n\r\nComments:\r\nIt broke\r\nat the end.");
  EXPECT_EQ(fields[2], std::make_pair(std::string("subject"), std::string("Exception - Installer 37.0.5: setup.exe")));
  // The typed address must appear in both header lines, each ended by CR LF.
  EXPECT_EQ(fields[3],
            std::make_pair(std::string("headers"),
                           std::string("X-Exception-Email: user@example.test\r\nReply-To: user@example.test\r\n")));
  expect_rolled_back(prefix);
}

// Uses run instead of start, since there is no dialog to operate; the report can then be checked
// only in the log.
TEST_F(CrashTest, ASilentRunShowsNothingAndStillLogsTheReport) {
  WinePrefix prefix("crash-silent");
  ScopedVariable crash("CAVALON_CRASH_BEFORE", "finish:write");
  // A dialog would hold the run until the time-out: the run ends by itself.
  EXPECT_EQ(prefix.run(installer_, {"/silent"}).exitCode, 1);
  const std::string log = install_log(prefix);
  EXPECT_NE(
      log.find("*** FAILURE SUMMARY ***\r\n\r\n\r\nINSTALLER CRASHED!\r\nException: EXCEPTION_ACCESS_VIOLATION\r\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("Read/write: write\r\nMemory address: 00000020\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nCall Stack:\r\n"), std::string::npos);
  expect_rolled_back(prefix);
}

// The counterpart to the crash tests: the same installer must leave a.txt and Uninstall.DAT in
// place, which shows that their absence elsewhere comes from the rollback.
TEST_F(CrashTest, WithoutTheSwitchTheRunCompletes) {
  WinePrefix prefix("crash-none");
  unsetenv("CAVALON_CRASH_BEFORE");
  // A completed run ends with 1 just as a crashed one does, so the exit code cannot tell them
  // apart; the files and the log below do.
  EXPECT_EQ(prefix.run(installer_, {"/silent"}).exitCode, 1);
  EXPECT_TRUE(fs::exists(prefix.host_path(std::string(kInstallFolder) + "\\a.txt")));
  EXPECT_TRUE(fs::exists(prefix.host_path(std::string(kInstallFolder) + "\\Uninstall\\Uninstall.DAT")));
  EXPECT_EQ(install_log(prefix).find("INSTALLER CRASHED!"), std::string::npos);
}

}  // namespace
}  // namespace cavalon::test
