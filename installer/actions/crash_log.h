// The run whose Install.log a crash finishes (installer/support/crash_report.h).
#pragma once

#include "installer/actions/installation_run.h"
#include "installer/support/install_log.h"

namespace cavalon {

// What finish_log takes from a run: its folders, the version it replaces,
// the system's name and the run's flags.
InstallLogFacts install_log_facts(const InstallationRun& run);

// From now on a crash appends its report to this run's error report and
// writes the run's Install.log, once the run has an uninstall folder. The
// run must live until the process ends (the installation sequence's does).
void finish_log_on_crash(InstallationRun& run);

}  // namespace cavalon
