// An update's "Uninstall.DAT" keeps what the earlier installation of the same
// product left and the update itself no longer makes: without this, a file
// that version 1 installed and version 2 dropped would be orphaned, since
// version 2's file names only its own records.
//
// The rule, per record kind of the earlier file (records the new journal
// already holds are never added twice; names compare without regard to case):
//   file and pinned-file lines   kept while the file exists, unless the new
//                                installation counts it as a shared file (its
//                                reference count decides then)
//   "~" folder lines             kept while the folder exists (removed only
//                                when empty anyway)
//   "!", "^", "*" registry lines kept while the value or key exists in the
//                                line's view
//   [Associations]               kept only for an extension the new
//                                installation does not associate: the
//                                uninstaller restores an extension's previous
//                                default once, and a second record for the same
//                                extension would then delete the restored key
//   [Firewall]                   kept (removing an exception that is gone does
//                                nothing)
//   [MSI], [INF]                 kept while the package or INF file exists
//   [Registry2]                  each line kept (keys go only when empty,
//                                values only when there)
//   [ConditionalDelete], [Strings], [AutoClose]
//                                never: they come from the configuration, and
//                                the new one says what the product wants now
// An earlier file whose digest does not match the one in the uninstall key
// (uninstall_data_digest.h) is not carried over at all: anyone who can write
// the folder could otherwise have the new installation vouch for its lines.
//
//   earlier: "C:\App\old.dll", "C:\App\app.exe";  new: "C:\App\app.exe"
//   -> new items "C:\App\app.exe", "C:\App\old.dll" (when old.dll still exists)
#pragma once

#include <functional>

#include "core/collections.h"
#include "core/string.h"
#include "installer/uninstall/uninstall_data.h"

namespace cavalon {

// What is still on the machine; names as the file holds them (PathText for
// files and folders, the whole item line without its marker for registry
// lines).
struct PresenceCheck {
  std::function<bool(const String& path8)> file;
  std::function<bool(const String& path8)> folder;
  // kind is '!', '^' or '*'.
  std::function<bool(char kind, const String& path8)> registry;
};

// The live machine: the file system and the registry (a "*" line in the
// 64-bit view).
PresenceCheck live_presence();

// Adds to the new installation's item lines (CR LF after each) and sections
// the earlier records that the rule above keeps, after the new ones, in the
// earlier file's order. new_shared_files are the journal's shared files
// (PathText, each maybe followed by its marker). Returns how many records
// were carried over.
int32_t carry_over_earlier_records(const UninstallData& earlier, const Vector<String>& new_shared_files, String& items,
                                   UninstallSections& sections, const PresenceCheck& present);

}  // namespace cavalon
