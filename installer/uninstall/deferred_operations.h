// File work that cannot be done at once or that others left behind: the
// conditional deletions of the configuration (at installation and again at
// uninstallation) and the clean-up of the system's list of renames pending
// for the next restart.
//
//   DeletionPass pass;
//   pass.installing = true;
//   pass.installFolder = String(L"C:\\Apps\\Demo");
//   pass.productFlags = &flags;
//   process_file_deletions(settings.fileDeletions, pass);
//   // "old\*.log", size at least 0, flags 0x4: every .log of C:\Apps\Demo\old
//   // goes; the log says "Deleted file: C:\Apps\Demo\old\a.log"
//
// Both take plain data and callbacks, so the installation and the
// uninstaller call them with their own context.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/collections.h"
#include "core/date_time.h"
#include "core/string.h"
#include "installer/state/configuration.h"

namespace cavalon {

// FileDeletion::flags
struct FileDeletionFlags {
  enum : uint8_t {
    AtRestartOnly = 0x1,      // never at once: at the next restart
    AtRestartIfLocked = 0x2,  // at the next restart when the deletion fails now
    AtInstallation = 0x4,
    AtUninstallation = 0x8,   // also written into [ConditionalDelete]
  };
};

// FileDeletion::conditionKind
enum class DeletionCondition : uint8_t {
  kNone = 0,
  kDateEquals = 1,
  kDateNotBefore = 2,  // the file is not older than the value
  kDateNotAfter = 3,   // the file is not newer than the value
  kSizeEquals = 4,
  kSizeAtLeast = 5,
  kSizeAtMost = 6,
};

// A condition's date: year/month/day (or year-month-day), optionally
// followed by a blank or "T" and hour:minute[:second]. False when the date
// is not a real calendar day. A time part that is not a valid time leaves
// has_time() false: the comparison is then by date only.
//   "2021/03/04 05:06:07" -> {2021, 3, 4, 5, 6, 7}
//   "2021-03-04"          -> {2021, 3, 4, -1, 0, 0}
//   "2021/02/30"          -> false
[[nodiscard]] bool parse_condition_date(const String& value8, DateTime& out);

enum class ConditionResult { kHolds, kFails, kInvalidDate };

// Whether a file of `size` bytes, last written at `last_write` (as the file
// system stores it, UTC), meets the record's condition. Dates compare by
// date and time when the value has a time, else by the day alone; sizes read
// the value as a decimal number (a value that is not one counts as 0). An
// unknown condition kind never holds: nothing is deleted on a guess.
//   (kSizeAtLeast, "0", any size) -> kHolds
//   (kDateEquals, "2021/02/30", ...) -> kInvalidDate
ConditionResult deletion_condition_holds(uint8_t kind, const String& value8, int64_t size, const DateTime& last_write);

// What a pass of the deletions needs from its run.
struct DeletionPass {
  bool installing = true;     // selects flag 0x4 (else 0x8), the log and the restart bit
  String installFolder;       // UTF-16: relative specifications count from here
  // Replaces the installation variables in a UTF-16 text; none when empty.
  std::function<void(String& text)> expand;
  // The installation log (UTF-16 text, line ends included); unused when uninstalling.
  std::function<void(const String& text)> log;
  String* errorReport = nullptr;      // 8-bit; installing: failures to schedule
  uint64_t* productFlags = nullptr;   // gets bit 14 (installing) or 45 when a deletion waits for the restart
};

// What became of one record's files.
struct DeletionRecordOutcome {
  int32_t handled = 0;    // met the condition (deleted, scheduled or failed)
  int32_t completed = 0;  // deleted or scheduled for the restart
  int32_t failed = 0;     // neither
  bool restartScheduled = false;
  // At uninstallation a record is done, and not kept for a later run, once
  // some of its files went and none failed.
  bool done() const { return completed > 0 && failed == 0; }
};

// One record, when its flags select the pass: its specification (PathText)
// is expanded and searched, and each matching file is handled as its flags
// say. A condition date that is not a date ends the program
// (corruptInstaller 65). Patterns ("*", "?", " /s") whose search folder is a
// drive root, the Windows or system folder, Program Files, Common Files or
// the folder of the user profiles delete nothing there (logged): such a
// folder is never the vendor's to empty, and an empty variable easily makes
// "%X%\*.*" into "\*.*".
DeletionRecordOutcome process_file_deletion(const FileDeletion& record, const DeletionPass& pass);

// The installation's pass over the configured list; an empty line ends its
// part of the log when it handled any file. True when a deletion now waits
// for the restart.
bool process_file_deletions(const std::vector<FileDeletion>& records, const DeletionPass& pass);
// The uninstaller's pass: the records that are done are removed from the
// list, the rest stay to be written back and tried again.
bool process_file_deletions(Vector<FileDeletion>& records, const DeletionPass& pass);

// --- pending renames ---------------------------------------------------

// "PendingFileRenameOperations" of HKLM "SYSTEM\CurrentControlSet\Control\Session Manager".
inline constexpr wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr wchar_t kPendingRenamesValue[] = L"PendingFileRenameOperations";

// The entries of REG_MULTI_SZ data, empty ones included (an empty
// destination is a deletion); the one empty entry that ends the list is not
// one of them. An odd count gets an empty last destination.
//   L"\\??\\C:\\a\0\0\\??\\C:\\b\0!\\??\\C:\\c\0\0" -> {"\??\C:\a", "", "\??\C:\b", "!\??\C:\c"}
std::vector<String> split_pending_renames(const wchar_t* data, int32_t length);
// The data for REG_MULTI_SZ: each entry and its zero, then the closing zero.
String join_pending_renames(const std::vector<String>& entries);

// A pending entry as the comparison sees it (UTF-16): without the system's
// leading "\", "?" and "!", ASCII capitals small.
//   L"!\\??\\C:\\App\\A.txt" -> L"c:\\app\\a.txt"
String pending_entry_key(const String& entry);

// What to do with the pending list, in list order.
struct PendingRemoval {
  bool move = false;  // a pending move (else a deletion)
  String path;        // the key of its destination (move) or source (deletion); empty for an empty source
  String source;      // move: its source without the leading characters, case kept (UTF-16)
};
struct PendingCleanup {
  std::vector<String> kept;  // the entries that stay, in pairs
  std::vector<PendingRemoval> removed;
};
// A move onto a path of `written` (keys as pending_entry_key makes them) or a
// deletion of one goes, and so does a deletion with an empty source;
// everything else stays as it was.
PendingCleanup plan_pending_cleanup(const std::vector<String>& entries, const HashTable<bool, String>& written);

// Removes from the system's pending renames every entry that would undo what
// this run did to `files` (PathText, ASCII capitals small), and the pending
// deletions with an empty source. The source of a removed move goes to the
// Recycle Bin. `log` (installing only) gets an empty line first and one line
// per removed entry. A list that cannot be read or written stays as it was.
void cancel_pending_operations(const Vector<String>& files, const std::function<void(const String& text)>& log);

}  // namespace cavalon
