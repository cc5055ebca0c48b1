/*
 * Ends the run by calling the registered clean-up steps in a fixed order, emptying the message
 * queue between the window steps and the others, then leaving with the code the noted outcome
 * selects.
 */
#include "installer/state/exit_program.h"

#include <windows.h>
#include <ole2.h>

#include "installer/state/run_outcome.h"

namespace cavalon {

ExitSteps& exit_steps() {
  static ExitSteps steps;
  return steps;
}

namespace {
void run_step(void (*step)()) {
  if (!step) return;
  try {
    step();
  } catch (...) {
    // The process ends with the caller's code whatever a step does.
  }
}
}  // namespace

void exitProgram(int code) {
  ExitSteps& steps = exit_steps();
  run_step(steps.rollBackInstallation);
  run_step(steps.destroyProgressWindow);
  run_step(steps.closeBackgroundWindow);
  MSG message;
  // WM_QUIT is removed like the others and does not end this loop.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  run_step(steps.closeScratchFile);
  run_step(steps.discardRunLog);
  run_step(steps.stopNotificationWorker);
  run_step(steps.removeOwnFirewallEntry);
  OleUninitialize();
  // Asked for last, so an outcome noted by a step still counts.
  ExitProcess(UINT(exit_code_for(code)));
}

}  // namespace cavalon
