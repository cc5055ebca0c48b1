// Start-up of every run, from the entry point to the branch into the
// uninstaller or the installation.
#pragma once

#include <windows.h>

namespace cavalon {

[[noreturn]] void run_program(HINSTANCE instance);

// The installation branch. Until the installation sequence exists it reads
// and checks the payload, its configuration and the executable, then ends
// with exit code 1 (a damaged installer ends earlier with its number).
[[noreturn]] void run_installation();
// The uninstallation branch for the product named by /u:"name".
[[noreturn]] void run_uninstallation();

}  // namespace cavalon
