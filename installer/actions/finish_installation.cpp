#include "installer/actions/finish_installation.h"

#include "core/error_text.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "format/product_flags.h"
#include "installer/actions/associations.h"
#include "installer/actions/registry_entries.h"
#include "installer/actions/shortcuts.h"
#include "installer/actions/write_installed_file.h"
#include "installer/state/run_settings.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"
#include "installer/uninstall/uninstall_data.h"
#include "installer/uninstall/uninstall_key.h"
#include "installer/uninstall/uninstall_registration.h"

namespace cavalon {
namespace {

// The product in the list of installed programs, before "Uninstall.DAT" so
// that the product icon is among the files the uninstaller removes.
void register_product(InstallationRun& run) {
  // A run that ends before it completes takes the registration back: the
  // key as it was (an earlier version's, or none) and a new product icon.
  run.rollback.registry_key(HKEY_LOCAL_MACHINE, uninstall_key_path(run.settings.uninstallKeyName), kRegistrationView);
  const String icon = path::join(run.state.uninstallDataFolder.wide(), kProductIconName);
  if (!run.settings.displayIconData.empty() && GetFileAttributesW(icon.wide()) == INVALID_FILE_ATTRIBUTES)
    run.rollback.new_file(icon);
  RegistrationFacts facts;
  facts.uninstallerPath = path::join(run.state.uninstallDataFolder.wide(),
                                     path_text_to_wide(run.settings.uninstallerName.bytes()).wide());
  facts.installerPath = live_system().module_path();
  // Until shared files are counted, the list of the earlier installation stays as it was.
  const String& shared = run.state.installedSharedFiles;
  from_utf16(shared.wide(), shared.wide_length(), facts.sharedFiles, -1, "?");
  facts.productFonts = run.queues.productFonts;
  facts.installedBytes = run.queues.installedBytes;
  GetLocalTime(&facts.today);
  (void)write_uninstall_registration(registration_of_installation(run.settings, run.state, facts), run.settings,
                                     run.state.uninstallDataFolder, run.journal, run.state.ErrorReport);
}

}  // namespace

void finish_installation(InstallationRun& run) {
  RunState& state = run.state;
  create_shortcuts(run);
  write_registry_entries(run);
  import_registry_merge(run);
  register_file_associations(run);
  if (run.has(flags::kUninstaller)) {
    run.journal.record(JournalRecord::folder(state.installPath.wide()));
    run.journal.record(JournalRecord::folder(state.uninstallDataFolder.wide()));
    record_configuration_undo(run.settings, run.journal);
    const bool folder_made = create_folder(state.uninstallDataFolder.wide());
    register_product(run);
    const String path = uninstall_data_path(state.uninstallDataFolder.wide());
    const String bytes =
        uninstall_data_bytes(run.journal, installation_uninstall_texts(run.settings, run_settings().programTitle));
    if (!folder_made || !place_file_contents(path.wide(), bytes, &run.rollback))
      log_path_failure(state.ErrorReport, path.wide());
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
  // A run stopped from here on still gets its previous log back.
  const String log = install_log_path(state.uninstallDataFolder);
  const String log_copy = String(log).append(kNewFileSuffix);
  run.rollback.temporary_file(log_copy);
  if (GetFileAttributesW(log.wide()) != INVALID_FILE_ATTRIBUTES) {
    facts.previousLogBackup = String(log).append(kBackupSuffix);
    run.rollback.replaced_file(log, log_copy, facts.previousLogBackup);
  } else {
    // The log is made under its own name (no rename can be noted first).
    run.rollback.new_file(log);
  }
  // An automatic run has nobody to answer the closing questions.
  finish_log(state.ErrorReport, state.existingInstall, /*ask=*/!run_settings().automaticMode, facts);
  state.productFlags = facts.productFlags;
  // The files and both records are in place: the run is complete.
  run.rollback.commit();
}

}  // namespace cavalon
