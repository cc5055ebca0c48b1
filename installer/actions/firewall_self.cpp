/*
 * Registers the running executable in the firewall's list of authorised applications and takes it
 * out again later, opening a separate connection for each.
 */
#include "installer/actions/firewall_self.h"

#include <windows.h>

#include "core/string.h"
#include "installer/actions/firewall.h"

namespace cavalon {
namespace {

String own_path() {
  String path;
  path.set_wide_length(32768);
  // The buffer is cut to the length that GetModuleFileNameW returns.
  path.set_wide_length(int32_t(GetModuleFileNameW(nullptr, path.wide_data(), 32768)));
  return path;
}

// Links the two functions: without a successful add, removal does nothing.
bool g_added = false;

}  // namespace

bool authorise_own_executable_in_firewall() {
  Firewall& firewall = windows_firewall();
  if (firewall.connect() != FirewallCode::kOk) return false;
  g_added = firewall.authorize_program(own_path(), String(L"Cavalon Setup Installer")) == FirewallCode::kOk;
  firewall.close();
  return g_added;
}

void remove_own_firewall_entry() {
  if (!g_added) return;
  // Cleared before connecting, so removal is attempted once only.
  g_added = false;
  Firewall& firewall = windows_firewall();
  if (firewall.connect() != FirewallCode::kOk) return;
  (void)firewall.remove_program(own_path());
  firewall.close();
}

}  // namespace cavalon
