/*
 * Carries an uninstallation from the registry key it starts from to the result handed to the
 * caller. One UninstallationRun passes through each step and holds what they share: the
 * registration values, the loaded uninstall data, the open key, the collected errors and the
 * redirection state. Questions come first, and while they last the run can still end early; after
 * them the removal steps run straight through in a fixed order. The registry key stays open until
 * the second batch has run, because the batch helper deletes values through it. Redirection is put
 * back on each way out that follows the loading of the data.
 */
#include "installer/uninstall/uninstaller.h"

#include <windows.h>
#include <shlobj.h>

#include "core/file_ops.h"
#include "core/redirection.h"
#include "core/shell.h"
#include "format/product_flags.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"
#include "installer/support/batch_runner.h"
#include "installer/support/folders.h"
#include "installer/uninstall/association_restore.h"
#include "installer/uninstall/item_removal.h"
#include "installer/uninstall/product_key_removal.h"
#include "installer/uninstall/system_entry_removal.h"
#include "installer/uninstall/uninstall_outcome.h"
#include "installer/uninstall/uninstall_start.h"
#include "installer/uninstall/uninstall_ui.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/message_box.h"
#include "installer/wizard/pages.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

// The first pass runs before the confirmation and its result is ignored; the second runs after it,
// and a false result there ends the program.
constexpr uint8_t kFirstClosingPass = 1;
constexpr uint8_t kSecondClosingPass = 2;

// A support offer is opened by the shell, so only an address of the web or
// of mail is taken; anything else (a path, a command) is not offered.
bool is_support_address(const String& offer8) {
  if (offer8.empty()) return false;
  for (int32_t i = 0; i < offer8.length(); ++i)
    if (uint8_t(offer8.bytes()[i]) <= ' ') return false;
  return offer8.starts_with("http://", true) || offer8.starts_with("https://", true) ||
         offer8.starts_with("mailto:", true);
}

String own_executable_path() {
  wchar_t path[MAX_PATH * 4];
  // The size is counted in characters, not bytes: MAX_PATH * 4 gives 1040.
  const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
  return String(path, int32_t(n));
}

// Steps 6 to 9: the programs to close, the confirmation and the support
// offer. False when the uninstallation ends here (the support offer was taken).
bool ask_before_removing(UninstallationRun& run) {
  const RunSettings& settings = run_settings();
  const Vector<CloseApplication>& entries = run.data.sections.closeApplications;
  if (run.services.closePrograms && entries.count() > 0)
    (void)run.services.closePrograms(entries, kFirstClosingPass, run.message(107), run.message(55), true);
  // Silent mode skips both the question and the support offer below. A refusal does not return to
  // the caller, since exitProgram ends the process.
  if (!settings.silentMode && !ask_uninstall(run.message(53), run.message(55))) exitProgram(1);
  if (!settings.silentMode) {
    String offer = run.registration.supportOffer;
    // Trimmed before the check, because is_support_address refuses a blank even at the ends.
    offer.trim();
    if (is_support_address(offer)) {
      String address = offer;
      // The check reads 8-bit text, while the dialog and the shell need the wide form.
      address.to_wide();
      if (showSupportOfferDialog(run.message(55), address, String(), String()) == kSupportOfferAccept) {
        (void)shell_execute(address.wide(), nullptr, nullptr, nullptr, SW_SHOWNORMAL);
        // The caller then returns an outcome whose removed is still false, and nothing has been
        // deleted.
        return false;
      }
    }
  }
  // Programs may have been started while the questions were open, so the list is gone through
  // again. Automatic mode skips this pass altogether; silent mode runs it and only drops the
  // message below.
  if (run.services.closePrograms && entries.count() > 0 && !settings.automaticMode) {
    if (!run.services.closePrograms(entries, kSecondClosingPass, run.message(107), run.message(55),
                                    settings.silentMode)) {
      if (!settings.silentMode)
        (void)messageBox(run.message(101).wide(), run.message(111).wide(), MB_OK | MB_ICONWARNING,
                         wizard_windows().backgroundWindow);
      exitProgram(1);
    }
  }
  return true;
}

// Runs one of the two stored batches and then deletes its value from the product's key, whatever
// the batch returned, so a later run on the same key does not find it again. Needs run.key to be
// open.
void run_uninstall_batch(UninstallationRun& run, BatchIndex batch, const String& commands8, const wchar_t* value) {
  if (commands8.empty()) return;
  String commands = commands8;
  commands.to_wide();
  const BatchRequest request =
      configured_batch_request(batch, commands, String(), run.productFlags, run.productFlags2);
  (void)run_batch(request, {run.variables, live_system(), run_settings().automaticMode, run_settings().silentMode});
  (void)run.key.delete_value(value);
}

void restore_redirection(UninstallationRun& run) {
  // The flag makes a second call do nothing, so the state is reverted at most once.
  if (!run.redirectionOff) return;
  (void)revert_redirection(run.redirectionState);
  run.redirectionOff = false;
}

}  // namespace

UninstallOutcome run_uninstaller(const String& registration_name, const UninstallServices& services) {
  UninstallOutcome outcome;
  UninstallationRun run(registration_name, services);
  if (open_uninstall_registration(run) != UninstallStart::kReady) return outcome;
  // Set before the later returns, so an outcome can carry the address although nothing was
  // removed; callers have to test removed first.
  outcome.notifyUrl = run.registration.notifyUrl;
  show_uninstall_windows(run);
  if (load_uninstall_data(run) != UninstallStart::kReady) {
    restore_redirection(run);
    return outcome;
  }
  if (!ask_before_removing(run)) {
    restore_redirection(run);
    return outcome;
  }
  // Worked out once, so that the page is closed at the end exactly when it was opened here.
  const bool progress = run.has(flags::kProgressPage) && !run_settings().automaticMode && !run_settings().silentMode;
  if (progress) openProgressPage(true);

  // The first batch runs ahead of the removal steps, while the files and registry entries they
  // take away are still there for its commands.
  run_uninstall_batch(run, kUninstallBatch1, run.registration.uninstallBatch1, L"UninstallBatch1");
  set_uninstall_status(run, 70);
  set_uninstall_progress(1);
  if (run.data.sections.associations.count() > 0) {
    restore_file_associations(run.data.sections.associations, run.registration.displayName);
    hold_uninstall_status(700);
  }
  remove_product_fonts(run);
  remove_install_log(run);
  release_product_shared_files(run);
  unpin_taskbar_items(run);
  remove_msi_packages(run);
  // Items go before their folders, as Windows removes a directory only once it is empty. The
  // installation folder follows further down for the same reason.
  remove_uninstall_items(run);
  remove_item_folders(run);
  rewrite_uninstall_data(run);
  remove_start_menu_folder(run);
  hold_uninstall_status(700);
  set_uninstall_status(run, 69);
  set_uninstall_progress(95);
  remove_product_registry(run);
  run_registry_script_removal(run);
  set_uninstall_progress(96);
  if (run.services.removeFirewallExceptions && run.data.sections.firewallLines.count() > 0)
    run.services.removeFirewallExceptions(run.data.sections.firewallLines, [&run](String& text) { run.expand(text); },
                                          run.installFolder);
  set_uninstall_progress(97);
  remove_driver_infs(run);
  remove_installation_folder(run);
  // The data file is deleted only while no error has been collected; otherwise it stays behind
  // with what could not be removed.
  if (run.errorReport.empty()) (void)delete_file(uninstall_data_path(run.uninstallFolder.wide()).wide(), 0);
  if (run.has(flags::kAddToPath) && run.services.removeFromSearchPath)
    show_uninstall_error(run, run.services.removeFromSearchPath(run.installFolder, run.registration.addToPathSubfolder));
  run_uninstall_batch(run, kUninstallBatch2, run.registration.uninstallBatch2, L"UninstallBatch2");

  // Windows keeps a deleted key alive until its last handle is closed, so the handles go before
  // the delete below. Nothing after this line may use run.key.
  run.key.close_all();
  RegistryKey root;
  if (root.open(HKEY_LOCAL_MACHINE, kUninstallRoot, RegistryOpenFlags::OpenOnly, kRegistryDelete | kRegistrationView) !=
      0)
    (void)root.delete_subkey(run.registrationName.wide());
  const String desktop = desktop_folder(live_system(), run.registration.shortcutMode == 1);
  // Tells the shell that the desktop folder changed, so that Explorer reads it again.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, desktop.wide(), nullptr);
  set_uninstall_progress(100);
  restore_redirection(run);
  if (progress) {
    // Keeps the full bar on screen for a moment before the page disappears.
    hold_uninstall_status(700);
    closeProgressPage();
  }

  // The program to run afterwards (an installation waiting for this
  // uninstallation) may put its own uninstaller where this one lies, while
  // the self-removal batch still waits to delete this one.
  outcome.selfRemoval.executable = own_executable_path();
  if (!run_settings().runAfterInstall.empty())
    outcome.selfRemoval.executable = move_executable_aside(outcome.selfRemoval.executable);
  outcome.removed = finish_uninstallation(run);
  outcome.selfRemoval.installFolder = run.installFolder;
  outcome.selfRemoval.uninstallSubfolder = run.registration.uninstallSubdir;
  return outcome;
}

}  // namespace cavalon
