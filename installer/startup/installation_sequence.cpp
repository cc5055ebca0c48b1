#include "installer/startup/installation_sequence.h"

#include <windows.h>
#include <mmsystem.h>
#include <srrestoreptapi.h>

#include "core/drives.h"
#include "core/error_text.h"
#include "core/fatal.h"
#include "core/file_queries.h"
#include "core/folders.h"
#include "core/handle.h"
#include "core/module_export.h"
#include "core/os_version.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/text_fill.h"
#include "core/version_compare.h"
#include "format/file_entry.h"
#include "format/product_flags.h"
#include "installer/actions/file_install.h"
#include "installer/startup/archive.h"
#include "installer/startup/destination.h"
#include "installer/startup/finish_installation.h"
#include "installer/startup/notifications.h"
#include "installer/startup/payload.h"
#include "installer/startup/run_variables.h"
#include "installer/startup/settings_dump.h"
#include "installer/startup/system_checks.h"
#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"
#include "installer/state/run_state.h"
#include "installer/support/folders.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"
#include "installer/support/variables.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/message_box.h"
#include "installer/wizard/pages.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

InstallationSettings& settings() { return installation_settings(); }
RunState& state() { return run_state(); }
bool has(uint64_t flag) { return (settings().ProductFlags & flag) != 0; }
bool has2(uint32_t flag) { return (settings().ProductFlags2 & flag) != 0; }

// Tests follow the run through the settings dump: one line per phase. The
// test switch CAVALON_STOP_BEFORE=<phase> ends the run where that phase
// would begin, so a test can look at one decision without the rest.
void phase(const wchar_t* name) {
  dump_event_if_requested("phase", String(name));
  wchar_t stop[64];
  const DWORD n = GetEnvironmentVariableW(L"CAVALON_STOP_BEFORE", stop, 64);
  if (n > 0 && n < 64 && String(stop).equals(name)) exitProgram(1);
}

// A refusal: the message (also to the dump, since automatic and silent runs
// show none), then the end of the run.
[[noreturn]] void refuse(const String& message) {
  dump_event_if_requested("error", message);
  errorBox(message.wide());
  exitProgram(1);
}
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

REGSAM product_view() { return settings().bitness == 1 ? KEY_WOW64_64KEY : 0; }

String uninstall_key_path() {
  String key(kUninstallRoot);
  key.append(L"\\").append(settings().uninstallKeyName.wide());
  return key;
}

// "<product>", "<description>" and "<os>" replaced as in configured texts.
String with_placeholders_replaced(const String& text) {
  InstallationSettings one_text;
  one_text.productName = settings().productName;
  one_text.productDescription = settings().productDescription;
  one_text.languageCount = 1;
  one_text.textCount = 1;
  one_text.texts.push_back(text);
  String system = os_name(kOsNameLong);  // ANSI text
  system.to_wide();
  return config_text(one_text, 0, system);
}

// ------------------------------------------------------------------ phases

void replace_caption_placeholders() {
  phase(L"caption");
  state().wizardCaption = with_placeholders_replaced(settings().wizardCaption);
}

void send_start_notification() {
  phase(L"start_notification");
  sendNotification(settings().startNotifyUrl);
}

void check_executable() {
  phase(L"verify_executable");
  verifyExecutable();
  write_settings_dump_if_requested();
}

void choose_language() {
  phase(L"language");
  if (settings().languageCount > 1 && !run_settings().automaticMode && !showLanguagePage()) exitProgram(1);
}

void show_background_window() {
  phase(L"background");
  if (HWND window = wizard_windows().backgroundWindow) {
    ShowWindow(window, has(flags::bit(40)) ? SW_SHOWMAXIMIZED : SW_SHOW);
    refreshBackgroundWindow();
  }
}

void check_bitness() {
  phase(L"bitness");
  const int width = wrong_bitness_width(settings().bitness, is_64bit_windows());
  if (width) {
    if (run_settings().automaticMode) {
      dump_event_if_requested("error", String::format(L"bitness %d", width));
      exitProgram(1);
    }
    refuse(text(81, {String::format(L"%d", width).wide()}));
  }
  if (settings().bitness == 1 && settings().fileSystemRedirectionFailed)
    fatal("Wow64DisableWow64FsRedirection() failed");
}

void check_refused_systems() {
  phase(L"refused_systems");
  const uint32_t bit = refused_system_bit(identify_windows(os_version()));
  if (!(settings().refusedSystems & bit)) return;
  String name = os_name(kOsNameLong);
  name.to_wide();
  refuse(text(61, {name.wide()}));
}

// The folder and version of the required product: its registry location is
// a key path whose "InstallLocation" and "DisplayVersion" say where and what.
struct FoundProduct {
  bool found = false;
  String folder;
  String version;
};
FoundProduct find_required_product(const String& location) {
  FoundProduct product;
  RegistryKey key;
  String path(L"\\");
  path.append(location.wide());
  if (key.open_path(path.wide(), RegistryOpenFlags::OpenOnly, kRegistryRead | product_view()) == 0) return product;
  product.found = true;
  product.folder = key.read_text(L"InstallLocation");
  product.version = key.read_text(L"DisplayVersion");
  return product;
}

void check_required_product() {
  phase(L"required_product");
  if (!has(flags::kRequiredProduct)) return;
  const FoundProduct product = find_required_product(settings().requiredProductLocation);
  const bool master = settings().installFolder.equals(L"<master>");
  if (!product.found || (master && product.folder.is_blank_w()))
    refuse(text(12, {settings().requiredProductName.wide()}));
  if (master) settings().installFolder = product.folder;
  const String& minimum = settings().requiredProductMinVersion;
  if (!minimum.empty() && compare_versions(product.version.wide(), minimum.wide()) < 0)
    refuse(text(112, {minimum.wide(), settings().requiredProductName.wide()}));
}

Handle g_single_instance;

void check_single_instance() {
  phase(L"single_instance");
  if (!has(flags::kSingleInstance)) return;
  g_single_instance.reset(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
  if (!g_single_instance) return;
  const DWORD wait = WaitForSingleObject(g_single_instance.get(), 0);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) refuse(text(91));
}

// installPathSource names a registry value ("HKLM\\Software\\X\\Path").
String read_install_path_source() {
  String path = settings().installPathSource;
  if (path.byte_at(0) != '\\') path.insert(0, "\\", 1);
  String value = read_text_at(path.bytes(), "", RegistryValueFlags::OpenOnly, product_view());
  value.to_wide();
  return value;
}

void detect_previous_installation() {
  phase(L"previous_installation");
  if (!has(flags::kUninstaller)) return;
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path().wide(), RegistryOpenFlags::OpenOnly,
               kRegistryRead | product_view()) == 0)
    return;
  RunState& run = state();
  String folder = key.read_text(L"InstallLocation");
  folder.truncate_w(4096);
  run.installedVersion = key.read_text(L"DisplayVersion");
  from_utf16(run.installedVersion.wide(), run.installedVersion.wide_length(), run.installedVersionNarrow);
  run.installedSharedFiles = key.read_text(L"SharedFiles");
  run.installedStartMenuFolder = key.read_text(L"ProductStartMenu");
  run.installedStartMenuFolder.truncate_w(4096);
  key.close_all();
  if (folder.empty() && !settings().installPathSource.empty()) folder = read_install_path_source();
  if (has2(flags::kRemoveInstallPathSource) && !settings().installPathSource.empty())
    run.uninstallRegistryValues.append(settings().installPathSource.bytes()).append("\r\n");
  run.existingFolder = folder;
  run.existingInstall = !folder.empty() && folder_exists(folder.wide());
}

void play_start_sound() {
  phase(L"start_sound");
  if (run_settings().automaticMode || settings().startSound.empty()) return;
  PlaySoundW(reinterpret_cast<LPCWSTR>(settings().startSound.bytes()), nullptr,
             SND_MEMORY | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP);
}

void show_greeting() {
  phase(L"greeting");
  if (run_settings().automaticMode || has(flags::kNoGreeting)) return;
  if (!showGreetingPage([] { sendNotification(settings().linkNotifyUrl); })) exitProgram(1);
}

void show_license_and_readme() {
  phase(L"license_readme");
  if (run_settings().automaticMode) return;
  for (const String& license : settings().licenseTexts)
    if (!license.empty() && !showLicensePage(license)) cancelInstallation();
  for (const String& readme : settings().readmeTexts)
    if (!readme.empty() && !showReadmePage(readme)) cancelInstallation();
}

void close_running_programs() {
  phase(L"close_programs");
  auto& list = settings().closeApplications;
  if (list.empty()) return;
  // Closing the programs of the installation pass is the firewall/PATH
  // step's work; what is kept here is the list for the uninstaller.
  std::vector<CloseApplication> kept;
  for (CloseApplication& entry : list)
    if (entry.passMask & 0x2) kept.push_back(entry);
  list.swap(kept);
  for (int i = 0; i < 7; ++i) {
    pump_messages();
    Sleep(333 / 7);
  }
  if (HWND window = wizard_windows().backgroundWindow) SetForegroundWindow(window);
}

// 17.1: the folder comes from a registry value.
void take_folder_from_registry() {
  const String& location = settings().installFolder;
  String path(L"\\");
  path.append(location.wide());
  String folder = read_text_at(path.wide(), L"", RegistryValueFlags::OpenOnly, product_view());
  if (folder.empty())
    refuse(String::format(L"Failed to obtain installation path from \"%ls\"", location.wide()));
  expand_variables(folder);
  if (!folder_exists(folder.wide()))
    refuse(String::format(L"Installation path \"%ls\" obtained from \"%ls\" does not exist.", folder.wide(),
                          location.wide()));
  state().installPath = folder;
}

void handle_must_uninstall() {
  if (!has(flags::kMustUninstallOlder)) return;
  if (!must_uninstall_first(settings().upgradeInPlaceVersion, state().installedVersion)) return;
  run_settings().automaticMode = false;
  RegistryKey key;
  String command;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path().wide(), RegistryOpenFlags::OpenOnly,
               kRegistryRead | product_view()) != 0) {
    command = key.read_text(L"QuietUninstallString");
    if (command.empty()) command = key.read_text(L"UninstallString");
  }
  if (command.empty()) refuse(text(9));
  dump_event_if_requested("dialog", String(L"MustUninstall"));
  if (showMustUninstallDialog() == kMustUninstallChoice) {
    const String full = restart_after_uninstall_command(command, String(GetCommandLineW()));
    dump_event_if_requested("uninstall_command", full);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    String mutable_command = full;
    if (CreateProcessW(nullptr, mutable_command.wide_data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  exitProgram(1);
}

void guard_against_downgrade() {
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path().wide(), RegistryOpenFlags::OpenOnly,
               kRegistryRead | product_view()) == 0)
    return;
  const String below = key.read_text(L"NoDowngradeBelow");
  if (below.empty() || compare_versions(settings().productVersion.wide(), below.wide()) >= 0) return;
  const String message = text(106, {below.wide()});
  dump_event_if_requested("error", message);
  if (!run_settings().automaticMode) messageBox(message.wide(), error_box_caption().wide(), MB_OK | MB_ICONERROR);
  exitProgram(1);
}

void settle_install_state() {
  RunState& run = state();
  run.installState =
      install_state_for(has(flags::kCompareInstalledVersion), run.installedVersion, settings().productVersion);
  run.isSameVersion = run.installState == kSameVersionInstalled;
  run.isUpgrade = run.installState == kOlderVersionInstalled;
  run.isDowngrade = run.installState == kNewerVersionInstalled;
  if (!run_settings().automaticMode && !has(flags::kNoInstalledQuestion)) {
    const String question = text(7, {configText(run.installState).wide(), run.existingFolder.wide()});
    if (!askYesNo(question.wide(), configText(2).wide())) cancelInstallation();
    if (has(flags::kAskBeforeOldUpgrade)) {
      String minimum;
      to_utf16(settings().minUpgradeVersion.bytes(), settings().minUpgradeVersion.length(), minimum);
      if (ask_before_old_upgrade(run.installedVersion, minimum) &&
          !askOkCancel(configText(72).wide(), configText(20).wide()))
        exitProgram(1);
    }
  }
  run.installPath = run.existingFolder;
}

void create_destination_folder(const String& folder) { (void)create_folder(folder.wide()); }

// The live answers for the destination checks.
class LiveDestinationSystem final : public DestinationSystem {
 public:
  bool drive_ready(wchar_t letter) override {
    const wchar_t root[] = {letter, L':', L'\\', 0};
    return drive_exists(root);
  }
  bool network_drive(const String& path) override { return is_network_drive(path.wide()); }
  uint32_t drive_kind(const String& path) override { return cavalon::drive_kind(path.wide()); }
  String program_files(bool sixty_four) override {
    return program_files_folder(live_system(), sixty_four ? FolderVariant::X64 : FolderVariant::X86);
  }
};

void compute_required_space(const String& folder) {
  const PayloadState& payload = payload_state();
  state().requiredSpace =
      required_space(payload.uninstallerImageSize, payload.partSizes.data(), int(payload.partSizes.size()),
                     cluster_size(folder.wide()), settings().extraDiskSpace);
  state().requiredSpaceKnown = true;
}

// 17.3, interactive runs with the destination page.
void run_destination_loop(String folder) {
  LiveDestinationSystem system;
  for (;;) {
    if (!showDestinationPage(folder, [](const wchar_t* typed) {
          const PayloadState& p = payload_state();
          return required_space(p.uninstallerImageSize, p.partSizes.data(), int(p.partSizes.size()),
                                cluster_size(typed), settings().extraDiskSpace);
        }))
      cancelInstallation();
    folder.trim_w();
    if (folder.empty()) continue;
    const DestinationRefusal refusal = check_destination(
        folder, system, has(flags::kRefuseNetworkDestination), has(flags::kRefuseRemovableDestination),
        has2(flags::kAsciiDestinationOnly));
    if (refusal.text) {
      if (refusal.text == 14)
        report_error(configText(14).append(L"\r\n\r\n").append(folder.wide()));
      else
        report_error(text(refusal.text, {refusal.argument.wide()}));
      continue;
    }
    compute_required_space(folder);
    if (drive_letter_of(folder) && !state().existingInstall && !run_settings().automaticMode) {
      const int64_t free = free_bytes(folder.wide());
      if (free >= 0 && uint64_t(free) < state().requiredSpace) {
        String available = byte_size_text(free), needed = byte_size_text(int64_t(state().requiredSpace));
        available.to_wide();
        needed.to_wide();
        if (!askYesNo(text(19, {available.wide(), needed.wide()}).wide(), configText(20).wide())) continue;
      }
    }
    const bool exists = folder_exists(folder.wide());
    if (has(flags::kAskAboutDestinationFolder) &&
        !askYesNo(text(exists ? 22 : 23, {folder.wide()}).wide(), configText(24).wide()))
      continue;
    if (!exists && !create_folder(folder.wide())) {
      report_error(text(25, {last_error_text().wide()}));
      continue;
    }
    const String probe = temp_file_name(folder.wide(), nullptr, true);
    if (probe.empty()) {
      report_error(text(73, {folder.wide()}));
      continue;
    }
    (void)DeleteFileW(probe.wide());
    break;
  }
  state().installPath = folder;
}

void choose_destination() {
  phase(L"destination");
  const String& configured = settings().installFolder;
  if (configured.starts_with(L"HKLM\\", true) || configured.starts_with(L"HKCU\\", true)) {
    take_folder_from_registry();
  } else if (has(flags::kUninstaller) && state().existingInstall) {
    handle_must_uninstall();
    guard_against_downgrade();
    settle_install_state();
  } else {
    String folder = run_settings().installPathOverride.empty() ? configured : run_settings().installPathOverride;
    if (run_settings().automaticMode) {
      create_destination_folder(folder);
      state().installPath = folder;
    } else if (has(flags::kDestinationPage)) {
      run_destination_loop(folder);
    } else {
      state().installPath = folder;
    }
  }
  state().installPathNarrow = narrow_path(state().installPath);
  dump_event_if_requested("install_path", state().installPath);
}

void note_removable_destination() {
  phase(L"removable");
  state().destinationRemovable = is_removable_drive(state().installPath.wide());
}

void choose_start_menu_folder() {
  phase(L"start_menu");
  if (!state().existingInstall) {
    settings().startMenuFolder = with_placeholders_replaced(settings().startMenuFolder);
    if (!run_settings().automaticMode && has(flags::kStartMenuPage) &&
        !(state().destinationRemovable && has2(flags::kSkipStartMenuOnRemovable)) &&
        !showStartMenuPage(settings().startMenuFolder))
      cancelInstallation();
  } else if (!state().installedStartMenuFolder.empty()) {
    settings().startMenuFolder = state().installedStartMenuFolder;
  }
}

void open_progress() {
  phase(L"progress_page");
  if (has(flags::kProgressPage) && !run_settings().silentMode) openProgressPage();
}

void send_install_notification() {
  phase(L"install_notification");
  sendNotification(settings().installNotifyUrl);
}

void close_scratch_file() {
  String path(state().scratchFile.wide_path());
  state().scratchFile.close();
  if (!path.empty()) (void)DeleteFileW(path.wide());
}

void open_scratch_file() {
  phase(L"scratch_file");
  if (state().scratchFile.open(String(), FileOpenFlags::TempInTempFolder) == FileError::Success)
    exit_steps().closeScratchFile = close_scratch_file;
}

using SetRestorePoint = BOOL(WINAPI*)(RESTOREPOINTINFOW*, STATEMGRSTATUS*);

void create_restore_point() {
  phase(L"restore_point");
  if (!has2(flags::kRestorePoint)) return;
  setProgressStatus(97);
  log_text("Creating restore point...");
  String description = settings().productName;
  if (!settings().productVersionNarrow.empty()) {
    description.append(L" ");
    description.append(settings().productVersion.wide());
  }
  ModuleHandle library(LoadLibraryW(L"srclient.dll"));
  const auto set_point = module_export<SetRestorePoint>(library.get(), "SRSetRestorePointW");
  RESTOREPOINTINFOW info = {};
  info.dwEventType = BEGIN_SYSTEM_CHANGE;
  info.dwRestorePtType = APPLICATION_INSTALL;
  lstrcpynW(info.szDescription, description.wide(), MAX_DESC_W);
  STATEMGRSTATUS status = {};
  if (set_point && set_point(&info, &status)) {
    log_text("OK\r\n");
    dump_event_if_requested("restore_point", String(L"OK"));
    return;
  }
  const DWORD error = set_point ? (status.nStatus ? status.nStatus : GetLastError()) : GetLastError();
  log_format("FAILED\r\n%s (%u)\r\n", error_text_narrow(error).bytes(), unsigned(error));
  dump_event_if_requested("restore_point", String::format(L"FAILED %u", unsigned(error)));
  // No commit may follow a restore point that was never made.
  settings().ProductFlags2 &= ~flags::kRestorePoint;
}

void begin_installing() {
  phase(L"begin");
  setProgressStatus(113);
  setProgressStep(1);
}

void prepare_uninstall_data_folder() {
  phase(L"uninstall_data_folder");
  RunState& run = state();
  run.uninstallDataFolder = path::join(run.installPath.wide(), settings().uninstallSubdir.wide());
  run.uninstallDataFolderNarrow = narrow_path(run.uninstallDataFolder);
  if (settings().uninstallSubdir.empty()) return;
  if (!create_folder(run.uninstallDataFolder.wide())) {
    const String error = last_error_text();
    log_wide(String(L"Failed to create uninstall data folder \"")
                 .append(run.uninstallDataFolder.wide())
                 .append(L"\": ")
                 .append(error.wide())
                 .append(L"\r\n"));
  }
}

void prepare_shared_folder() {
  phase(L"shared_folder");
  if (!has(flags::kUninstaller)) return;
  String& shared = settings().sharedPath;
  if (!settings().portableSharedSubfolder.empty() && state().destinationRemovable)
    shared = path::join(state().installPath.wide(), settings().portableSharedSubfolder.wide());
  if (shared.empty()) return;
  if (!create_folder(shared.wide())) {
    const String error = last_error_text();
    log_wide(String(L"Failed to create shared folder \"")
                 .append(shared.wide())
                 .append(L"\": ")
                 .append(error.wide())
                 .append(L"\r\n"));
  }
}

void estimate_space() {
  phase(L"required_space");
  if (!state().requiredSpaceKnown) compute_required_space(state().installPath);
}

void apply_portable_rule() {
  phase(L"portable");
  if (has(flags::kPortableWithoutUninstaller) && state().destinationRemovable)
    settings().ProductFlags &= ~flags::kUninstaller;
}

void run_batches_before_installation() {
  phase(L"batches_before");
  // The batch runner comes with its own step; the sequence already knows
  // which batches are due.
  if (!settings().batches[kPreInstallBatch].empty() || !run_settings().extraPreInstallCommands.empty())
    dump_event_if_requested("batch", String(L"Pre-Installation"));
  if (state().isUpgrade && !settings().batches[kUpgradeBatch].empty())
    dump_event_if_requested("batch", String(L"Upgrade"));
  if (state().existingInstall && (state().isSameVersion || !has2(flags::kReinstallBatchSameVersionOnly)) &&
      !settings().batches[kReinstallBatch].empty())
    dump_event_if_requested("batch", String(L"Reinstall"));
}

void start_file_phase() {
  phase(L"files");
  setProgressStatus(8);
  setProgressStep(2);
}

void open_file_archive() {
  phase(L"archive");
  openArchive();
}

// The dump names each entry before the file loop reads it: its index, name
// and content length, and whether its content matches its checksum.
void dump_entry(const ArchiveEntry& entry) {
  if (!settings_dump_requested()) return;  // the checksum below reads every byte
  FileEntryView view;
  const FileEntryStatus status = read_file_entry(entry.data, entry.length, entry.contentLength, &view);
  String line = String::format(L"%d ", int(entry.index));
  line.append(path_text_to_wide(reinterpret_cast<const char*>(view.name.data), int32_t(view.name.length)).wide());
  line.append(String::format(L" %d %ls", int(entry.contentLength),
                             status != FileEntryStatus::Ok ? L"damaged" : content_checksum_matches(view) ? L"ok" : L"checksum")
                  .wide());
  dump_event_if_requested("entry", line);
}

void install_files() {
  phase(L"install_files");
  const FileLoopFolders folders = file_loop_folders();
  const int32_t count = int32_t(payload_state().partSizes.size());
  ArchiveEntry entry;
  while (nextEntry(&entry)) {
    dump_entry(entry);
    install_file_entry(entry.data, entry.length, entry.contentLength, entry.index, count, folders);
  }
  finishArchive();
  finish_file_loop();
}

void install_and_finish() {
  phase(L"finish");
  closeProgressPage();
  finish_installation();
}

}  // namespace

void runInstallationSequence() {
  openPayload();
  readConfiguration(ConfigurationBlock{reinterpret_cast<const uint8_t*>(payload_state().configurationBlock.bytes()),
                                       payload_state().configurationBlock.length(), payload_state().configCheck});
  if (!open_run_log()) {
    // The log is best effort: the installation does not depend on it.
  }
  // From here on every expansion sees the run's values as they stand: the
  // registry location of the destination is expanded before any page.
  publish_run_variables();
  replace_caption_placeholders();
  send_start_notification();
  check_executable();
  choose_language();
  show_background_window();
  check_bitness();
  check_refused_systems();
  check_required_product();
  check_single_instance();
  detect_previous_installation();
  publish_run_variables();
  play_start_sound();
  show_greeting();
  show_license_and_readme();
  close_running_programs();
  choose_destination();
  publish_run_variables();
  note_removable_destination();
  choose_start_menu_folder();
  publish_run_variables();
  open_progress();
  send_install_notification();
  open_scratch_file();
  create_restore_point();
  begin_installing();
  prepare_uninstall_data_folder();
  prepare_shared_folder();
  estimate_space();
  apply_portable_rule();
  publish_run_variables();
  run_batches_before_installation();
  start_file_phase();
  open_file_archive();
  install_files();
  install_and_finish();
  discard_run_log();
  exitProgram(1);
}

}  // namespace cavalon
