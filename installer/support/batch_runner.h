// The batch runner: a batch text of the configuration (the vendor's own
// command-interpreter lines) becomes "SETUPBAT.BAT" in the working folder,
// behind one SET line per installation variable, and runs there with the
// command interpreter while the caller waits (window messages keep flowing).
// A titled batch is announced in the run log and its console output is
// captured through "cs_batch.log" into the log. Both files are gone when the
// call returns.
//
//   const BatchRequest request = configured_batch_request(
//       kPreInstallBatch, settings.batches[kPreInstallBatch], run_settings().extraPreInstallCommands,
//       run.state.productFlags, run.state.productFlags2);
//   const BatchResult result = run_batch(request, {run.variables(), live_system(), automatic, silent});
//
// The batch's own exit code means nothing to the run, and nothing here stops
// it: failures are shown (unless silent) and logged, and the caller goes on.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "installer/state/configuration.h"
#include "installer/support/folders.h"
#include "installer/support/variables.h"

namespace cavalon {

inline constexpr wchar_t kBatchFileName[] = L"SETUPBAT.BAT";
inline constexpr wchar_t kBatchCaptureName[] = L"cs_batch.log";

struct BatchRequest {
  String commands;  // UTF-16, CR LF between lines
  bool hidden = false;
  // UTF-16. Empty: the run is not announced and its output is not captured.
  String title;
};

// What a batch reads from the run that starts it.
struct BatchEnvironment {
  const VariableState& variables;  // the SET lines' values; install_folder is the working folder
  const SystemSource& system;
  bool automaticMode = false;  // forces the window hidden
  bool silentMode = false;     // drops pause lines, shows no error box
};

enum class BatchResult {
  kNothingToRun,  // the commands were empty or blank; no file was made
  kStarted,       // the interpreter ran the batch (whatever the batch did)
  kFailed,        // no interpreter, the batch file could not be written, or the interpreter did not start
};

// The request for one of the configured batches: its text, a line break
// and the command line's extra lines (8-bit, ANSI code page, as the command
// line left them); the title and the hidden window as the run's flag words
// select them for that batch:
//   Pre-Installation  "Pre-Installation Batch" with ProductFlags2 bit 6, hidden with ProductFlags bit 23
//   Upgrade           "Upgrade Batch" with bit 8, hidden with bit 60
//   Reinstall         "Reinstall Batch" with bit 9, hidden with bit 61
//   Post-Installation "Post-Installation Batch" with bit 7, hidden with bit 24
//   installation exit, uninstall before and after: never titled; hidden with bits 25, 26, 27
BatchRequest configured_batch_request(BatchIndex batch, const String& configured, const String& extra8,
                                      uint64_t product_flags, uint32_t product_flags2);

// A value as it goes into its SET line so that it arrives as written and
// never ends the line or starts a command: CR and LF become blanks, "%"
// becomes "%%", and wherever the interpreter would read a character outside
// double quotes, the characters & | < > ( ) ^ get a "^". `quoted` says the
// line's value starts inside double quotes (SET "Name=value").
//   batch_set_value(L"Tom & Jerry", true)   -> L"Tom & Jerry"
//   batch_set_value(L"1.0 & calc", false)   -> L"1.0 ^& calc"
//   batch_set_value(L"a\"&b", true)         -> L"a\"^&b"
//   batch_set_value(L"100%", true)          -> L"100%%"
String batch_set_value(const String& value, bool quoted);

// The script before its encoding: "@echo off", the 48 SET lines (the first
// 37 in the quoted form SET "InstallDir=...", the last 11 unquoted, such as
// SET Version=...), then the commands, without their pause lines when
// `drop_pause_lines`. UTF-16, CR LF after every line but the commands' last.
String batch_script(const String& commands, bool drop_pause_lines, const VariableState& variables,
                    const SystemSource& system);

// The installation folder when it exists, otherwise the temporary folder.
String batch_working_folder(const String& install_folder);

// The command line that runs the batch file (and fills the capture file
// when one is given). The paths are quoted, and the whole command once more,
// so that the interpreter keeps the inner quotes whatever the paths hold:
//   "C:\windows\system32\cmd.exe" /c ""C:\App\SETUPBAT.BAT" > "C:\App\cs_batch.log""
String batch_command_line(const String& interpreter, const String& batch_path, const String& capture_path);

[[nodiscard]] BatchResult run_batch(const BatchRequest& request, const BatchEnvironment& environment);

}  // namespace cavalon
