// The steps of the end of an installation that belong to install actions
// still on their way: each is called where the finishing order wants it and
// does the least that keeps the run correct until its own module replaces
// it (the name stays; the body moves there).
#pragma once

#include "installer/actions/installation_run.h"

namespace cavalon {

// The product key, the configured registry entries, the merge file and the
// file associations (registry_entries.*, associations.*).
void write_registry_entries(InstallationRun& run);

}  // namespace cavalon
