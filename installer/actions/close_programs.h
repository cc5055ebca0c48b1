// Closing the running programs that would stand in the way of an
// installation or an uninstallation: each top-level window of another
// process is compared with the configured entries (window-class and title
// patterns), and the first entry of the pass that matches says what is done.
//
//   entry {class "*Notepad", title "", action 0, passes 3}
//   window class "MyNotepadFrame" -> restored, brought to the front, sent WM_CLOSE
//
// Actions: 0 posts WM_CLOSE, 1 posts WM_QUIT, 2 asks the user to close the
// program (retry/cancel) for as long as the window exists, 3 terminates the
// process that owns the window (exit code 0). Only action 2 waits.
#pragma once

#include <cstdint>
#include <functional>

#include "core/string.h"
#include "installer/actions/installation_run.h"
#include "installer/state/configuration.h"

namespace cavalon {

inline constexpr uint8_t kInstallationPass = 1;    // pass-mask bit 0
inline constexpr uint8_t kUninstallationPass = 2;  // pass-mask bit 1

// A pattern against a window's class name or title (both UTF-16): equal, or,
// for a pattern starting with "*", containing the rest. Letter case counts.
//   ("*Pad", "NotePad++") -> true; ("Pad", "NotePad") -> false
bool window_pattern_matches(const String& pattern, const String& text);

// The index of the first entry whose pass mask shares a bit with `pass` and
// whose non-empty patterns all match; -1 when none does. An entry with both
// patterns empty matches nothing. Patterns are 8-bit text (code page 1252).
int32_t matching_close_entry(const CloseApplication* entries, int32_t count, uint8_t pass, const String& class_name,
                             const String& title);

// The question of action 2: `text` has one "%s" for the entry's description
// (installation text 99, 107 when uninstalling), `caption` is text 65 (55).
// `finish`, when given, replaces "<product>", "<description>" and "<os>" in
// the question once it is filled; `asked`, when given, hears of each
// question before it is shown, with the entry's description (UTF-16).
struct CloseQuestion {
  String text;
  String caption;
  bool silent = false;  // a silent run asks nothing and never stops
  std::function<String(const String&)> finish;
  std::function<void(const String& description)> asked;
};

enum class CloseResult {
  kDone,       // every matching window had its action
  kCancelled,  // the user chose Cancel in a question: the run must end
};

// Runs the entries of `pass` over every top-level window of other processes.
// The uninstaller calls it with its "[AutoClose]" entries (pass 1 for
// actions 0, 1, 3 and pass 2 for action 2) and its own texts.
[[nodiscard]] CloseResult CloseApplications(const CloseApplication* entries, int32_t count, uint8_t pass,
                                            const CloseQuestion& question);

// The installation's phase: when the configuration lists programs to close,
// the installation pass with texts 99 and 65; Cancel ends the run through
// cancelInstallation (text 98 unless automatic). Afterwards about a third of
// a second passes with the messages pumped, so that the programs can close,
// and the background window comes to the front again. `asked` as above.
void close_programs_before_installing(InstallationRun& run,
                                      const std::function<void(const String& description)>& asked = nullptr);

}  // namespace cavalon
