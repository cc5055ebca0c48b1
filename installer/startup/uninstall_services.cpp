/*
 * Adapts the installer's own functions to the signatures that the uninstaller calls through a
 * table. uninstall_services returns that one table, and the adapters convert arguments and reduce
 * results to what the table expects.
 */
#include "installer/startup/uninstall_services.h"

#include <vector>

#include "core/com_ptr.h"
#include "core/crash_guard.h"
#include "installer/actions/close_programs.h"
#include "installer/actions/components.h"
#include "installer/actions/firewall.h"
#include "installer/actions/search_path.h"

namespace cavalon {
namespace {

bool close_programs(const Vector<CloseApplication>& entries, uint8_t pass, const String& text, const String& caption,
                    bool silent) {
  // CloseApplications takes a pointer and a count, so the entries are copied into one contiguous
  // array that lives until the call returns.
  std::vector<CloseApplication> list;
  for (int32_t i = 0; i < entries.count(); ++i) list.push_back(entries.at(i));
  CloseQuestion question;
  question.text = text;
  question.caption = caption;
  question.silent = silent;
  // Only a cancelled question gives false; every other result lets the uninstallation continue.
  return CloseApplications(list.data(), int32_t(list.size()), pass, question) != CloseResult::kCancelled;
}

void remove_firewall(const Vector<String>& lines8, const std::function<void(String&)>& expand,
                     const String& install_folder) {
  // Declared outside the guarded call, so that COM stays available until that call has ended.
  ComApartment com;
  (void)run_guarded([&] { remove_firewall_exceptions(lines8, windows_firewall(), expand, install_folder); });
}

String remove_from_search_path(const String& install_folder, const String& subfolder) {
  (void)AddToSearchPath(install_folder, subfolder, false);
  return String();
}

}  // namespace

const UninstallServices& uninstall_services() {
  // The initialisers are matched by position, so their order must follow the fields of
  // UninstallServices.
  static const UninstallServices services = {close_programs, remove_firewall, remove_from_search_path,
                                             UnregisterFont};
  return services;
}

}  // namespace cavalon
