// The uninstall journal: everything a run created or changed that its
// uninstaller must undo, as typed records appended by each action through
// one call, in the order the actions made them.
//
//   UninstallJournal journal;
//   journal.record(JournalRecord::folder(L"C:\\Program Files\\App"));     //
//   "~C:\Program Files\App" journal.record(JournalRecord::file("C:\\Program
//   Files\\App\\app.exe")); journal.record(JournalRecord::folder(L"C:\\PROGRAM
//   FILES\\APP"));     // kIgnored: already there journal.item_lines();   //
//   "~C:\Program Files\App\r\nC:\Program Files\App\app.exe\r\n"
//
// Files, folders, registry values and keys, and pinned files become the item
// lines of "Uninstall.DAT"; associations, firewall, driver and MSI lines, the
// registry script and conditional deletions become its sections
// (uninstall_data.h writes both); shared files become the product's
// "SharedFiles" value. Names are PathText (path_text.h): the 8-bit form is
// stored as given, the UTF-16 form as ASCII or "|" followed by UTF-8.
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/string.h"
#include "installer/state/configuration.h"

namespace cavalon {

enum class JournalKind : int32_t {
  File,                 // item line, no marker
  Folder,               // "~": removed when empty, deepest first
  RegistryValue,        // "!": a registry path whose last component is the value name
  RegistryKey,          // "^": the key with its whole tree
  RegistryKey64,        // "*": the same in the 64-bit registry view
  PinnedFile,           // item line of the file the shell made for a taskbar pin
  SharedFile,           // a path with at most one marker (kSharedFileMarkers)
  MsiPackage,           // "[MSI]": the package and its user-interface level
  Driver,               // "[INF]": the driver's INF file
  Association,          // "[Associations]"
  RegistryScript,       // "[Registry2]": UTF-16 script lines, appended as given
  FirewallLine,         // "[Firewall]": the exception line as configured
  ConditionalDeletion,  // "[ConditionalDelete]" when its flags hold 0x8
};

// Markers after a shared file's path: permanent, COM server, type library.
inline constexpr char kSharedPermanentMarker = ' ';
inline constexpr char kSharedComServerMarker = '^';
inline constexpr char kSharedTypeLibraryMarker = char(0xA9);

// One record. Only the fields of its kind are used.
struct JournalRecord {
  JournalKind kind = JournalKind::File;
  String name;          // PathText (items, shared files, drivers), else 8-bit lines
  char marker = 0;      // SharedFile: 0 or one of the markers above
  int32_t uiLevel = 0;  // MsiPackage
  FileAssociation association;
  FileDeletion deletion;

  static JournalRecord file(const char* path) { return item(JournalKind::File, path); }
  static JournalRecord file(const wchar_t* path) { return item(JournalKind::File, path); }
  static JournalRecord folder(const char* path) { return item(JournalKind::Folder, path); }
  static JournalRecord folder(const wchar_t* path) { return item(JournalKind::Folder, path); }
  static JournalRecord registry_value(const char* path) { return item(JournalKind::RegistryValue, path); }
  static JournalRecord registry_key(const char* path, bool view64) {
    return item(view64 ? JournalKind::RegistryKey64 : JournalKind::RegistryKey, path);
  }
  static JournalRecord pinned_file(const wchar_t* path) { return item(JournalKind::PinnedFile, path); }
  static JournalRecord shared_file(const String& path8, char marker);
  static JournalRecord msi_package(const String& path8, int32_t ui_level);
  static JournalRecord driver(const String& inf_path8);
  static JournalRecord file_association(const FileAssociation& association);
  static JournalRecord registry_script(const String& wide_lines);
  static JournalRecord firewall_line(const String& line8);
  static JournalRecord conditional_deletion(const FileDeletion& deletion);

  static JournalRecord of(JournalKind kind, const String& name);
  static JournalRecord item(JournalKind kind, const char* path8);
  static JournalRecord item(JournalKind kind, const wchar_t* path);
};

enum class JournalResult {
  kRecorded,
  // Not an error of the caller's step: a name of three characters or fewer
  // (not counting a "|" mark), one holding CR or LF (it would make a second,
  // different line), or a folder already recorded in any letter case.
  kIgnored,
};

class UninstallJournal {
 public:
  JournalResult record(const JournalRecord& record);

  // The item lines so far, each ending with CR LF.
  const String& item_lines() const { return items_; }
  // Shared files in entry order, each path followed by its marker, if any.
  const Vector<String>& shared_files() const { return sharedFiles_; }
  const Vector<FileAssociation>& associations() const { return associations_; }
  const Vector<String>& firewall_lines() const { return firewallLines_; }
  const Vector<String>& inf_lines() const { return infLines_; }
  const Vector<String>& msi_lines() const { return msiLines_; }
  const String& registry_script() const { return registryScript_; }  // UTF-16
  const Vector<FileDeletion>& conditional_deletions() const { return deletions_; }

  // Forgets the item lines and the recorded folders; the uninstaller starts
  // each rewrite of the file with only what it itself records.
  void clear_items();

 private:
  String items_;
  HashTable<bool, String> folders_{64};  // UTF-16, upper-cased
  Vector<String> sharedFiles_;
  Vector<FileAssociation> associations_;
  Vector<String> firewallLines_;
  Vector<String> infLines_;
  Vector<String> msiLines_;
  String registryScript_;
  Vector<FileDeletion> deletions_;
};

}  // namespace cavalon
