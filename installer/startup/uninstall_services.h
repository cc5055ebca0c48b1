// The install side's mechanisms that the uninstaller uses, wired for it:
// closing programs, the firewall, the search path and fonts.
#pragma once

#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {

const UninstallServices& uninstall_services();

}  // namespace cavalon
