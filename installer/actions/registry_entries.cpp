/*
 * Turns the configured registry records into registry changes, and hands a registry merge text to
 * the registry editor. write_registry_entries parses the records and passes them in order to one
 * EntryWriter, which resolves the root, notes the key for the rollback and then creates, writes or
 * deletes. On the way it collects a script of value lines and created keys, which goes to the
 * run's journal as a single record at the end. Noting has to come before the change, because it
 * looks for keys that are still missing. A key or value that cannot be created is added to the
 * run's error report, and the next record is still handled.
 */
#include "installer/actions/registry_entries.h"

#include <algorithm>

#include "core/error_text.h"
#include "core/file_ops.h"
#include "core/folders.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/registry.h"
#include "core/registry_path.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/actions/registry_change_notes.h"
#include "installer/support/install_log.h"
#include "installer/uninstall/csv_line.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

constexpr wchar_t kAllUsersPrefix[] = L"\\HKAU\\";
// Counts both backslashes. target_of cuts this many characters off the path, so it must change
// together with the prefix.
constexpr int32_t kAllUsersPrefixLength = 6;
// The error report's texts are in the installation's code page.
constexpr int kReportCodePage = 1252;
// Key path, value name, type, data and action, in that order.
constexpr int32_t kValueFieldCount = 5;
constexpr wchar_t kRegistryEditorName[] = L"regedit.exe";

// Characters that the code page lacks come out as question marks.
String narrow_of(const String& wide) {
  String narrow;
  (void)from_utf16(wide.wide(), wide.wide_length(), narrow, kReportCodePage, "?");
  return narrow;
}

void report(InstallationRun& run, const String& wide) {
  const String narrow = narrow_of(wide);
  run.state.ErrorReport.append(narrow.bytes(), narrow.length());
}

// A decimal number with an optional sign; what follows the digits is
// ignored, no digits give 0.
int64_t decimal_of(const String& text) {
  const wchar_t* c = text.wide();
  while (*c == L' ' || *c == L'\t') ++c;
  const bool negative = *c == L'-';
  if (*c == L'-' || *c == L'+') ++c;
  // Gathered unsigned, so a 64-bit value up to 18446744073709551615 keeps its bits through the
  // cast and back; a larger one wraps around. "-1" becomes all ones, which as a DWORD is
  // 0xFFFFFFFF.
  uint64_t value = 0;
  for (; *c >= L'0' && *c <= L'9'; ++c) value = value * 10 + uint64_t(*c - L'0');
  return negative ? -int64_t(value) : int64_t(value);
}

int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The fields of one line through the file's CSV reader (the characters that
// matter are ASCII, so UTF-8 splits as the text does).
Vector<String> fields_of(const String& line) {
  String utf8;
  (void)from_utf16(line.wide(), line.wide_length(), utf8, CP_UTF8);
  Vector<String> fields;
  split_csv_line(utf8.bytes(), utf8.length(), fields);
  for (int32_t i = 0; i < fields.count(); ++i) {
    String wide;
    (void)to_utf16(fields.at(i).bytes(), fields.at(i).length(), wide, CP_UTF8);
    fields.at(i) = std::move(wide);
  }
  return fields;
}

// count must be at least 1, because the address of the first converted field is taken.
String csv_line_of(const String* wide_fields, int32_t count) {
  Vector<String> utf8;
  for (int32_t i = 0; i < count; ++i) {
    String field;
    (void)from_utf16(wide_fields[i].wide(), wide_fields[i].wide_length(), field, CP_UTF8);
    utf8.append(std::move(field));
  }
  String line;
  append_csv_line(line, &utf8.at(0), count);
  String wide;
  (void)to_utf16(line.bytes(), line.length(), wide, CP_UTF8);
  return wide;
}

// Counts backslashes, so "\HKAU\Software\Acme" has depth 3 and its parent "\HKAU\Software" has 2.
// Only the comparison between keys matters, not the number itself.
int32_t depth_of(const String& key_path) {
  int32_t depth = 0;
  for (int32_t i = 0; i < key_path.wide_length(); ++i) depth += key_path.wide()[i] == L'\\' ? 1 : 0;
  return depth;
}

// Where a record's key lies: every user's hive, or one root.
struct EntryTarget {
  bool allUsers = false;
  // Stays null for an all-users record too, so callers test allUsers first.
  const RegistryRoot* root = nullptr;  // null: an unknown root
  String key;                          // below the root or each hive
};

EntryTarget target_of(const RegistryEntry& entry) {
  EntryTarget target;
  target.allUsers = entry.allUsers;
  if (entry.allUsers) {
    // "\HKAU\Software\Acme\" becomes "Software\Acme": the prefix goes, and so does the trailing
    // backslash.
    target.key = String(entry.keyPath.wide() + kAllUsersPrefixLength);
    target.key.remove_trailing(L'\\');
    return target;
  }
  RegistryPathParts parts;
  // A path that does not split leaves the root null; open_for_writing then refuses the record and
  // delete_value skips it.
  if (split_named_key_path(entry.keyPath.wide(), parts)) {
    target.root = parts.root;
    target.key = parts.key;
    target.key.remove_trailing(L'\\');
  }
  return target;
}

// One pass over the records, with what it needs of the run.
class EntryWriter {
 public:
  explicit EntryWriter(InstallationRun& run)
      : run_(run), view_(run.settings.bitness == 1 ? kRegistryView64 : 0), notes_(run.rollback, view_) {}

  // Makes the product's own key in the users' hives and in the machine's. Both are noted for the
  // rollback before they are made, but neither goes to the script, so the lists of created keys
  // are dropped here.
  void product_key() {
    const String key = String(L"Software\\").append(run_.settings.productRegistry.wide());
    note_all_users(key);
    (void)create_key_for_all_users(key.wide(), view_);
    (void)notes_.before_change(HKEY_LOCAL_MACHINE, key);
    RegistryKey machine;
    // open gives 0 on failure. The error code is read straight afterwards, before another call can
    // replace it.
    if (machine.open(HKEY_LOCAL_MACHINE, key.wide(), 0, kRegistryReadWrite | view_) != 0) return;
    const DWORD error = GetLastError();
    if (error == 0) return;
    const String path = narrow_of(run_.settings.productRegistry);
    run_.state.ErrorReport.append_format("Error creating registry keys at \\Software\\%s\r\nCode %d: %s\r\n\r\n",
                                         path.bytes(), int(error), error_text_narrow(error).bytes());
  }

  void entry(const RegistryEntry& e) {
    switch (e.kind) {
      case RegistryEntryKind::kNone:
        return;
      case RegistryEntryKind::kIllegal:
        report(run_, String(L"Illegal registry entry: ").append(e.line.wide()).append(L"\r\n"));
        return;
      case RegistryEntryKind::kKey:
        key(e);
        return;
      case RegistryEntryKind::kValue:
        value(e);
        return;
    }
  }

  const RegistryScript& script() const { return script_; }

 private:
  void key(const RegistryEntry& e) {
    // A line whose only field is empty or blank arrives here with an empty path and is passed over
    // without a report.
    if (e.keyPath.empty()) return;
    const EntryTarget target = target_of(e);
    if (target.allUsers) {
      // Taken before the creation; afterwards no key would be missing and the list would be empty.
      const Vector<String> created = note_all_users(target.key);
      if (!create_key_for_all_users(target.key.wide(), view_)) {
        key_failed(e);
        return;
      }
      record_created(String(kAllUsersPrefix), created);
      return;
    }
    RegistryKey handle;
    // Opening is all a key record needs: open_for_writing creates what is missing and records it
    // for the script.
    if (!open_for_writing(e, target, handle)) key_failed(e);
  }

  // The action decides up to three steps: delete now, write now, and leave the line for the
  // uninstaller. kRegistryActionRemoveOnUninstall does only the last,
  // kRegistryActionDeleteAlsoOnUninstall the first and last, and
  // kRegistryActionWriteRemoveOnUninstall the second and last.
  void value(const RegistryEntry& e) {
    const EntryTarget target = target_of(e);
    const bool removes_at_uninstallation = e.action == kRegistryActionRemoveOnUninstall ||
                                           e.action == kRegistryActionWriteRemoveOnUninstall ||
                                           e.action == kRegistryActionDeleteAlsoOnUninstall;
    if (e.action == kRegistryActionDelete || e.action == kRegistryActionDeleteAlsoOnUninstall) delete_value(e, target);
    const bool writes = e.action == kRegistryActionWrite || e.action == kRegistryActionWriteRemoveOnUninstall ||
                        e.action == kRegistryActionWriteIfAbsent;
    if (!writes) {
      // The script gets the line as configured, with its variables unexpanded.
      if (removes_at_uninstallation) script_.value_line(e.line);
      return;
    }
    String data = e.data;
    // Only plain strings are expanded at installation. REG_EXPAND_SZ keeps its percent signs,
    // because programs expand that type when they read it.
    if (e.type == REG_SZ) run_.expand(data);
    const String bytes = registry_value_bytes(e.type, data);
    // A value written only if absent is not in removes_at_uninstallation either, so the script
    // does not list it.
    const uint32_t flags = e.action == kRegistryActionWriteIfAbsent ? uint32_t(RegistryValueFlags::KeepExisting) : 0u;
    bool written = false;
    if (target.allUsers) {
      const Vector<String> created = note_all_users(target.key);
      written = write_value_for_all_users(target.key.wide(), e.valueName.wide(), e.type, bytes.bytes(),
                                          DWORD(bytes.length()), view_, flags);
      // Here created keys are recorded only once the value is written; for a single root,
      // open_for_writing has recorded them even if the write then fails.
      if (written) record_created(String(kAllUsersPrefix), created);
    } else {
      RegistryKey handle;
      if (!open_for_writing(e, target, handle)) {
        key_failed(e);
        return;
      }
      written = handle.write_raw(e.valueName.wide(), e.type, bytes.bytes(), DWORD(bytes.length()), flags);
    }
    if (!written) {
      report(run_, String(L"Failed to create registry value \"")
                       .append(e.valueName.wide())
                       .append(L"\": ")
                       .append(last_error_text().wide())
                       .append(L"\r\n"));
      return;
    }
    // Reached only after a successful write, so a value that could not be written leaves no line
    // for the uninstaller.
    if (removes_at_uninstallation) script_.value_line(e.line);
  }

  // A value that is not there needs no key made for its deletion.
  void delete_value(const RegistryEntry& e, const EntryTarget& target) {
    if (target.allUsers) {
      // The returned list is ignored, since a deletion creates no keys.
      note_all_users(target.key);
      (void)delete_value_for_all_users(target.key.wide(), e.valueName.wide(), 0, view_);
      return;
    }
    if (!target.root) return;
    // Opened with OpenOnly, so a missing key is not made just to delete from it.
    RegistryKey handle;
    if (handle.open(target.root->key, target.key.wide(), RegistryOpenFlags::OpenOnly, kRegistryDelete | view_) == 0)
      return;
    // Checked before the note, so the rollback does not save a key that will not change.
    if (!handle.value_exists(e.valueName.wide())) return;
    (void)notes_.before_change(target.root->key, target.key);
    (void)handle.delete_value(e.valueName.wide());
  }

  // Opens or creates the record's key; the keys it makes go to the script
  // as keys the uninstaller removes when they are left empty.
  bool open_for_writing(const RegistryEntry& e, const EntryTarget& target, RegistryKey& handle) {
    // Reached for a record whose path named no known root; the caller reports it through
    // key_failed.
    if (!target.root) {
      SetLastError(ERROR_BAD_PATHNAME);
      return false;
    }
    // Must come before the open below, which creates the missing keys and would leave nothing to
    // list.
    const Vector<String> created = notes_.before_change(target.root->key, target.key);
    if (handle.open(target.root->key, target.key.wide(), 0, kRegistryReadWrite | view_) == 0) return false;
    // The record's own spelling of the root.
    const int32_t root_length = e.keyPath.find_char(L'\\', e.keyPath.starts_with(L"\\") ? 1 : 0) + 1;
    record_created(String(e.keyPath.wide(), root_length), created);
    return true;
  }

  // The created paths lie below the root, so root_text has to end in a backslash.
  void record_created(const String& root_text, const Vector<String>& created) {
    for (int32_t i = 0; i < created.count(); ++i) script_.created_key(String(root_text).append(created.at(i).wide()));
  }

  // Of every user's hive only the current user's can be put back by a
  // rollback; and it stands for the others in what the installation made.
  Vector<String> note_all_users(const String& key) { return notes_.before_change(HKEY_CURRENT_USER, key); }

  void key_failed(const RegistryEntry& e) {
    report(run_, String(L"Failed to create registry key: ").append(e.keyPath.wide()).append(L"\r\n"));
  }

  InstallationRun& run_;
  // Has to stay declared before notes_: members are initialised in the order of declaration, and
  // notes_ is built from this value.
  REGSAM view_;
  RegistryChangeNotes notes_;
  RegistryScript script_;
};

}  // namespace

// Lines are cut at line feeds before their fields are read, so a quoted field cannot run over a
// line break. Blank lines are dropped; a line with neither one nor five fields is kept as illegal,
// so that the writer can report it in its place.
Vector<RegistryEntry> parse_registry_entries(const String& text) {
  Vector<RegistryEntry> entries;
  const wchar_t* c = text.wide();
  const int32_t n = text.wide_length();
  int32_t start = 0;
  // Runs one step past the end, so a last line without a line feed is taken as well. The test of i
  // < n keeps that step from reading a character.
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && c[i] != L'\n') continue;
    int32_t end = i;
    if (end > start && c[end - 1] == L'\r') --end;
    RegistryEntry entry;
    entry.line = String(c + start, end - start);
    start = i + 1;
    if (entry.line.is_blank_w()) continue;
    Vector<String> fields = fields_of(entry.line);
    if (fields.count() == 1) {
      entry.kind = RegistryEntryKind::kKey;
    } else if (fields.count() == kValueFieldCount) {
      entry.kind = RegistryEntryKind::kValue;
      entry.valueName = fields.at(1);
      entry.type = uint32_t(decimal_of(fields.at(2)));
      entry.data = fields.at(3);
      entry.action = uint32_t(decimal_of(fields.at(4)));
    } else {
      // Only the line is filled in, as the report quotes nothing else.
      entry.kind = RegistryEntryKind::kIllegal;
      entries.append(std::move(entry));
      continue;
    }
    entry.keyPath = fields.at(0);
    // Only the path is trimmed; spaces in a value's name or data are kept.
    entry.keyPath.trim_w();
    entry.allUsers = entry.keyPath.starts_with(kAllUsersPrefix, true);
    entries.append(std::move(entry));
  }
  return entries;
}

String registry_value_bytes(uint32_t type, const String& data) {
  String bytes;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      bytes.append(data.wide(), data.wide_length());
      // The terminating null is part of the stored data, as Windows expects of string values, so
      // even an empty string gives one wide character.
      bytes.append(L'\0');
      break;
    case REG_BINARY: {
      int high = -1;
      for (int32_t i = 0; i < data.wide_length(); ++i) {
        const int digit = hex_digit(data.wide()[i]);
        // Other characters are skipped without ending a pair: "0A,1B" gives 0A 1B, and "1 2" gives
        // the single byte 12. In "0x0A" only the x is skipped, which gives 00 0A.
        if (digit < 0) continue;
        if (high < 0) {
          high = digit;
        } else {
          bytes.append(char(high * 16 + digit));
          high = -1;
        }
      }
      // A last lone digit is the byte's value.
      if (high >= 0) bytes.append(char(high));
      break;
    }
    case REG_DWORD: {
      // Keeps the low 32 bits: 4294967296 gives 0.
      const uint32_t number = uint32_t(decimal_of(data));
      bytes = String::from_bytes(&number, 4);
      break;
    }
    case REG_QWORD: {
      const uint64_t number = uint64_t(decimal_of(data));
      bytes = String::from_bytes(&number, 8);
      break;
    }
    default:
      break;
  }
  return bytes;
}

void RegistryScript::value_line(const String& line) { values_.append(line); }

// Registry key names ignore case, so a key listed in another spelling counts as the same one, and
// the first spelling stays.
void RegistryScript::created_key(const String& key_path) {
  for (int32_t i = 0; i < keys_.count(); ++i)
    if (keys_.at(i).compare_nocase(key_path.wide()) == 0) return;
  keys_.append(key_path);
}

// Value lines come first, in the order they were added, and the keys follow. An empty result means
// there is nothing to record.
String RegistryScript::text() const {
  String text;
  for (int32_t i = 0; i < values_.count(); ++i) text.append(values_.at(i).wide()).append(L"\r\n");
  // Deepest first; keys of the same depth in the order they were made.
  int32_t deepest = 0;
  for (int32_t i = 0; i < keys_.count(); ++i) deepest = std::max(deepest, depth_of(keys_.at(i)));
  // One pass over the keys for each depth. A subkey thus comes before its parent, which can be
  // left empty only once the subkey is gone.
  for (int32_t depth = deepest; depth >= 0; --depth)
    for (int32_t i = 0; i < keys_.count(); ++i)
      if (depth_of(keys_.at(i)) == depth) text.append(csv_line_of(&keys_.at(i), 1).wide());
  return text;
}

void write_registry_entries(InstallationRun& run) {
  setProgressStatus(TextId::kStatusRegistry);
  setProgressStep(97);
  // Leaves before the product key as well, so such a run writes nothing here and records no
  // script.
  if (run.state.destinationRemovable && run.has2(flags::kNoRegistryOnRemovable)) return;
  EntryWriter writer(run);
  if (!run.settings.productRegistry.empty()) writer.product_key();
  if (!run.settings.registryEntries.empty()) {
    const Vector<RegistryEntry> entries = parse_registry_entries(run.settings.registryEntries);
    // In the order of the text, so a later record for the same value acts on what an earlier one
    // left.
    for (int32_t i = 0; i < entries.count(); ++i) writer.entry(entries.at(i));
  }
  const String script = writer.script().text();
  // Recorded even when some entries failed, because the script holds only what was collected on
  // the way.
  if (!script.empty()) run.journal.record(JournalRecord::registry_script(script));
}

String registry_editor() {
  wchar_t system[MAX_PATH + 1] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
  // 0 means the call failed, and a number above MAX_PATH means the path did not fit; both fall
  // through to the Windows folder. That last choice is returned without a check that the file
  // exists.
  if (n > 0 && n <= MAX_PATH) {
    const String in_system = path::join(system, kRegistryEditorName);
    const DWORD attributes = GetFileAttributesW(in_system.wide());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return in_system;
  }
  return path::join(windows_folder().wide(), kRegistryEditorName);
}

// Both paths are quoted because they may contain spaces, and /s keeps the editor from asking for
// confirmation. The result has the form "C:\Windows\regedit.exe" /s "C:\Temp\a.reg".
String registry_merge_command(const String& file) {
  return String(L"\"").append(registry_editor().wide()).append(L"\" /s \"").append(file.wide()).append(L"\"");
}

void import_registry_merge(InstallationRun& run) {
  const String& merge = run.settings.registryMerge;
  if (merge.empty()) return;
  const String file = temp_file_name(static_cast<const wchar_t*>(nullptr), L"reg");
  // With no file name the write is not tried. The report is made before the clean-up, whose own
  // calls could replace the last error.
  if (file.empty() || write_file(file.wide(), merge) != FileError::Success) {
    report(run, String(L"Failed to create the registry merge file: ").append(last_error_text().wide()).append(L"\r\n"));
    if (!file.empty()) (void)delete_file(file.wide(), DeleteFlags::MissingIsSuccess);
    return;
  }
  log_text("Merging registry file...");
  if (run_process(registry_merge_command(file).wide(), 0) == kProcessExitUnknown) {
    log_text("OK\r\n");
  } else {
    // Fetched once, before logging, so the log and the report give the same error.
    const String error = last_error_text();
    log_format_wide(L"FAILED!\r\n%ls\r\n", error.wide());
    report(run, String(L"Failed to import the registry merge file: ").append(error.wide()).append(L"\r\n"));
  }
  // The editor runs on its own and may still be reading the file.
  (void)delete_file(file.wide(), DeleteFlags::AtReboot);
}

}  // namespace cavalon
