// The configured conditional deletions of an installation: they run when the
// archive is open, before the first file of the new installation is written.
//   delete_files_before_installing(run)
//   // "%InstallDir%\old\*.log", size at least 0: every .log in <install>\old goes
#pragma once

#include "installer/actions/installation_run.h"

namespace cavalon {

// Runs run.settings.fileDeletions with the run's installation folder,
// variables, log and error report. True when a deletion waits for the
// restart (the run's ProductFlags then ask for one).
bool delete_files_before_installing(InstallationRun& run);

}  // namespace cavalon
