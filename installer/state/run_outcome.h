// How an installation run ended, and the exit code that tells it to the
// program that started the installer. By default every installation run
// ends with 1 (whatever happened); with the header's flag for automation
// exit codes (`[installer] exit_codes = "msi"`) it ends with the codes that
// deployment tools know from Windows Installer packages. exitProgram asks
// exit_code_for; the sequence and the wizard only note what happened.
#pragma once

namespace cavalon {

enum class RunOutcome {
  kFailed,                      // nothing or not everything was installed (the default)
  kCancelled,                   // the user ended the run
  kCompleted,
  kCompletedRestartNeeded,      // complete; a file or the uninstaller waits for the restart
  kAnotherInstallationRunning,  // the single-instance check refused the run
  kNewerVersionInstalled,       // the installed version forbids this older one
};

// The automation code of each outcome. Example: kCancelled -> 1602.
namespace automation_codes {
inline constexpr int kSuccess = 0;
inline constexpr int kSuccessRestartRequired = 3010;
inline constexpr int kUserCancelled = 1602;
inline constexpr int kFailed = 1603;
inline constexpr int kAnotherInstallationRunning = 1618;
inline constexpr int kNewerVersionInstalled = 1638;
}  // namespace automation_codes
int automation_exit_code(RunOutcome outcome);

// Switched on once by the installation sequence, right after it read the
// header; never by the uninstaller, whose codes stay.
void use_automation_exit_codes();

// What the run knows at this point; the last note counts.
void note_run_outcome(RunOutcome outcome);

// The code the process ends with when its caller asked for `requested`:
// `requested` itself, or the automation code of the noted outcome.
int exit_code_for(int requested);

}  // namespace cavalon
