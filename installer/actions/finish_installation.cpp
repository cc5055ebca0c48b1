#include "installer/actions/finish_installation.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "core/folders.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/redirection.h"
#include "core/registry.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/actions/configured_batch.h"
#include "installer/actions/finish_launches.h"
#include "installer/actions/finish_rules.h"
#include "installer/actions/firewall.h"
#include "installer/actions/search_path.h"
#include "installer/actions/restore_point.h"
#include "installer/actions/components.h"
#include "installer/actions/shared_files.h"
#include "installer/actions/associations.h"
#include "installer/actions/registry_entries.h"
#include "installer/actions/shortcuts.h"
#include "installer/actions/support_files.h"
#include "installer/actions/uninstaller_copy.h"
#include "installer/actions/write_installed_file.h"
#include "installer/state/finish_choices.h"
#include "installer/state/run_settings.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"
#include "installer/uninstall/uninstall_data.h"
#include "installer/uninstall/uninstall_key.h"
#include "installer/uninstall/uninstall_data_carry_over.h"
#include "installer/uninstall/uninstall_data_digest.h"
#include "installer/uninstall/uninstall_registration.h"
#include "installer/wizard/message_box.h"
#include "installer/wizard/pages.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

constexpr wchar_t kRestartMarkerName[] = L"reboot.dat";

void pause_as_configured(const InstallationRun& run) { waitMinDisplayTime(run.settings.minStepDisplayTime); }

void show_finishing_stage(const InstallationRun& run, int status, int step) {
  pause_as_configured(run);
  setProgressStatus(status);
  setProgressStep(step);
}

// The icon the uninstaller's shortcuts name, in the folder the uninstaller
// will be in; the shortcuts themselves come with the others.
void write_uninstaller_files(InstallationRun& run) {
  if (!run.has(flags::kUninstaller)) return;
  (void)create_folder(run.state.uninstallDataFolder.wide());
  write_uninstaller_icon(run);
}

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
  facts.uninstallerPath = uninstaller_path(run);
  facts.installerPath = live_system().module_path();
  facts.sharedFiles = run.state.sharedFiles;
  facts.productFonts = run.queues.productFonts;
  facts.installedBytes = run.queues.installedBytes;
  GetLocalTime(&facts.today);
  (void)write_uninstall_registration(registration_of_installation(run.settings, run.state, facts), run.settings,
                                     run.state.uninstallDataFolder, run.journal, run.state.ErrorReport);
}

void place_uninstaller_and_register(InstallationRun& run, const String& uninstaller_image) {
  if (!run.has(flags::kUninstaller)) return;
  place_uninstaller(run, uninstaller_image);
  // A folder is removed at uninstallation only when it is left empty.
  run.journal.record(JournalRecord::folder(run.state.installPath.wide()));
  run.journal.record(JournalRecord::folder(run.state.uninstallDataFolder.wide()));
  record_configuration_undo(run.settings, run.journal);
  register_product(run);
}

// "reboot.dat" exists exactly until the machine restarts.
void write_restart_marker(InstallationRun& run) {
  if (!run.has(flags::kRestartMarkerFile)) return;
  const String path = path::join(run.state.installPath.wide(), kRestartMarkerName);
  if (place_file_contents(path.wide(), String(), &run.rollback))
    (void)MoveFileExW(path.wide(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// What an earlier installation of the product left in the same folder and
// this one no longer makes stays the uninstaller's to remove
// (uninstall_data_carry_over.h), when the key still vouches for that file.
void carry_over_earlier_uninstall_data(const InstallationRun& run, const String& path, String& items,
                                       UninstallSections& sections) {
  String earlier_bytes;
  if (read_file(path.wide(), earlier_bytes) != FileError::Success) return;
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path(run.settings.uninstallKeyName).wide(), RegistryOpenFlags::OpenOnly,
               kRegistryRead | kRegistrationView) == 0 ||
      check_uninstall_data_digest(key, earlier_bytes) == UninstallDataCheck::kMismatch) {
    log_format_wide(L"The earlier uninstall information \"%ls\" was not carried over: the uninstall key does not "
                    L"vouch for it.\r\n",
                    path.wide());
    return;
  }
  UninstallData earlier;
  parse_uninstall_data(earlier_bytes.bytes(), earlier_bytes.length(), earlier);
  (void)carry_over_earlier_records(earlier, run.journal.shared_files(), items, sections, live_presence());
}

void write_uninstall_data_file(InstallationRun& run) {
  if (!run.has(flags::kUninstaller)) return;
  const String path = uninstall_data_path(run.state.uninstallDataFolder.wide());
  String items = run.journal.item_lines();
  UninstallSections sections =
      uninstall_sections_of(run.journal, installation_uninstall_texts(run.settings, run_settings().programTitle));
  carry_over_earlier_uninstall_data(run, path, items, sections);
  const String bytes = format_uninstall_data(items, sections);
  if (!place_file_contents(path.wide(), bytes, &run.rollback)) {
    log_path_failure(run.state.ErrorReport, path.wide());
    // An earlier installation's digest would refuse whatever file is left.
    (void)forget_uninstall_data_digest(run.settings.uninstallKeyName);
    return;
  }
  // The key only administrators can write vouches for the file that anyone
  // with rights on the folder could change.
  (void)record_uninstall_data_digest(run.settings.uninstallKeyName, bytes);
}

void show_completion_message(const InstallationRun& run) {
  const String& message = completion_message(run.settings, run.state);
  if (!message.empty()) (void)messageBox(message.wide(), L"", MB_OK | MB_ICONINFORMATION);
}

// New desktop icons appear without the user refreshing the desktop.
void notify_desktop_changed(const InstallationRun& run) {
  const String desktop = run.system().special_folder(run.settings.shortcutMode == 1 ? CSIDL_COMMON_DESKTOPDIRECTORY
                                                                                    : CSIDL_DESKTOPDIRECTORY);
  if (!desktop.empty()) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, desktop.wide(), nullptr);
}

void commit_restore_point_if_made(const InstallationRun& run) {
  // The flag is cleared when the point could not be made.
  if (run.has2(flags::kRestorePoint)) (void)commit_restore_point(run.state.restorePointSequence);
}

void close_progress(const InstallationRun& run) {
  pause_as_configured(run);
  closeProgressPage();
  const String& after = run_settings().runAfterInstall;
  if (!after.empty()) log_format_wide(L"Launch on exit: %ls\r\n", after.wide());
}

void write_install_log(InstallationRun& run) {
  RunState& state = run.state;
  InstallLogFacts facts;
  facts.uninstallFolder = state.uninstallDataFolder;
  facts.installLocation = state.installPath;
  // A registered folder that is gone was installed anew: nothing was overwritten.
  if (state.existingInstall) facts.overwrittenVersion = state.installedVersion;
  String os = os_name(kOsNameLong);
  os.to_wide();
  facts.operatingSystem = os;
  facts.productFlags = state.productFlags;
  facts.showSummaryPage = [&run] {
    run.summary = showSummaryPage(summary_options(run.settings));
    run.summaryShown = true;
    // Tests follow the user's answers; the run's own event sink is the
    // settings dump of the sequence, which this layer cannot reach.
    if (run.reportEvent)
      run.reportEvent("summary", String::format(L"open1=%d run=%d log=%d open2=%d", run.summary.openFirst,
                                                run.summary.run, run.summary.viewLog, run.summary.openSecond));
  };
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
}

bool decide_on_restart(const InstallationRun& run) {
  switch (decide_restart(run.state.productFlags, run_settings().automaticMode, run_settings().silentMode)) {
    case RestartDecision::kNone:
      return false;
    case RestartDecision::kRestart:
      return true;
    case RestartDecision::kAsk:
      break;
  }
  return askYesNo(configText(TextId::kRestartQuestion).wide(), configText(TextId::kQuestionCaption).wide());
}

// Inner folders first: the uninstall data folder usually lies in the
// installation folder.
void remove_folders_left_empty(const InstallationRun& run) {
  remove_folder_if_left_empty(run.state.sharedFolder);
  remove_folder_if_left_empty(run.state.uninstallDataFolder);
  remove_folder_if_left_empty(run.state.installPath);
}

void restore_file_system_redirection(const InstallationRun& run) {
  // The sequence switched it off for a 64-bit product; the thread's state
  // before that was "on", which reverting to a null state restores.
  if (run.settings.bitness == 1 && !run.settings.fileSystemRedirectionFailed) (void)revert_redirection(nullptr);
}

}  // namespace

void finish_installation(InstallationRun& run, const String& uninstaller_image, RestartWindows restart_windows) {
  count_shared_files(run);
  register_com_servers(run);
  register_type_libraries(run);
  install_driver_infs(run);
  show_finishing_stage(run, TextId::kStatusFinishing, 95);
  write_uninstaller_files(run);
  // With the uninstaller's and Install.log's requests (closing_shortcut_requests).
  create_shortcuts(run);
  write_registry_entries(run);
  import_registry_merge(run);
  register_file_associations(run);
  add_product_firewall_exceptions(run);
  show_finishing_stage(run, TextId::kStatusRegistering, 98);
  write_background_bitmap(run);
  write_support_texts(run);
  add_product_folder_to_search_path(run);
  setProgressStep(99);
  place_uninstaller_and_register(run, uninstaller_image);
  write_restart_marker(run);
  show_finishing_stage(run, TextId::kStatusComplete, 100);
  write_uninstall_data_file(run);
  (void)run_configured_batch(run, kPostInstallBatch, run_settings().extraPostInstallCommands);
  show_completion_message(run);
  notify_desktop_changed(run);
  commit_restore_point_if_made(run);
  close_progress(run);
  FinishChoices choices = default_finish_choices(run.settings, run.state.productFlags2);
  write_install_log(run);  // shows the summary page, when it applies
  if (run.summaryShown) {
    choices.run = run.summary.run;
    choices.open1 = run.summary.openFirst;
    choices.open2 = run.summary.openSecond;
    choices.viewLog = run.summary.viewLog;
  }
  // Every file is written: the run is complete, whatever follows.
  run.rollback.commit();
  const bool restart = decide_on_restart(run);
  (void)run_configured_batch(run, kExitBatch, run_settings().extraExitCommands);
  remove_folders_left_empty(run);
  restore_file_system_redirection(run);
  if (restart) {
    if (restart_windows) (void)restart_windows();
    return;
  }
  launch_after_installation(run, choices);
}

}  // namespace cavalon
