/*
 * Tests the shell calls and their neighbours: URL decoding, environment variables, the command
 * interpreter, exit flags and the folder browser. The ShellExecuteTest fixture routes shell
 * requests to scripted_shell, which records them in g_calls and takes its answers from g_answers,
 * so those tests start nothing. Several other tests use the real system and put back process-wide
 * settings they change, such as COMSPEC, the version function and the suspend handler. The browser
 * test drives a real dialog through DialogWatcher while browse_for_folder blocks.
 */
#include "core/shell.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/environment.h"
#include "core/exit_windows.h"
#include "core/folder_browser.h"
#include "core/handle.h"
#include "core/os_version.h"
#include "core/test_support.h"

namespace cavalon {
namespace {

using testing_support::TempFolder;

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

// A stand-in shell that answers from a script and records each request.
struct ShellCall {
  std::wstring operation, file, parameters, folder;
};
std::vector<ShellCall> g_calls;
std::vector<INT_PTR> g_answers;
HINSTANCE WINAPI scripted_shell(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT) {
  g_calls.push_back({operation ? operation : L"<none>", file ? file : L"", parameters ? parameters : L"<none>",
                     folder ? folder : L"<none>"});
  // Request n gets answer n, counted after the push above; a request beyond the script gets 42,
  // which is above 32 and so a success.
  const INT_PTR answer = g_calls.size() <= g_answers.size() ? g_answers[g_calls.size() - 1] : 42;
  return reinterpret_cast<HINSTANCE>(answer);
}

class ShellExecuteTest : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_answers.clear();
    ShellExecuteForTesting::set(scripted_shell);
  }
  // Restores ShellExecuteW, which the live test further down needs.
  void TearDown() override { ShellExecuteForTesting::set(nullptr); }
};

TEST_F(ShellExecuteTest, AccessDeniedRetriesElevatedOnlyForOpen) {
  struct Case {
    const wchar_t* operation;
    std::vector<INT_PTR> answers;
    bool result;
    std::vector<std::wstring> operations;  // what the shell was asked, in order
  };
  // An empty or missing operation reaches the shell as null. In the "OPEN" row both requests are
  // denied, and the two recorded operations show that there is no third try.
  const Case cases[] = {
      {nullptr, {SE_ERR_ACCESSDENIED, 42}, true, {L"<none>", L"runas"}},
      {L"", {SE_ERR_ACCESSDENIED, 42}, true, {L"<none>", L"runas"}},
      {L"open", {SE_ERR_ACCESSDENIED, 42}, true, {L"open", L"runas"}},
      {L"OPEN", {SE_ERR_ACCESSDENIED, SE_ERR_ACCESSDENIED}, false, {L"OPEN", L"runas"}},
      {L"edit", {SE_ERR_ACCESSDENIED}, false, {L"edit"}},
      {L"edit", {33}, true, {L"edit"}},
      {nullptr, {32}, false, {L"<none>"}},  // 32 and below are failures
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_answers = c.answers;
    // A leftover value, so that the 0 expected after a success proves that shell_execute reset it.
    SetLastError(1234);
    EXPECT_EQ(shell_execute(L"C:\\x.txt", nullptr, nullptr, c.operation, SW_SHOW), c.result);
    if (c.result) {
      EXPECT_EQ(GetLastError(), 0u);
    }
    std::vector<std::wstring> operations;
    for (const ShellCall& call : g_calls) operations.push_back(call.operation);
    EXPECT_EQ(operations, c.operations);
  }
  EXPECT_FALSE(shell_execute(L" ", nullptr, nullptr, nullptr, SW_SHOW));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_TRUE(g_calls.size() == 1u);  // the blank file never reached the shell
}

TEST_F(ShellExecuteTest, EightBitPathsAndFileUrls) {
  TempFolder folder(L"cavalon-shell");
  const std::wstring existing = folder.path() + L"\\a b.txt";
  CloseHandle(CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  String url_path(folder.path().c_str());
  url_path.replace_char(L'\\', L'/');
  url_path.to_narrow();

  struct Case {
    std::string file;
    std::wstring expected;
  };
  // The ANSI row needs a code page where 0xE9 is U+00E9, such as 1252. For the "a%20b.txt" row the
  // name as written does not exist but the decoded one does, so the search stops at the ANSI step.
  // The missing file falls through to UTF-8, where C3 A9 becomes U+00E9.
  const Case cases[] = {
      {"|C:\\Caf\xC3\xA9\\x.txt", L"C:\\Caf\u00E9\\x.txt"},  // "|" + UTF-8
      {"C:\\Caf\xE9\\x.txt", L"C:\\Caf\u00E9\\x.txt"},        // ANSI
      {"file:///" + b(url_path) + "/a%20b.txt", String::format(L"%hs/a b.txt", url_path.bytes()).wide()},
      {"file:///C:/no/caf%C3%A9.txt", L"C:/no/caf\u00E9.txt"},  // missing: decoded as UTF-8
      {"file:///C:/no/plain.txt", L"C:/no/plain.txt"},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    EXPECT_TRUE(shell_execute(c.file.c_str(), "-p", "C:\\dir", "open", SW_SHOW)) << c.file;
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].file, c.expected) << c.file;
    EXPECT_EQ(g_calls[0].parameters, L"-p");
    EXPECT_EQ(g_calls[0].folder, L"C:\\dir");
    EXPECT_EQ(g_calls[0].operation, L"open");
  }
  // Null arguments of the 8-bit form must stay null after the conversion.
  g_calls.clear();
  EXPECT_TRUE(shell_execute("C:\\x.txt", nullptr, nullptr, nullptr, SW_SHOW));
  EXPECT_EQ(g_calls[0].parameters, L"<none>");
  EXPECT_EQ(g_calls[0].operation, L"<none>");
}

TEST(UrlDecodeTest, Escapes) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // "100%" and "%4" end before two digits follow, and "zz" are not hex digits; these stay, while
  // the valid "%2f" after them is still decoded.
  const Case cases[] = {{"%41b%20c", "Ab c"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz%2f", "%zz/"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(b(url_decode(String(c.text))), c.decoded) << c.text;
}

TEST(ShellExecuteLiveTest, StartsAProgramThroughTheShell) {
  TempFolder folder(L"cavalon-shell-live");
  const std::wstring probe = folder.path() + L"\\probe.txt";
  const std::wstring parameters = L"probe \"" + probe + L"\"";
  ASSERT_TRUE(shell_execute(testing_support::wintool_path().c_str(), parameters.c_str(), folder.path().c_str(),
                            nullptr, SW_HIDE));
  // The shell can return before the started program has done its work, so the file is waited for.
  ASSERT_TRUE(testing_support::wait_until_written(probe));
  EXPECT_NE(testing_support::read_file_utf8(probe).find("cwd="), std::string::npos);
  EXPECT_FALSE(shell_execute(L"C:\\no\\such\\file.exe", nullptr, nullptr, nullptr, SW_HIDE));
}

TEST(EnvironmentTest, ExpansionAndVariables) {
  String root;
  ASSERT_TRUE(environment_variable(L"SystemRoot", root));
  String text(L"%SystemRoot%\\x %CavalonNoSuchVariable%");
  ASSERT_TRUE(expand_environment(text));
  EXPECT_EQ(w(text), w(root) + L"\\x %CavalonNoSuchVariable%");
  String narrow("%SystemRoot%");
  ASSERT_TRUE(expand_environment_narrow(narrow));
  // Widens byte by byte, which equals a real conversion only for ASCII, so this check relies on an
  // ASCII system path.
  EXPECT_EQ(std::wstring(narrow.bytes(), narrow.bytes() + narrow.length()), w(root));

  String value(L"old");
  // A missing variable returns false and also empties the old value; an existing but empty one,
  // tested below, returns true.
  EXPECT_FALSE(environment_variable(L"CavalonNoSuchVariable", value));
  EXPECT_TRUE(value.empty());
  // The 65,536-character limit lies beyond the system's own (32,767), so
  // only a long value that exists is shown here.
  const std::wstring long_value(32000, L'v');
  ASSERT_TRUE(SetEnvironmentVariableW(L"CavalonLong", long_value.c_str()));
  EXPECT_TRUE(environment_variable(L"CavalonLong", value));
  EXPECT_EQ(w(value), long_value);
  SetEnvironmentVariableW(L"CavalonLong", nullptr);
  ASSERT_TRUE(SetEnvironmentVariableW(L"CavalonEmpty", L""));
  EXPECT_TRUE(environment_variable(L"CavalonEmpty", value));
  EXPECT_TRUE(value.empty());
  SetEnvironmentVariableW(L"CavalonEmpty", nullptr);
}

bool fake_windows95(OsVersionRecord& record) {
  record.platform = kPlatformWin9x;
  record.major = 4;
  return true;
}

TEST(EnvironmentTest, CommandInterpreter) {
  String saved;
  const bool had = environment_variable(L"COMSPEC", saved);
  // Set up before the first change so that COMSPEC is put back however the test ends; null removes
  // the variable if it did not exist before.
  auto restore = scope_exit([&] { SetEnvironmentVariableW(L"COMSPEC", had ? saved.wide() : nullptr); });
  wchar_t folder[MAX_PATH] = {};

  SetEnvironmentVariableW(L"COMSPEC", L"D:\\tools\\shell.exe");
  EXPECT_EQ(w(command_interpreter()), L"D:\\tools\\shell.exe");

  // Unset and blank are treated alike: the interpreter is then built from the system folder.
  for (const wchar_t* unusable : {static_cast<const wchar_t*>(nullptr), L"  "}) {
    SetEnvironmentVariableW(L"COMSPEC", unusable);
    GetSystemDirectoryW(folder, MAX_PATH);
    EXPECT_EQ(w(command_interpreter()), std::wstring(folder) + L"\\cmd.exe");
  }
  // The version is cached, so the cache must be dropped after each switch of the function, here
  // and at the end; otherwise the old answer would still be used.
  set_version_function(fake_windows95);
  OsVersionCacheForTesting::reset();
  GetWindowsDirectoryW(folder, MAX_PATH);
  EXPECT_EQ(w(command_interpreter()), std::wstring(folder) + L"\\command.com");
  set_version_function(nullptr);
  OsVersionCacheForTesting::reset();
}

TEST(ExitWindowsTest, FlagsOfEachKind) {
  struct Case {
    int kind;
    bool force, vista;
    bool ok;
    UINT flags;
  };
  // Without `force` the flag is EWX_FORCEIFHUNG, with it EWX_FORCE. RestartApps becomes a plain
  // reboot when `vista` is false. Suspend and the numbers 7 and -1 must be refused, so their
  // `flags` value is not compared.
  const Case cases[] = {
      {ShutdownKind::Shutdown, false, true, true, EWX_SHUTDOWN | EWX_FORCEIFHUNG},
      {ShutdownKind::PowerOff, true, true, true, EWX_POWEROFF | EWX_FORCE},
      {ShutdownKind::Restart, false, false, true, EWX_REBOOT | EWX_FORCEIFHUNG},
      {ShutdownKind::LogOff, true, false, true, EWX_LOGOFF | EWX_FORCE},
      {ShutdownKind::RestartApps, false, true, true, EWX_RESTARTAPPS | EWX_FORCEIFHUNG},
      {ShutdownKind::RestartApps, true, false, true, EWX_REBOOT | EWX_FORCE},
      {ShutdownKind::Suspend, false, true, false, 0},
      {7, false, true, false, 0},
      {-1, false, true, false, 0},
  };
  for (const Case& c : cases) {
    UINT flags = 0;
    EXPECT_EQ(exit_windows_flags(c.kind, c.force, c.vista, flags), c.ok) << c.kind;
    if (c.ok) {
      EXPECT_EQ(flags, c.flags) << c.kind;
    }
  }
}

int g_handled_kind = -1;
bool record_suspend(int kind, bool force) {
  // Packs both arguments into one number: kind 5 with force gives 5 * 10 + 1 = 51, the value the
  // test below expects.
  g_handled_kind = kind * 10 + (force ? 1 : 0);
  return true;
}

TEST(ExitWindowsTest, SuspendNeedsAHandlerAndUnknownKindsFail) {
  // Only kinds that never reach the system are tried here.
  EXPECT_FALSE(exit_windows(ShutdownKind::Suspend, false, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_FALSE(exit_windows(ShutdownKind::Hibernate, true, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
  set_suspend_handler(record_suspend);
  EXPECT_TRUE(exit_windows(ShutdownKind::Hibernate, true, 0));
  EXPECT_EQ(g_handled_kind, 51);
  set_suspend_handler(nullptr);
  EXPECT_FALSE(exit_windows(9, false, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// True once the browser's tree has selected the folder named `name`.
bool browser_selects(HWND dialog, const std::wstring& name) {
  const HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
  if (!tree) return false;
  const LPARAM item = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  if (!item) return false;
  wchar_t text[MAX_PATH] = {};
  TVITEMW request = {};
  request.mask = TVIF_TEXT;
  request.hItem = reinterpret_cast<HTREEITEM>(item);
  // The tree writes the label into this buffer during SendMessageW, which works because the dialog
  // belongs to this process.
  request.pszText = text;
  request.cchTextMax = MAX_PATH;
  return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&request)) && name == text;
}

TEST(FolderBrowserTest, StartsAtTheGivenFolderAndGivesTheChoice) {
  TempFolder folder(L"cavalon-browse");
  // The tree shows only the last part of the path, so that part is what browser_selects looks for.
  const std::wstring name = folder.path().substr(folder.path().find_last_of(L'\\') + 1);
  // Wine's tree now and then fails to walk to a start folder (seen under
  // load, never alone): one of three tries must show it selected, and then
  // the choice must be that folder.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    String chosen;
    // Created before the blocking call because the watcher has to find the dialog and answer it
    // while browse_for_folder runs.
    testing_support::DialogWatcher watcher(nullptr, IDOK, 60000,
                                           [&](HWND dialog) { return browser_selects(dialog, name); });
    ASSERT_TRUE(browse_for_folder(nullptr, L"Choose a folder", folder.path().c_str(), chosen));
    ASSERT_TRUE(watcher.found());
    shown = watcher.ready_seen();
    if (!shown) {
      std::printf("note: the folder browser did not select the start folder (try %d)\n", attempt + 1);
      continue;
    }
    // Compared without regard to case, since the shell may give the folder's path in other letter
    // case than it was asked for.
    EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, chosen.wide(), -1, folder.path().c_str(), -1),
              CSTR_EQUAL)
        << testing::PrintToString(w(chosen));
  }
  EXPECT_TRUE(shown);
  {
    // This watcher cancels: the call must return false and empty the result that held "old".
    testing_support::DialogWatcher watcher(nullptr, IDCANCEL);
    String narrow_chosen("old");
    const String start = String::format("%ls", folder.path().c_str());
    EXPECT_FALSE(browse_for_folder(nullptr, "Choose", start.bytes(), narrow_chosen));
    EXPECT_TRUE(narrow_chosen.empty());
    EXPECT_TRUE(watcher.found());
  }
}

}  // namespace
}  // namespace cavalon
