/*
 * Routes the uninstaller's boxes, questions and progress through the wizard's windows and applies
 * the silent and automatic modes in one place. Callers need not test the modes themselves: errors
 * are dropped or shown, questions answered and waits skipped here.
 */
#include "installer/uninstall/uninstall_ui.h"

#include <windows.h>

#include "core/text_fill.h"
#include "format/product_flags.h"
#include "installer/state/run_settings.h"
#include "installer/uninstall/uninstallation_run.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/message_box.h"
#include "installer/wizard/progress.h"

namespace cavalon {

void show_uninstall_error(uint64_t product_flags, const String& caption, const String& text) {
  if (text.is_blank_w()) return;
  if (run_settings().silentMode && !(product_flags & flags::kErrorBoxesInAutomaticMode)) return;
  const String shown_caption = caption.empty() ? String(L"Error") : caption;
  // The progress window is preferred as owner, then the background window; with neither, the owner
  // is null and the box stands alone.
  HWND owner = wizard_windows().progressWindow ? wizard_windows().progressWindow : wizard_windows().backgroundWindow;
  // messageBox answers by itself in silentMode; a vendor who asks for error
  // boxes there gets the plain system box.
  if (run_settings().silentMode)
    MessageBoxW(owner, text.wide(), shown_caption.wide(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  else
    (void)messageBox(text.wide(), shown_caption.wide(), MB_OK | MB_ICONERROR, owner);
}

void show_uninstall_error(const UninstallationRun& run, const String& text) {
  // If message 21 is empty, for instance before the data is loaded, the other overload puts
  // "Error" in its place.
  show_uninstall_error(run.productFlags, run.message(21), text);
}

bool ask_uninstall(const String& text, const String& caption) {
  // Returning true without a box means an unattended run proceeds with whatever was asked.
  if (run_settings().automaticMode || run_settings().silentMode) return true;
  HWND owner = wizard_windows().progressWindow ? wizard_windows().progressWindow : wizard_windows().backgroundWindow;
  return messageBox(text.wide(), caption.wide(), MB_YESNO | MB_ICONQUESTION, owner) == IDYES;
}

void set_uninstall_status(const UninstallationRun& run, int32_t id) { setProgressStatusText(run.message(id).wide()); }

void set_uninstall_status_text(const String& text) { setProgressStatusText(text.wide()); }

void set_uninstall_progress(int32_t percent) { setProgressStep(percent); }

void hold_uninstall_status(uint32_t ms) {
  // With no status on screen, waiting would only slow the run.
  if (run_settings().silentMode || !wizard_windows().progressWindow) return;
  waitMinDisplayTime(ms);
}

String fill_message(const String& text, const String& value) { return fill_text(text.wide(), {value.wide()}); }

}  // namespace cavalon
