/*
 * Closes an uninstallation: it reports the result, then restarts Windows if required and starts
 * the follow-up command. A non-empty error report ends it early with false, so neither of those
 * happens.
 */
#include "installer/uninstall/uninstall_outcome.h"

#include <windows.h>

#include "core/exit_windows.h"
#include "core/process.h"
#include "format/product_flags.h"
#include "installer/state/run_settings.h"
#include "installer/uninstall/uninstall_ui.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/message_box.h"

namespace cavalon {
namespace {

constexpr DWORD kRestartReason = 0x80040002;  // planned, application installation

HWND owner() { return wizard_windows().backgroundWindow; }

}  // namespace

bool finish_uninstallation(UninstallationRun& run) {
  const bool silent = run_settings().silentMode;
  if (!run.errorReport.empty()) {
    // Works on a copy, because to_wide() converts the string in place and the run's own report
    // should stay as it is.
    String report = run.errorReport;
    report.to_wide();
    if (!silent)
      (void)messageBox(fill_message(run.message(10), report).wide(), run.message(20).wide(),
                       MB_OK | MB_ICONWARNING, owner());
    return false;
  }
  if (run.has2(flags::kUninstallCompletionMessage) && !silent)
    (void)messageBox(run.message(15).wide(), run.message(34).wide(), MB_OK | MB_ICONINFORMATION, owner());
  if (run.has(flags::kUninstallRestartRequired)) {
    // In silent mode the question is skipped and the restart is requested at once; otherwise the
    // user must agree.
    if (silent || ask_uninstall(run.message(74), run.message(20))) (void)exit_windows(ShutdownKind::Restart, false, kRestartReason);
  }
  const String& after = run_settings().runAfterInstall;
  if (!after.empty()) (void)run_process(after.wide(), RunFlags::StartInProgramFolder);
  return true;
}

}  // namespace cavalon
