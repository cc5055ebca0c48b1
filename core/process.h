// Starting other programs, waiting for them, ending processes.
//
//   DWORD id = 0;
//   const uint32_t code = run_process(L"regsvr32.exe /s \"C:\\App\\x.dll\"",
//                                     RunFlags::Wait | RunFlags::Hidden, system_folder, &id);
//   if (code == kProcessNotStarted) ... last_error_text() says why
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/string.h"

namespace cavalon {

struct RunFlags {
  enum : uint32_t {
    Wait = 0x1,              // wait for the end and return the exit code
    NewConsole = 0x2,        // CREATE_NEW_CONSOLE
    LowPriority = 0x4,       // idle priority class
    HighPriority = 0x8,      // high priority class (before LowPriority)
    Hidden = 0x10,           // window hidden
    Maximized = 0x20,        // window maximized (before Minimized and Hidden)
    Minimized = 0x40,        // window minimized (before Hidden)
    ReportFailure = 0x80,    // a failed start shows a message box
    PumpWhileWaiting = 0x100,  // dispatch window messages every 75 ms while waiting
    InheritHandles = 0x200,  // inheritable handles go to the child
    StartInProgramFolder = 0x800,  // no working folder: the program's own folder, when it exists
  };
};

// run_process results besides an exit code.
inline constexpr uint32_t kProcessNotStarted = 0x80000000u;
inline constexpr uint32_t kProcessExitUnknown = 0x80000001u;  // started, not waited for (or code unreadable)

// Starts `command_line` as given (the program is the first argument). A blank
// working folder means the current one. `process_id` gets 0, then the id when
// the process was created. A blank command line gives ERROR_INVALID_PARAMETER.
[[nodiscard]] uint32_t run_process(const wchar_t* command_line, uint32_t flags,
                                   const wchar_t* working_folder = nullptr, DWORD* process_id = nullptr);
// 8-bit path texts (ANSI, or "|" + UTF-8).
[[nodiscard]] uint32_t run_process(const char* command_line, uint32_t flags, const char* working_folder = nullptr,
                                   DWORD* process_id = nullptr);

// The folder StartInProgramFolder would use: the program's parent folder
// when that folder exists, else empty. "\"C:\\A B\\app.exe\" /x" -> "C:\\A B"
String program_folder_of(const wchar_t* command_line);

// nullptr ends the current process.
[[nodiscard]] bool terminate_process(HANDLE process, uint32_t exit_code);

// Runs a batch file through the command interpreter in a new, hidden console
// without waiting, in the batch file's folder; when that cannot start, asks
// the shell to open it hidden.
[[nodiscard]] bool run_batch_detached(const wchar_t* batch_path);
[[nodiscard]] bool run_batch_detached(const char* batch_path);

// Milliseconds since `start_tick` (a GetTickCount value), right across a wrap
// of the tick counter.
uint32_t elapsed_ms(DWORD start_tick);
uint32_t elapsed_ms_between(DWORD start_tick, DWORD now_tick);

}  // namespace cavalon
