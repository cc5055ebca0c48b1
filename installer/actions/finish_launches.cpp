/*
 * Launches the configured command, documents and program once an installation has ended.
 * launch_after_installation picks them by the settings and the user's choices; documents go to the
 * shell, and the program goes to the desktop's shell first and is started directly if that is
 * ruled out or fails. When a direct start fails, the command and the system's error text are
 * appended to Install.log.
 */
#include "installer/actions/finish_launches.h"

#include <windows.h>

#include "core/arguments.h"
#include "core/desktop_shell.h"
#include "core/error_text.h"
#include "core/file_ops.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/shell.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "installer/state/run_settings.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

// Install.log is UTF-8 text.
void append_to_install_log(const InstallationRun& run, const String& line) {
  String bytes;
  (void)from_utf16(line.wide(), line.wide_length(), bytes, CP_UTF8, "?");
  (void)append_file(install_log_path(run.state.uninstallDataFolder).wide(), bytes, 0);
}

void note_failed_launch(const InstallationRun& run, const wchar_t* prefix, const String& command) {
  // Read before anything else, because the file calls that append the line can replace the
  // thread's last error. For the same reason this must be called straight after the failed start.
  const String reason = last_error_text();
  append_to_install_log(run, launch_failure_line(prefix, command, reason));
}

void open_document(InstallationRun& run, const String& configured) {
  // Expanding and resolving change the text in place, so they work on a copy and the settings keep
  // the configured value.
  String path(configured);
  run.expand(path);
  (void)path::resolve_relative(path, run.state.installPath.wide());
  (void)shell_execute(path.wide(), nullptr, nullptr, nullptr, SW_SHOWNORMAL);
}

void start_application(InstallationRun& run, const String& configured) {
  String command(configured);
  run.expand(command);
  String program, arguments;
  split_program(command, program, arguments);
  // An elevated installation must not hand the user a program that runs
  // elevated too: the desktop's shell starts it as the logged-on user.
  if (!run.has2(flags::kFinishRunWithoutShell) &&
      shell_execute_as_desktop_user(program.wide(), arguments.wide(), run.state.installPath.wide()))
    return;
  // The program's path is quoted whatever it holds; the arguments go as configured.
  String line(L"\"");
  // With the program C:\My App\app.exe and the argument -x the line becomes "C:\My App\app.exe"
  // -x, so the space in the path does not split it.
  line.append(program.wide());
  line.append(L"\"");
  if (!arguments.empty()) {
    line.append(L" ");
    line.append(arguments.wide());
  }
  if (run_process(line.wide(), RunFlags::StartInProgramFolder, run.state.installPath.wide()) == kProcessNotStarted)
    note_failed_launch(run, L"Failed to launch app: ", command);
}

}  // namespace

String launch_failure_line(const wchar_t* prefix, const String& command, const String& reason) {
  String line(prefix);
  line.append(command.wide());
  line.append(L"\r\n");
  line.append(reason.wide());
  line.append(L"\r\n");
  return line;
}

void launch_after_installation(InstallationRun& run, const FinishChoices& choices) {
  (void)set_current_folder(run.state.installPath.wide());
  const String& after = run_settings().runAfterInstall;
  // The command is started inside the condition, so the two tests before it must stay first: a
  // reported error or an empty command starts nothing.
  if (run.state.ErrorReport.empty() && !after.empty() &&
      run_process(after.wide(), RunFlags::StartInProgramFolder) == kProcessNotStarted)
    note_failed_launch(run, L"Failed to launch command: ", after);
  if (choices.open1 && !run.settings.finishOpen1.empty()) open_document(run, run.settings.finishOpen1);
  if (choices.run && !run.settings.finishRun.empty()) start_application(run, run.settings.finishRun);
  // The shell first, Notepad when the shell cannot open it.
  if (choices.viewLog) (void)view_log();
  if (choices.open2 && !run.settings.finishOpen2.empty()) open_document(run, run.settings.finishOpen2);
}

}  // namespace cavalon
