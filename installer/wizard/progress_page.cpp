// The progress page: the one modeless page. It stays open while the files
// and system entries are installed, owns the message boxes of that time and
// is closed by the sequence or, at the latest, by exitProgram.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/page_frame.h"
#include "installer/wizard/pages.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

constexpr int kCancelText = 49;
// Numbers for configText, not texts: the page's message, its header and its caption.
struct ProgressTexts {
  int pageText, headerText, captionText;
};
constexpr ProgressTexts kInstallationTexts = {39, 54, 65};
constexpr ProgressTexts kUninstallationTexts = {71, 55, 55};

// State of the single progress page, kept for the whole process. The window holds a pointer to
// `frame`, so the frame has to outlive the window.
struct OpenProgressPage {
  ProgressTexts texts = kInstallationTexts;
  bool cancelAllowed = true;
  std::unique_ptr<PageFrame> frame;
};
OpenProgressPage& open_page() {
  static OpenProgressPage page;
  return page;
}

// Picks the rectangle the page is aligned to: the background window if the flag is set and it is
// not minimised, else the work area, else the whole primary screen. A minimised window is passed
// over because its rectangle does not describe a place on the screen.
RECT placement_target() {
  const HWND background = wizard_windows().backgroundWindow;
  RECT target;
  if (background && (installation_settings().ProductFlags & flags::kMaximisedBackground) && !IsIconic(background) &&
      GetWindowRect(background, &target))
    return target;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &target, 0)) {
    target = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return target;
}

void place_page(HWND page) {
  RECT own;
  if (!GetWindowRect(page, &own)) return;
  const POINT at = progress_position(own, placement_target(), installation_settings().progressPlacement);
  SetWindowPos(page, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// WM_INITDIALOG arrives inside CreateDialogParamW, before openProgressPage has stored the window
// handle. The procedure therefore works with its own `page` and reads the texts and the cancel
// rule from open_page(), which must be filled in beforehand.
INT_PTR CALLBACK progress_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    const OpenProgressPage& state = open_page();
    frame->set_config_text(kPageTextControl, state.texts.pageText);
    frame->set_button_text(kCancelButton, kCancelText);
    SendDlgItemMessageW(page, kProgressBarControl, PBM_SETRANGE32, 0, 100);
    EnableWindow(GetDlgItem(page, kCancelButton), state.cancelAllowed);
    frame->finish_opening(state.texts.headerText, 0, state.texts.captionText);
    place_page(page);
    return FALSE;
  }
  INT_PTR result = FALSE;
  PageFrame* frame = PageFrame::take(page, message, wparam, lparam, &result);
  if (!frame) return result;
  switch (message) {
    case WM_COMMAND:
      // The rule is tested here as well as on the button, because Escape can also arrive as the
      // cancel command.
      if (page_command(page, wparam) == kCancelButton && open_page().cancelAllowed) {
        askCancel();
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Closing is not cancelling: the installation goes on under its page.
      return TRUE;
    case WM_QUERYENDSESSION:
      // Ending the session now would leave a half-made installation.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
      // For this message a dialog procedure's real answer is the one stored in DWLP_MSGRESULT;
      // TRUE only says that it has been handled.
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// Fills the shared state, creates the window, then publishes its handle for the status and step
// helpers. A call while the page is open changes nothing, not even the texts.
void openProgressPage(bool uninstallation) {
  OpenProgressPage& state = open_page();
  if (wizard_windows().progressWindow) return;
  state.texts = uninstallation ? kUninstallationTexts : kInstallationTexts;
  state.cancelAllowed = !uninstallation && !(installation_settings().ProductFlags & flags::kNoProgressCancel);
  state.frame = std::make_unique<PageFrame>(installation_settings().pageStyles[kProgressPage]);
  // The progress bar's window class must be registered first; a template naming an unknown class
  // makes the dialog's creation fail.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const String name = page_template_name(L"Progress", state.frame->style());
  HWND page = CreateDialogParamW(run_settings().instance, name.wide(), wizard_windows().backgroundWindow,
                                 progress_procedure, reinterpret_cast<LPARAM>(state.frame.get()));
  // Without a window the run goes on: progressWindow stays null, and the progress helpers skip the
  // page when it is null.
  if (!page) {
    state.frame.reset();
    return;
  }
  wizard_windows().progressWindow = page;
  // Lets the exit path close the page if the sequence has not done so.
  exit_steps().destroyProgressWindow = closeProgressPage;
  ShowWindow(page, SW_SHOW);
  SetForegroundWindow(page);
  UpdateWindow(page);
}

// May be called again, or with no page open: the handle is then null and resetting an empty frame
// does nothing.
void closeProgressPage() {
  OpenProgressPage& state = open_page();
  if (HWND page = wizard_windows().progressWindow) {
    // Cleared before the window goes, so code reached during its destruction finds no page to
    // write to. The frame is released last because the procedure still receives messages while
    // DestroyWindow runs.
    wizard_windows().progressWindow = nullptr;
    DestroyWindow(page);
  }
  state.frame.reset();
}

}  // namespace cavalon
