/*
 * Turns one archive entry at a time into an installed file. install_file_entry checks the record
 * and passes it with its content to install_entry, which works out the destination, fills the
 * queues, asks decide_overwrite, makes the folder, writes the file and does the kind's follow-up.
 * The InstallationRun is the shared state: its queues, journal, rollback list and error report
 * grow from entry to entry, and finish_file_loop draws on the queues after the last one. A damaged
 * entry ends the program, while a refused name or a folder that cannot be made is reported and the
 * loop goes on.
 */
#include "installer/actions/file_install.h"

#include <windows.h>

#include "core/byte_source.h"
#include "core/collections.h"
#include "core/error_text.h"
#include "core/file_queries.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "format/file_entry.h"
#include "format/install_name.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/actions/components.h"
#include "installer/actions/existing_file.h"
#include "installer/actions/file_followup.h"
#include "installer/actions/installation_run.h"
#include "installer/actions/file_rules.h"
#include "installer/actions/write_installed_file.h"
#include "installer/state/configuration.h"
#include "installer/state/corrupt_installer.h"
#include "installer/state/run_settings.h"
#include "installer/support/folders.h"
#include "installer/support/install_log.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

constexpr int kFirstFileStep = 28;
constexpr int kFileSteps = 62;
// An entry of this name never shows its destination.
constexpr char kHiddenEntryName[] = "b/0@+";

String view_text(const ByteView& v) { return String::from_bytes(v.data, int32_t(v.length)); }

String decoded(const ByteView& v, int code_page) {
  String wide;
  if (!to_utf16(reinterpret_cast<const char*>(v.data), int32_t(v.length), wide, code_page)) return String(L"");
  return wide;
}

String wide_view(const ByteView& v) {
  String wide(L"");
  wide.append(reinterpret_cast<const wchar_t*>(v.data), int32_t(v.length / 2));
  return wide;
}

DateTime date_time_of(const FileTimeStamp& t) { return DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second}; }

// True for \\server\share and for C:\x; false for C:x, which has no backslash after the colon, and
// for \x.
bool is_absolute_text(const String& path) {
  const wchar_t* p = path.wide();
  if (path.wide_length() >= 2 && p[0] == L'\\' && p[1] == L'\\') return true;
  return path.wide_length() >= 3 && is_letter(p[0]) && p[1] == L':' && p[2] == L'\\';
}

String same_case_insensitive_key(const String& path) {
  String key = path;
  key.to_lower_w();
  key.remove_trailing(L'\\');
  return key;
}

// A folder link placed below the installation folder in advance would
// carry the files somewhere else: the installer writes only through
// folders that are really there.
constexpr DWORD kErrorFolderIsLink = ERROR_CANT_ACCESS_FILE;

// Creates the destination's folder and its missing parents. Every folder it
// had to make, and the folder itself, goes into the journal when `record`,
// so that the uninstaller can take nested folders away as well. Below
// `guarded` (when not empty) every folder that exists must not be a link:
// false with kErrorFolderIsLink otherwise.
bool create_destination_folder(InstallationRun& run, const String& folder, bool record, const String& guarded) {
  const String key = same_case_insensitive_key(folder);
  if (run.createdFolders.contains(key)) return true;
  const String guard = guarded.empty() ? String() : same_case_insensitive_key(guarded);
  Vector<String> missing;
  bool below_guard = !guard.empty();
  for (String f = folder; f.wide_length() > 3;) {
    // The added backslash keeps c:\app2 from passing as a folder below c:\app.
    if (below_guard && !same_case_insensitive_key(f).starts_with(String(guard).append(L"\\").wide())) break;
    const DWORD attributes = GetFileAttributesW(f.wide());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        SetLastError(kErrorFolderIsLink);
        return false;
      }
      if (!below_guard) break;  // only the missing ones matter then
    } else {
      missing.append(f);
    }
    String up = path::parent(f.wide());
    if (up.wide_length() >= f.wide_length()) break;
    f = up;
  }
  // Goes backwards to name parents before children, and comes before create_folder so that folders
  // made by an attempt that fails halfway are already known to the rollback.
  for (int32_t i = missing.count() - 1; i >= 0; --i) run.rollback.new_folder(missing[i]);
  if (!create_folder(folder.wide())) return false;
  if (record) {
    for (int32_t i = missing.count() - 1; i >= 0; --i) run.journal.record(JournalRecord::folder(missing[i].wide()));
    // The folder is recorded even when nothing was missing: a permanent entry may have made it
    // earlier without a record.
    run.journal.record(JournalRecord::folder(folder.wide()));
    // Only a recorded folder is remembered: one made without a record must
    // still be recorded when a later entry asks for it.
    run.createdFolders.add(key);
  }
  return true;
}

void report_folder_failure(RunState& run, const String& folder, const String& destination) {
  // Read first, because the calls below can replace the thread's last error. The caller must
  // therefore come here straight after create_destination_folder has failed.
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(folder.wide());
  const String reason =
      error == kErrorFolderIsLink
          ? String(L"A folder on the way is a link to another place; nothing is installed through it.")
      : (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
          ? String(L"Cannot create directory because there is a file with the same name.")
          : error_text(error);
  const String text = String::format(L"%ls %ls\r\n%ls\r\n\r\nNot installed: %ls\r\n\r\n",
                                     configText(TextId::kCreateFolderFailed).wide(), folder.wide(), reason.wide(),
                                     destination.wide());
  String narrow;
  from_utf16(text.wide(), text.wide_length(), narrow);
  run.ErrorReport.append(narrow.bytes(), narrow.length());
}

// The name below its base folder, for the name check: empty when the
// destination does not lie inside `base` at all.
String name_below(const String& destination, const String& base) {
  // The separator keeps C:\App2\x.txt from counting as inside C:\App. With base C:\App the
  // destination C:\App\sub\x.txt gives sub\x.txt.
  String prefix = base;
  prefix.ensure_trailing(L'\\');
  if (!destination.starts_with(prefix.wide(), true)) return String();
  String below = destination;
  below.substring_w(prefix.wide_length());
  return below;
}

// A crafted payload must not place a file outside the folder its kind
// installs into, nor onto a device or a name Windows would change.
// A destination that starts with an installation variable ("%Desktop%\\x\\")
// names a folder of the system on purpose: what follows the variable must
// still be a plain relative name. Empty when the text does not start so.
String text_after_leading_variable(const String& raw_destination, const String& file_name) {
  if (raw_destination.char_at(0) != L'%') return String();
  String rest = raw_destination;
  rest.substring_w(1);
  const int32_t close = rest.find_char(L'%');
  if (close <= 0) return String();
  rest.substring_w(close + 1);
  if (rest.char_at(0) == L'\\') rest.substring_w(1);
  if (rest.empty() || rest.ends_with(L"\\")) rest.append(file_name.wide());
  return rest;
}

// `below_variable`, when filled, replaces the comparison with `base`: %Temp%\..\v.txt is judged as
// ..\v.txt and refused. An empty name means that the destination lies outside `base`. On false the
// reason is already in the log and the error report, so the caller just leaves the entry.
bool destination_is_safe(RunState& run, const String& destination, const String& base, const String& below_variable) {
  const String below = below_variable.empty() ? name_below(destination, base) : below_variable;
  const InstallNameProblem problem =
      below.empty() ? InstallNameProblem::kNotRelative
                    : check_install_name(std::u16string_view(reinterpret_cast<const char16_t*>(below.wide()),
                                                             size_t(below.wide_length())));
  if (problem == InstallNameProblem::kNone) return true;
  String reason;
  if (below.empty()) {
    reason = String(L"lies outside that folder");
  } else {
    const std::string_view why = install_name_problem_text(problem);
    reason = String(why.data(), int32_t(why.size()));
    reason.to_wide();
  }
  const String text = String::format(L"\r\n%ls %ls\r\nThe name below \"%ls\" %ls.\r\n\r\n",
                                     configText(TextId::kFailurePrefix).wide(), destination.wide(), base.wide(),
                                     reason.wide());
  log_wide(text);
  String narrow;
  from_utf16(text.wide(), text.wide_length(), narrow);
  run.ErrorReport.append(narrow.bytes(), narrow.length());
  return false;
}

String base_folder(FileKind kind, const FileLoopFolders& folders) {
  switch (destination_folder(kind)) {
    case DestinationFolder::Shared: return folders.shared;
    case DestinationFolder::Fonts: return folders.fonts;
    case DestinationFolder::System: return folders.system;
    case DestinationFolder::Installation: break;
  }
  return folders.installation;
}

void add_shared(InstallationRun& run, const String& destination8, char marker) {
  run.journal.record(JournalRecord::shared_file(destination8, marker));
}

// The queues a file joins whether or not it is replaced: a file found up to
// date is still counted and registered.
void queue_before_decision(InstallationRun& run, FileKind kind, bool permanent, bool removable,
                           const String& destination8) {
  FileQueues& q = run.queues;
  // A permanent entry's marker takes precedence over the kind's own. On a removable target shared
  // files and COM servers are not counted as shared, yet the COM server still joins the
  // registration queue; system shared files and type libraries are counted on either target.
  switch (kind) {
    case FileKind::Shared:
      if (!removable) add_shared(run, destination8, permanent ? kSharedPermanentMarker : 0);
      break;
    case FileKind::SystemShared:
      add_shared(run, destination8, kSharedPermanentMarker);
      break;
    case FileKind::SystemComServer:
      q.comServers.append(destination8);
      if (!removable) add_shared(run, destination8, permanent ? kSharedPermanentMarker : kSharedComServerMarker);
      break;
    case FileKind::SystemTypeLibrary:
      q.typeLibraries.append(destination8);
      add_shared(run, destination8, permanent ? kSharedPermanentMarker : kSharedTypeLibraryMarker);
      break;
    default:
      break;
  }
}

void show_status(const InstallationRun& run, const String& destination, const ByteView& name) {
  const bool hidden = run.has(flags::kHideFileNames) ||
                      (name.length == sizeof kHiddenEntryName - 1 &&
                       memcmp(name.data, kHiddenEntryName, sizeof kHiddenEntryName - 1) == 0);
  if (hidden)
    setProgressStatus(TextId::kProgressTitle);
  else
    setProgressStatusText(destination.wide());
  pump_messages_if_due();
}

}  // namespace

FileLoopFolders file_loop_folders(const InstallationRun& run) {
  FileLoopFolders f;
  f.installation = run.state.installPath;
  f.shared = run.state.sharedFolder;
  f.fonts = fonts_folder(live_system());
  f.system = system_folder(live_system());
  f.uninstallData = run.state.uninstallDataFolder;
  f.removableTarget = run.state.destinationRemovable;
  f.sharedSubfolder = run.settings.portableSharedSubfolder;
  return f;
}

namespace {
void install_entry(InstallationRun& run, const FileEntryView& entry, ByteSource& content,
                   const FileLoopFolders& folders);
}  // namespace

void install_file_entry(InstallationRun& run, const uint8_t* record, size_t size, int32_t content_length, int32_t index,
                        int32_t count, const FileLoopFolders& folders, ByteSource* streamed) {
  // Index 5 of 10 gives 28 + 310 / 10 = 59, and the last of 100 gives 28 + 6138 / 100 = 89. The
  // product is 64-bit so that a large index cannot overflow it, and a count of 0 skips the
  // division.
  if (count > 0) setProgressStep(kFirstFileStep + int(int64_t(index) * kFileSteps / count));

  FileEntryView entry;
  if (!streamed) {
    // The whole record is checked before anything of it touches the machine.
    const FileEntryStatus status = read_file_entry(record, size, content_length, &entry);
    if (status != FileEntryStatus::Ok) corruptInstaller(file_entry_error_number(status));
    if (!content_checksum_matches(entry)) corruptInstaller(CorruptCode::kEntryChecksumMismatch);
    if (!is_valid_file_kind(entry.kind)) corruptInstaller(CorruptCode::kEntryKindInvalid);
    pump_messages_if_due();
    MemoryByteSource content(entry.content.data, int64_t(entry.content.length));
    install_entry(run, entry, content, folders);
    return;
  }
  // A large file is checked as it is written: its fields now, its content
  // on the way, and a damaged one is taken away again by the rollback.
  size_t fields_length = 0;
  const FileEntryStatus status = read_file_entry_fields(record, size, content_length, &entry, &fields_length);
  if (status != FileEntryStatus::Ok) corruptInstaller(file_entry_error_number(status));
  if (!is_valid_file_kind(entry.kind)) corruptInstaller(CorruptCode::kEntryKindInvalid);
  // The record has no content here, so the size is set by hand; install_entry adds it to
  // installedBytes.
  entry.content.length = size_t(content_length);
  install_entry(run, entry, *streamed, folders);
  if (!streamed->verify()) corruptInstaller(CorruptCode::kEntryChecksumMismatch);
}

namespace {

void install_entry(InstallationRun& run, const FileEntryView& entry, ByteSource& content,
                   const FileLoopFolders& folders) {
  const FileKind kind = FileKind(entry.kind);
  const bool permanent = (entry.flags & file_flags::Permanent) != 0;
  const bool removable = folders.removableTarget;
  const DateTime stamp = date_time_of(entry.time);

  // A wide destination without a backslash is the file's own Unicode name.
  String wide_name = path_text_to_wide(reinterpret_cast<const char*>(entry.name.data), int32_t(entry.name.length));
  String wide_destination = wide_view(entry.wide_destination);
  // The text stays in `wide_destination` as well and is later resolved against the base. When the
  // block below clears the destination, the name taken here survives, so this step must come
  // first.
  if (!wide_destination.empty() && wide_destination.find_char(L'\\') < 0) wide_name = wide_destination;

  // Shared files on a removable target go below the configured sub-folder:
  // only a relative destination that names a folder may stay.
  if (kind == FileKind::Shared && removable && !folders.sharedSubfolder.empty()) {
    const bool keep = wide_destination.find_char(L'\\') >= 0 && !is_absolute_text(wide_destination) &&
                      !wide_destination.starts_with(L"%");
    if (!keep) wide_destination = String(L"");
  }

  String destination;
  String base;
  bool folder_checked = false;
  if (!wide_destination.empty()) {
    destination = wide_destination;
    run.expand(destination);
    // A variable whose value ends in a backslash, followed by the entry's own, leaves two at the
    // end.
    if (destination.ends_with(L"\\\\")) destination.truncate_w(destination.wide_length() - 1);
    // Only the Shared kind has its own base here; a system or font entry with its own destination
    // is measured against the installation folder.
    base = kind == FileKind::Shared ? folders.shared : folders.installation;
    (void)path::resolve_relative(destination, base.wide());
    if (destination.ends_with(L"\\")) destination.append(path::file_name(wide_name.wide()).wide());
    folder_checked = true;
  } else if (entry.flags & file_flags::IntoUninstallDataFolder) {
    base = folders.uninstallData;
    destination = path::join(base.wide(), wide_name.wide());
  } else {
    base = base_folder(kind, folders);
    destination = path::join(base.wide(), wide_name.wide());
    folder_checked = folder_checked_by_kind(kind);
    if (kind == FileKind::Font && !permanent) {
      // Builds pairs such as "Face Regular" "f.ttf" with a blank after each. This happens before
      // the overwrite decision, so a font that is not replaced is listed too.
      const String file8 = wide_to_path_text(path::file_name(wide_name.wide()).wide());
      run.queues.productFonts.append("\"").append(view_text(entry.text_a).bytes(), int32_t(entry.text_a.length));
      run.queues.productFonts.append("\" \"").append(file8.bytes(), file8.length()).append("\" ");
    }
  }
  // Looks at the stored text, since in `destination` the variable has already been replaced.
  const String below_variable =
      text_after_leading_variable(wide_view(entry.wide_destination), path::file_name(wide_name.wide()));
  // Comes before queue_before_decision and the journal, so a refused entry is neither counted as
  // shared nor recorded.
  if (!destination_is_safe(run.state, destination, base, below_variable)) return;
  const String destination8 = wide_to_path_text(destination.wide());

  show_status(run, destination, entry.name);
  queue_before_decision(run, kind, permanent, removable, destination8);

  const bool versioned = kind_has_version(int32_t(kind));
  // Plain kinds under their own rule install whatever is there, so they need
  // not look at the destination (under Wine every look is a server round trip).
  const OverwriteMode mode = overwrite_mode(entry.flags);
  const bool plain_kind = kind == FileKind::Application || kind == FileKind::StartupApplication ||
                          kind == FileKind::DriverInf || kind == FileKind::MsiPackage ||
                          kind == FileKind::ControlPanelApplet;
  // The blank ExistingFile tells decide_overwrite nothing about the disk. If a rule for Skip, or
  // for a plain kind under ByKind, comes to depend on the file there, this shortcut must go.
  const ExistingFile existing = (mode == OverwriteMode::Skip || (mode == OverwriteMode::ByKind && plain_kind))
                                    ? ExistingFile{}
                                    : examine_destination(destination.wide(), versioned);
  const OverwriteDecision decision =
      decide_overwrite(OverwriteEntry{kind, entry.flags, stamp, view_text(entry.text_a)}, destination.wide(), existing,
                       removable);
  if (!decision.logLine.empty()) log_wide(decision.logLine);
  // A file that is kept can still be recorded, for example one left alone because it already
  // exists; this must therefore stand before the return.
  if (decision.recordDestination) run.journal.record(JournalRecord::file(destination.wide()));
  if (!decision.install) return;

  // Requests are only queued here, and only for a program that is to be installed. Arguments are
  // Windows-1252 and the name is UTF-8: the byte E9 in the one and C3 A9 in the other both become
  // é. Icon and working folder stay in their stored 8-bit form.
  if ((kind == FileKind::Application &&
       (entry.flags & (file_flags::DesktopShortcut | file_flags::StartMenuShortcut)) != 0) ||
      kind == FileKind::StartupApplication) {
    ShortcutRequest r;
    r.desktop = (entry.flags & file_flags::DesktopShortcut) != 0;
    r.startMenu = (entry.flags & file_flags::StartMenuShortcut) != 0;
    r.startup = kind == FileKind::StartupApplication;
    r.permanent = permanent;
    r.target = destination;
    r.arguments = decoded(entry.arguments, 1252);
    r.name = decoded(entry.text_a, 65001);
    r.icon = view_text(entry.icon);
    r.workingFolder = view_text(entry.text_b);
    run.queues.shortcutRequests.push_back(std::move(r));
  }

  const bool recordable = is_recordable(kind, removable) && !permanent;
  if (folder_checked) {
    const String folder = path::parent(destination.wide());
    if (!(same_case_insensitive_key(folder) == same_case_insensitive_key(folders.installation))) {
      // A shared file that is itself not recorded still has its folder recorded; a permanent entry
      // records neither.
      const bool record = !permanent && (recordable || kind == FileKind::Shared);
      const bool in_installation = name_below(destination, folders.installation).wide_length() > 0;
      if (!create_destination_folder(run, folder, record, in_installation ? folders.installation : String())) {
        report_folder_failure(run.state, folder, destination);
        return;
      }
    }
  }
  // Recorded before the write, so a locked file whose replacement waits for the restart is on the
  // uninstaller's list as well.
  if (recordable) run.journal.record(JournalRecord::file(destination.wide()));

  bool scheduled = false;
  const bool written = WriteInstalledFile(destination.wide(), content, stamp, run.state, entry.attributes,
                                          decision.existed, scheduled, &run.rollback);
  if (!written && content.damaged()) corruptInstaller(CorruptCode::kEntryChecksumMismatch);
  if (written && run.has(flags::kDetailedLog)) {
    String log_line = path::file_name(wide_name.wide());
    log_line.append(L" >>> ");
    log_line.append(destination.wide());
    log_wide(log_line);
    log_wide(L"\r\n");
  }
  // An applet waiting for the restart is still registered under its destination path; a waiting
  // MSI package is not run, since its new file is not in place yet.
  if (!written && !(kind == FileKind::ControlPanelApplet && scheduled)) return;

  switch (kind) {
    case FileKind::Font:
      RegisterFont(decoded(entry.text_a, CP_UTF8), path::file_name(destination.wide()));
      run.queues.fontsChanged = true;
      break;
    case FileKind::DriverInf:
      run.queues.driverInfs.append(destination8);
      break;
    case FileKind::MsiPackage:
      install_msi_package(run, destination, run_settings().silentMode ? 2 : entry.ui_level,
                          (entry.flags & file_flags::RememberMsiPackage) != 0);
      break;
    case FileKind::ControlPanelApplet:
      RegisterControlPanelApplet(
          run, AppletEntry{view_text(entry.text_a), view_text(entry.text_b), view_text(entry.arguments)}, destination);
      break;
    default:
      break;
  }

  // Tested again because a scheduled applet gets this far. It must stay out of writtenFiles:
  // finish_file_loop cancels the pending restart operations of the files in that list, which would
  // include the applet's own replacement.
  if (written) {
    run.queues.installedBytes += entry.content.length;
    String lower = destination8;
    lower.to_lower();
    run.queues.writtenFiles.append(lower);
  }
}

}  // namespace

// Belongs after the last entry, when writtenFiles is complete. Step 91 lies above 89, the loop's
// highest, so the bar does not move back.
void finish_file_loop(InstallationRun& run) {
  setProgressStep(91);
  setProgressStatus(TextId::kProgressTitle);
  if (run.queues.fontsChanged) {
    DWORD_PTR ignored = 0;
    // A hung window must not hold up the installation.
    SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
  }
  cancel_pending_operations_for(run.queues.writtenFiles);
  setProgressStep(92);
}

}  // namespace cavalon
