/*
 * Starts programs with CreateProcessW and returns one 32-bit value: the exit code, or a marker for
 * "not started" or "unknown". The 8-bit overloads convert their texts and hand over to the wide
 * ones, where the rules are applied. The reason for a failed start travels in the thread's last
 * error, so code on that path has to preserve it. Batch files take a separate route that falls
 * back to the shell and leaves the caller nothing to wait on.
 */
#include "core/process.h"

#include <shellapi.h>

#include <cstdlib>

#include "core/arguments.h"
#include "core/environment.h"
#include "core/error_text.h"
#include "core/handle.h"
#include "core/message_pump.h"
#include "core/path_text.h"
#include "core/paths.h"

namespace cavalon {
namespace {

// New input ends a slice early; the timeout makes sure messages already seen in the queue, which
// do not wake the wait, still get pumped.
constexpr DWORD kPumpSliceMs = 75;

bool folder_exists(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Once the program is asked to quit, its windows need no more dispatching:
// the rest of the wait is a plain one.
DWORD wait_for_exit(HANDLE process, bool pump) {
  for (;;) {
    if (!pump) return WaitForSingleObject(process, INFINITE);
    const DWORD result = MsgWaitForMultipleObjects(1, &process, FALSE, kPumpSliceMs, QS_ALLINPUT);
    // With one handle, WAIT_OBJECT_0 means the process ended and the value after it means input
    // arrived. Input and timeout go on to pump; anything else, a failed wait included, goes back
    // to the caller.
    if (result != WAIT_TIMEOUT && result != WAIT_OBJECT_0 + 1) return result;
    pump = pump_messages();
  }
}

void report_failure(const wchar_t* command_line) {
  // Read before anything else, since building the text and showing the box can change it. It is
  // set again at the end for the caller of run_process.
  const DWORD error = GetLastError();
  String text(L"Unable to create process:\r\n");
  text.append(command_line);
  text.append(L"\r\n\r\n");
  const String reason = error_text(error);
  text.append(reason.wide(), reason.wide_length());
  MessageBoxW(nullptr, text.wide(), L"Error", MB_OK | MB_ICONERROR);
  SetLastError(error);
}

}  // namespace

String program_folder_of(const wchar_t* command_line) {
  // The program, not the whole line: arguments may hold backslashes too.
  String program, rest;
  split_program(String(command_line), program, rest);
  int32_t cut = -1;
  for (int32_t i = 0; i < program.wide_length(); ++i)
    if (program.wide()[i] == L'\\' || program.wide()[i] == L'/') cut = i;
  // A program named without a folder gives an empty result, and CreateProcessW then gets no
  // working folder.
  if (cut < 0) return String();
  // "C:\app.exe" lives in "C:\", not in "C:".
  String folder(program.wide(), (cut == 2 && program.wide()[1] == L':') ? cut + 1 : cut);
  return folder_exists(folder.wide()) ? folder : String();
}

uint32_t run_process(const wchar_t* command_line, uint32_t flags, const wchar_t* working_folder,
                     DWORD* process_id) {
  // Set before the first return, so a failed start cannot leave an old id with the caller.
  if (process_id) *process_id = 0;
  String line(command_line);
  if (line.is_blank_w()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kProcessNotStarted;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // Without one of these flags wShowWindow is not passed on, and the child chooses its own window
  // state.
  if (flags & (RunFlags::Maximized | RunFlags::Minimized | RunFlags::Hidden)) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = (flags & RunFlags::Maximized)   ? SW_SHOWMAXIMIZED
                          : (flags & RunFlags::Minimized) ? SW_MINIMIZE
                                                          : SW_HIDE;
  }
  DWORD creation = (flags & RunFlags::HighPriority)  ? HIGH_PRIORITY_CLASS
                   : (flags & RunFlags::LowPriority) ? IDLE_PRIORITY_CLASS
                                                     : NORMAL_PRIORITY_CLASS;
  if (flags & RunFlags::NewConsole) creation |= CREATE_NEW_CONSOLE;

  String folder(working_folder);
  // An explicit working folder wins over the flag.
  if ((flags & RunFlags::StartInProgramFolder) && folder.is_blank_w()) folder = program_folder_of(line.wide());

  PROCESS_INFORMATION info = {};
  SetLastError(ERROR_SUCCESS);
  // CreateProcessW may write into the command line: `line` is our own copy.
  const BOOL created = CreateProcessW(nullptr, line.wide_data(), nullptr, nullptr,
                                      (flags & RunFlags::InheritHandles) ? TRUE : FALSE, creation, nullptr,
                                      folder.is_blank_w() ? nullptr : folder.wide(), &startup, &info);
  if (!created) {
    // report_failure needs the last error of CreateProcessW, so no other call may come between.
    if (flags & RunFlags::ReportFailure) report_failure(command_line);
    return kProcessNotStarted;
  }
  const Handle process(info.hProcess);
  const Handle thread(info.hThread);
  if (process_id) *process_id = info.dwProcessId;
  if (!(flags & RunFlags::Wait)) return kProcessExitUnknown;
  if (wait_for_exit(process.get(), flags & RunFlags::PumpWhileWaiting) != WAIT_OBJECT_0) return kProcessExitUnknown;
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return kProcessExitUnknown;
  return code;
}

uint32_t run_process(const char* command_line, uint32_t flags, const char* working_folder, DWORD* process_id) {
  // A null command line becomes blank and ends in the ERROR_INVALID_PARAMETER branch; a null
  // folder means the current one.
  const String line = path_text_to_wide(command_line ? command_line : "");
  const String folder = path_text_to_wide(working_folder ? working_folder : "");
  return run_process(line.wide(), flags, folder.wide(), process_id);
}

bool terminate_process(HANDLE process, uint32_t exit_code) {
  return TerminateProcess(process ? process : GetCurrentProcess(), exit_code) != FALSE;
}

bool run_batch_detached(const wchar_t* batch_path) {
  String command(L"\"");
  const String interpreter = command_interpreter();
  command.append(interpreter.wide(), interpreter.wide_length());
  command.append(L"\" /c ");
  wchar_t short_path[MAX_PATH] = {};
  // The result is 0 on failure and the needed size when the buffer is too small, so both limits
  // are checked before the short form is used.
  const DWORD length = GetShortPathNameW(batch_path, short_path, MAX_PATH);
  String path = (length > 0 && length < MAX_PATH) ? String(short_path) : String(batch_path);
  // A volume without short names keeps the blanks: quote them.
  if (path.find_char(L' ') >= 0) {
    path.insert(0, L"\"");
    path.append(L'"');
  }
  command.append(path.wide(), path.wide_length());

  // The batch outlives its starter: it works in its own folder, so that it
  // holds none of the starter's (a working folder cannot be removed).
  const String folder = path::parent(batch_path);
  // Points into `folder`, which has to live until both start attempts are over.
  const wchar_t* working_folder = !folder.empty() && folder_exists(folder.wide()) ? folder.wide() : nullptr;

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(nullptr, command.wide_data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                     working_folder, &startup, &info)) {
    // Closing the handles does not end the batch; it only gives up our hold on it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
  }
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", batch_path, nullptr, working_folder, SW_HIDE));
  // ShellExecuteW reports success with a value above 32.
  return result > 32;
}

bool run_batch_detached(const char* batch_path) {
  return run_batch_detached(path_text_to_wide(batch_path ? batch_path : "").wide());
}

uint32_t elapsed_ms_between(DWORD start_tick, DWORD now_tick) {
  // The unsigned subtraction wraps, and the signed reading makes a start after `now_tick`
  // negative: 100 - 250 gives -150, returned as 150. Spans beyond 2^31 ms, about 24.8 days,
  // therefore come out too short.
  const int32_t difference = int32_t(now_tick - start_tick);
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  return uint32_t(difference < 0 ? -int64_t(difference) : int64_t(difference));
}

uint32_t elapsed_ms(DWORD start_tick) { return elapsed_ms_between(start_tick, GetTickCount()); }

}  // namespace cavalon
