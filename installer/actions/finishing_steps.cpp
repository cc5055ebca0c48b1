#include "installer/actions/finishing_steps.h"

namespace cavalon {

// No configured entry is written, so none is journalled either.
void write_registry_entries(InstallationRun&) {}

}  // namespace cavalon
