#include "installer/actions/finish_installation.h"

#include "core/error_text.h"
#include "core/folders.h"
#include "format/product_flags.h"
#include "installer/actions/shortcuts.h"
#include "installer/state/run_settings.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"
#include "installer/uninstall/uninstall_data.h"

namespace cavalon {

void finish_installation(InstallationRun& run) {
  RunState& state = run.state;
  create_shortcuts(run);
  if (run.has(flags::kUninstaller)) {
    run.journal.record(JournalRecord::folder(state.installPath.wide()));
    run.journal.record(JournalRecord::folder(state.uninstallDataFolder.wide()));
    record_configuration_undo(run.settings, run.journal);
    if (!create_folder(state.uninstallDataFolder.wide()) ||
        !write_uninstall_data(state.uninstallDataFolder.wide(), run.journal,
                              installation_uninstall_texts(run.settings, run_settings().programTitle))) {
      log_path_failure(state.ErrorReport, uninstall_data_path(state.uninstallDataFolder.wide()).wide());
    }
  }
  InstallLogFacts facts;
  facts.uninstallFolder = state.uninstallDataFolder;
  facts.installLocation = state.installPath;
  // A registered folder that is gone was installed anew: nothing was overwritten.
  if (state.existingInstall) facts.overwrittenVersion = state.installedVersion;
  String os = os_name(kOsNameLong);
  os.to_wide();
  facts.operatingSystem = os;
  facts.productFlags = state.productFlags;
  // An automatic run has nobody to answer the closing questions.
  finish_log(state.ErrorReport, state.existingInstall, /*ask=*/!run_settings().automaticMode, facts);
  state.productFlags = facts.productFlags;
}

}  // namespace cavalon
