/*
 * Turns shortcut requests into link files, journal entries and report lines. create_shortcuts
 * gathers the requests from the configuration, the installed files and closing_shortcut_requests,
 * then hands each to one ShortcutStep. The step has prepare_shortcut settle the texts once per
 * request and makes a link for every place the request names, using the folders shortcut_folders
 * chose at the start. A link that fails does not stop the next. The root shortcut and the taskbar
 * pin come last and build their links themselves, without prepare_shortcut.
 */
#include "installer/actions/shortcuts.h"

#include <windows.h>

#include "core/arguments.h"
#include "core/error_text.h"
#include "core/file_queries.h"
#include "core/folders.h"
#include "core/file_ops.h"
#include "core/os_version.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/shell.h"
#include "core/shell_link.h"
#include "core/text_fill.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

// The name comes as ANSI text, while the texts it is filled into are UTF-16, hence the conversion.
String long_os_name() {
  String name = os_name(kOsNameLong);  // ANSI text
  name.to_wide();
  return name;
}

String text_of(const InstallationRun& run, int n) { return config_text(run.settings, n, long_os_name()); }

// "<product>", "<description>" and "<os>", then the variables.
String configured_name(InstallationRun& run, const String& text) {
  // Placeholders go first, so a variable inside the product name or description is expanded as
  // well. "<product> on %ProductName% stick" becomes "Demo on Demo stick" for the product Demo.
  String name = replace_text_placeholders(run.settings, text, long_os_name());
  run.expand(name);
  return name;
}

// Any mode other than 1 means the current user.
bool all_users(const InstallationRun& run) { return run.settings.shortcutMode == 1; }

// ~"C:\x y\app.exe" -q: the target travels in front of the arguments.
void take_target_from_arguments(String& target, String& arguments) {
  // Without the ~ a quoted first argument is an ordinary one, as in /u:"Demo", and the request's
  // own target stays.
  if (!arguments.starts_with(L"~\"")) return;
  arguments.erase_w(0, 1);
  const int32_t end = arguments.find_char(L'"', 1);
  if (end < 0) return;
  // With the ~ gone the opening quote is at 0. For "C:\x y\app.exe" -q the closing quote is at 15,
  // so the target is the 14 characters from 1 on; erasing 16 then leaves " -q", whose blank the
  // caller trims.
  target = String(arguments.wide() + 1, end - 1);
  arguments.erase_w(0, end + 1);
}

// One run of the shortcut step: the folders and the choices that hold for
// every request.
class ShortcutStep {
 public:
  // Folders and flags are read once here, so the shortcut mode, the product flags and the system
  // have to be settled before the step is made.
  explicit ShortcutStep(InstallationRun& run)
      : run_(run),
        folders_(shortcut_folders(run)),
        detailed_(run.has(flags::kDetailedLog)),
        namesShown_(!run.has(flags::kHideFileNames)) {}

  void create(const ShortcutRequest& request);
  void create_root_shortcut();
  void pin_to_taskbar();

 private:
  // Makes one link at base\relative; on success logs `what`, records the
  // link and the folders `relative` adds below `base` (unless permanent) and
  // gives the link's path; on failure reports it unless quiet.
  bool make_link(const PreparedShortcut& link, const String& base, const String& relative, const wchar_t* what,
                 const ShortcutRequest& request, String* saved = nullptr);
  // Expects `relative` to end in the link's own name: the part after the last backslash is not
  // recorded as a folder.
  void record_added_folders(const String& base, const String& relative);
  void prepare_desktop_folder();
  void write_desktop_folder_icon();
  void show_status(const String& link_file) {
    if (namesShown_) setProgressStatusText(link_file.wide());
  }

  InstallationRun& run_;
  ShortcutFolders folders_;
  bool detailed_;
  bool namesShown_;
  // Set at the first attempt, whether or not it succeeds, so that several desktop links neither
  // record the folder again nor repeat its error.
  bool desktopFolderPrepared_ = false;
};

void ShortcutStep::record_added_folders(const String& base, const String& relative) {
  // Outermost first; the uninstaller removes each one that is left empty.
  for (int32_t slash = relative.find_char(L'\\'); slash >= 0; slash = relative.find_char(L'\\', slash + 1)) {
    // For "Acme\Tools\Demo" the backslashes at 4 and 10 give Acme and Acme\Tools. One at 0 has no
    // folder name in front of it and is passed over.
    if (slash == 0) continue;
    const String part(relative.wide(), slash);
    run_.journal.record(JournalRecord::folder(path::join(base.wide(), part.wide()).wide()));
  }
}

bool ShortcutStep::make_link(const PreparedShortcut& link, const String& base, const String& relative,
                             const wchar_t* what, const ShortcutRequest& request, String* saved) {
  const String path = path::join(base.wide(), relative.wide());
  // Worked out before the link is made, because the status line and the failure report need a path
  // even when CreateShortcut gives none back.
  const String file = shortcut_file_path(path.wide());
  show_status(file);
  String made;
  if (!CreateShortcut(path.wide(), link.target.wide(), link.arguments.wide(), link.workingFolder.wide(),
                      link.icon.wide(), link.options, &made)) {
    if (!request.quiet) log_path_failure(run_.state.ErrorReport, file.wide());
    return false;
  }
  if (detailed_) log_format_wide(L"%ls(%ls) >>> %ls\r\n", what, link.name.wide(), made.wide());
  // A permanent link leaves no trace in the journal, neither its file nor its folders, so the
  // uninstaller is not told of it. The journal takes the path CreateShortcut gave back, not the
  // one worked out above.
  if (!request.permanent) {
    run_.journal.record(JournalRecord::file(made.wide()));
    record_added_folders(base, relative);
  }
  if (saved) *saved = made;
  return true;
}

void ShortcutStep::write_desktop_folder_icon() {
  const String& data = run_.settings.desktopIcon;
  if (data.empty()) return;
  const String icon = path::join(run_.state.uninstallDataFolder.wide(), L"Desktop Icon.ico");
  // The uninstall data folder may not exist yet when shortcuts are made, so it is created here. If
  // the icon cannot be written, Desktop.ini is not written either and would not point to a missing
  // file.
  if (!create_parent_folder(icon.wide()) || write_file(icon.wide(), data) != FileError::Success) {
    const String icon8 = wide_to_path_text(icon.wide());
    run_.state.ErrorReport.append_format("Failed to create Desktop shortcut folder icon \"%s\"\r\n", icon8.bytes());
    return;
  }
  const String ini = path::join(folders_.desktop.wide(), L"Desktop.ini");
  // The profile call creates Desktop.ini when it is not there. Index 0 is the first icon in the
  // file.
  WritePrivateProfileStringW(L".ShellClassInfo", L"IconFile", icon.wide(), ini.wide());
  WritePrivateProfileStringW(L".ShellClassInfo", L"IconIndex", L"0", ini.wide());
  run_.journal.record(JournalRecord::file(icon.wide()));
  // The shell reads Desktop.ini only in a system folder; the file itself stays out of sight.
  (void)set_attributes(folders_.desktop.wide(), FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM);
  (void)set_attributes(ini.wide(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

void ShortcutStep::prepare_desktop_folder() {
  if (desktopFolderPrepared_) return;
  // Set before the work starts, so a folder that cannot be made is reported once and not for each
  // desktop link.
  desktopFolderPrepared_ = true;
  const String& folder = folders_.desktop;
  if (!create_folder(folder.wide())) {
    const String folder8 = wide_to_path_text(folder.wide());
    const String reason = last_error_text_narrow();
    run_.state.ErrorReport.append_format("Failed to create directory %s: %s\r\n\r\n", folder8.bytes(),
                                         reason.bytes());
  }
  // Recorded with or without icon data, and ahead of the folder that holds it.
  run_.journal.record(JournalRecord::file(path::join(folder.wide(), L"Desktop.ini").wide()));
  run_.journal.record(JournalRecord::folder(folder.wide()));
  write_desktop_folder_icon();
}

void ShortcutStep::create(const ShortcutRequest& request) {
  // Prepared once and used for every place, so all links of a request share target, arguments,
  // options and name.
  const PreparedShortcut link = prepare_shortcut(run_, request);
  if (request.desktop) {
    if (folders_.desktopIsProductFolder) {
      prepare_desktop_folder();
      (void)make_link(link, folders_.desktop, link.name, L"Desktop Folder Shortcut", request);
    } else {
      (void)make_link(link, folders_.desktop, link.name, L"Desktop Shortcut", request);
    }
  }
  if (request.startMenu) {
    // The product's Start menu folder is part of the relative path, not of the base, so make_link
    // records it too. "Acme" with the name "Tools\Demo" gives Acme\Tools\Demo below Programs.
    const String relative = path::join(run_.state.startMenuFolder.wide(), link.name.wide());
    (void)make_link(link, folders_.programs, relative, L"Start Menu Shortcut", request);
    if (!folders_.userPrograms.empty())
      (void)make_link(link, folders_.userPrograms, relative, L"Start Menu Shortcut", request);
  }
  if (request.startup) (void)make_link(link, folders_.startup, link.name, L"Startup Shortcut", request);
  if (!request.otherFolder.empty()) {
    String other = request.otherFolder;
    run_.expand_narrow(other);
    const String folder = path_text_to_wide(other.bytes(), other.length());
    // make_link records the folders below its base but not the base itself. Here the base is a
    // folder the request names, so it is recorded as well, after the link and under the same
    // condition.
    if (make_link(link, folder, link.name, L"Shortcut", request) && !request.permanent)
      run_.journal.record(JournalRecord::folder(folder.wide()));
  }
}

void ShortcutStep::create_root_shortcut() {
  const InstallationSettings& settings = run_.settings;
  // Needs a removable target, whereas the taskbar pin needs one that is not, so at most one of the
  // two does anything in a run.
  if (settings.rootShortcutCommand.empty() || !run_.state.destinationRemovable) return;
  const String drive = drive_of(run_.state.installPath.wide());
  if (drive.empty()) return;  // a removable target always has a drive letter
  String command = settings.rootShortcutCommand;
  run_.expand(command);
  PreparedShortcut link;
  link.name = configured_name(run_, settings.rootShortcutName);
  String rest = command;
  // next_argument takes the first token off `rest` and leaves the others. "%InstallDir%\run
  // me.exe" -x "y z" gives the path without its quotes as target and -x "y z" as arguments; the
  // quotes keep the blank inside the path.
  link.target = next_argument(rest);
  link.target.unquote(L'"');
  rest.trim_w();
  link.arguments = rest;
  link.workingFolder = run_.state.installPath;
  // Only the letter of the drive is used, so any installation folder on C: leads to C:\<name>.lnk.
  const String path = String::format(L"%lc:\\%ls.lnk", drive.char_at(0), link.name.wide());
  show_status(path);
  if (!CreateShortcut(path.wide(), link.target.wide(), link.arguments.wide(), link.workingFolder.wide(), L"", 0)) {
    log_path_failure(run_.state.ErrorReport, path.wide());
    return;
  }
  if (detailed_) log_format_wide(L"Root Shortcut(%ls) >>> %ls\r\n", link.name.wide(), path.wide());
  run_.journal.record(JournalRecord::file(path.wide()));
}

// The shell pins on Windows 7 and 8.x only; Windows 10 has no verb for
// programs to pin themselves.
bool pins_to_taskbar(const OsVersionRecord& system) {
  return is_nt(system) && is_win7_or_later(system) && !is_windows10_or_later(system);
}

void ShortcutStep::pin_to_taskbar() {
  const InstallationSettings& settings = run_.settings;
  if (settings.pinCommand.empty() || run_.state.destinationRemovable || !pins_to_taskbar(run_.system().os()))
    return;
  String command = settings.pinCommand;
  run_.expand(command);
  String target = command;
  String arguments;
  // The first quoted part is the target and everything around it the arguments: "C:\a b\x.exe" --p
  // gives C:\a b\x.exe and --p. Without a pair of quotes `close` stays -1, and the whole command
  // is the target with no arguments.
  const int32_t open = command.find_char(L'"');
  const int32_t close = open < 0 ? -1 : command.find_char(L'"', open + 1);
  if (close > open) {
    target = String(command.wide() + open + 1, close - open - 1);
    arguments = command;
    arguments.erase_w(open, close - open + 1);
    arguments.trim_w();
  }
  const String name = settings.pinName.empty() ? settings.productName : configured_name(run_, settings.pinName);

  setProgressStatusText(L"Pin to taskbar");
  // The temporary link bears the pin's name, the same one that pinned_taskbar_file gets for the
  // journal below; the two must stay equal.
  const String temporary = path::join(temp_folder().wide(), name.wide());
  String made;
  if (!CreateShortcut(temporary.wide(), target.wide(), arguments.wide(), L"", L"", 0, &made)) {
    log_path_failure(run_.state.ErrorReport, shortcut_file_path(temporary.wide()).wide());
    return;
  }
  const bool pinned = shell_execute(made.wide(), nullptr, nullptr, L"taskbarpin", SW_SHOWNORMAL);
  // Fetched before anything is logged, since later calls could replace the thread's last error.
  const String reason = pinned ? String() : last_error_text();
  // Logged whether or not the detailed log is on. A refused pin goes to the log alone, not to the
  // error report.
  log_format_wide(L"Pin to taskbar(%ls): %ls\r\n", target.wide(), pinned ? L"OK" : L"FAIL");
  if (!pinned) {
    log_wide(reason);
    log_text("\r\n");
  }
  (void)delete_file(made.wide(), 0);
  // Recorded whatever the shell answered.
  run_.journal.record(JournalRecord::pinned_file(pinned_taskbar_file(run_.system(), name).wide()));
}

}  // namespace

PreparedShortcut prepare_shortcut(InstallationRun& run, const ShortcutRequest& request) {
  const RunState& state = run.state;
  PreparedShortcut link;
  link.target = request.target;
  link.arguments = request.arguments;
  // Expanded before the target is taken out, so a target that travels in the arguments has its
  // variables filled in even when expandTarget is off. The ~ has to be the very first character,
  // because the trimming comes later.
  run.expand(link.arguments);
  take_target_from_arguments(link.target, link.arguments);
  link.target.trim_w();
  link.arguments.trim_w();

  String icon = request.icon;
  (void)path::resolve_relative_narrow(icon, state.uninstallDataFolderNarrow.bytes());
  link.icon = path_text_to_wide(icon.bytes(), icon.length());
  link.workingFolder = path_text_to_wide(request.workingFolder.bytes(), request.workingFolder.length());
  run.expand(link.workingFolder);
  link.workingFolder.trim_w();
  // Checked after expansion and trimming, so %InstallDir% is tested as the real folder and a value
  // of blanks counts as empty.
  if (link.workingFolder.empty() || !folder_exists(link.workingFolder.wide())) link.workingFolder = state.installPath;

  if (request.expandTarget) run.expand(link.target);
  if (link.target.find_char(L':') < 0) (void)path::resolve_relative(link.target, state.installPath.wide());

  link.name = request.name;
  link.name.trim_w();
  // Uses the finished target, so one taken from the arguments also names the link. "Start %s" and
  // C:\tools\edit.exe give "Start edit.exe".
  if (link.name.empty()) {
    const String file = path::file_name(link.target.wide());
    link.name = fill_text(text_of(run, TextId::kShortcutNameFormat).wide(), {file.wide()});
  }

  if (all_users(run)) link.options |= kShortcutAllUsers;
  if (request.show == 1) link.options |= kShortcutMinimized;
  if (request.show == 2) link.options |= kShortcutMaximized;
  return link;
}

ShortcutFolders shortcut_folders(InstallationRun& run) {
  const SystemSource& system = run.system();
  const bool common = all_users(run);
  ShortcutFolders folders;
  folders.desktop = desktop_folder(system, common);
  if (!run.settings.desktopFolder.empty()) {
    folders.desktop = path::join(folders.desktop.wide(), run.settings.desktopFolder.wide());
    // Tells create() that the desktop folder is one to make, record and give an icon, not the
    // user's desktop itself.
    folders.desktopIsProductFolder = true;
  }
  folders.programs = programs_folder(system, common);
  folders.startup = startup_folder(system, common);
  // Windows 95 and 98 show only the user's own Start menu.
  if (common && is_win95_or_98(system.os())) {
    const String own = programs_folder(system, false);
    // Compared without regard to case, so that one folder spelled in two ways does not get the
    // link twice.
    if (own.compare_nocase(folders.programs.wide()) != 0) folders.userPrograms = own;
  }
  return folders;
}

std::vector<ShortcutRequest> closing_shortcut_requests(InstallationRun& run) {
  std::vector<ShortcutRequest> requests;
  const RunState& state = run.state;
  if (run.has(flags::kUninstaller)) {
    // A pattern without a place: each flag below copies it and sets exactly one place, so a place
    // set for one copy cannot leak into the next.
    ShortcutRequest uninstaller;
    uninstaller.target = path::join(state.uninstallDataFolder.wide(),
                                    path_text_to_wide(run.settings.uninstallerName.bytes()).wide());
    // Quoted because a key name may hold blanks, as in /u:"Demo Key". It does not begin with ~",
    // so prepare_shortcut leaves it among the arguments.
    uninstaller.arguments = String::format(L"/u:\"%ls\"", run.settings.uninstallKeyName.wide());
    uninstaller.name = text_of(run, TextId::kUninstallerShortcutName);
    // A bare name is enough, since prepare_shortcut completes it with the uninstall data folder.
    if (!run.settings.uninstallerIcon.empty()) uninstaller.icon = String("uninstall.ico");
    uninstaller.quiet = true;
    if (run.has(flags::kUninstallerStartMenuShortcut)) {
      ShortcutRequest r = uninstaller;
      r.startMenu = true;
      requests.push_back(std::move(r));
    }
    if (run.has(flags::kUninstallerDesktopShortcut)) {
      ShortcutRequest r = uninstaller;
      r.desktop = true;
      requests.push_back(std::move(r));
    }
    if (run.has(flags::kUninstallerShortcutInUninstallFolder)) {
      ShortcutRequest r = uninstaller;
      r.otherFolder = state.uninstallDataFolderNarrow;
      requests.push_back(std::move(r));
    }
  }
  if (run.has(flags::kInstallLogShortcut)) {
    ShortcutRequest log;
    log.startMenu = true;
    log.target = install_log_path(state.uninstallDataFolder);
    log.name = text_of(run, TextId::kLogShortcutName);
    requests.push_back(std::move(log));
  }
  return requests;
}

void create_shortcuts(InstallationRun& run) {
  // Holds pointers into three vectors. None of them may grow or go away before the loop ends,
  // which is why `closing` is a named local here.
  std::vector<const ShortcutRequest*> requests;
  for (const ShortcutRequest& r : run.settings.shortcutRequests) requests.push_back(&r);
  for (const ShortcutRequest& r : run.queues.shortcutRequests) requests.push_back(&r);
  const std::vector<ShortcutRequest> closing = closing_shortcut_requests(run);
  for (const ShortcutRequest& r : closing) requests.push_back(&r);

  ShortcutStep step(run);
  // Both conditions have to hold for the requests to be skipped; a removable target without the
  // flag gets its shortcuts. The root shortcut below is made either way.
  if (!requests.empty() && !(run.state.destinationRemovable && run.has2(flags::kSkipStartMenuOnRemovable))) {
    if (run.has(flags::kDetailedLog)) log_text("\r\n");
    for (const ShortcutRequest* request : requests) step.create(*request);
  }
  step.create_root_shortcut();
  step.pin_to_taskbar();
  setProgressStatus(TextId::kStatusRegistry);
}

String pinned_taskbar_file(const SystemSource& system, const String& name) {
  String file = name;
  file.append(L".lnk");
  // The user's own application data even in the all-users mode, because a pin belongs to one
  // user's taskbar.
  return path::join(app_data_folder(system, false).wide(),
                    L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar", file.wide());
}

}  // namespace cavalon
