// One of the configured batches, run with the run's variables and flag words
// (batch_runner.h), for the phases before the files and for the end of the
// installation alike.
//
//   run_configured_batch(run, kPostInstallBatch, run_settings().extraPostInstallCommands);
#pragma once

#include "core/string.h"
#include "installer/actions/installation_run.h"
#include "installer/support/batch_runner.h"

namespace cavalon {

// `extra8` is the command line's addition for that batch (8-bit), or empty.
BatchResult run_configured_batch(InstallationRun& run, BatchIndex batch, const String& extra8);

}  // namespace cavalon
