// The end of an installation run that has installed its files, step by
// step in a fixed order: the system entries of the product's files, the
// uninstaller and its files, shortcuts, registry and firewall entries, the
// support texts, the registration and "Uninstall.DAT", the batches, the
// messages and the log, and then a restart or the launches the user chose.
#pragma once

#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// Asks Windows for the restart the run decided; false when Windows refused.
using RestartWindows = bool (*)();

// Runs every finishing step; the caller ends the program (exit code 1)
// when it returns. `uninstaller_image` is the program without its payload
// (empty unless ProductFlags2 bit 5). Every file written goes through the
// run's rollback, which is committed once the log is written, before the
// restart question, the exit batch and the launches.
void finish_installation(InstallationRun& run, const String& uninstaller_image, RestartWindows restart_windows);

}  // namespace cavalon
