/*
 * Connects a run to variable expansion and message lookup. The variables must be built from the
 * registration before expand is called, and message finds texts only once the data is parsed.
 */
#include "installer/uninstall/uninstallation_run.h"

#include "core/path_text.h"
#include "installer/support/folders.h"

namespace cavalon {

void UninstallationRun::expand(String& text) const { expand_variables(text, variables, live_system()); }

String UninstallationRun::message(int32_t id) const {
  return data.sections.messages.get(id);
}

VariableState variables_of_registration(const ProductRegistration& r, const String& install_folder,
                                        const String& uninstall_folder) {
  VariableState v;
  v.product_name = r.displayName;
  v.product_version = path::to_wide(r.displayVersion);
  v.install_folder = install_folder;
  v.uninstall_folder = uninstall_folder;
  v.shared_folder = r.sharedPath;
  v.start_menu_folder = r.startMenuFolder;
  v.bitness = r.bitness;
  v.shortcut_mode = uint8_t(r.shortcutMode);
  // Only shortcut mode 1 selects the desktop of all users; any other value passes false.
  v.desktop_shortcut_folder = desktop_shortcut_folder(live_system(), r.shortcutMode == 1, r.desktopFolder.wide());
  // Derived from the install folder, not read from the registration.
  v.portable = is_portable_location(install_folder.wide());
  return v;
}

}  // namespace cavalon
