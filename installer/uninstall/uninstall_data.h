// "Uninstall.DAT": what an installation leaves to its uninstaller, namely
// everything it created, the texts the uninstaller shows and the system
// entries it must undo. The installation writes it at its end; the
// uninstaller reads it, and rewrites it with what it could not undo.
//
// The file is 8-bit text with CR LF line ends and no byte-order mark:
//
//   C:\Program Files\App\app.exe           item lines of the journal
//   ~C:\Program Files\App                  (uninstall_journal.h)
//
//   [Strings]
//   ~10                                    one entry per id of kUninstallMessageIds,
//   The following items could not be       the text in UTF-8, line breaks as they are
//   removed:
//   ...
//   ~999                                   the title of the program's windows
//   App Setup
//
//   [AutoClose]                            then, each only when it has lines, in
//   AppMain,,App,2                         this order: [AutoClose], [Associations],
//                                          [Firewall], [INF], [MSI], [Registry2],
//   [ConditionalDelete]                    [ConditionalDelete]
//   "%InstallDir%\a,b.log",0,,8
//
// Every section is introduced by CR LF CR LF, its header and CR LF. The
// reader accepts headers in any letter case and with blanks around them.
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/file_error.h"
#include "core/string.h"
#include "installer/state/configuration.h"
#include "installer/uninstall/deferred_operations.h"
#include "installer/uninstall/uninstall_journal.h"

namespace cavalon {

// The texts the uninstaller needs, in the order the file lists them.
inline constexpr int32_t kUninstallMessageIds[] = {10, 15, 20, 30, 34, 35, 49, 53, 55, 56, 57,
                                                   58, 59, 65, 67, 68, 69, 70, 71, 74, 79, 80,
                                                   99, 100, 101, 104, 107, 108, 109, 110, 111};
inline constexpr int32_t kWindowTitleId = 999;
// The reader keeps texts of ids 1 to this.
inline constexpr int32_t kLastUninstallMessageId = 1000;

// FileDeletion flag: the deletion also runs at uninstallation, so it goes
// into the file.
inline constexpr uint8_t kDeleteAtUninstallation = FileDeletionFlags::AtUninstallation;

// Everything the file holds besides the item lines.
struct UninstallSections {
  HashTable<String, int32_t> messages;  // UTF-16 texts by message id
  String windowTitle;                   // UTF-16, entry 999

  // [AutoClose]: class, title, description and action of each entry. The
  // reader sets the pass mask: 2 (the second pass) for action 2, else 1.
  Vector<CloseApplication> closeApplications;
  // [Associations]: extension, fileTypeName (the program identifier), verb
  // and icon (UTF-16, stored as PathText) of each association made; the
  // other fields are not stored.
  Vector<FileAssociation> associations;
  // [Firewall], [INF], [MSI]: one 8-bit line each, without its line end.
  // Firewall: the exception line as configured ("8080;Server;1;" or a
  // program path); INF: the PathText of a driver file; MSI: the quoted
  // package path, a comma and the user-interface level ("\"C:\\a.msi\",2").
  Vector<String> firewallLines;
  Vector<String> infLines;
  Vector<String> msiLines;
  // [Registry2]: the registry script (UTF-16), stored as UTF-8.
  String registryScript;
  // [ConditionalDelete]: only the records with kDeleteAtUninstallation are
  // written; the reader keeps every well-formed line.
  Vector<FileDeletion> fileDeletions;
};

// What the reader gives back.
struct UninstallData {
  // The lines before the first section, trimmed, in file order; empty lines
  // are kept (the uninstaller skips them).
  Vector<String> itemLines;
  UninstallSections sections;
};

// The file's bytes for the item lines (each ending with CR LF, as
// UninstallJournal::item_lines gives them) and the sections.
String format_uninstall_data(const String& items, const UninstallSections& sections);

// Replaces `data` with what the text holds. Never fails: text after the last
// CR LF (a cut line) and lines that do not fit their section are left out (an [AutoClose] or [ConditionalDelete]
// line without exactly four fields or with a number field that is not a
// decimal number in range, an association without extension, program
// identifier or verb, a [Strings] entry whose id is outside 1 to 1000).
void parse_uninstall_data(const char* text, int32_t length, UninstallData& data);

// Reads and parses the file. On failure `data` is emptied and the result
// names the file error (file_error_message gives its text):
//   read_uninstall_data(L"C:\\missing\\Uninstall.DAT", data) -> FileError::FolderMissing
[[nodiscard]] FileError read_uninstall_data(const wchar_t* path, UninstallData& data);
[[nodiscard]] FileError read_uninstall_data(const char* path, UninstallData& data);

// The file in an uninstall folder (UTF-16):
//   uninstall_data_path(L"C:\\App\\Uninstall") -> L"C:\\App\\Uninstall\\Uninstall.DAT"
String uninstall_data_path(const wchar_t* uninstall_folder);

// What the file holds besides the journal's records: the texts the
// uninstaller shows, its window title and the programs it must close.
struct UninstallTexts {
  HashTable<String, int32_t> messages;  // UTF-16 texts by message id
  String windowTitle;                   // UTF-16
  Vector<CloseApplication> closeApplications;
};

// An installation's texts: configText of each id of kUninstallMessageIds,
// the program title, and the window-closing entries of the uninstallation
// pass (pass mask bit 1).
UninstallTexts installation_uninstall_texts(const InstallationSettings& settings, const String& program_title);

// What an installation leaves for its uninstaller straight from the
// configuration: the conditional deletions. (The registry step records the
// registry script of what it did itself, registry_entries.h.)
void record_configuration_undo(const InstallationSettings& settings, UninstallJournal& journal);

// The sections of the file: the journal's records with the texts.
UninstallSections uninstall_sections_of(const UninstallJournal& journal, const UninstallTexts& texts);

// The file's bytes for the journal and the texts.
String uninstall_data_bytes(const UninstallJournal& journal, const UninstallTexts& texts);

// Writes the file into the uninstall folder (UTF-16), replacing any earlier
// one, from the journal's item lines and uninstall_sections_of. True when
// the file was written.
[[nodiscard]] bool write_uninstall_data(const wchar_t* uninstall_folder, const UninstallJournal& journal,
                                        const UninstallTexts& texts);

}  // namespace cavalon
