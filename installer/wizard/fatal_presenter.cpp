#include "installer/wizard/fatal_presenter.h"

#include <windows.h>

#include "core/string.h"
#include "installer/startup/exit_program.h"
#include "installer/startup/run_settings.h"

namespace cavalon {
namespace {

FatalCaptionSource g_caption_source = nullptr;
FatalObserver g_observer = nullptr;

void show(const wchar_t* text) {
  if (g_observer) g_observer(text);
  if (run_settings().silentMode) return;
  const wchar_t* caption = g_caption_source ? g_caption_source() : nullptr;
  if (!caption || !*caption) caption = L"Error";
  MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

}  // namespace

void set_fatal_caption_source(FatalCaptionSource source) { g_caption_source = source; }
void set_fatal_observer(FatalObserver observer) { g_observer = observer; }

void presentFatal(const char* narrow_text) {
  String wide;
  to_utf16(narrow_text, kUpToZero, wide);
  show(wide.wide());
  exitProgram(1);
}

void presentFatalWide(const wchar_t* text) {
  show(text);
  exitProgram(1);
}

}  // namespace cavalon
