#include "installer/wizard/progress.h"

#include <commctrl.h>

#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_outcome.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/message_box.h"

namespace cavalon {
namespace {
constexpr int kProgressStatusControl = 1011;
constexpr int kProgressBarControl = 1007;
}  // namespace

void pump_messages_if_due() {
  // Often enough for a window that stays responsive, rarely enough that a
  // loop over thousands of small files does not spend its time here.
  static DWORD last = 0;
  const DWORD now = GetTickCount();
  if (now - last < 25) return;
  last = now;
  pump_messages();
}

// When the status line last changed: the minimum display time counts from
// here. One progress display per process, like its window.
namespace {
DWORD g_status_shown_at = 0;
StatusObserver g_status_observer = nullptr;
}  // namespace

void set_progress_status_observer(StatusObserver observer) { g_status_observer = observer; }

void setProgressStatus(int n) {
  g_status_shown_at = GetTickCount();
  HWND page = wizard_windows().progressWindow;
  if (!page && !g_status_observer) return;
  const String text = configText(n);
  if (page) SetDlgItemTextW(page, kProgressStatusControl, text.wide());
  if (g_status_observer) g_status_observer(text.wide());
}

void setProgressStatusText(const wchar_t* text) {
  g_status_shown_at = GetTickCount();
  if (HWND page = wizard_windows().progressWindow) SetDlgItemTextW(page, kProgressStatusControl, text);
  if (g_status_observer) g_status_observer(text);
}

void waitMinDisplayTime(uint32_t ms) {
  if (run_settings().automaticMode) return;
  for (uint32_t round = 0; round < ms && GetTickCount() - g_status_shown_at < ms; ++round) {
    pump_messages();
    Sleep(50);
  }
}

void setProgressStep(int k) {
  if (HWND page = wizard_windows().progressWindow)
    PostMessageW(GetDlgItem(page, kProgressBarControl), PBM_SETPOS, WPARAM(k), 0);
  pump_messages_if_due();
}

void cancelInstallation() {
  note_run_outcome(RunOutcome::kCancelled);
  if (!run_settings().automaticMode) {
    const String text = configText(run_settings().uninstallMode ? 101 : 98);
    messageBox(text.wide(), configText(111).wide(), MB_OK | MB_ICONWARNING);
  }
  exitProgram(1);
}

void askCancel() {
  if (askYesNo(configText(28).wide(), configText(20).wide())) cancelInstallation();
}

}  // namespace cavalon
