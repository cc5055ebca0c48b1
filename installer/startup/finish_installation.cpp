/*
 * Closes an installation: records the folders and writes the uninstall data if the product has an
 * uninstaller, then gathers facts for the install log and hands them to finish_log. The summary
 * page travels along as a callback. Failure to write the uninstall data is logged and does not
 * stop the closing steps.
 */
#include "installer/startup/finish_installation.h"

#include "core/error_text.h"
#include "core/folders.h"
#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/state/run_state.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"
#include "installer/uninstall/uninstall_data.h"
#include "installer/uninstall/uninstall_list.h"
#include "installer/startup/settings_dump.h"
#include "installer/wizard/pages.h"

namespace cavalon {

void finish_installation() {
  RunState& run = run_state();
  if (installation_settings().ProductFlags & flags::kUninstaller) {
    (void)AddUninstallEntry(run.installPath.wide(), UninstallKind::Folder);
    (void)AddUninstallEntry(run.uninstallDataFolder.wide(), UninstallKind::Folder);
    // The data is written only if its folder could be made; either failure is logged under the
    // path of the data file.
    if (!create_folder(run.uninstallDataFolder.wide()) || !write_uninstall_data(run.uninstallDataFolder.wide())) {
      log_path_failure(run.ErrorReport, uninstall_data_path(run.uninstallDataFolder.wide()).wide());
    }
  }
  InstallLogFacts facts;
  facts.uninstallFolder = run.uninstallDataFolder;
  facts.installLocation = run.installPath;
  // A registered folder that is gone was installed anew: nothing was overwritten.
  if (run.existingInstall) facts.overwrittenVersion = run.installedVersion;
  String os = os_name(kOsNameLong);
  // os_name gives narrow text, which must be widened before it goes into the facts.
  os.to_wide();
  facts.operatingSystem = os;
  facts.showSummaryPage = [] {
    const SummaryChoices c = showSummaryPage(summary_options(installation_settings()));
    // The choices are also written to the settings dump, so a test can read what was picked.
    dump_event_if_requested("summary", String::format(L"open1=%d run=%d log=%d open2=%d", c.openFirst, c.run,
                                                      c.viewLog, c.openSecond));
  };
  // An automatic run has nobody to answer the closing questions.
  finish_log(run.ErrorReport, run.existingInstall, /*ask=*/!run_settings().automaticMode, facts);
}

}  // namespace cavalon
