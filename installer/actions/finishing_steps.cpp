#include "installer/actions/finishing_steps.h"

namespace cavalon {

// Nothing is counted yet: the uninstall key's "SharedFiles" stays the list
// the earlier installation registered, so an uninstallation removes no more
// than before.
void count_shared_files(InstallationRun&) {}

// The queued servers, libraries and drivers stay unregistered; nothing of
// them reaches the journal, so the uninstaller has nothing to undo.
void register_components(InstallationRun&) {}

// No configured entry is written, so none is journalled either.
void write_registry_entries(InstallationRun&) {}

}  // namespace cavalon
