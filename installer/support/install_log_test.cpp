/*
 * Runs the log module against real files in the temporary folder and checks its decision functions
 * with tables of cases. The fixture sets up known settings and facts, and its run() takes one
 * installer run from open_run_log to finish_log. Tests then compare the whole Install.log, after
 * without_date has replaced the one line that changes. BoxAnswerer answers the message boxes,
 * while viewer windows are recognised by their title and asked to close. Settings and silent mode
 * are process-wide, so SetUp saves them and TearDown puts them back.
 */
#include "installer/support/install_log.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/shell.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/box_answerer_for_testing.h"

namespace cavalon {
namespace {

// Written as bit positions, independent of the constants in format/product_flags.h, so a bit that
// moves there makes these tests fail.
constexpr uint64_t kTypeLine = uint64_t(1) << 2;
constexpr uint64_t kKeepLog = uint64_t(1) << 6;
constexpr uint64_t kRestart = uint64_t(1) << 14;
constexpr uint64_t kNoCompletion = uint64_t(1) << 22;
constexpr uint64_t kViewLogChoice = uint64_t(1) << 57;

std::string bytes_of(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

std::string read_file(const String& path) {
  // Sharing write access is required here: the run log is still open for writing when some tests
  // read it.
  HANDLE file = CreateFileW(path.wide(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  // A text that no log contains, so a missing file shows up as such in a failed comparison.
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, content.data(), DWORD(content.size()), &read, nullptr);
  CloseHandle(file);
  return content.substr(0, read);
}

void write_file(const String& path, const std::string& content) {
  HANDLE file = CreateFileW(path.wide(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // ASSERT leaves only this helper, not the test that called it.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
  CloseHandle(file);
}

bool exists(const String& path) { return GetFileAttributesW(path.wide()) != INVALID_FILE_ATTRIBUTES; }

// The header lines after "Install date: ...", which changes from run to run.
std::string without_date(const std::string& text) {
  std::string out = text;
  // The replacement still begins with "Install date: ", so the search goes on one character
  // further; starting at the same place would find it again for ever.
  for (size_t at = out.find("Install date: "); at != std::string::npos; at = out.find("Install date: ", at + 1)) {
    const size_t end = out.find("\r\n", at);
    out.replace(at, end - at, "Install date: <date>");
  }
  return out;
}

// A folder under the temporary folder that stands for the uninstall folder,
// and settings with the texts the log uses; both are put back afterwards.
class InstallLogTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = mutable_installation_settings();
    saved_silent_ = run_settings().silentMode;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps apart the folders of test processes that run at the same time.
    folder_ = String::format(L"%lscavalon-log-test-%lu", temp, GetCurrentProcessId());
    // The result is not checked, because a folder left by an earlier process with the same id
    // serves as well.
    CreateDirectoryW(folder_.wide(), nullptr);
    log_path_ = install_log_path(folder_);

    InstallationSettings& s = mutable_installation_settings();
    s = InstallationSettings();
    s.productName = L"Demo Product";
    s.productVersion = L"2.5";
    // Without this bit a successful run would write no Install.log to compare.
    facts_.productFlags = kKeepLog;
    s.languageCount = 1;
    s.textCount = 50;
    // One language with 50 texts, all empty except the ones a test fills in by index.
    s.texts.assign(50, String());
    s.texts[31] = L"Cannot write";
    // The check mark U+2713 does not exist in code page 1252, so the success line also shows that
    // configured text goes to UTF-8 directly.
    s.texts[43] = L"Installation complete \x2713";
    facts_.uninstallFolder = folder_;
    facts_.installLocation = L"C:\\Program Files\\Demo";
    facts_.operatingSystem = L"Windows 10 Pro x64";
    // run() allows the closing questions, so this switch alone keeps boxes away. Tests about
    // questions turn it off.
    run_settings().silentMode = true;
  }
  void TearDown() override {
    discard_run_log();
    // The log goes first, since RemoveDirectoryW removes only an empty folder.
    DeleteFileW(log_path_.wide());
    RemoveDirectoryW(folder_.wide());
    mutable_installation_settings() = saved_settings_;
    run_settings().silentMode = saved_silent_;
  }

  // One run: opens the run log, writes `line` into it, finishes.
  String run(const char* line, const String& report = String(), bool reinstall = false) {
    EXPECT_TRUE(open_run_log());
    // Fetched while the run log is open, because finish_log clears it. The path is returned so
    // that tests can check that the file is gone.
    const String run_log = run_log_path();
    EXPECT_TRUE(exists(run_log));
    log_text(line);
    finish_log(report, reinstall, true, facts_);
    return run_log;
  }

  // The header expected from SetUp's facts. The installer version is written out here and again in
  // the header test, so a change of kFormatVersion has to be entered in both places.
  std::string header(const char* type_line = "") {
    return std::string("Installation log for: Demo Product\r\nInstall date: <date>\r\n") + type_line +
           "Install location: C:\\Program Files\\Demo\r\nInstaller version: 37.0.5\r\nProduct version: 2.5\r\n"
           "Operating system: Windows 10 Pro x64\r\n\r\n";
  }

  InstallationSettings saved_settings_;
  bool saved_silent_ = false;
  String folder_;
  String log_path_;
  InstallLogFacts facts_;
};

const std::string kMark = "\xEF\xBB\xBF";
const std::string kSeparator = "\r\n\r\n**********************************************\r\n";
// E2 9C 93 is U+2713 in UTF-8. The leading line end is the one write_install_log puts before
// either ending.
const std::string kSuccess = "\r\nInstallation complete \xE2\x9C\x93\r\n";

TEST_F(InstallLogTest, FirstRunCreatesTheLogWithTheMarkAndNoSeparator) {
  // The byte E9 is "é" in code page 1252 and must arrive as C3 A9.
  const String run_log = run("Copied caf\xE9.txt\r\n");
  EXPECT_EQ(without_date(read_file(log_path_)), kMark + header() + "Copied caf\xC3\xA9.txt\r\n" + kSuccess);
  EXPECT_FALSE(exists(run_log)) << "the run log is deleted";
}

TEST_F(InstallLogTest, TheDateIsTheLocalTimeInItsFixedForm) {
  run("x\r\n");
  const std::string content = read_file(log_path_);
  const size_t at = content.find("Install date: ");
  ASSERT_NE(at, std::string::npos);
  // "Install date: " has 14 characters; what follows up to the line end is the date, 19 characters
  // in "yyyy/mm/dd hh:mm:ss".
  const std::string date = content.substr(at + 14, content.find("\r\n", at) - at - 14);
  ASSERT_EQ(date.size(), 19u) << date;
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Only the year is compared with the clock. The remaining fields are checked for their form, as
  // time passes between the run and this line.
  EXPECT_EQ(date.substr(0, 5), std::to_string(now.wYear) + "/") << date;
  // "yyyy/mm/dd hh:mm:ss": the separators where they belong, digits elsewhere.
  const std::string form = "dddd/dd/dd dd:dd:dd";
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == 'd') {
      EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
    } else {
      EXPECT_EQ(date[i], form[i]) << date;
    }
  }
}

TEST_F(InstallLogTest, ASecondRunAppendsTheSeparatorAndItsOwnHeader) {
  // facts_ lasts through both runs, so both headers carry the type line and differ only by the
  // reinstall argument.
  facts_.productFlags |= kTypeLine;
  run("first\r\n");
  run("second\r\n", String(), true);
  EXPECT_EQ(without_date(read_file(log_path_)), kMark + header("Install type: New\r\n") + "first\r\n" + kSuccess +
                                                    kSeparator + header("Install type: Reinstall\r\n") +
                                                    "second\r\n" + kSuccess);
}

TEST_F(InstallLogTest, AnOldLogInCodePage1252IsConvertedOnceThenAppendedTo) {
  write_file(log_path_, "Old caf\xE9 line\r\n");
  run("new\r\n");
  const std::string converted = kMark + "Old caf\xC3\xA9 line\r\n";
  const std::string after_first = converted + kSeparator + header() + "new\r\n" + kSuccess;
  EXPECT_EQ(without_date(read_file(log_path_)), after_first);
  // The second run finds the mark and must leave the old text alone. Converted again, C3 A9 would
  // turn into C3 83 C2 A9.
  run("newer\r\n");
  EXPECT_EQ(without_date(read_file(log_path_)), after_first + kSeparator + header() + "newer\r\n" + kSuccess);
}

TEST_F(InstallLogTest, AFailedRunWritesTheFailureSummaryEvenWithoutLogging) {
  // No flag asks for a log here, so it is the non-empty report alone that causes the writing.
  facts_.productFlags = 0;
  run("step\r\n", String("Failed to copy a.dll\r\n"));
  EXPECT_EQ(without_date(read_file(log_path_)),
            kMark + header() + "step\r\n\r\n*** FAILURE SUMMARY ***\r\nFailed to copy a.dll\r\n");
}

TEST_F(InstallLogTest, ASuccessfulRunWithoutLoggingWritesNothingAndStillDeletesTheRunLog) {
  facts_.productFlags = 0;
  // An empty report and no kKeepLog: the line goes into the run log and disappears with it.
  const String run_log = run("step\r\n");
  EXPECT_FALSE(exists(log_path_));
  EXPECT_FALSE(exists(run_log));
  EXPECT_TRUE(run_log_path().empty());
}

TEST_F(InstallLogTest, AnUnopenableLogLosesTheRunTextButDeletesTheRunLog) {
  facts_.uninstallFolder = folder_;
  // The parent folder does not exist, so no old log is found and creating the copy fails. The
  // non-empty report makes sure that writing is attempted at all.
  facts_.uninstallFolder.append(L"\\missing\\folder");
  const String run_log = run("step\r\n", String("Failure\r\n"));
  EXPECT_FALSE(exists(install_log_path(facts_.uninstallFolder)));
  EXPECT_FALSE(exists(run_log));
}

TEST_F(InstallLogTest, EveryWritingOperationConvertsToUtf8) {
  // The lambdas capture nothing and so convert to plain function pointers. In the first case E9 80
  // is "é€" in code page 1252, which makes C3 A9 E2 82 AC. The raw case passes a length because
  // its bytes include a zero.
  struct Case {
    const char* name;
    void (*write)();
    std::string expected;
  } cases[] = {
      {"8-bit as 1252", [] { log_text("\xE9\x80\r\n"); }, "\xC3\xA9\xE2\x82\xAC\r\n"},
      {"8-bit String", [] { log_text(String("\xFC")); }, "\xC3\xBC"},
      {"UTF-16", [] { log_wide(L"\x00E9\x4E2D"); }, "\xC3\xA9\xE4\xB8\xAD"},
      {"UTF-16 String with a pair", [] { log_wide(String(L"\xD83D\xDE00")); }, "\xF0\x9F\x98\x80"},
      {"a lone surrogate", [] { log_wide(L"a\xD800z"); }, "a?z"},
      {"format", [] { log_format("%d%% %s\r\n", 5, "\xE9"); }, "5% \xC3\xA9\r\n"},
      {"wide format", [] { log_format_wide(L"%ls=%d", L"\x00E9", 7); }, "\xC3\xA9=7"},
      {"concat", [] { log_concat("a", "\xE9", "c", nullptr); }, "a\xC3\xA9" "c"},
      {"wide concat", [] { log_concat_wide(L"a", L"\x00E9", nullptr); }, "a\xC3\xA9"},
      {"raw bytes", [] { log_raw(String::from_bytes("\xE9\x00\x01", 3)); }, std::string("\xE9\x00\x01", 3)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(open_run_log());
    c.write();
    // Read while the run log is still open: the module writes straight through WriteFile, so the
    // text is visible without closing the file.
    EXPECT_EQ(read_file(run_log_path()), c.expected) << c.name;
    discard_run_log();
  }
}

TEST_F(InstallLogTest, WritingWithoutARunLogDoesNothing) {
  // Makes sure that none is open, whatever ran before; discarding twice does no harm.
  discard_run_log();
  log_text("lost\r\n");
  log_wide(L"lost\r\n");
  EXPECT_TRUE(run_log_path().empty());
}

TEST_F(InstallLogTest, PathFailuresGoToTheReportWithTheSystemTextAndKeepTheLastError) {
  String report("earlier\r\n");
  SetLastError(ERROR_ACCESS_DENIED);
  log_path_failure(report, L"C:\\Demo\\a.dll");
  // Checked directly after the call, before anything else can set another error.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  SetLastError(ERROR_FILE_NOT_FOUND);
  log_path_failure(report, "|C:\\caf\xC3\xA9.txt");  // PathText in its UTF-8 form
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  String expected_path;
  // "é" has different bytes in different system code pages, so the expected path is converted on
  // the machine that runs the test instead of being written as a literal.
  from_utf16(L"C:\\caf\x00E9.txt", kUpToZero, expected_path);
  EXPECT_EQ(bytes_of(report), "earlier\r\nCannot write C:\\Demo\\a.dll\r\n" +
                                  bytes_of(error_text_narrow(ERROR_ACCESS_DENIED)) + "\r\n\r\nCannot write " +
                                  bytes_of(expected_path) + "\r\n" + bytes_of(error_text_narrow(ERROR_FILE_NOT_FOUND)) +
                                  "\r\n\r\n");
  // If the system text were empty, both sides of the comparison above would lack it and still
  // match.
  EXPECT_FALSE(error_text_narrow(ERROR_ACCESS_DENIED).empty());
}

// Carries the search terms into the window callback and the matches back out, through the single
// LPARAM that EnumWindows passes on.
struct WindowSearch {
  std::wstring part;
  std::vector<HWND> known;  // windows that do not count
  std::vector<HWND> found;
};
BOOL CALLBACK match_title(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  wchar_t title[256];
  GetWindowTextW(window, title, 256);
  // Returning TRUE goes on to the next window; FALSE would end the enumeration early.
  if (!IsWindowVisible(window) || std::wstring(title).find(search->part) == std::wstring::npos) return TRUE;
  if (std::find(search->known.begin(), search->known.end(), window) == search->known.end())
    search->found.push_back(window);
  return TRUE;
}

// The visible top-level windows whose title contains `part`, except `known`.
std::vector<HWND> windows_titled(const std::wstring& part, const std::vector<HWND>& known = {}) {
  WindowSearch search{part, known, {}};
  // EnumWindows returns only after its last callback, so a pointer to the local variable is good
  // for the whole search.
  EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A top-level window of another program whose title contains `part` and
// that is not one of `known`, looked for until it appears or two minutes
// have passed (a viewer started under load takes its time).
HWND wait_for_window_titled(const std::wstring& part, const std::vector<HWND>& known = {}) {
  // About 1200 pauses of 100 milliseconds make up the two minutes.
  for (int i = 0; i <= 1200; ++i) {
    const std::vector<HWND> found = windows_titled(part, known);
    if (!found.empty()) return found.front();
    Sleep(100);
  }
  return nullptr;
}

TEST_F(InstallLogTest, AFailedRunAsksWhetherToViewTheLogAndOpensItOnYes) {
  run_settings().silentMode = false;
  // Holds both a placeholder and "%%", so the box text shows that the path was inserted and the
  // percent sign reduced to one.
  mutable_installation_settings().texts[40] = L"Problems were logged in %s (100%%). View the log?";
  mutable_installation_settings().texts[41] = L"Installation problems";
  {
    // The answer No still has to leave a written log, which is checked below this block; only the
    // viewer depends on the answer.
    BoxAnswerer answerer(IDNO);
    run("step\r\n", String("Failed\r\n"));
    EXPECT_EQ(answerer.seen().caption, L"Installation problems");
    EXPECT_EQ(answerer.seen().message,
              L"Problems were logged in " + std::wstring(log_path_.wide()) + L" (100%). View the log?");
  }
  EXPECT_NE(read_file(log_path_).find("*** FAILURE SUMMARY ***"), std::string::npos);

  // Noted before the second run, so that a window already open with this title is not taken for
  // the new viewer.
  const std::vector<HWND> earlier = windows_titled(L"Install.log");
  {
    BoxAnswerer answerer(IDYES);
    run("again\r\n", String("Failed again\r\n"));
  }
  const HWND viewer = wait_for_window_titled(L"Install.log", earlier);
  ASSERT_NE(viewer, nullptr) << "a viewer shows the log";
  // Posting does not wait, so the viewer may still be closing when the next test starts.
  PostMessageW(viewer, WM_CLOSE, 0, 0);
}

struct ShellCall {
  int calls = 0;
  std::wstring operation, file, folder;
};
ShellCall shell_call;
// Stands in for the shell: it notes what it was asked to open and reports failure, as ShellExecute
// does with values up to 32. The strings are copied because the caller's pointers need not outlive
// the call.
HINSTANCE WINAPI refusing_shell(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR folder, INT) {
  ++shell_call.calls;
  shell_call.operation = operation ? operation : L"";
  shell_call.file = file ? file : L"";
  shell_call.folder = folder ? folder : L"";
  return reinterpret_cast<HINSTANCE>(INT_PTR(SE_ERR_NOASSOC));
}

// A log type the shell cannot open goes to Notepad. (Not an InstallLog*
// test: those also run in a second process at the same time, whose viewers
// would be taken for this one's.)
class LogViewerTest : public InstallLogTest {};

TEST_F(LogViewerTest, TheLogOpensInNotepadWhenTheShellCannotOpenIt) {
  run_settings().silentMode = false;
  mutable_installation_settings().texts[40] = L"View %s?";
  // Viewers that other tests left closing are not this one.
  const std::vector<HWND> earlier = windows_titled(L"Install.log");
  // Clears what an earlier call may have recorded, so the checks below see this run only.
  shell_call = ShellCall();
  ShellExecuteForTesting::set(refusing_shell);
  {
    BoxAnswerer answerer(IDYES);
    run("step\r\n", String("Failed\r\n"));
  }
  // Taken out before the first ASSERT, since a failing one leaves the test and the replacement
  // would stay in force for later tests.
  ShellExecuteForTesting::set(nullptr);
  ASSERT_GE(shell_call.calls, 1);
  EXPECT_EQ(shell_call.operation, L"open");
  EXPECT_EQ(shell_call.file, std::wstring(log_path_.wide()));
  wchar_t own[MAX_PATH];
  // The call that fills the buffer is itself an argument, so it has finished before the string is
  // built from that buffer.
  const std::wstring own_path(own, GetModuleFileNameW(nullptr, own, MAX_PATH));
  EXPECT_EQ(shell_call.folder, own_path.substr(0, own_path.rfind(L'\\'))) << "the installer's folder";
  const HWND viewer = wait_for_window_titled(L"Install.log", earlier);
  ASSERT_NE(viewer, nullptr) << "Notepad shows the log";
  PostMessageW(viewer, WM_CLOSE, 0, 0);
}

int summary_pages_shown = 0;

// The first run has no completion choice and ends with the box. Setting finishRun gives the second
// one a choice, and together with a page function that leads to the summary page.
TEST_F(InstallLogTest, ASuccessfulRunEndsWithTheCompletionBoxOrTheSummaryPage) {
  run_settings().silentMode = false;
  mutable_installation_settings().texts[42] = L"Everything is in place.";
  {
    BoxAnswerer answerer(IDOK);
    run("step\r\n");
    EXPECT_EQ(answerer.seen().caption, L"Installation complete \x2713");
    EXPECT_EQ(answerer.seen().message, L"Everything is in place.");
  }

  mutable_installation_settings().finishRun = L"C:\\Program Files\\Demo\\demo.exe";
  summary_pages_shown = 0;
  // The counter is at namespace scope, so the lambda needs no capture to reach it.
  facts_.showSummaryPage = [] { ++summary_pages_shown; };
  {
    BoxAnswerer answerer(IDOK);
    run("step\r\n");
    EXPECT_EQ(summary_pages_shown, 1);
    // Handles the messages still waiting for this thread before the test asks whether a box was
    // seen.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_FALSE(answerer.seen().seen) << "the summary page replaces the completion box";
  }
}

TEST(FinishDecisionTest, QuestionsAndTheLogFollowTheReportAndTheFlags) {
  // The flags are compared afterwards as well, because only one path changes them. A view-log bit
  // without kKeepLog is cleared when a successful run is about to show something, but stays in the
  // silent row and in the row without completion message. With a restart pending the bit also
  // stays, as kKeepLog is set, yet the box is chosen.
  struct Case {
    const char* name;
    bool reportEmpty;
    bool ask;
    bool silent;
    uint64_t flags;
    bool choices;
    FinishQuestion question;
    bool write;
    uint64_t flagsAfter;
  } cases[] = {
      {"failure asks to view", false, true, false, 0, false, FinishQuestion::kAskToViewLog, true, 0},
      {"failure, silent", false, true, true, 0, false, FinishQuestion::kNone, true, 0},
      {"failure from the crash handler", false, false, false, 0, false, FinishQuestion::kNone, true, 0},
      {"success, no completion message", true, true, false, kNoCompletion | kViewLogChoice, true,
       FinishQuestion::kNone, false, kNoCompletion | kViewLogChoice},
      {"success, no choices", true, true, false, kKeepLog, false, FinishQuestion::kCompletionBox, true, kKeepLog},
      {"success with choices", true, true, false, 0, true, FinishQuestion::kSummaryPage, false, 0},
      {"view-log box kept with a log", true, true, false, kKeepLog | kViewLogChoice, false,
       FinishQuestion::kSummaryPage, true, kKeepLog | kViewLogChoice},
      {"view-log box dropped without a log", true, true, false, kViewLogChoice, false,
       FinishQuestion::kCompletionBox, false, 0},
      {"restart pending: no summary", true, true, false, kRestart | kKeepLog | kViewLogChoice, true,
       FinishQuestion::kCompletionBox, true, kRestart | kKeepLog | kViewLogChoice},
      {"success, silent: flags stay", true, true, true, kViewLogChoice, true, FinishQuestion::kNone, false,
       kViewLogChoice},
  };
  for (const Case& c : cases) {
    const FinishDecision d = decide_finish(c.reportEmpty, c.ask, c.silent, c.flags, c.choices);
    EXPECT_EQ(d.question, c.question) << c.name;
    EXPECT_EQ(d.writeLog, c.write) << c.name;
    EXPECT_EQ(d.productFlags, c.flagsAfter) << c.name;
  }
}

TEST(InstallLogHeaderTest, OptionalLinesAppearOnlyWhenTheyHaveSomethingToSay) {
  InstallLogHeader h;
  h.productName = L"P";
  // SYSTEMTIME has the day of the week between month and day, so 3, 0, 7 is 7 March. One-digit
  // values show the padding: 9, 5, 4 must become "09:05:04".
  h.date = SYSTEMTIME{2024, 3, 0, 7, 9, 5, 4, 0};
  h.installLocation = L"C:\\P";
  h.operatingSystem = L"Windows 7";
  // With showType false and both versions empty, the three optional lines must be missing
  // altogether, not present without a value.
  EXPECT_TRUE(install_log_header(h).equals(
      L"Installation log for: P\r\nInstall date: 2024/03/07 09:05:04\r\nInstall location: C:\\P\r\n"
      L"Installer version: 37.0.5\r\nOperating system: Windows 7\r\n\r\n"));
  // reinstall keeps its default of false, so the type shown is "New".
  h.showType = true;
  h.productVersion = L"1.0";
  h.overwrittenVersion = L"0.9";
  EXPECT_TRUE(install_log_header(h).equals(
      L"Installation log for: P\r\nInstall date: 2024/03/07 09:05:04\r\nInstall type: New\r\n"
      L"Install location: C:\\P\r\nInstaller version: 37.0.5\r\nProduct version: 1.0\r\n"
      L"Overwriting version: 0.9\r\nOperating system: Windows 7\r\n\r\n"));
}

TEST(InsertLogPathTest, ThePathGoesInOnceAndTheMessageIsNeverAFormat) {
  const String path(L"C:\\a b\\Install.log");
  // The third case shows that only the first placeholder is replaced, the fourth that other format
  // letters stay as they are, and the one ending in "%" that the look-ahead stops at the end of
  // the text.
  struct Case {
    const wchar_t* message;
    const wchar_t* expected;
  } cases[] = {
      {L"See %s. View it?", L"See C:\\a b\\Install.log. View it?"},
      {L"See %ls (100%%)", L"See C:\\a b\\Install.log (100%)"},
      {L"%s and %s", L"C:\\a b\\Install.log and %s"},
      {L"Errors %d %n %x.", L"Errors %d %n %x."},
      {L"No placeholder", L"No placeholder"},
      {L"Ends with %", L"Ends with %"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    const String out = insert_log_path(String(c.message), path);
    EXPECT_TRUE(out.equals(c.expected)) << bytes_of(String(c.message));
  }
}

// The crash handler's way in: the run's error report and facts come from
// the source the run registered; without a folder there is nothing to write.
String g_crash_report_of_run;
InstallLogFacts g_crash_facts;
bool g_crash_run_has_folder = true;
// Returns the address of the string itself, not a copy, because the crash report is appended to it
// and the test checks that string afterwards.
String* crash_source_for_testing(InstallLogFacts& facts) {
  if (!g_crash_run_has_folder) return nullptr;
  facts = g_crash_facts;
  return &g_crash_report_of_run;
}

TEST_F(InstallLogTest, ACrashAppendsItsReportToTheRunsFailureSummaryOnce) {
  // Holds in whatever order the tests run, since each finish_log_after_crash call that finds a
  // source also removes it.
  EXPECT_FALSE(finish_log_after_crash(String("no source\r\n")));  // nothing registered yet

  ASSERT_TRUE(open_run_log());
  log_text("Installing a.txt\r\n");
  g_crash_report_of_run = String("Failed to write b.txt\r\n");
  // A copy of the fixture's facts, so the crash section lands in this test's folder and its header
  // matches header().
  g_crash_facts = facts_;
  g_crash_run_has_folder = true;
  set_crash_log_source(crash_source_for_testing);
  run_settings().silentMode = false;  // no question may come up all the same
  // Present only to notice a box: its answer is not needed, and seen() must still be false at the
  // end.
  BoxAnswerer answerer(IDNO);
  EXPECT_TRUE(finish_log_after_crash(String("Exception: EXCEPTION_ACCESS_VIOLATION\r\n")));
  EXPECT_EQ(without_date(read_file(log_path_)),
            kMark + header() + "Installing a.txt\r\n\r\n*** FAILURE SUMMARY ***\r\nFailed to write b.txt\r\n"
                               "\r\n\r\nINSTALLER CRASHED!\r\nException: EXCEPTION_ACCESS_VIOLATION\r\n");
  // The run's own report has grown by the crash text, in the same order as in the log.
  EXPECT_EQ(bytes_of(g_crash_report_of_run),
            "Failed to write b.txt\r\n\r\n\r\nINSTALLER CRASHED!\r\nException: EXCEPTION_ACCESS_VIOLATION\r\n");
  EXPECT_FALSE(answerer.seen().seen);
  EXPECT_TRUE(run_log_path().empty());
  // A crash while the first one is reported writes no second section.
  EXPECT_FALSE(finish_log_after_crash(String("again\r\n")));
  EXPECT_EQ(read_file(log_path_).find("again"), std::string::npos);
}

TEST_F(InstallLogTest, ACrashBeforeTheRunHasAnUninstallFolderWritesNoLog) {
  // The source then returns nullptr, and finish_log_after_crash gives up before it reaches
  // finish_log. The test above sets the value to true itself, so leaving it false here does not
  // disturb it.
  g_crash_run_has_folder = false;
  set_crash_log_source(crash_source_for_testing);
  EXPECT_FALSE(finish_log_after_crash(String("Exception: EXCEPTION_ACCESS_VIOLATION\r\n")));
  EXPECT_FALSE(exists(log_path_));
}

}  // namespace
}  // namespace cavalon
