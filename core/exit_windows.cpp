/*
 * Ends the Windows session, or passes suspend and hibernate to a handler the program registers.
 * The kind is first translated into ExitWindowsEx flags; the shutdown privilege is then switched
 * on just around the call.
 */
#include "core/exit_windows.h"

#include "core/handle.h"
#include "core/os_version.h"

namespace cavalon {
namespace {

SuspendHandler g_suspend_handler = nullptr;

// Changes the privilege in the process token, so it holds for every thread until it is switched
// off again.
bool set_shutdown_privilege(bool enable) {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return false;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  return AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

}  // namespace

void set_suspend_handler(SuspendHandler handler) { g_suspend_handler = handler; }

bool exit_windows_flags(int kind, bool force, bool vista_or_later, UINT& flags) {
  switch (kind) {
    case ShutdownKind::Shutdown: flags = EWX_SHUTDOWN; break;
    case ShutdownKind::PowerOff: flags = EWX_POWEROFF; break;
    case ShutdownKind::Restart: flags = EWX_REBOOT; break;
    case ShutdownKind::LogOff: flags = EWX_LOGOFF; break;
    // EWX_RESTARTAPPS exists from Vista on; older systems get a plain restart.
    case ShutdownKind::RestartApps: flags = vista_or_later ? EWX_RESTARTAPPS : EWX_REBOOT; break;
    // Suspend and hibernate end here too, and `flags` is left untouched.
    default: return false;
  }
  flags |= force ? EWX_FORCE : EWX_FORCEIFHUNG;
  return true;
}

bool exit_windows(int kind, bool force, DWORD reason) {
  SetLastError(ERROR_SUCCESS);
  if (kind == ShutdownKind::Suspend || kind == ShutdownKind::Hibernate) {
    if (!g_suspend_handler) {
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return false;
    }
    return g_suspend_handler(kind, force);
  }
  UINT flags = 0;
  if (!exit_windows_flags(kind, force, is_vista_or_later(), flags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The result is not checked: logging off works without the privilege, and ExitWindowsEx reports
  // its own failure for the other kinds.
  set_shutdown_privilege(true);
  const BOOL done = ExitWindowsEx(flags, reason);
  // Saved because dropping the privilege makes further system calls that could replace the error
  // the caller should see.
  const DWORD error = GetLastError();
  set_shutdown_privilege(false);
  SetLastError(error);
  return done != FALSE;
}

}  // namespace cavalon
