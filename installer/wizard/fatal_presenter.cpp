/*
 * Passes a fatal text to the observer, shows it in a topmost error box unless the run is silent,
 * and then ends the program through exitProgram with 1.
 */
#include "installer/wizard/fatal_presenter.h"

#include <windows.h>

#include "core/string.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/message_box.h"

namespace cavalon {
namespace {

FatalObserver g_observer = nullptr;

void show(const wchar_t* text) {
  if (g_observer) g_observer(text);
  if (run_settings().silentMode) return;
  messageBox(text, error_box_caption().wide(), MB_OK | MB_ICONERROR | MB_TOPMOST);
}

}  // namespace

void set_fatal_observer(FatalObserver observer) { g_observer = observer; }

void presentFatal(const char* narrow_text) {
  String wide;
  to_utf16(narrow_text, kUpToZero, wide);
  show(wide.wide());
  // Must not return: the header declares both presenters noreturn.
  exitProgram(1);
}

void presentFatalWide(const wchar_t* text) {
  show(text);
  exitProgram(1);
}

}  // namespace cavalon
