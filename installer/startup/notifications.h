// Notification requests to the addresses the configuration gives: sent by
// the worker thread, never waited for.
#pragma once

#include "core/string.h"

namespace cavalon {

// Nothing for an empty address. The first call authorises this program in
// the firewall and starts the worker; every call prepares the address
// ("%version%" and the system's placeholders) and queues it.
void sendNotification(const String& address);

}  // namespace cavalon
