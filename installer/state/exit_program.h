// exitProgram: the one way a run ends.
#pragma once

namespace cavalon {

// What must be closed before the process ends. Each owner installs its step
// when it creates the thing; exitProgram runs them in this fixed order.
struct ExitSteps {
  // First: a run that ends before it completes puts back what it changed.
  void (*rollBackInstallation)() = nullptr;
  void (*destroyProgressWindow)() = nullptr;
  void (*closeBackgroundWindow)() = nullptr;
  void (*closeScratchFile)() = nullptr;
  void (*discardRunLog)() = nullptr;
  void (*stopNotificationWorker)() = nullptr;
  void (*removeOwnFirewallEntry)() = nullptr;
};
ExitSteps& exit_steps();

// Ends the process with `code`, or with the automation code of the run's
// outcome when those are switched on (installer/state/run_outcome.h).
[[noreturn]] void exitProgram(int code);

}  // namespace cavalon
