/*
 * Prepares the process for a run, reads the command line and then hands over to uninstalling or
 * installing. The shared run settings carry the data: run_program puts the module instance and
 * icons into them, parse_command_line gets them next, and the uninstall branch takes the product
 * name from them. The display functions for fatal errors are set before the command line is
 * parsed, because a bad command line ends in such a message. Both branches end the process instead
 * of returning.
 */
#include "installer/startup/startup.h"

#include <windows.h>
#include <ole2.h>

#include "core/fatal.h"
#include "core/string.h"
#include "installer/net/http_post.h"
#include "installer/startup/command_line.h"
#include "installer/startup/installation_sequence.h"
#include "installer/startup/notifications.h"
#include "installer/startup/uninstall_services.h"
#include "installer/startup/payload.h"
#include "installer/startup/settings_dump.h"
#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"
#include "installer/support/crash_report.h"
#include "installer/uninstall/uninstaller.h"
#include "installer/wizard/fatal_presenter.h"

namespace cavalon {
namespace {

// AdjustTokenPrivileges can only enable a privilege that the account already holds, so this adds
// no rights. Failure is not reported, and the run goes on without the privilege.
void enable_take_ownership_privilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeTakeOwnershipPrivilege", &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
}

// Passing the system's metrics makes LoadImageW pick or scale the image for the current display
// settings. A failed load leaves a null handle.
void load_icons(RunSettings& settings) {
  settings.smallIcon = static_cast<HICON>(LoadImageW(settings.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  settings.largeIcon = static_cast<HICON>(LoadImageW(settings.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
}

// Keeps what follows the last backslash: in "C:\dl\setup.exe" it is at index 5, so six characters
// go and "setup.exe" remains.
String own_file_name() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
  String name(path, int32_t(n));
  const int32_t slash = name.find_last_char(L'\\');
  if (slash >= 0) name.erase_w(0, slash + 1);
  return name;
}

[[noreturn]] void usage_error(const wchar_t* error) {
  fatal_wide(usage_text(error, own_file_name().wide()).wide());
}

}  // namespace

void run_program(HINSTANCE instance) {
  RunSettings& settings = run_settings();
  install_memory_handler();
  install_crash_filter(post_crash_report);
  OleInitialize(nullptr);
  enable_take_ownership_privilege();
  set_fatal_display(presentFatal);
  set_fatal_display_wide(presentFatalWide);
  start_settings_dump_if_requested();
  settings.instance = instance;
  load_icons(settings);

  const CommandLineError error = parse_command_line(GetCommandLineW(), settings);
  if (error.failed) usage_error(error.message.wide());

  if (settings.uninstallMode) {
    // usage_error does not return, so the uninstallation starts only with a name that is not
    // empty.
    if (settings.uninstallProductName.empty()) usage_error(L"Product name required");
    run_uninstallation();
  }
  run_installation();
}

void run_installation() { runInstallationSequence(); }

void run_uninstallation() {
  const UninstallOutcome outcome = run_uninstaller(run_settings().uninstallProductName, uninstall_services());
  // A product that was not removed ends the run with code 1, before a notification is sent or the
  // batch is written.
  if (!outcome.removed) exitProgram(1);
  String address = outcome.notifyUrl;
  address.to_wide();
  sendNotification(address);
  // The batch waits for this program to end before it deletes the copy.
  (void)write_self_removal_batch(outcome.selfRemoval);
  exitProgram(0);
}

}  // namespace cavalon
