/*
 * Keeps a list of announced changes and undoes it from the end, either in the same process or
 * later from a record on disk. begin makes the object the one the exit hook finds through
 * g_active; the change methods then go through announce, which stores the step in memory and
 * appends it to the record. commit and roll_back both clear active_ and delete the record, so
 * whichever comes first settles the run. complete_interrupted_rollback parses a record left behind
 * and passes its lines to the same undo functions as roll_back.
 */
#include "installer/actions/install_rollback.h"

#include <windows.h>

#include "core/registry_snapshot.h"
#include "core/whole_file.h"
#include "installer/state/exit_program.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

// exitProgram reaches the run's rollback from wherever the run ends.
InstallRollback* g_active = nullptr;

void roll_back_active_run() {
  // After a commit or an earlier rollback active() is false, so a normal exit undoes and logs
  // nothing.
  if (g_active && g_active->active()) {
    const RollbackReport report = g_active->roll_back();
    log_format(
        "Rolled back: %d files removed, %d files restored, %d folders "
        "removed, %d steps failed\r\n",
        int(report.removedFiles), int(report.restoredFiles), int(report.removedFolders), int(report.failures));
  }
}

bool exists(const String& path) { return GetFileAttributesW(path.wide()) != INVALID_FILE_ATTRIBUTES; }

// A file the run made is taken away even when it was marked read-only.
bool remove_file(const String& path) {
  // A file that is already gone counts as removed, so callers need not check first.
  if (!exists(path)) return true;
  (void)SetFileAttributesW(path.wide(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.wide()) != 0;
}

// `counter` is the success field of the same `report`; a step raises either that field or
// `failures`.
void count(bool done, int32_t& counter, RollbackReport& report, const wchar_t* what, const String& path) {
  if (done) {
    ++counter;
    return;
  }
  ++report.failures;
  log_wide(
      String::format(L"Rollback could not %ls \"%ls\": error %u\r\n", what, path.wide(), unsigned(GetLastError())));
}

// One step undone. The step may have been announced and not (or only
// partly) made, so every case looks at what is there.
void undo_temporary_file(const String& temporary) {
  if (exists(temporary)) (void)remove_file(temporary);
}

void undo_new_file(const String& path, RollbackReport& report) {
  if (exists(path)) count(remove_file(path), report.removedFiles, report, L"remove", path);
}

// The backup is the proof that the old file was moved away. Only when it exists can the file at
// `path` be the new one and be deleted; without it, `path` still holds the old file and must stay.
// When the run stopped between the two renames, `path` is missing and the backup just moves back.
void undo_replaced_file(const String& path, const String& temporary, const String& backup, RollbackReport& report) {
  if (exists(temporary)) (void)remove_file(temporary);
  if (!exists(backup)) return;  // the old file never moved
  if (exists(path)) (void)remove_file(path);
  count(MoveFileExW(backup.wide(), path.wide(), MOVEFILE_REPLACE_EXISTING) != 0, report.restoredFiles, report,
        L"restore", path);
}

String hex_of(const String& bytes) {
  static const char digits[] = "0123456789abcdef";
  String out;
  // The uint8_t cast keeps bytes from 0x80 up from becoming negative indexes. Byte 0x4B gives
  // "4b".
  for (int32_t i = 0; i < bytes.length(); ++i)
    out.append(digits[uint8_t(bytes.bytes()[i]) >> 4]).append(digits[uint8_t(bytes.bytes()[i]) & 15]);
  return out;
}

// Reverses hex_of and accepts its lower-case digits only: "4b" gives 4 and 98 - 97 + 10 = 11, so 4
// << 4 | 11 = 0x4B. An odd last digit is dropped.
String bytes_of_hex(const String& wide_hex) {
  String out;
  const wchar_t* p = wide_hex.wide();
  auto nibble = [](wchar_t c) { return c <= L'9' ? c - L'0' : c - L'a' + 10; };
  for (int32_t i = 0; i + 1 < wide_hex.wide_length(); i += 2) out.append(char(nibble(p[i]) << 4 | nibble(p[i + 1])));
  return out;
}

// "HKLM\\Software\\X" -> HKEY_LOCAL_MACHINE and "Software\\X".
HKEY split_root(const String& path, String& below) {
  const bool machine = path.starts_with(L"HKLM\\");
  if (!machine && !path.starts_with(L"HKCU\\")) return nullptr;
  below = path;
  // Both prefixes are five characters long, so one cut serves either root.
  below.substring_w(5);
  return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void undo_registry_key(const String& path, const String& view, const String& saved_hex, RollbackReport& report) {
  String below;
  const HKEY root = split_root(path, below);
  if (!root) return;
  // registry_key wrote the view in decimal, so "256" becomes 0x100 again.
  const REGSAM sam = REGSAM(wcstoul(view.wide(), nullptr, 10));
  count(restore_registry_key(root, below.wide(), sam, bytes_of_hex(saved_hex)), report.restoredKeys, report,
        L"restore the registry key", path);
}

// A folder that stays because it is not empty is no failure and is not logged.
void undo_new_folder(const String& folder, RollbackReport& report) {
  // Only an empty folder goes: anything in it is not the run's to remove.
  if (RemoveDirectoryW(folder.wide())) ++report.removedFolders;
}

String utf8_of(const String& wide) {
  String out;
  (void)from_utf16(wide.wide(), wide.wide_length(), out, CP_UTF8);
  return out;
}

// Takes a length because the fields cut from the record's text end at a tab or line break, not at
// a null.
String wide_of(const char* text, int32_t length) {
  String out;
  (void)to_utf16(text, length, out, CP_UTF8);
  return out;
}

}  // namespace

// Destroying an active object undoes nothing and leaves its record on disk; it only keeps the exit
// hook from reaching a dead object.
InstallRollback::~InstallRollback() {
  if (g_active == this) g_active = nullptr;
}

// CREATE_ALWAYS empties a record already at this path, so complete_interrupted_rollback has to run
// before this. If the file cannot be opened, steps are kept in memory only.
void InstallRollback::begin(const String& record_path) {
  recordPath_ = record_path;
  if (!record_path.empty())
    record_.reset(CreateFileW(record_path.wide(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  active_ = true;
  g_active = this;
  exit_steps().rollBackInstallation = roll_back_active_run;
}

void InstallRollback::announce(const Step& step) {
  steps_.append(step);
  if (!record_) return;
  // One line per step, tab-separated UTF-8: names never hold a tab.
  String line;
  // The letter of `kind` is the record's format: complete_interrupted_rollback switches on the
  // same letters, so a change to the enum's values must be made there too.
  line.append(char(step.kind)).append('\t').append(utf8_of(step.path).bytes());
  line.append('\t').append(utf8_of(step.temporary).bytes());
  line.append('\t').append(utf8_of(step.backup).bytes()).append("\r\n");
  DWORD written = 0;
  (void)WriteFile(record_.get(), line.bytes(), DWORD(line.length()), &written, nullptr);
}

void InstallRollback::temporary_file(const String& temporary) {
  if (active_) announce(Step{Kind::kTemporaryFile, temporary, String(), String()});
}

void InstallRollback::new_file(const String& path) {
  if (active_) announce(Step{Kind::kNewFile, path, String(), String()});
}

void InstallRollback::replaced_file(const String& path, const String& temporary, const String& backup) {
  if (active_) announce(Step{Kind::kReplacedFile, path, temporary, backup});
}

// Must be called before the key is written, since the snapshot is taken here.
void InstallRollback::registry_key(HKEY root, const String& path, REGSAM view) {
  if (!active_) return;
  String saved;
  const KeySnapshot taken = snapshot_registry_key(root, path.wide(), view, saved);
  // A key that cannot be read cannot be put back: better leave it alone.
  if (taken == KeySnapshot::kFailed) return;
  // split_root later turns this prefix back into the root handle.
  String named(root == HKEY_LOCAL_MACHINE ? L"HKLM\\" : L"HKCU\\");
  named.append(path.wide());
  String hex = hex_of(saved);
  // utf8_of and bytes_of_hex both read the wide form, while hex_of builds bytes.
  hex.to_wide();
  announce(Step{Kind::kRegistryKey, named, String::format(L"%lu", static_cast<unsigned long>(view)), hex});
}

void InstallRollback::new_folder(const String& folder) {
  if (active_) announce(Step{Kind::kNewFolder, folder, String(), String()});
}

void InstallRollback::commit() {
  if (!active_) return;
  active_ = false;
  record_.reset();
  if (!recordPath_.empty()) (void)DeleteFileW(recordPath_.wide());
  // Only a replacement leaves something extra behind after success; the other steps need no
  // cleaning up. A backup that cannot be deleted does not undo the commit.
  for (int32_t i = 0; i < steps_.count(); ++i)
    if (steps_[i].kind == Kind::kReplacedFile) (void)remove_file(steps_[i].backup);
  steps_.clear();
}

RollbackReport InstallRollback::roll_back() {
  RollbackReport report;
  if (!active_) return report;
  // Cleared before the work starts, so an exit during the rollback does not enter it a second time
  // through the hook.
  active_ = false;
  // The record lies in a folder the run may have made: it goes first.
  record_.reset();
  if (!recordPath_.empty()) (void)DeleteFileW(recordPath_.wide());
  // Newest first empties a folder before its own step comes: with a folder announced before the
  // file in it, the file is deleted first and RemoveDirectoryW can then succeed.
  for (int32_t i = steps_.count() - 1; i >= 0; --i) {
    const Step& step = steps_[i];
    switch (step.kind) {
      case Kind::kTemporaryFile:
        undo_temporary_file(step.path);
        break;
      case Kind::kNewFile:
        undo_new_file(step.path, report);
        break;
      case Kind::kReplacedFile:
        undo_replaced_file(step.path, step.temporary, step.backup, report);
        break;
      case Kind::kNewFolder:
        undo_new_folder(step.path, report);
        break;
      case Kind::kRegistryKey:
        undo_registry_key(step.path, step.temporary, step.backup, report);
        break;
    }
  }
  steps_.clear();
  return report;
}

// Returns false, with `out` untouched, when the record cannot be read. True means that a record
// was worked through, even if steps failed; `failures` in the report tells that.
bool complete_interrupted_rollback(const String& record_path, RollbackReport* out) {
  String text;
  if (read_file(record_path.wide(), text) != FileError::Success) return false;
  // The lines in order; undone newest first.
  Vector<Vector<String>> lines;
  const char* p = text.bytes();
  const int32_t n = text.length();
  for (int32_t start = 0; start < n;) {
    int32_t end = start;
    while (end < n && p[end] != '\r' && p[end] != '\n') ++end;
    Vector<String> fields;
    // `<=` lets an empty last field count. In "N\tC:\App\a.txt\t\t" the position after the last
    // tab equals `end` and yields the fourth field; with `<` there would be three and the line
    // would be dropped.
    for (int32_t f = start; f <= end;) {
      int32_t g = f;
      while (g < end && p[g] != '\t') ++g;
      fields.append(wide_of(p + f, g - f));
      f = g + 1;
    }
    // A line cut by the kill has fewer fields: it was never acted on.
    if (fields.count() == 4 && fields[0].wide_length() == 1) lines.append(std::move(fields));
    start = end;
    while (start < n && (p[start] == '\r' || p[start] == '\n')) ++start;
  }
  (void)DeleteFileW(record_path.wide());
  RollbackReport report;
  for (int32_t i = lines.count() - 1; i >= 0; --i) {
    const Vector<String>& f = lines[i];
    // The filter above kept only lines whose first field is one character long, so char_at(0)
    // exists; an unknown letter is skipped.
    switch (f[0].char_at(0)) {
      case L'T':
        undo_temporary_file(f[1]);
        break;
      case L'N':
        undo_new_file(f[1], report);
        break;
      case L'R':
        undo_replaced_file(f[1], f[2], f[3], report);
        break;
      case L'D':
        undo_new_folder(f[1], report);
        break;
      case L'K':
        undo_registry_key(f[1], f[2], f[3], report);
        break;
      default:
        break;
    }
  }
  if (out) *out = report;
  return true;
}

}  // namespace cavalon
