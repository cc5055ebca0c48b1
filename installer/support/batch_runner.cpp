/*
 * Turns configured command lines into a batch file, runs it with the command interpreter and waits
 * for it. configured_batch_request chooses text, title and window from the flag words; run_batch
 * then has batch_script put the SET lines before the commands, encodes the result, writes it to
 * the working folder and starts it through batch_command_line. A title also switches on logging of
 * the console output through a second file. Both files are deleted after the run, so the output
 * must reach the log before that.
 */
#include "installer/support/batch_runner.h"

#include <windows.h>

#include "core/batch_text.h"
#include "core/environment.h"
#include "core/error_text.h"
#include "core/file_error.h"
#include "core/file_ops.h"
#include "core/file_queries.h"
#include "core/folders.h"
#include "core/os_version.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "installer/support/install_log.h"
#include "installer/wizard/message_box.h"

namespace cavalon {
namespace {

// What selects the title and the window of each configured batch.
struct BatchSite {
  const wchar_t* title;  // nullptr: never titled
  uint32_t titleFlag2;
  uint64_t hiddenFlag;
};

// The rows are picked by position, so they must stay in the order of BatchIndex, and batch must be
// below kBatchCount: the index is not checked.
const BatchSite& site_of(BatchIndex batch) {
  static const BatchSite kSites[kBatchCount] = {
      /* kPreInstallBatch */ {L"Pre-Installation Batch", flags::kPreInstallBatchNamed, flags::kPreInstallBatchOption},
      /* kPostInstallBatch */
      {L"Post-Installation Batch", flags::kPostInstallBatchNamed, flags::kPostInstallBatchOption},
      /* kExitBatch */ {nullptr, 0, flags::kInstallExitBatchOption},
      /* kUninstallBatch1 */ {nullptr, 0, flags::kUninstallBeforeBatchOption},
      /* kUninstallBatch2 */ {nullptr, 0, flags::kUninstallAfterBatchOption},
      /* kUpgradeBatch */ {L"Upgrade Batch", flags::kUpgradeBatchNamed, flags::kUpgradeBatchOption},
      /* kReinstallBatch */ {L"Reinstall Batch", flags::kReinstallBatchNamed, flags::kReinstallBatchOption},
  };
  return kSites[batch];
}

// The SET lines in their order; the first 37 quote the whole assignment.
struct SetLine {
  const wchar_t* name;
  // Chooses the SET form in batch_script and the state batch_set_value starts in; the two must
  // agree or carets land in the wrong places.
  bool quoted;
};
constexpr SetLine kSetLines[] = {
    {L"InstallDir", true},       {L"Bits", true},           {L"UninstallDir", true},
    {L"SharedDir", true},        {L"InstallerFilepath", true}, {L"InstallerDir", true},
    {L"InstallerFilename", true}, {L"InstallerDrive", true}, {L"SystemDir", true},
    {L"DeviceDir", true},        {L"MediaDir", true},       {L"FavoritesDir", true},
    {L"FavoritesAllDir", true},  {L"FontDir", true},        {L"DesktopDir", true},
    {L"DesktopAllDir", true},    {L"DesktopShortcuts", true}, {L"DocumentDir", true},
    {L"DocumentAllDir", true},   {L"ProductName", true},    {L"CompanyName", true},
    {L"ProgramsDir", true},      {L"ProgramsDir32", true},  {L"ProgramsDir64", true},
    {L"StartMenuAllDir", true},  {L"StartMenuChosen", true}, {L"StartMenuDir", true},
    {L"SMProgramsDir", true},    {L"SMProgramsAllDir", true}, {L"StartupDir", true},
    {L"StartupAllDir", true},    {L"CommonDir", true},      {L"CommonDir32", true},
    {L"CommonDir64", true},      {L"Inetpub", true},        {L"AppDataDir", true},
    {L"AppDataAllDir", true},    {L"InstallDrive", false},  {L"BootDrive", false},
    {L"Version", false},         {L"OldVersion", false},    {L"Portable", false},
    {L"OldVersionMajor", false}, {L"OldVersionMinor", false}, {L"OS", false},
    {L"OSMajor", false},         {L"OSMinor", false},       {L"OSName", false},
};

// Each SET line carries the value its installation variable expands to.
String variable_value_named(const wchar_t* name, const VariableState& variables, const SystemSource& system) {
  // Variable names are compared with their percent signs, so "InstallDir" is looked up as
  // "%InstallDir%".
  String spelt(L"%");
  spelt.append(name).append(L"%");
  for (int i = 0; i < kVariableCount; ++i)
    if (spelt.equals(variable_name(i))) return variable_value(i, variables, system);
  // A name that matches no variable gives an empty value, and its SET line then clears that
  // variable for the batch.
  return String();
}

bool special_outside_quotes(wchar_t c) {
  return c == L'&' || c == L'|' || c == L'<' || c == L'>' || c == L'(' || c == L')' || c == L'^';
}

// Failures of the runner are seen by the user unless the run is silent, and
// always reach the log.
void report_failure(const String& message, bool silent) {
  // Callers pass silentMode, so a run that is only automatic still shows the box.
  if (!silent) (void)messageBox(message.wide(), L"Error", MB_OK | MB_ICONERROR);
  log_wide(message);
  log_wide(L"\r\n");
}

String quoted(const String& text) {
  String result(L"\"");
  return result.append(text.wide(), text.wide_length()).append(L"\"");
}

// The console's output as the log receives it. It is in the code page the
// batch chose: UTF-8 goes in as it is; code page 1252 is converted, since
// the log is UTF-8 throughout.
void log_captured_output(const String& capture_path, uint32_t code_page) {
  String output;
  if (read_file(capture_path.wide(), output) != FileError::Success) return;
  output.trim_right();
  if (output.empty()) return;
  if (code_page == 65001u)
    log_raw(output);
  else
    log_text(output);
  log_text("\r\n");
}

}  // namespace

BatchRequest configured_batch_request(BatchIndex batch, const String& configured, const String& extra8,
                                      uint64_t product_flags, uint32_t product_flags2) {
  const BatchSite& site = site_of(batch);
  BatchRequest request;
  request.commands = configured;
  if (!extra8.empty()) {
    // A break is added only between two texts: "a" and "b" give "a", CR LF, "b", while a
    // configured text that already ends in CR LF gets no blank line.
    if (!request.commands.empty() && !request.commands.ends_with(L"\r\n")) request.commands.append(L"\r\n");
    String extra;
    to_utf16(extra8.bytes(), extra8.length(), extra);
    request.commands.append(extra.wide(), extra.wide_length());
  }
  request.hidden = (product_flags & site.hiddenFlag) != 0;
  if (site.title && (product_flags2 & site.titleFlag2)) request.title = String(site.title);
  return request;
}

// One pass over the text, with inside_quotes following each double quote in the value. Starting
// unquoted, 1 "a&b" & c becomes 1 "a&b" ^& c: the first & lies between quotes, where a caret would
// stay in the value as a visible character.
String batch_set_value(const String& value, bool quoted) {
  String result;
  bool inside_quotes = quoted;
  const wchar_t* text = value.wide();
  for (int32_t i = 0; i < value.wide_length(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      // CR and LF are replaced one by one, so a CR LF pair leaves two blanks.
      result.append(L' ');
    } else if (c == L'%') {
      // The interpreter expands percent signs inside double quotes too, so the doubling does not
      // depend on inside_quotes.
      result.append(L"%%");
    } else if (c == L'"') {
      result.append(c);
      inside_quotes = !inside_quotes;
    } else {
      if (!inside_quotes && special_outside_quotes(c)) result.append(L'^');
      result.append(c);
    }
  }
  return result;
}

// The SET lines come before the commands so that these can use the values, for example
// %InstallDir%. The values go in as arguments of the format, so their doubled percent signs reach
// the script unchanged.
String batch_script(const String& commands, bool drop_pause_lines, const VariableState& variables,
                    const SystemSource& system) {
  String script(L"@echo off\r\n");
  for (const SetLine& line : kSetLines) {
    const String value = batch_set_value(variable_value_named(line.name, variables, system), line.quoted);
    if (line.quoted)
      script.append_format(L"SET \"%ls=%ls\"\r\n", line.name, value.wide());
    else
      script.append_format(L"SET %ls=%ls\r\n", line.name, value.wide());
  }
  const String body = drop_pause_lines ? strip_pause_lines(commands) : commands;
  script.append(body.wide(), body.wide_length());
  return script;
}

// A batch that runs before the installation folder has been made works in the temporary folder.
String batch_working_folder(const String& install_folder) {
  if (!install_folder.empty() && folder_exists(install_folder.wide())) return install_folder;
  return temp_folder();
}

// Built from the inside out: the batch path, then the redirection, then quotes round both. With /c
// the interpreter drops the outer pair and carries out the redirection itself; without a capture
// path the tail is just ""C:\App\SETUPBAT.BAT"".
String batch_command_line(const String& interpreter, const String& batch_path, const String& capture_path) {
  String command = quoted(batch_path);
  if (!capture_path.empty()) command.append(L" > ").append(quoted(capture_path).wide());
  String line = quoted(interpreter);
  return line.append(L" /c ").append(quoted(command).wide());
}

BatchResult run_batch(const BatchRequest& request, const BatchEnvironment& environment) {
  // Checked first, so a blank batch leaves neither a log line nor a file.
  if (request.commands.is_blank_w()) return BatchResult::kNothingToRun;
  const bool hidden = request.hidden || environment.automaticMode;
  const bool titled = !request.title.empty();
  if (titled) log_wide(String(L"\r\nRunning ").append(request.title.wide()).append(L"...\r\n"));

  const String interpreter = command_interpreter();
  if (!file_exists(interpreter.wide())) {
    log_wide(String(L"The CLI ").append(interpreter.wide()).append(L" does not exist!\r\n"));
    return BatchResult::kFailed;
  }

  // A pause in a hidden window, or with nobody there, would wait for ever.
  const String script =
      batch_script(request.commands, environment.silentMode || hidden, environment.variables, environment.system);
  const uint32_t code_page = batch_code_page(script, is_win7_or_later());
  String bytes = encode_batch(script);
  // Ends the last command line, which batch_script leaves as configured.
  if (!bytes.ends_with("\r\n")) bytes.append("\r\n");

  const String folder = batch_working_folder(environment.variables.install_folder);
  const String batch_path = path::join(folder.wide(), kBatchFileName);
  const FileError written = write_file(batch_path.wide(), bytes);
  if (written != FileError::Success) {
    report_failure(String::format(L"Unable to create batch file \"%ls\".\r\n\r\n%ls", batch_path.wide(),
                                  file_error_message_wide(written).wide()),
                   environment.silentMode);
    return BatchResult::kFailed;
  }

  String capture_path;
  if (titled) {
    const String path = path::join(folder.wide(), kBatchCaptureName);
    // Creating it empty shows whether the folder takes the file; on failure the batch still runs,
    // only without capture.
    const FileError created = write_file(path.wide(), "", 0);
    if (created == FileError::Success)
      capture_path = path;
    else
      log_concat("Failed to create batch output capture file.  ", file_error_message(created), "\r\n", nullptr);
  }

  const String command = batch_command_line(interpreter, path::short_path(batch_path.wide()),
                                            capture_path.empty() ? String() : path::short_path(capture_path.wide()));
  // Wait is needed because the code below reads the output and deletes both files.
  const uint32_t flags = RunFlags::Wait | RunFlags::PumpWhileWaiting | (hidden ? RunFlags::Hidden : 0u);
  // Any value but kProcessNotStarted means started, so a batch that ends with an error code still
  // gives kStarted.
  const bool started = run_process(command.wide(), flags, folder.wide()) != kProcessNotStarted;
  if (!started) {
    // Read at once, before another call can replace the thread's last error.
    const String error = last_error_text();
    report_failure(String::format(L"Unable to launch batch file \"%ls\".\r\n\r\n%ls", batch_path.wide(), error.wide()),
                   environment.silentMode);
  } else if (!capture_path.empty()) {
    log_captured_output(capture_path, code_page);
  }

  // Reached whether or not the interpreter started. A file already gone is no error, so the
  // commands may delete these files themselves.
  if (!capture_path.empty())
    (void)delete_file(capture_path.wide(), DeleteFlags::MissingIsSuccess | DeleteFlags::RebootFallback);
  (void)delete_file(batch_path.wide(), DeleteFlags::MissingIsSuccess);
  return started ? BatchResult::kStarted : BatchResult::kFailed;
}

}  // namespace cavalon
