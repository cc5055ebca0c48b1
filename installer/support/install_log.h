// The installation log: the run log that the install actions write while
// they work, and `Install.log` in the uninstall folder, which receives one
// section per run (header, the run log's lines, and a failure summary or the
// configuration's success line).
//
// Everything written is UTF-8. 8-bit text is read as code page 1252 (not
// the system's code page), whatever the machine; UTF-16 text converts
// directly; what cannot be converted becomes "?". The operations add no line
// ends of their own. Writing fails silently: the installation never depends
// on its log. The log is process-wide and written from the main thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "core/string.h"

namespace cavalon {

inline constexpr wchar_t kInstallLogName[] = L"Install.log";

// Opens the run log: a new temporary file in the temporary folder, kept
// open for writing until finish_log or discard_run_log. An open run log is
// discarded first. False when no file could be made; lines are then lost.
[[nodiscard]] bool open_run_log();
// The open run log's path (UTF-16); empty when none is open.
String run_log_path();

// log_text("caf\xE9\r\n") writes 63 61 66 C3 A9 0D 0A.
void log_text(const char* text);
void log_text(const String& text);
void log_wide(const wchar_t* text);
void log_wide(const String& text);
void log_format(const char* format, ...);
void log_format_wide(const wchar_t* format, ...);
// The texts up to a nullptr, joined: log_concat("a", "b", nullptr) writes "ab".
void log_concat(const char* first, ...);
void log_concat_wide(const wchar_t* first, ...);
// The bytes as they are.
void log_raw(const String& bytes);

// Appends "<text 31> <path>\r\n<system text of the last error>\r\n\r\n" to
// the error report (8-bit text in the system code page). The 8-bit path is
// PathText (ANSI, or "|" + UTF-8). The last error is read first, so nothing
// here can change it.
void log_path_failure(String& error_report, const char* path);
void log_path_failure(String& error_report, const wchar_t* path);

// What the installation variables supply to finish_log.
struct InstallLogFacts {
  String uninstallFolder;     // UTF-16: the folder that holds Install.log
  String installLocation;     // UTF-16: the installation folder
  String overwrittenVersion;  // UTF-16: the version this run replaced, or empty
  String operatingSystem;     // UTF-16: the long operating-system name
  // In: the run's ProductFlags. Out: the flags for the rest of the run
  // (finish_log may clear bit 57).
  uint64_t productFlags = 0;
  // When not empty, the previous Install.log is kept under this name instead
  // of being replaced (the run's rollback restores it).
  String previousLogBackup;
  // The wizard's summary page, shown at the end of a successful run when it
  // applies. Without one the completion box is shown instead.
  std::function<void()> showSummaryPage;
};

// Install.log in the uninstall folder: `folder` + "\" + "Install.log".
String install_log_path(const String& uninstall_folder);

// Ends the log of a run. `error_report` is the run's ErrorReport (8-bit,
// system code page; empty on success), `reinstall` selects the header's
// install type (shown when the run's flags keep bit 2), `ask` allows the closing questions (the installation
// sequence sets it, the crash handler does not). Writes Install.log when the
// report is not empty or ProductFlags bit 6 keeps a log; converts an old log
// without UTF-8 byte-order mark from code page 1252 once; opens the log for
// viewing when the user asked to; always discards the run log.
void finish_log(const String& error_report, bool reinstall, bool ask, InstallLogFacts& facts);

// Closes the run log and deletes its file. Safe to call at any time.
void discard_run_log();

// --- the log of a crashed run ---

// Where a crash finds the run whose log it finishes: fills `facts` and
// returns the run's error report, or nullptr while the run has no uninstall
// folder yet (a crash then writes no Install.log).
using CrashLogSource = String* (*)(InstallLogFacts& facts);
void set_crash_log_source(CrashLogSource source);
// Appends "\r\n\r\nINSTALLER CRASHED!\r\n" and `report` (8-bit, system
// code page) to the run's error report and finishes the log without
// questions, not as a reinstallation. False when there was no log to finish.
bool finish_log_after_crash(const String& report);

// Opens the Install.log of the last finish_log with the shell (working
// folder: the installer's folder), else in Notepad. False when neither
// started.
[[nodiscard]] bool view_log();

// --- the decisions of finish_log, as plain data ---

enum class FinishQuestion { kNone, kSummaryPage, kCompletionBox, kAskToViewLog };

struct FinishDecision {
  FinishQuestion question = FinishQuestion::kNone;
  bool writeLog = false;
  uint64_t productFlags = 0;  // the flags for the rest of the run (bit 57 may be cleared)
};

// Questions only with `ask` and outside silent mode. A failed run asks
// whether to view the log. A successful one shows nothing with bit 22; else
// it clears bit 57 (view-log box) when bit 6 keeps no log, and shows the
// summary page when bit 14 is clear and a completion choice exists or bit 57
// is set, otherwise the completion box. The log is written for a failed run
// or with bit 6.
// Example: success, flags with bit 6 only, no choices -> kCompletionBox, write.
FinishDecision decide_finish(bool report_empty, bool ask, bool silent, uint64_t product_flags,
                             bool has_completion_choices);

// The section header, one line each, CR LF after every line and an empty
// line after the last: product, date, type (only with `showType`), location,
// installer version, product and overwritten versions (only when not empty),
// operating system.
struct InstallLogHeader {
  String productName;
  SYSTEMTIME date = {};
  bool showType = false;  // ProductFlags bit 2
  bool reinstall = false;
  String installLocation;
  String productVersion;
  String overwrittenVersion;
  String operatingSystem;
};
String install_log_header(const InstallLogHeader& header);  // UTF-16

// A configured message with the log's path put where it says "%s" (or
// "%ls"), once; "%%" becomes "%", every other character stays. The message
// is never used as a format, so a stray "%n" or a second "%s" does nothing.
// Example: "See %s (100%%)" with "C:\a.log" -> "See C:\a.log (100%)".
String insert_log_path(const String& message, const String& path);

}  // namespace cavalon
