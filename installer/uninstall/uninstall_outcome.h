// The end of an uninstallation: the final boxes and the restart.
#pragma once

#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {

// With errors: the warning (message 10 with the error report, caption 20)
// unless silent; false. Without: the completion box with ProductFlags2 bit
// 18 (message 15, caption 34) unless silent; with a deletion waiting for the
// restart (ProductFlags bit 45) the restart (at once when silent, else after
// asking message 74); the /r: program; true.
bool finish_uninstallation(UninstallationRun& run);

}  // namespace cavalon
