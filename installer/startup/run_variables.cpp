/*
 * Gathers the settings, the choices of the run and the system's folders into a fresh
 * VariableState, which replaces the process-wide one as a whole, so no value of an earlier publish
 * lingers.
 */
#include "installer/startup/run_variables.h"

#include "core/paths.h"
#include "installer/support/folders.h"

namespace cavalon {

VariableState variables_of_run(const InstallationSettings& settings, const RunState& run, const SystemSource& system) {
  VariableState v;
  v.product_name = settings.productName;
  v.company_name = settings.companyName;
  v.product_version = settings.productVersion;
  if (run.existingInstall) v.old_version = run.installedVersion;
  v.install_folder = run.installPath;
  // A settled data folder wins over the one derived from the destination. With neither, the value
  // stays empty and does not become a bare subfolder name.
  if (!run.uninstallDataFolder.empty())
    v.uninstall_folder = run.uninstallDataFolder;
  else if (!run.installPath.empty())
    v.uninstall_folder = path::join(run.installPath.wide(), settings.uninstallSubdir.wide());
  v.shared_folder = settings.sharedPath;
  v.start_menu_folder = settings.startMenuFolder;
  v.desktop_shortcut_folder = desktop_shortcut_folder(system, settings.shortcutMode == 1, settings.desktopFolder.wide());
  v.bitness = settings.bitness;
  v.shortcut_mode = settings.shortcutMode;
  // An empty destination gives false without any look at a drive.
  v.portable = !run.installPath.empty() && is_portable_location(run.installPath.wide());
  return v;
}

void publish_run_variables() {
  variable_state() = variables_of_run(installation_settings(), run_state(), live_system());
}

}  // namespace cavalon
