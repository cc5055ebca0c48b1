/*
 * Passes the written files on to cancel_pending_operations, whose messages go to the install log.
 */
#include "installer/actions/file_followup.h"

#include "installer/support/install_log.h"
#include "installer/uninstall/deferred_operations.h"

namespace cavalon {

void cancel_pending_operations_for(const Vector<String>& files) {
  cancel_pending_operations(files, [](const String& text) { log_wide(text); });
}

}  // namespace cavalon
