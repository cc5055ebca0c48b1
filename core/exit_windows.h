// Logging off, shutting down and restarting Windows.
//
//   exit_windows(ShutdownKind::Restart, false, 0x80040002);  // planned, application, installation
#pragma once

#include <windows.h>

#include <cstdint>

namespace cavalon {

struct ShutdownKind {
  enum : int {
    Shutdown = 0,
    PowerOff = 1,
    Restart = 2,
    LogOff = 3,
    Suspend = 4,    // through the registered handler only
    Hibernate = 5,  // through the registered handler only
    RestartApps = 6,  // restart and reopen registered applications (plain restart before Vista)
  };
};

// `force` forces every application closed (EWX_FORCE); otherwise only hung
// ones (EWX_FORCEIFHUNG). Enables the shutdown privilege for the call. An
// unknown kind gives ERROR_INVALID_PARAMETER; suspend and hibernate without a
// handler ERROR_CALL_NOT_IMPLEMENTED.
[[nodiscard]] bool exit_windows(int kind, bool force, DWORD reason);

// The ExitWindowsEx flags of a kind; false for a kind that has none.
bool exit_windows_flags(int kind, bool force, bool vista_or_later, UINT& flags);

// Suspend and hibernate (kinds 4 and 5) are the program's own business.
using SuspendHandler = bool (*)(int kind, bool force);
void set_suspend_handler(SuspendHandler handler);

}  // namespace cavalon
