#include "installer/actions/close_programs.h"

#include <windows.h>

#include <vector>

#include "core/handle.h"
#include "core/message_pump.h"
#include "core/text_fill.h"
#include "format/text_ids.h"
#include "installer/state/run_settings.h"
#include "installer/support/os_name.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/message_box.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

constexpr int kPatternCodePage = 1252;

String wide_of(const String& text8) {
  String wide;
  (void)to_utf16(text8.bytes(), text8.length(), wide, kPatternCodePage);
  return wide;
}

String class_name_of(HWND window) {
  wchar_t buffer[256];
  const int n = GetClassNameW(window, buffer, 256);
  return String(buffer, n > 0 ? n : 0);
}

// Another process's caption is read without a message to it, so a hung
// program does not hold the installation up.
String title_of(HWND window) {
  wchar_t buffer[1024];
  const int n = GetWindowTextW(window, buffer, 1024);
  return String(buffer, n > 0 ? n : 0);
}

BOOL CALLBACK collect_window(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

void bring_forward_and_post(HWND window, UINT message) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  PostMessageW(window, message, 0, 0);
}

void terminate_owner(DWORD process_id) {
  const Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id));
  if (!process) return;
  if (TerminateProcess(process.get(), 0)) {
    // Its files are free once it has ended; a process that takes longer is
    // not waited for beyond this.
    (void)WaitForSingleObject(process.get(), 5000);
  }
}

// Action 2: true when the window is gone, false when the user cancelled.
bool ask_until_closed(HWND window, const CloseApplication& entry, const CloseQuestion& question) {
  while (IsWindow(window)) {
    const String description = wide_of(entry.displayName);
    String text = fill_text(question.text.wide(), {description.wide()});
    if (question.finish) text = question.finish(text);
    if (question.asked) question.asked(description);
    const int answer = messageBox(text.wide(), question.caption.wide(), MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDCANCEL) return false;
  }
  return true;
}

}  // namespace

bool window_pattern_matches(const String& pattern, const String& text) {
  if (pattern.starts_with(L"*")) return pattern.wide_length() == 1 || text.find_text(pattern.wide() + 1) >= 0;
  return pattern.equals(text.wide());
}

int32_t matching_close_entry(const CloseApplication* entries, int32_t count, uint8_t pass, const String& class_name,
                             const String& title) {
  for (int32_t i = 0; i < count; ++i) {
    const CloseApplication& entry = entries[i];
    if (!(entry.passMask & pass)) continue;
    if (entry.windowClass.empty() && entry.windowTitle.empty()) continue;
    if (!entry.windowClass.empty() && !window_pattern_matches(wide_of(entry.windowClass), class_name)) continue;
    if (!entry.windowTitle.empty() && !window_pattern_matches(wide_of(entry.windowTitle), title)) continue;
    return i;
  }
  return -1;
}

CloseResult CloseApplications(const CloseApplication* entries, int32_t count, uint8_t pass,
                              const CloseQuestion& question) {
  if (count == 0) return CloseResult::kDone;
  // A list taken first: the questions and the closing change the windows.
  std::vector<HWND> windows;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
  const DWORD own_process = GetCurrentProcessId();
  for (HWND window : windows) {
    if (!IsWindow(window)) continue;
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == own_process) continue;
    const int32_t index = matching_close_entry(entries, count, pass, class_name_of(window), title_of(window));
    if (index < 0) continue;
    const CloseApplication& entry = entries[index];
    switch (entry.action) {
      case 0:
        bring_forward_and_post(window, WM_CLOSE);
        break;
      case 1:
        bring_forward_and_post(window, WM_QUIT);
        break;
      case 2:
        if (!question.silent && !ask_until_closed(window, entry, question)) return CloseResult::kCancelled;
        break;
      case 3:
        terminate_owner(process_id);
        break;
      default:
        break;
    }
  }
  return CloseResult::kDone;
}

void close_programs_before_installing(InstallationRun& run,
                                      const std::function<void(const String& description)>& asked) {
  const std::vector<CloseApplication>& entries = run.settings.closeApplications;
  if (entries.empty()) return;
  String os = os_name(kOsNameLong);  // ANSI text
  os.to_wide();
  CloseQuestion question;
  question.text = configText(TextId::kCloseProgramQuestion);
  question.caption = configText(TextId::kSetupCaption);
  question.silent = run_settings().silentMode;
  question.finish = [&run, &os](const String& text) { return replace_text_placeholders(run.settings, text, os); };
  question.asked = asked;
  if (CloseApplications(entries.data(), int32_t(entries.size()), kInstallationPass, question) ==
      CloseResult::kCancelled)
    cancelInstallation();
  for (int i = 0; i < 7; ++i) {
    pump_messages();
    Sleep(333 / 7);
  }
  if (HWND window = wizard_windows().backgroundWindow) SetForegroundWindow(window);
}

}  // namespace cavalon
