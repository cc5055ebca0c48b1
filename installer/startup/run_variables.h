// What the installation variables read from a run: the configuration and
// the choices made so far. The sequence publishes it after every choice that
// changes a value (configuration read, previous installation found,
// destination and Start-menu folder chosen, shared folder settled), so each
// later expansion sees the folders and names in force.
//
//   run.installPath = L"C:\\Apps\\Demo", settings.uninstallSubdir = L"Uninstall"
//   -> install_folder L"C:\\Apps\\Demo", uninstall_folder L"C:\\Apps\\Demo\\Uninstall"
#pragma once

#include "installer/state/configuration.h"
#include "installer/state/run_state.h"
#include "installer/support/variables.h"

namespace cavalon {

// The installation and uninstall folders stay empty until a destination is
// chosen. The old version is that of the installation being overwritten:
// empty when the registered folder is gone, because that run installs anew.
// The desktop shortcut folder is the desktop of all users (shortcut mode 1)
// or of the current user, joined with the configured desktop folder name.
VariableState variables_of_run(const InstallationSettings& settings, const RunState& run, const SystemSource& system);

// variables_of_run on the process-wide settings and the running system,
// into variable_state().
void publish_run_variables();

}  // namespace cavalon
