// The work after the file loop that belongs to the loop itself: the files it
// wrote are taken off the system's list of operations pending for the next
// restart. (The registrations of fonts, packages and applets are in
// components.h.)
#pragma once

#include "core/collections.h"
#include "core/string.h"

namespace cavalon {

// The files just written are taken off the system's list of operations
// pending for the next restart, so that a deletion or replacement left by an
// earlier run does not undo them; the log names each entry removed.
// `files`: PathText in small letters.
void cancel_pending_operations_for(const Vector<String>& files);

}  // namespace cavalon
