/*
 * Drives a whole installation as a fixed series of phases, from opening the payload to the final
 * exit. The phases share one InstallationRun, whose state carries decisions forward: the search
 * for an earlier installation shapes the destination, and the destination shapes the start menu,
 * shared folder and uninstaller. Each phase announces itself first, which also gives tests a place
 * to stop, pause or crash the run. Pages and questions are skipped in automatic runs, and a
 * refusal ends the process instead of returning. Changes made from the file phase onward are
 * tracked for rollback.
 */
#include "installer/startup/installation_sequence.h"

#include <windows.h>
#include <mmsystem.h>

#include "core/drives.h"
#include "core/error_text.h"
#include "core/exit_windows.h"
#include "core/file.h"
#include "core/fatal.h"
#include "core/file_queries.h"
#include "core/folders.h"
#include "core/process.h"
#include "core/os_version.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/text_fill.h"
#include "core/version_compare.h"
#include "format/file_entry.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/actions/close_programs.h"
#include "installer/actions/crash_log.h"
#include "installer/actions/file_deletions.h"
#include "installer/actions/file_install.h"
#include "installer/actions/configured_batch.h"
#include "installer/actions/finish_installation.h"
#include "installer/actions/folder_rights.h"
#include "installer/actions/install_rollback.h"
#include "installer/actions/installation_run.h"
#include "installer/actions/restore_point.h"
#include "installer/startup/archive.h"
#include "installer/startup/destination.h"
#include "installer/startup/notifications.h"
#include "installer/startup/payload.h"
#include "installer/startup/settings_dump.h"
#include "installer/startup/system_checks.h"
#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_outcome.h"
#include "installer/state/run_settings.h"
#include "installer/support/batch_runner.h"
#include "installer/support/crash_report.h"
#include "installer/support/folders.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"
#include "installer/uninstall/uninstall_key.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/message_box.h"
#include "installer/wizard/pages.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

// The run's phases begin here. What the previous phase decided is in force
// for the variables from now on. Tests follow the run through the settings
// dump: one line per phase. The test switch CAVALON_STOP_BEFORE=<phase> ends
// the run where that phase would begin, so a test can look at one decision
// without the rest.
bool test_switch_names(const wchar_t* variable, const String& point) {
  wchar_t value[64];
  const DWORD n = GetEnvironmentVariableW(variable, value, 64);
  // The call returns 0 for an unset variable and the needed size, at least 64 here, when the value
  // does not fit. Both count as no match.
  return n > 0 && n < 64 && String(value).equals(point.wide());
}

// The test switch CAVALON_PAUSE_BEFORE=<phase> or entry<index> halts the run
// there for good, so that a test can kill it at a known point.
void pause_if_requested(const String& point) {
  if (!test_switch_names(L"CAVALON_PAUSE_BEFORE", point)) return;
  dump_event_if_requested("paused", point);
  // Does not return; the dump line written just before tells the test that the run has reached the
  // point.
  for (;;) Sleep(1000);
}

void phase(InstallationRun& run, const wchar_t* name) {
  run.phase_ended();
  dump_event_if_requested("phase", String(name));
  // The phase is already in the dump at this point, so a stopped run shows as its last phase the
  // one that did not begin.
  if (test_switch_names(L"CAVALON_STOP_BEFORE", String(name))) exitProgram(1);
  pause_if_requested(String(name));
  crash_if_requested(String(name));
}

// The user ended the run on a page or a question that has no Cancel message.
[[noreturn]] void end_as_cancelled() {
  // The outcome must be noted first, because exitProgram does not return.
  note_run_outcome(RunOutcome::kCancelled);
  exitProgram(1);
}

// A refusal: the message (also to the dump, since automatic and silent runs
// show none), then the end of the run.
[[noreturn]] void refuse(const String& message) {
  dump_event_if_requested("error", message);
  errorBox(message.wide());
  exitProgram(1);
}
// Reports like refuse but returns, so the destination loop can ask for another folder.
void report_error(const String& message) {
  dump_event_if_requested("error", message);
  errorBox(message.wide());
}

// Configured texts are the vendor's: their placeholders are filled, never
// handed to printf.
String text(int n, std::initializer_list<const wchar_t*> values = {}) {
  return fill_text(configText(n).wide(), values);
}

String narrow_path(const String& wide) { return wide_to_path_text(wide.wide()); }

// A 64-bit product uses the 64-bit registry view, even from a 32-bit process; otherwise the
// process's default view applies.
REGSAM product_view(const InstallationSettings& settings) { return settings.bitness == 1 ? KEY_WOW64_64KEY : 0; }

// "<product>", "<description>" and "<os>" replaced as in configured texts.
String with_placeholders_replaced(const InstallationSettings& settings, const String& text) {
  String system = os_name(kOsNameLong);  // ANSI text
  system.to_wide();
  return replace_text_placeholders(settings, text, system);
}

// ------------------------------------------------------------------ phases

void replace_caption_placeholders(InstallationRun& run) {
  phase(run, L"caption");
  // The filled caption goes into the state; the configured text keeps its placeholders.
  run.state.wizardCaption = with_placeholders_replaced(run.settings, run.settings.wizardCaption);
  setWizardCaption(run.state.wizardCaption);
}

void send_start_notification(InstallationRun& run) {
  phase(run, L"start_notification");
  sendNotification(run.settings.startNotifyUrl);
}

void check_executable(InstallationRun& run, PayloadState& payload) {
  phase(run, L"verify_executable");
  verifyExecutable(payload, run.settings);
  // Written only once the verification has returned.
  write_settings_dump_if_requested(payload);
}

void choose_language(InstallationRun& run) {
  phase(run, L"language");
  // With a single language there is nothing to choose, and an automatic run keeps the language
  // already in force.
  if (run.settings.languageCount > 1 && !run_settings().automaticMode && !showLanguagePage()) end_as_cancelled();
}

void show_background_window(InstallationRun& run) {
  phase(run, L"background");
  // Without a background window the phase does nothing.
  if (HWND window = wizard_windows().backgroundWindow) {
    ShowWindow(window, run.has(flags::kMaximisedBackground) ? SW_SHOWMAXIMIZED : SW_SHOW);
    refreshBackgroundWindow();
  }
}

void check_bitness(InstallationRun& run) {
  phase(run, L"bitness");
  // Zero means the product fits this Windows; another value is the bit width put into the message.
  const int width = wrong_bitness_width(run.settings.bitness, is_64bit_windows());
  if (width) {
    // An automatic run ends with a dump line only, without the message box that refuse would open.
    if (run_settings().automaticMode) {
      dump_event_if_requested("error", String::format(L"bitness %d", width));
      exitProgram(1);
    }
    refuse(text(TextId::kWrongBitness, {String::format(L"%d", width).wide()}));
  }
  // Matters only to a 64-bit product: with redirection still on, a 32-bit process that opens
  // System32 is sent to the 32-bit system folder.
  if (run.settings.bitness == 1 && run.settings.fileSystemRedirectionFailed)
    fatal("Wow64DisableWow64FsRedirection() failed");
}

void check_refused_systems(InstallationRun& run) {
  phase(run, L"refused_systems");
  const uint32_t bit = refused_system_bit(identify_windows(os_version()));
  // The setting is a mask with a bit for each Windows version to refuse; a mask of 0 refuses none.
  if (!(run.settings.refusedSystems & bit)) return;
  String name = os_name(kOsNameLong);
  name.to_wide();
  refuse(text(TextId::kSystemRefused, {name.wide()}));
}

// The folder and version of the required product: its registry location is
// a key path whose "InstallLocation" and "DisplayVersion" say where and what.
struct FoundProduct {
  bool found = false;
  String folder;
  String version;
};
FoundProduct find_required_product(const String& location, REGSAM view) {
  FoundProduct product;
  RegistryKey key;
  String path(L"\\");
  path.append(location.wide());
  // The location is stored without the leading backslash added above. A key that cannot be opened
  // means the product is not installed.
  if (key.open_path(path.wide(), RegistryOpenFlags::OpenOnly, kRegistryRead | view) == 0) return product;
  product.found = true;
  product.folder = key.read_text(L"InstallLocation");
  product.version = key.read_text(L"DisplayVersion");
  return product;
}

void check_required_product(InstallationRun& run) {
  phase(run, L"required_product");
  if (!run.has(flags::kRequiredProduct)) return;
  const InstallationSettings& settings = run.settings;
  const FoundProduct product = find_required_product(settings.requiredProductLocation, product_view(settings));
  // With "<master>" as the install folder, this product goes into the required product's folder. A
  // blank InstallLocation is then as bad as a missing product.
  const bool master = settings.installFolder.equals(L"<master>");
  if (!product.found || (master && product.folder.is_blank_w()))
    refuse(text(TextId::kRequiredProductMissing, {settings.requiredProductName.wide()}));
  // Replaces the configured folder before choose_destination reads it.
  if (master) run.state.configuredFolder = product.folder;
  const String& minimum = settings.requiredProductMinVersion;
  // A negative result means the found version is older than the minimum; without a configured
  // minimum any version will do.
  if (!minimum.empty() && compare_versions(product.version.wide(), minimum.wide()) < 0)
    refuse(text(TextId::kRequiredProductTooOld, {minimum.wide(), settings.requiredProductName.wide()}));
}

void check_single_instance(InstallationRun& run) {
  phase(run, L"single_instance");
  if (!run.has(flags::kSingleInstance)) return;
  Handle& mutex = run.state.singleInstanceMutex;
  // Created without ownership; the wait below takes it. The handle is kept in the run's state so
  // that the mutex outlives this function.
  mutex.reset(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
  // If the mutex cannot be created, the run goes on without this check.
  if (!mutex) return;
  const DWORD wait = WaitForSingleObject(mutex.get(), 0);
  // An abandoned mutex belonged to a run that ended without releasing it. The wait still grants
  // ownership, so that is no reason to refuse; a timeout means another installation holds it.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    note_run_outcome(RunOutcome::kAnotherInstallationRunning);
    refuse(text(TextId::kAnotherInstallation));
  }
}

// installPathSource names a registry value ("HKLM\\Software\\X\\Path").
String read_install_path_source(const InstallationSettings& settings) {
  String path = settings.installPathSource;
  // The reader gets a path with a leading backslash, so "HKLM\Software\X\Path" becomes
  // "\HKLM\Software\X\Path".
  if (path.byte_at(0) != '\\') path.insert(0, "\\", 1);
  String value = read_text_at(path.bytes(), "", RegistryValueFlags::OpenOnly, product_view(settings));
  value.to_wide();
  return value;
}

void detect_previous_installation(InstallationRun& run, RegisteredInstallation& registered) {
  phase(run, L"previous_installation");
  // Without an uninstaller no registration is looked up, and the registered data stays at its
  // defaults for the later phases.
  if (!run.has(flags::kUninstaller)) return;
  const InstallationSettings& settings = run.settings;
  registered = read_registered_installation(settings.uninstallKeyName);
  if (!registered.keyFound) return;
  RunState& state = run.state;
  String folder = registered.installLocation;
  state.installedVersion = registered.displayVersion;
  from_utf16(state.installedVersion.wide(), state.installedVersion.wide_length(), state.installedVersionNarrow);
  from_utf16(registered.sharedFiles.wide(), registered.sharedFiles.wide_length(), state.sharedFiles, -1, "?");
  state.installedStartMenuFolder = registered.startMenuFolder;
  // The configured registry value is only a fallback for a registration that names no folder.
  if (folder.empty() && !settings.installPathSource.empty()) folder = read_install_path_source(settings);
  if (run.has2(flags::kRemoveInstallPathSource) && !settings.installPathSource.empty())
    run.journal.record(JournalRecord::registry_value(settings.installPathSource.bytes()));
  state.existingFolder = folder;
  // A registration whose folder is gone does not count as an existing installation, so the
  // destination is chosen as for a new one. The installed version read above is kept all the same.
  state.existingInstall = !folder.empty() && folder_exists(folder.wide());
}

void play_start_sound(InstallationRun& run) {
  phase(run, L"start_sound");
  const String& sound = run.settings.startSound;
  if (run_settings().automaticMode || sound.empty()) return;
  // SND_MEMORY makes the pointer the sound data itself, and SND_ASYNC returns while it still
  // plays. The bytes must therefore stay in place after this function, which is why they come
  // straight from the settings and not from a local copy.
  PlaySoundW(reinterpret_cast<LPCWSTR>(sound.bytes()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP);
}

void show_greeting(InstallationRun& run) {
  phase(run, L"greeting");
  if (run_settings().automaticMode || run.has(flags::kNoGreeting)) return;
  // Leaving this page ends the run without a cancel message, unlike the license and readme pages,
  // which go through cancelInstallation.
  if (!showGreetingPage([&run] { sendNotification(run.settings.linkNotifyUrl); })) end_as_cancelled();
}

void show_license_and_readme(InstallationRun& run) {
  phase(run, L"license_readme");
  if (run_settings().automaticMode) return;
  // All licenses come before the first readme, and empty slots are skipped.
  for (const String& license : run.settings.licenseTexts)
    if (!license.empty() && !showLicensePage(license)) cancelInstallation();
  for (const String& readme : run.settings.readmeTexts)
    if (!readme.empty() && !showReadmePage(readme)) cancelInstallation();
}

void close_running_programs(InstallationRun& run) {
  phase(run, L"close_programs");
  // The callback writes the name of the program in question to the dump.
  close_programs_before_installing(run,
                                   [](const String& program) { dump_event_if_requested("close_question", program); });
}

// The folder comes from a registry value.
void take_folder_from_registry(InstallationRun& run) {
  // Here the configured folder is not a path but the location of the registry value that holds it.
  const String& location = run.state.configuredFolder;
  String path(L"\\");
  path.append(location.wide());
  String folder = read_text_at(path.wide(), L"", RegistryValueFlags::OpenOnly, product_view(run.settings));
  if (folder.empty())
    refuse(String::format(L"Failed to obtain installation path from \"%ls\"", location.wide()));
  // Expanded in place before the existence check, which needs the final path.
  run.expand(folder);
  if (!folder_exists(folder.wide()))
    refuse(String::format(L"Installation path \"%ls\" obtained from \"%ls\" does not exist.", folder.wide(),
                          location.wide()));
  run.state.installPath = folder;
}

// Returns only if no prior uninstallation is needed; otherwise the run ends here, whatever the
// user chooses.
void handle_must_uninstall(InstallationRun& run, const RegisteredInstallation& registered) {
  if (!run.has(flags::kMustUninstallOlder)) return;
  if (!must_uninstall_first(run.settings.upgradeInPlaceVersion, run.state.installedVersion)) return;
  // Turns an automatic run into an interactive one, because this decision needs a user.
  run_settings().automaticMode = false;
  if (registered.uninstallCommand.empty()) refuse(text(TextId::kMustUninstall));
  dump_event_if_requested("dialog", String(L"MustUninstall"));
  if (showMustUninstallDialog() == kMustUninstallChoice) {
    // This run's own command line is passed along, so the restarted installer gets the same
    // options.
    const String full = restart_after_uninstall_command(registered.uninstallCommand, String(GetCommandLineW()));
    dump_event_if_requested("uninstall_command", full);
    // The uninstaller runs this installer again when it is done; nothing to wait for.
    (void)run_process(full.wide(), 0);
  }
  exitProgram(1);
}

// Compares this product's version with the limit stored by the installed one. For a limit of 2.0,
// version 1.4 is turned away and 2.0 itself passes.
void guard_against_downgrade(InstallationRun& run, const RegisteredInstallation& registered) {
  const String& below = registered.noDowngradeBelow;
  if (below.empty() || compare_versions(run.settings.productVersion.wide(), below.wide()) >= 0) return;
  const String message = text(TextId::kDowngradeRefused, {below.wide()});
  dump_event_if_requested("error", message);
  // An automatic run shows no box, so the dump line and the noted outcome are what it leaves
  // behind.
  if (!run_settings().automaticMode) messageBox(message.wide(), error_box_caption().wide(), MB_OK | MB_ICONERROR);
  note_run_outcome(RunOutcome::kNewerVersionInstalled);
  exitProgram(1);
}

// Classifies the installed version against this one, asks the user to confirm, and takes over the
// existing folder as the install path.
void settle_install_state(InstallationRun& run) {
  RunState& state = run.state;
  // The state value doubles as a text number: the question below uses it to pick the wording for
  // an older, same or newer version.
  state.installState =
      install_state_for(run.has(flags::kCompareInstalledVersion), state.installedVersion, run.settings.productVersion);
  state.isSameVersion = state.installState == kSameVersionInstalled;
  state.isUpgrade = state.installState == kOlderVersionInstalled;
  state.isDowngrade = state.installState == kNewerVersionInstalled;
  if (!run_settings().automaticMode && !run.has(flags::kNoInstalledQuestion)) {
    const String question = text(TextId::kAlreadyInstalledQuestion, {configText(state.installState).wide(), state.existingFolder.wide()});
    // Declining this question shows the usual cancel handling, while declining the old-version
    // question below ends the run directly.
    if (!askYesNo(question.wide(), configText(TextId::kAlreadyInstalledCaption).wide())) cancelInstallation();
    if (run.has(flags::kAskBeforeOldUpgrade)) {
      String minimum;
      // The minimum version is stored as narrow text and must be converted before the comparison.
      to_utf16(run.settings.minUpgradeVersion.bytes(), run.settings.minUpgradeVersion.length(), minimum);
      if (ask_before_old_upgrade(state.installedVersion, minimum) &&
          !askOkCancel(configText(TextId::kOldVersionQuestion).wide(), configText(TextId::kQuestionCaption).wide()))
        end_as_cancelled();
    }
  }
  state.installPath = state.existingFolder;
}

// A folder the run makes before its files, noted for the rollback.
bool make_folder(RunState& state, const String& folder) {
  // Must be asked before the folder is created, since afterwards it would exist in either case.
  // Only folders that are new go on the list, so the rollback is not told about the user's own.
  const bool existed = folder_exists(folder.wide());
  if (!create_folder(folder.wide())) return false;
  if (!existed) state.madeFolders.append(folder);
  return true;
}

// The live answers for the destination checks.
class LiveDestinationSystem final : public DestinationSystem {
 public:
  bool drive_ready(wchar_t letter) override {
    // Builds a root such as "C:\" from the bare letter.
    const wchar_t root[] = {letter, L':', L'\\', 0};
    return drive_exists(root);
  }
  bool network_drive(const String& path) override { return is_network_drive(path.wide()); }
  // The qualified name reaches the free function; an unqualified call would find this member
  // first.
  uint32_t drive_kind(const String& path) override { return cavalon::drive_kind(path.wide()); }
  String program_files(bool sixty_four) override {
    return program_files_folder(live_system(), sixty_four ? FolderVariant::X64 : FolderVariant::X86);
  }
  String windows_folder() override { return live_system().windows_folder(); }
  String system_folder() override { return live_system().system_folder(); }
  bool is_file(const String& path) override {
    const DWORD attributes = GetFileAttributesW(path.wide());
    // A path that does not exist, or whose attributes cannot be read, does not count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
};

void compute_required_space(InstallationRun& run, const PayloadState& payload, const String& folder) {
  run.state.requiredSpace =
      required_space(payload.uninstallerImageSize, payload.partSizes.data(), int(payload.partSizes.size()),
                     cluster_size(folder.wide()), run.settings.extraDiskSpace);
  // Tells estimate_space that the figure is already there.
  run.state.requiredSpaceKnown = true;
}

// Interactive runs with the destination page.
void run_destination_loop(InstallationRun& run, const PayloadState& payload, String folder) {
  LiveDestinationSystem system;
  for (;;) {
    if (!showDestinationPage(folder, [&run, &payload](const wchar_t* typed) {
          // Lets the page work out the space for a folder while it is still being typed; the
          // result depends on that drive's cluster size.
          return required_space(payload.uninstallerImageSize, payload.partSizes.data(), int(payload.partSizes.size()),
                                cluster_size(typed), run.settings.extraDiskSpace);
        }))
      cancelInstallation();
    folder.trim_w();
    // Empty text brings the page back without a message; check_destination expects a non-empty,
    // trimmed path.
    if (folder.empty()) continue;
    const DestinationRefusal refusal =
        check_destination(folder, system, run.has(flags::kRefuseNetworkDestination),
                          run.has(flags::kRefuseRemovableDestination), run.has2(flags::kAsciiDestinationOnly));
    if (refusal.text) {
      // For an invalid path the text is shown with the path beneath it; the other refusals fill
      // their argument into the text.
      if (refusal.text == TextId::kInvalidDestination)
        report_error(configText(TextId::kInvalidDestination).append(L"\r\n\r\n").append(folder.wide()));
      else
        report_error(text(refusal.text, {refusal.argument.wide()}));
      continue;
    }
    compute_required_space(run, payload, folder);
    // Free space is checked only for a new installation on a lettered drive.
    if (drive_letter_of(folder) && !run.state.existingInstall && !run_settings().automaticMode) {
      const int64_t free = free_bytes(folder.wide());
      // A negative result means the free space is unknown, and then no question is asked. Testing
      // it first also keeps the unsigned cast from turning it into a huge number.
      if (free >= 0 && uint64_t(free) < run.state.requiredSpace) {
        String available = byte_size_text(free), needed = byte_size_text(int64_t(run.state.requiredSpace));
        available.to_wide();
        needed.to_wide();
        // Only a warning: with Yes the installation goes on in spite of the shortage.
        if (!askYesNo(text(TextId::kNotEnoughSpace, {available.wide(), needed.wide()}).wide(), configText(TextId::kQuestionCaption).wide())) continue;
      }
    }
    const bool exists = folder_exists(folder.wide());
    if (run.has(flags::kAskAboutDestinationFolder) &&
        !askYesNo(text(exists ? TextId::kFolderExists : TextId::kFolderMissing, {folder.wide()}).wide(), configText(TextId::kDestinationCaption).wide()))
      continue;
    // The folder is made only after the questions are answered, so a folder the user declines is
    // not created.
    if (!exists && !make_folder(run.state, folder)) {
      report_error(text(TextId::kCreateFolderFailed, {last_error_text().wide()}));
      continue;
    }
    // Tests write access by making a temporary file in the folder; an empty name means that
    // failed. The file is deleted at once.
    const String probe = temp_file_name(folder.wide(), nullptr, true);
    if (probe.empty()) {
      report_error(text(TextId::kFolderNotWritable, {folder.wide()}));
      continue;
    }
    (void)DeleteFileW(probe.wide());
    break;
  }
  // Set only after the loop, so a rejected folder does not reach the run's state.
  run.state.installPath = folder;
}

// An automatic or silent run has nobody to ask for another folder: a folder
// the destination page would refuse, or one that names a system folder or a
// file, ends the run.
void check_unattended_folder(const InstallationRun& run, const String& folder) {
  LiveDestinationSystem system;
  const DestinationRefusal refusal =
      check_unattended_destination(folder, system, run.has(flags::kRefuseNetworkDestination),
                                   run.has(flags::kRefuseRemovableDestination), run.has2(flags::kAsciiDestinationOnly));
  if (!refusal.text) return;
  // Same message layout as in the destination loop, but here it ends the run.
  if (refusal.text == TextId::kInvalidDestination)
    refuse(configText(TextId::kInvalidDestination).append(L"\r\n\r\n").append(folder.wide()));
  refuse(text(refusal.text, {refusal.argument.wide()}));
}

void choose_destination(InstallationRun& run, const PayloadState& payload, const RegisteredInstallation& registered) {
  phase(run, L"destination");
  const String& configured = run.state.configuredFolder;
  // A registry location takes precedence even over an existing installation. The prefix decides:
  // "HKLM\..." or "HKCU\..." is a value to read, other text is a folder.
  if (configured.starts_with(L"HKLM\\", true) || configured.starts_with(L"HKCU\\", true)) {
    take_folder_from_registry(run);
  } else if (run.has(flags::kUninstaller) && run.state.existingInstall) {
    // The order matters: a required uninstallation or a refused downgrade must end the run before
    // the user is asked to confirm the upgrade.
    handle_must_uninstall(run, registered);
    guard_against_downgrade(run, registered);
    settle_install_state(run);
  } else {
    // The folder from the command line replaces the configured one only here, so it does not move
    // an existing installation.
    String folder = run_settings().installPathOverride.empty() ? configured : run_settings().installPathOverride;
    if (run_settings().automaticMode) {
      check_unattended_folder(run, folder);
      make_folder(run.state, folder);
      run.state.installPath = folder;
    } else if (run.has(flags::kDestinationPage)) {
      run_destination_loop(run, payload, folder);
    } else {
      run.state.installPath = folder;
    }
  }
  // Derived once, after the branches, so the narrow form matches whichever path was chosen.
  run.state.installPathNarrow = narrow_path(run.state.installPath);
  dump_event_if_requested("install_path", run.state.installPath);
}

void note_removable_destination(InstallationRun& run) {
  phase(run, L"removable");
  // Needs the final install path. The start menu, shared folder and portable phases read the
  // result.
  run.state.destinationRemovable = is_removable_drive(run.state.installPath.wide());
}

void choose_start_menu_folder(InstallationRun& run) {
  phase(run, L"start_menu");
  RunState& state = run.state;
  if (!state.existingInstall) {
    state.startMenuFolder = with_placeholders_replaced(run.settings, run.settings.startMenuFolder);
    // The page edits the folder in place. It is skipped in automatic runs, when the product does
    // not ask for it, or for a removable drive if so configured.
    if (!run_settings().automaticMode && run.has(flags::kStartMenuPage) &&
        !(state.destinationRemovable && run.has2(flags::kSkipStartMenuOnRemovable)) &&
        !showStartMenuPage(state.startMenuFolder))
      cancelInstallation();
  } else if (!state.installedStartMenuFolder.empty()) {
    state.startMenuFolder = state.installedStartMenuFolder;
  }
}

void open_progress(InstallationRun& run) {
  phase(run, L"progress_page");
  // Tests silent mode and not automatic mode, so an automatic run can still show its progress.
  if (run.has(flags::kProgressPage) && !run_settings().silentMode) openProgressPage();
}

void send_install_notification(InstallationRun& run) {
  phase(run, L"install_notification");
  sendNotification(run.settings.installNotifyUrl);
}

// exitProgram closes and deletes the scratch file whichever way the run
// ends, so the file lives where its exit step reaches it.
File g_scratch_file;

void close_scratch_file() {
  // The path is copied before the file is closed, because the deletion needs it afterwards.
  String path(g_scratch_file.wide_path());
  g_scratch_file.close();
  if (!path.empty()) (void)DeleteFileW(path.wide());
}

void open_scratch_file(InstallationRun& run) {
  phase(run, L"scratch_file");
  // The exit step is registered only if the file was opened; failing to open it does not end the
  // run.
  if (g_scratch_file.open(String(), FileOpenFlags::TempInTempFolder) == FileError::Success)
    exit_steps().closeScratchFile = close_scratch_file;
}

void make_restore_point(InstallationRun& run) {
  phase(run, L"restore_point");
  if (!run.has2(flags::kRestorePoint)) return;
  setProgressStatus(TextId::kStatusRestorePoint);
  String description = run.settings.productName;
  // The description is the product name, followed by a space and the version if there is one.
  if (!run.settings.productVersionNarrow.empty()) {
    description.append(L" ");
    description.append(run.settings.productVersion.wide());
  }
  uint32_t error = 0;
  // The sequence number of the new restore point is kept in the run's state. A failure is noted in
  // the dump and the installation continues.
  if (create_restore_point(description, &error, &run.state.restorePointSequence) == RestorePointResult::kCreated) {
    dump_event_if_requested("restore_point", String(L"OK"));
    return;
  }
  dump_event_if_requested("restore_point", String::format(L"FAILED %u", unsigned(error)));
  // No commit may follow a restore point that was never made.
  run.state.productFlags2 &= ~flags::kRestorePoint;
}

void begin_installing(InstallationRun& run) {
  phase(run, L"begin");
  setProgressStatus(TextId::kStatusStarting);
  setProgressStep(1);
}

// A folder the run needs but could not make goes into the log; the files
// that would land in it report their own failures.
void log_folder_failure(const wchar_t* what, const String& folder) {
  // Fetched first, before the calls below can change the system's last error.
  const String error = last_error_text();
  log_wide(String(what).append(L" \"").append(folder.wide()).append(L"\": ").append(error.wide()).append(L"\r\n"));
}

// A run of this product that was killed while installing left its record
// here: what it changed is put back before this run changes anything.
void finish_interrupted_run(const RunState& state) {
  RollbackReport report;
  // The same path that start_file_phase passes to the rollback. If there was nothing to complete,
  // the function returns without a log entry.
  const String record = path::join(state.uninstallDataFolder.wide(), kRecoveryRecordName);
  if (!complete_interrupted_rollback(record, &report)) return;
  log_format("Completed the rollback of an interrupted installation: %d files removed, %d files restored, "
             "%d folders removed, %d steps failed\r\n",
             int(report.removedFiles), int(report.restoredFiles), int(report.removedFolders), int(report.failures));
  dump_event_if_requested("recovered", String::format(L"%d %d %d %d", int(report.removedFiles),
                                                       int(report.restoredFiles), int(report.removedFolders),
                                                       int(report.failures)));
}

void prepare_uninstall_data_folder(InstallationRun& run) {
  phase(run, L"uninstall_data_folder");
  RunState& state = run.state;
  state.uninstallDataFolder = path::join(state.installPath.wide(), run.settings.uninstallSubdir.wide());
  state.uninstallDataFolderNarrow = narrow_path(state.uninstallDataFolder);
  // Needs the data folder's path from above, and comes before this phase creates folders or
  // changes rights.
  finish_interrupted_run(state);
  // Without a destination page an interactive run has not made the folder
  // yet; the rights must be on it before the files are.
  if (run.has(flags::kGrantFolderRights)) (void)make_folder(state, state.installPath);
  grant_installation_folder_rights(run);
  // Without a subfolder of its own the uninstall data needs no folder made here.
  if (run.settings.uninstallSubdir.empty()) return;
  if (!make_folder(state, state.uninstallDataFolder))
    log_folder_failure(L"Failed to create uninstall data folder", state.uninstallDataFolder);
}

void prepare_shared_folder(InstallationRun& run) {
  phase(run, L"shared_folder");
  if (!run.has(flags::kUninstaller)) return;
  String& shared = run.state.sharedFolder;
  // On a removable drive the shared files move to a subfolder of the installation, if one is
  // configured, and so travel with the product.
  if (!run.settings.portableSharedSubfolder.empty() && run.state.destinationRemovable)
    shared = path::join(run.state.installPath.wide(), run.settings.portableSharedSubfolder.wide());
  if (shared.empty()) return;
  // Uses create_folder directly, so this folder does not join madeFolders. A failure is logged and
  // the rights are still attempted.
  if (!create_folder(shared.wide())) log_folder_failure(L"Failed to create shared folder", shared);
  grant_shared_folder_rights(run);
}

void estimate_space(InstallationRun& run, const PayloadState& payload) {
  phase(run, L"required_space");
  // The destination loop has already computed this for the folder it accepted; the other ways of
  // choosing a folder get their figure here.
  if (!run.state.requiredSpaceKnown) compute_required_space(run, payload, run.state.installPath);
}

void apply_portable_rule(InstallationRun& run) {
  phase(run, L"portable");
  // Drops the uninstaller for a portable copy. The shared folder phase, which tests the same flag,
  // has already run.
  if (run.has(flags::kPortableWithoutUninstaller) && run.state.destinationRemovable)
    run.state.productFlags &= ~flags::kUninstaller;
}

void run_batches_before_installation(InstallationRun& run) {
  phase(run, L"batches_before");
  const InstallationSettings& settings = run.settings;
  // Commands from the command line are reason enough to run this batch, even if the product
  // configures none.
  if (!settings.batches[kPreInstallBatch].empty() || !run_settings().extraPreInstallCommands.empty()) {
    dump_event_if_requested("batch", String(L"Pre-Installation"));
    (void)run_configured_batch(run, kPreInstallBatch, run_settings().extraPreInstallCommands);
  }
  if (run.state.isUpgrade && !settings.batches[kUpgradeBatch].empty()) {
    dump_event_if_requested("batch", String(L"Upgrade"));
    (void)run_configured_batch(run, kUpgradeBatch, String());
  }
  // With the same-version flag set, this batch runs only when the versions match. Without it, an
  // upgrade runs both the upgrade batch and this one.
  if (run.state.existingInstall && (run.state.isSameVersion || !run.has2(flags::kReinstallBatchSameVersionOnly)) &&
      !settings.batches[kReinstallBatch].empty()) {
    dump_event_if_requested("batch", String(L"Reinstall"));
    (void)run_configured_batch(run, kReinstallBatch, String());
  }
}

// From here on a run that ends early puts back what it changed; its record
// lets the next run finish that if this one is killed.
void start_file_phase(InstallationRun& run) {
  phase(run, L"files");
  run.rollback.begin(path::join(run.state.uninstallDataFolder.wide(), kRecoveryRecordName));
  // These folders were made before the rollback began, so they are handed over now; otherwise an
  // early end would leave them behind.
  for (int32_t i = 0; i < run.state.madeFolders.count(); ++i) run.rollback.new_folder(run.state.madeFolders[i]);
  setProgressStatus(TextId::kStatusPreparing);
  setProgressStep(2);
}

void open_file_archive(InstallationRun& run, const PayloadState& payload, ArchiveStream& archive) {
  phase(run, L"archive");
  // The archive is opened and checked before files of an earlier installation are deleted, and its
  // entries are started only after that.
  archive.open_and_check(payload, run.settings);
  dump_event_if_requested("archive", String(L"process_file_deletions"));
  if (delete_files_before_installing(run)) dump_event_if_requested("restart", String(L"process_file_deletions"));
  setProgressStep(27);
  archive.start_entries(payload, run.settings);
}

// The dump names each entry before the file loop reads it: its index, name
// and content length, and whether its content matches its checksum.
void dump_entry(const ArchiveEntry& entry) {
  if (!settings_dump_requested()) return;  // the checksum below reads every byte
  FileEntryView view;
  if (entry.streamed) {
    // Its content is checked as it is written.
    size_t fields = 0;
    // Only the fields ahead of the content are read here, so the line says "streamed" without a
    // verdict on the checksum.
    const FileEntryStatus status =
        read_file_entry_fields(entry.data, entry.length, entry.contentLength, &view, &fields);
    String line = String::format(L"%d ", int(entry.index));
    line.append(path_text_to_wide(reinterpret_cast<const char*>(view.name.data), int32_t(view.name.length)).wide());
    line.append(String::format(L" %d %ls", int(entry.contentLength), status == FileEntryStatus::Ok ? L"streamed" : L"damaged").wide());
    dump_event_if_requested("entry", line);
    return;
  }
  const FileEntryStatus status = read_file_entry(entry.data, entry.length, entry.contentLength, &view);
  String line = String::format(L"%d ", int(entry.index));
  line.append(path_text_to_wide(reinterpret_cast<const char*>(view.name.data), int32_t(view.name.length)).wide());
  // The checksum is computed only for an entry that was read without error, because a damaged one
  // has no dependable view.
  line.append(String::format(L" %d %ls", int(entry.contentLength),
                             status != FileEntryStatus::Ok ? L"damaged" : content_checksum_matches(view) ? L"ok" : L"checksum")
                  .wide());
  dump_event_if_requested("entry", line);
}

void install_files(InstallationRun& run, const PayloadState& payload, ArchiveStream& archive) {
  phase(run, L"install_files");
  // Worked out once for the whole loop and shared by the entries.
  const FileLoopFolders folders = file_loop_folders(run);
  const int32_t count = int32_t(payload.partSizes.size());
  ArchiveEntry entry;
  while (archive.next(payload, &entry)) {
    // Comes before the entry is dumped or installed, so a run killed at entry5 has not touched
    // entry 5.
    pause_if_requested(String::format(L"entry%d", int(entry.index)));
    dump_entry(entry);
    install_file_entry(run, entry.data, entry.length, entry.contentLength, entry.index, count, folders, entry.streamed);
    // Every later file would fail too: the run ends, and rolls back.
    if (run.state.diskFull) {
      // The error report is narrow text and must be converted and trimmed before it serves as the
      // refusal message.
      String report;
      (void)to_utf16(run.state.ErrorReport.bytes(), run.state.ErrorReport.length(), report, -1);
      report.trim_w();
      refuse(report);
    }
  }
  archive.finish();
  finish_file_loop(run);
}

// The restart the finishing decided. The test switch CAVALON_NO_RESTART=1
// leaves Windows running (the dump still says so), so that a test's Wine
// session is not ended under it.
constexpr DWORD kInstallationRestartReason = 0x80040002;  // planned, application, installation

bool restart_windows() {
  dump_event_if_requested("restart", String(L"exit_windows"));
  // Reports success as if the restart had begun, so the caller goes on as in a real run.
  if (test_switch_names(L"CAVALON_NO_RESTART", String(L"1"))) return true;
  return exit_windows(ShutdownKind::Restart, /*force=*/false, kInstallationRestartReason);
}

void install_and_finish(InstallationRun& run, const PayloadState& payload) {
  phase(run, L"finish");
  // The restart is passed as a callback, which leaves the decision to the finishing code.
  finish_installation(run, payload.uninstallerImage, restart_windows);
}

}  // namespace

void runInstallationSequence() {
  // Every end of the run goes through exitProgram, which ends the process:
  // these objects live as long as the run.
  PayloadState payload;
  openPayload(payload);
  // Set as soon as the payload is open, so that a run ending in the configuration step already
  // uses these codes.
  if (payload.headerFlags2 & flags::kAutomationExitCodes) use_automation_exit_codes();
  // The block points into the payload's own bytes instead of copying them here, so the payload
  // must still be there while it is read.
  readConfiguration(ConfigurationBlock{reinterpret_cast<const uint8_t*>(payload.configurationBlock.bytes()),
                                       payload.configurationBlock.length(), payload.configCheck},
                    payload.headerFlags2);
  // The log is best effort: the installation does not depend on it.
  (void)open_run_log();
  // Built from the settings, so the configuration must have been read by now.
  InstallationRun run(installation_settings());
  run.reportEvent = dump_event_if_requested;
  finish_log_on_crash(run);
  ArchiveStream archive;
  RegisteredInstallation registered;

  // The order of these calls is part of the design: detection precedes the destination, which
  // precedes everything that reads the install path, and the batches run before the rollback
  // begins.
  replace_caption_placeholders(run);
  send_start_notification(run);
  check_executable(run, payload);
  choose_language(run);
  show_background_window(run);
  check_bitness(run);
  check_refused_systems(run);
  check_required_product(run);
  check_single_instance(run);
  detect_previous_installation(run, registered);
  play_start_sound(run);
  show_greeting(run);
  show_license_and_readme(run);
  close_running_programs(run);
  choose_destination(run, payload, registered);
  note_removable_destination(run);
  choose_start_menu_folder(run);
  open_progress(run);
  send_install_notification(run);
  open_scratch_file(run);
  make_restore_point(run);
  begin_installing(run);
  prepare_uninstall_data_folder(run);
  prepare_shared_folder(run);
  estimate_space(run, payload);
  apply_portable_rule(run);
  run_batches_before_installation(run);
  start_file_phase(run);
  open_file_archive(run, payload, archive);
  install_files(run, payload, archive);
  install_and_finish(run, payload);
  // Reached only if no phase ended the run, so this outcome stands for a complete installation.
  note_run_outcome(run.has(flags::kRestartRequired) ? RunOutcome::kCompletedRestartNeeded : RunOutcome::kCompleted);
  discard_run_log();
  // The same argument is passed when a run is refused, so it does not tell success from failure;
  // the outcome noted above does.
  exitProgram(1);
}

}  // namespace cavalon
