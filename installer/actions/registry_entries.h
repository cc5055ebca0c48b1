// The product's own key, the configured registry entries and the registry
// merge file of an installation.
//
// The registry-entry text holds one record per line, comma-separated fields
// (a field in double quotes may hold commas, and "" stands for one quote):
//
//   HKLM\Software\Acme\Demo                        create the key
//   HKLM\Software\Acme\Demo,Size,4,300,3           key, value, type, data, action
//   \HKAU\Software\Acme,"Greeting, long",1,"say ""hi""",1    in every user's hive
//
// Types: 1 text (installation variables expanded), 2 expandable text (kept
// as written), 3 binary (hexadecimal digits, blanks ignored), 4 a 32-bit and
// 11 a 64-bit decimal number, any other type with empty data. Actions: 1 and
// 3 write, 6 writes only a value that is not there yet, 4 and 5 delete the
// value; the others only matter to the uninstaller (2, 3 and 5 remove the
// value at uninstallation).
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/collections.h"
#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

enum class RegistryEntryKind { kNone, kKey, kValue, kIllegal };

// One record of the text, split and read; texts UTF-16.
struct RegistryEntry {
  RegistryEntryKind kind = RegistryEntryKind::kNone;  // kNone: a blank line
  String line;                                        // the record as written, without its line end
  String keyPath;                                     // trimmed
  bool allUsers = false;  // the path starts with "\HKAU\": keyPath is then the part below each hive
  String valueName;
  uint32_t type = 0;
  String data;
  uint32_t action = 0;
};

// Registry-entry actions.
inline constexpr uint32_t kRegistryActionWrite = 1;
inline constexpr uint32_t kRegistryActionRemoveOnUninstall = 2;
inline constexpr uint32_t kRegistryActionWriteRemoveOnUninstall = 3;
inline constexpr uint32_t kRegistryActionDelete = 4;
inline constexpr uint32_t kRegistryActionDeleteAlsoOnUninstall = 5;
inline constexpr uint32_t kRegistryActionWriteIfAbsent = 6;

// The records of a registry-entry text (UTF-16), lines ending with CR LF or
// LF. A record with one field is a key, with five a value; any other count
// is kIllegal. Blank lines give no record.
//   L"HKCU\\X\r\nHKCU\\X,a,4,300,1\r\n" -> {kKey "HKCU\X"}, {kValue "HKCU\X" "a" 4 "300" 1}
Vector<RegistryEntry> parse_registry_entries(const String& text);

// The bytes a value of `type` stores for `data` (UTF-16); text types end
// with their terminating zero. Variables of type-1 data are expanded first by
// the caller.
//   (4, L"300") -> 2C 01 00 00;  (3, L"01 FF") -> 01 FF;  (7, L"x") -> nothing
String registry_value_bytes(uint32_t type, const String& data);

// What the uninstaller needs of the records the installation carried out:
// the value lines it removes (actions 2, 3 and 5), then the keys the
// installation made, deepest first, so that each is empty by the time the
// uninstaller reaches it (it deletes only empty keys).
class RegistryScript {
 public:
  void value_line(const String& line);
  // A key path as the record names it ("\HKAU\..." included); once each.
  void created_key(const String& key_path);
  // UTF-16 lines, each ending with CR LF; empty when nothing needs undoing.
  String text() const;

 private:
  Vector<String> values_;
  Vector<String> keys_;
};

// Status text 78 at progress 97. Unless the target is removable and
// ProductFlags2 bit 15 is set: creates "Software\<productRegistry>" in every
// user's hive and below HKEY_LOCAL_MACHINE, then carries out the
// registry-entry records in order, in the registry view of the product's
// bitness. Failures go to the error report and the next record follows.
// Every key about to change is saved for the run's rollback; the journal
// gets the registry script (RegistryScript) of what was done.
void write_registry_entries(InstallationRun& run);

// Writes the configured merge file into a new ".reg" file in the temporary
// folder and starts the system's registry editor on it without waiting
// (registry_merge_command); the file is deleted at the next restart, because
// the editor may still read it. Failures go to the error report and the log.
void import_registry_merge(InstallationRun& run);

// The system's registry editor, by its full path and never one found beside
// the installer or in the current folder: the one of the system folder when
// it has one (that of the process's own bitness on 64-bit Windows: a 32-bit
// product's keys land in its view), else the Windows folder's.
String registry_editor();
// Its command line for `file` (UTF-16), the file's name in quotes:
//   L"C:\Temp\KVT1.reg" -> L"\"C:\windows\regedit.exe\" /s \"C:\Temp\KVT1.reg\""
String registry_merge_command(const String& file);

}  // namespace cavalon
