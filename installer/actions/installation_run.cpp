/*
 * Sets up a run's first decisions from its settings and expands variables in texts against a
 * snapshot of those decisions. variables_of_run builds the snapshot on first use, and it is reused
 * until phase_ended clears the flag, so a change to the state shows only after that call. Settings
 * and system are held by reference and must outlive the run.
 */
#include "installer/actions/installation_run.h"

#include "core/path_text.h"
#include "core/paths.h"

namespace cavalon {

InstallationRun::InstallationRun(const InstallationSettings& s, const SystemSource& system)
    : settings(s), system_(system) {
  state.productFlags = s.ProductFlags;
  state.productFlags2 = s.ProductFlags2;
  state.configuredFolder = s.installFolder;
  state.startMenuFolder = s.startMenuFolder;
  state.sharedFolder = s.sharedPath;
}

const VariableState& InstallationRun::variables() {
  if (!variablesCurrent_) {
    variables_ = variables_of_run(settings, state, system_);
    variablesCurrent_ = true;
  }
  return variables_;
}

void InstallationRun::expand(String& text) {
  // Text without a percent sign returns before variables() is called, so it does not fix the
  // snapshot for the phase.
  if (text.find_char(L'%') < 0) return;
  expand_variables(text, variables(), system_);
}

void InstallationRun::expand_narrow(String& text8) {
  // Read before the conversion, so that path_text_like can be told which form the caller's text
  // had.
  const bool marked = is_marked_path_text(text8.bytes());
  String wide = path_text_to_wide(text8.bytes(), text8.length());
  expand(wide);
  text8 = path_text_like(wide.wide(), marked);
}

VariableState variables_of_run(const InstallationSettings& settings, const RunState& run, const SystemSource& system) {
  VariableState v;
  v.product_name = settings.productName;
  v.company_name = settings.companyName;
  v.product_version = settings.productVersion;
  if (run.existingInstall) v.old_version = run.installedVersion;
  v.install_folder = run.installPath;
  if (!run.uninstallDataFolder.empty())
    v.uninstall_folder = run.uninstallDataFolder;
  else if (!run.installPath.empty())
    v.uninstall_folder = path::join(run.installPath.wide(), settings.uninstallSubdir.wide());
  v.shared_folder = run.sharedFolder;
  v.start_menu_folder = run.startMenuFolder;
  v.desktop_shortcut_folder =
      desktop_shortcut_folder(system, settings.shortcutMode == 1, settings.desktopFolder.wide());
  v.bitness = settings.bitness;
  v.shortcut_mode = settings.shortcutMode;
  v.portable = !run.installPath.empty() && is_portable_location(run.installPath.wide());
  return v;
}

}  // namespace cavalon
