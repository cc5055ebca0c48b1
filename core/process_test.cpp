/*
 * Starts a real helper program, wintool, through the process functions and judges them by what the
 * child leaves behind: its exit code, or a file of "key=value" lines about the state it found
 * itself in. Tests that read such a file run the child with Wait, so the file is finished when it
 * is opened. The detached batch offers no handle, and its test watches for a marker file instead.
 * Dialogs and window messages are prepared before the call under test, because that call blocks.
 */
#include "core/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/error_text.h"
#include "core/test_support.h"

namespace cavalon {
namespace {

using testing_support::read_file_utf8;
using testing_support::TempFolder;
using testing_support::wintool_path;

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
// Quoted because the program is the first argument of the line, and a blank in its path would
// otherwise cut it short.
std::wstring quoted_tool() { return L"\"" + wintool_path() + L"\""; }

// The "key=value" lines that "wintool probe" writes.
std::map<std::string, std::string> probe_lines(const std::wstring& file) {
  // Only the first "=" splits a line, so values may contain more of them. Lines without one are
  // skipped, a repeated key keeps its last value, and the last line needs no line end.
  std::map<std::string, std::string> lines;
  const std::string text = read_file_utf8(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) lines[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return lines;
}

std::string utf8(const std::wstring& text) {
  String narrow;
  from_utf16(text.c_str(), int32_t(text.size()), narrow, 65001);
  return narrow.bytes();
}

TEST(ProcessTest, WaitReturnsTheExitCode) {
  // The plain and the pumping wait are different paths and must return the same code.
  for (const uint32_t flags : {uint32_t(RunFlags::Wait), uint32_t(RunFlags::Wait | RunFlags::PumpWhileWaiting)}) {
    DWORD id = 1234;
    const std::wstring line = quoted_tool() + L" exit 3";
    EXPECT_EQ(run_process(line.c_str(), flags | RunFlags::Hidden, nullptr, &id), 3u);
    EXPECT_NE(id, 0u);
  }
  // A large code just under kProcessNotStarted shows that the value comes back whole and is not
  // taken for a marker.
  const std::wstring large = quoted_tool() + L" exit 0x7FFFFFFE";
  EXPECT_EQ(run_process(large.c_str(), RunFlags::Wait), 0x7FFFFFFEu);
  const String narrow = String::format("\"%ls\" exit 9", wintool_path().c_str());
  EXPECT_EQ(run_process(narrow.bytes(), RunFlags::Wait), 9u);
}

// A window of the waiting program: the request it gets while the child runs
// ends the child and asks the program to quit, as closing a window would.
DWORD g_waited_child = 0;
// run_process stores the id in g_waited_child before it starts waiting, so the id is already there
// when the pump calls this procedure.
LRESULT CALLBACK end_child_and_quit(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_APP) return DefWindowProcW(window, message, wparam, lparam);
  if (HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, g_waited_child)) {
    // This code becomes the result of run_process in the test, which tells this ending from a
    // normal end of the sleep.
    TerminateProcess(child, 5);
    CloseHandle(child);
  }
  PostQuitMessage(7);
  return 0;
}

TEST(ProcessTest, PumpingWhileWaitingDispatchesAndLeavesTheQuitRequest) {
  const HWND window = testing_support::make_message_window(L"CavalonPumpProbe", end_child_and_quit);
  ASSERT_NE(window, nullptr);
  // Posted before the child exists: the message stays in this thread's queue until the wait inside
  // run_process dispatches it.
  PostMessageW(window, WM_APP, 0, 0);
  // Only a dispatch during the wait ends this child before its time.
  const std::wstring line = quoted_tool() + L" sleep 30000";
  EXPECT_EQ(run_process(line.c_str(), RunFlags::Wait | RunFlags::PumpWhileWaiting, nullptr, &g_waited_child), 5u);
  MSG message;
  // The pump meets the quit request during the wait and must leave it for the program's own loop,
  // with its code 7 intact. Removing it here also keeps it out of later tests.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the program's loop must see it";
  EXPECT_EQ(message.wParam, 7u);
  DestroyWindow(window);
}

TEST(ProcessTest, WithoutWaitingTheExitCodeIsUnknown) {
  DWORD id = 0;
  const std::wstring line = quoted_tool() + L" exit 0";
  // The child's own code is 0, yet the marker comes back even if the child has already ended.
  EXPECT_EQ(run_process(line.c_str(), 0, nullptr, &id), kProcessExitUnknown);
  EXPECT_NE(id, 0u);
}

TEST(ProcessTest, FailuresToStart) {
  // A value other than 0 going in proves that the failing call really writes the id.
  DWORD id = 77;
  EXPECT_EQ(run_process(L"  ", RunFlags::Wait, nullptr, &id), kProcessNotStarted);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(id, 0u);
  id = 77;
  // This line is not blank, so it gets as far as CreateProcessW, and the error comes from the
  // system.
  EXPECT_EQ(run_process(L"C:\\no\\such\\program.exe /x", RunFlags::Wait, nullptr, &id), kProcessNotStarted);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(id, 0u);
}

TEST(ProcessTest, ReportFailureNamesTheCommandLineAndTheSystemError) {
  const wchar_t line[] = L"C:\\no\\such\\program.exe /x";
  // Set up before the start, because the message box holds run_process until someone closes it.
  testing_support::DialogWatcher watcher(L"Error", IDOK);
  EXPECT_EQ(run_process(line, RunFlags::ReportFailure), kProcessNotStarted);
  // Read after the box has been shown and closed, so it also checks that report_failure put the
  // original error back.
  const DWORD error = GetLastError();
  ASSERT_TRUE(watcher.found());
  EXPECT_EQ(watcher.message(),
            std::wstring(L"Unable to create process:\r\n") + line + L"\r\n\r\n" + w(error_text(error)));
}

// Wine 8 ignores the priority class given to CreateProcessW (the child runs
// at normal priority); on such a system only the window states can be shown.
bool system_applies_creation_priority() {
  // A modifiable string, since CreateProcessW may write into the command line.
  std::wstring line = quoted_tool() + L" exit 0";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // Suspended, the child cannot finish before its priority class is read.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &info))
    return false;
  const bool applied = GetPriorityClass(info.hProcess) == IDLE_PRIORITY_CLASS;
  // The suspended child would stay forever if it were not ended here.
  TerminateProcess(info.hProcess, 0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return applied;
}

TEST(ProcessTest, WindowStateAndPriorityPrecedence) {
  TempFolder folder(L"cavalon-probe");
  const bool priorities = system_applies_creation_priority();
  if (!priorities) std::printf("note: this system ignores creation priority classes; not checked\n");
  struct Case {
    uint32_t flags;
    int show;            // -1: no window state given
    unsigned priority;   // the child's priority class
  };
  // Combined flags have a fixed order: Maximized beats Minimized, which beats Hidden, and
  // HighPriority beats LowPriority. The row with all three window flags expects SW_SHOWMAXIMIZED.
  const Case cases[] = {
      {0, -1, NORMAL_PRIORITY_CLASS},
      {RunFlags::Hidden, SW_HIDE, NORMAL_PRIORITY_CLASS},
      {RunFlags::Minimized, SW_MINIMIZE, NORMAL_PRIORITY_CLASS},
      {RunFlags::Maximized, SW_SHOWMAXIMIZED, NORMAL_PRIORITY_CLASS},
      {RunFlags::Hidden | RunFlags::Minimized, SW_MINIMIZE, NORMAL_PRIORITY_CLASS},
      {RunFlags::Hidden | RunFlags::Minimized | RunFlags::Maximized, SW_SHOWMAXIMIZED, NORMAL_PRIORITY_CLASS},
      {RunFlags::LowPriority, -1, IDLE_PRIORITY_CLASS},
      {RunFlags::HighPriority, -1, HIGH_PRIORITY_CLASS},
      {RunFlags::LowPriority | RunFlags::HighPriority, -1, HIGH_PRIORITY_CLASS},
  };
  for (const Case& c : cases) {
    const std::wstring file = folder.path() + L"\\probe.txt";
    // Removes the previous row's report, so a child that writes nothing cannot pass on old values.
    DeleteFileW(file.c_str());
    const std::wstring line = quoted_tool() + L" probe \"" + file + L"\"";
    ASSERT_EQ(run_process(line.c_str(), c.flags | RunFlags::Wait), 0u);
    auto lines = probe_lines(file);
    // A missing key reads as an empty string here, which fails the comparison instead of stopping
    // the test.
    EXPECT_EQ(lines["show"], std::to_string(c.show)) << "flags " << c.flags;
    if (priorities) {
      EXPECT_EQ(lines["priority"], std::to_string(c.priority)) << "flags " << c.flags;
    }
  }
}

TEST(ProcessTest, HandlesAreInheritedOnlyWhenAsked) {
  TempFolder folder(L"cavalon-inherit");
  for (const bool inherit : {true, false}) {
    const std::wstring target = folder.path() + L"\\target.txt";
    // The handle is inheritable in both rounds, so only the InheritHandles flag can make the
    // difference.
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::wstring probe = folder.path() + L"\\probe.txt";
    // An inherited handle has the same value in the child, so passing the number is enough for the
    // child to try writing through it.
    const std::wstring line = quoted_tool() + L" probe \"" + probe + L"\" " +
                              std::to_wstring(reinterpret_cast<uintptr_t>(file));
    ASSERT_EQ(run_process(line.c_str(), RunFlags::Wait | (inherit ? RunFlags::InheritHandles : 0u)), 0u);
    CloseHandle(file);
    // CREATE_ALWAYS emptied the file at the start of the round, so an empty text means the child
    // could not reach it.
    EXPECT_EQ(read_file_utf8(target), inherit ? "inherited" : "") << "inherit " << inherit;
  }
}

TEST(ProcessTest, WorkingFolderChoices) {
  TempFolder folder(L"cavalon-cwd");
  const std::wstring file = folder.path() + L"\\probe.txt";
  // The argument holds backslashes too: the folder comes from the program alone.
  const std::wstring line = quoted_tool() + L" probe \"" + file + L"\"";
  const std::wstring tool_folder = wintool_path().substr(0, wintool_path().find_last_of(L'\\'));
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);

  struct Case {
    uint32_t flags;
    const wchar_t* working;
    std::wstring expected;
  };
  // The first two rows differ only in the explicit folder, which must win over
  // StartInProgramFolder. The last row expects this program's own current folder.
  const Case cases[] = {
      {RunFlags::StartInProgramFolder, nullptr, tool_folder},
      {RunFlags::StartInProgramFolder, folder.path().c_str(), folder.path()},
      {0, folder.path().c_str(), folder.path()},
      {0, nullptr, current},
  };
  for (const Case& c : cases) {
    DeleteFileW(file.c_str());
    ASSERT_EQ(run_process(line.c_str(), c.flags | RunFlags::Wait, c.working), 0u);
    std::string cwd = probe_lines(file)["cwd"];
    // Trailing backslashes are dropped from both sides below, so the spelling of a folder's end
    // does not decide the result.
    std::string expected = utf8(c.expected);
    while (!cwd.empty() && cwd.back() == '\\') cwd.pop_back();
    while (!expected.empty() && expected.back() == '\\') expected.pop_back();
    // Case is ignored because Windows may report the same folder with different capitals.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, cwd.c_str(), -1, expected.c_str(), -1), CSTR_EQUAL)
        << cwd << " / " << expected;
  }
}

TEST(ProcessTest, ProgramFolderOfACommandLine) {
  wchar_t windows[MAX_PATH] = {};
  // A folder must exist to be returned, so the positive rows use the Windows folder, which is
  // present on any system.
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring win(windows);
  struct Case {
    std::wstring line;
    std::wstring folder;
  };
  // The second row has a deeper path in its argument, which must not move the result. "C:\x.exe"
  // keeps the backslash of the root, and "app.exe" has no folder, although its argument contains
  // backslashes.
  const Case cases[] = {
      {L"\"" + win + L"\\system32\\cmd.exe\" /c C:\\some\\where", win + L"\\system32"},
      {win + L"\\notepad.exe " + win + L"\\system32\\x.txt", win},
      {L"C:\\no\\such\\folder\\x.exe", L""},
      {L"C:\\x.exe /q", L"C:\\"},
      {L"app.exe \\\\server\\share", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(w(program_folder_of(c.line.c_str())), c.folder) << testing::PrintToString(c.line);
}

TEST(ProcessTest, TerminateAnotherProcess) {
  DWORD id = 0;
  const std::wstring line = quoted_tool() + L" sleep 60000";
  ASSERT_EQ(run_process(line.c_str(), RunFlags::Hidden, nullptr, &id), kProcessExitUnknown);
  // One right for each later step: ending the process, waiting for it and reading its exit code.
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(terminate_process(process, 7));
  // TerminateProcess only starts the ending, so the code is read after the handle is signaled;
  // before that it could still say the process is running.
  ASSERT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  EXPECT_EQ(code, 7u);
}

TEST(ProcessDeathTest, TerminateWithoutHandleEndsThisProcess) {
  // The statement runs in a separate process, which keeps the test program alive while its copy
  // ends with code 5.
  EXPECT_EXIT((void)terminate_process(nullptr, 5), testing::ExitedWithCode(5), "");
}

// Started in the batch's own folder, whatever this program's working folder:
// a batch that outlives its starter must not hold the starter's folder.
TEST(ProcessTest, DetachedBatchRunsHiddenInItsOwnFolder) {
  TempFolder folder(L"cavalon batch");  // a blank in the path
  const std::wstring marker = folder.path() + L"\\marker.txt";
  const std::wstring batch = folder.path() + L"\\run me.bat";
  // %CD% is expanded when the batch runs, so the marker records the working folder it was given.
  // No blank stands before ">", as echo would write it to the file.
  const std::string text = "@echo off\r\necho done %CD%>\"" + utf8(marker) + "\"\r\n";
  const HANDLE file = CreateFileW(batch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
  // Opened without sharing, the file has to be closed before the interpreter can read it.
  CloseHandle(file);

  ASSERT_TRUE(run_batch_detached(batch.c_str()));
  // Detached: nothing to wait on but the batch's own trace.
  ASSERT_TRUE(testing_support::wait_until_written(marker));
  EXPECT_EQ(read_file_utf8(marker), "done " + utf8(folder.path()) + "\r\n");
}

TEST(ProcessTest, ElapsedTimeAcrossATickWrap) {
  struct Case {
    DWORD start, now;
    uint32_t elapsed;
  };
  // In the wrap row, 0x100 minus 0xFFFFFF00 leaves 0x200 in 32 bits: 0x100 ticks up to the wrap
  // and 0x100 after it.
  const Case cases[] = {
      {100, 250, 150},
      {0xFFFFFF00u, 0x100, 0x200},  // the counter wrapped
      {250, 100, 150},              // a start in the future counts as a distance
      {7, 7, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(elapsed_ms_between(c.start, c.now), c.elapsed);
  // Only a loose upper bound, since the clock may advance between the two readings.
  EXPECT_LT(elapsed_ms(GetTickCount()), 60000u);
}

}  // namespace
}  // namespace cavalon
