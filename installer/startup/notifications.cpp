#include "installer/startup/notifications.h"

#include "core/os_version.h"
#include "installer/actions/firewall_self.h"
#include "installer/net/notification_worker.h"
#include "installer/startup/system_checks.h"
#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/support/variables.h"

namespace cavalon {
namespace {

NotificationWorker* g_worker = nullptr;

void stop_worker() {
  if (g_worker) g_worker->stop();
}

// One placeholder as the installation variables give it.
String os_value(const wchar_t* placeholder) {
  String text(placeholder);
  replace_os_variables(text, os_version());
  return text;
}

bool start_worker() {
  if (g_worker) return g_worker->running();
  if (authorise_own_executable_in_firewall()) exit_steps().removeOwnFirewallEntry = remove_own_firewall_entry;
  // Lives until the process ends: exitProgram stops it, and a request the
  // system cannot abort may still hold it then.
  g_worker = new NotificationWorker();
  if (!g_worker->start()) return false;
  exit_steps().stopNotificationWorker = stop_worker;
  return true;
}

}  // namespace

void sendNotification(const String& address) {
  if (address.is_blank_w()) return;
  if (!start_worker()) return;
  NotificationFacts facts;
  facts.version = installation_settings().productVersion;
  facts.os_code = os_value(L"%OS%");
  facts.os_major = os_value(L"%OSMajor%");
  facts.os_minor = os_value(L"%OSMinor%");
  facts.os_name = os_value(L"%OSName%");
  g_worker->post(prepare_notification_address(address, facts));
}

}  // namespace cavalon
