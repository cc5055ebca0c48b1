/*
 * Checks the outcome-to-code table and the switch between the caller's code and the automation
 * code. The second test changes state shared by the whole process; the first calls a function that
 * keeps none.
 */
#include "installer/state/run_outcome.h"

#include <gtest/gtest.h>

namespace cavalon {
namespace {

TEST(RunOutcome, EachOutcomeHasItsAutomationCode) {
  // Literal numbers, not the automation_codes constants, so a changed constant fails here.
  const struct {
    RunOutcome outcome;
    int code;
  } rows[] = {
      {RunOutcome::kCompleted, 0},
      {RunOutcome::kCompletedRestartNeeded, 3010},
      {RunOutcome::kCancelled, 1602},
      {RunOutcome::kFailed, 1603},
      {RunOutcome::kAnotherInstallationRunning, 1618},
      {RunOutcome::kNewerVersionInstalled, 1638},
  };
  for (const auto& row : rows) EXPECT_EQ(automation_exit_code(row.outcome), row.code) << row.code;
}

// One test, in this order: the switch is process-wide and never switched off.
TEST(RunOutcome, TheCallersCodeStaysUntilAutomationCodesAreOn) {
  note_run_outcome(RunOutcome::kCompleted);
  EXPECT_EQ(exit_code_for(1), 1);
  EXPECT_EQ(exit_code_for(0), 0);
  use_automation_exit_codes();
  EXPECT_EQ(exit_code_for(1), 0);
  // Replaces kCompleted: the last note counts.
  note_run_outcome(RunOutcome::kCancelled);
  EXPECT_EQ(exit_code_for(1), 1602);
  EXPECT_EQ(exit_code_for(0), 1602) << "the outcome decides, not the caller's code";
}

}  // namespace
}  // namespace cavalon
