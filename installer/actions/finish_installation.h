// The end of an installation run that has installed its files, until the
// closing steps (shortcuts, registry, the uninstall entry) exist: the
// uninstall data file when the product has an uninstaller, then the log.
#pragma once

#include "installer/actions/installation_run.h"

namespace cavalon {

// Creates the shortcuts (shortcuts.h), records the installation and
// uninstall folders in the journal (a folder is removed only when it is left
// empty), writes "Uninstall.DAT" into the
// uninstall folder when the run keeps ProductFlags bit 2, and ends the log
// (finish_log: "Install.log" beside it; the closing questions only outside
// automatic mode). A file that cannot be written is added to the error
// report, so the log says so.
void finish_installation(InstallationRun& run);

}  // namespace cavalon
