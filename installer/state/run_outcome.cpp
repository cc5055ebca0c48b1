/*
 * Keeps one process-wide record of the run's outcome and of whether automation codes are on, and
 * makes the exit code from the two when the process ends. The setters can come in either order,
 * since nothing is worked out until exit_code_for is called.
 */
#include "installer/state/run_outcome.h"

namespace cavalon {
namespace {

struct OutcomeState {
  bool automationCodes = false;
  // A run that ends without a note counts as failed.
  RunOutcome outcome = RunOutcome::kFailed;
};
OutcomeState& outcome_state() {
  static OutcomeState state;
  return state;
}

}  // namespace

int automation_exit_code(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kCompleted: return automation_codes::kSuccess;
    case RunOutcome::kCompletedRestartNeeded: return automation_codes::kSuccessRestartRequired;
    case RunOutcome::kCancelled: return automation_codes::kUserCancelled;
    case RunOutcome::kAnotherInstallationRunning: return automation_codes::kAnotherInstallationRunning;
    case RunOutcome::kNewerVersionInstalled: return automation_codes::kNewerVersionInstalled;
    case RunOutcome::kFailed: break;
  }
  // Also reached by a value outside the enumeration.
  return automation_codes::kFailed;
}

void use_automation_exit_codes() { outcome_state().automationCodes = true; }

void note_run_outcome(RunOutcome outcome) { outcome_state().outcome = outcome; }

int exit_code_for(int requested) {
  const OutcomeState& state = outcome_state();
  return state.automationCodes ? automation_exit_code(state.outcome) : requested;
}

}  // namespace cavalon
