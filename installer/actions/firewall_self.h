// The installer's own entry in the Windows Firewall's authorised
// applications, so that its notification requests are not blocked. The
// firewall exceptions of the product itself are another step.
#pragma once

namespace cavalon {

// Adds this executable as "Cavalon Setup Installer"; true when it was added.
// A failure (no firewall, no rights, no such interface under Wine) is harmless.
bool authorise_own_executable_in_firewall();
// Removes the entry added above.
void remove_own_firewall_entry();

}  // namespace cavalon
