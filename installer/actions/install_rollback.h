// Putting the machine back as it was when an installation ends early.
//
// Every change of the file phase is noted here: a temporary file before it
// is made, a new file once it has its name (a rename that cannot be half
// done), a replaced file before the old one is renamed to a backup beside
// it (kept until the run completes), and a folder before it is made. A run
// that ends early through exitProgram (a damaged entry, a fatal error, a
// full disk, the user's Cancel) undoes them in reverse order; a run that
// completes deletes the backups. Each note is also appended to a recovery
// record in the uninstall data folder, so that the next run for that folder
// can finish the rollback of a run that was killed.
//
//   InstallRollback rollback;
//   rollback.begin(L"C:\\App\\Uninstall\\Install.rollback");
//   rollback.temporary_file(L"C:\\App\\a.txt.cs~new");   // before it is made
//   rollback.new_file(L"C:\\App\\a.txt");                // once it has taken the name
//   rollback.replaced_file(L"C:\\App\\b.txt", L"C:\\App\\b.txt.cs~new", L"C:\\App\\b.txt.cs~old");
//   ...
//   rollback.commit();   // or, on an early end, roll_back()
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/collections.h"
#include "core/handle.h"
#include "core/string.h"

namespace cavalon {

inline constexpr wchar_t kRecoveryRecordName[] = L"Install.rollback";
// Beside the destination, so that the final rename stays on its volume.
inline constexpr wchar_t kNewFileSuffix[] = L".cs~new";
inline constexpr wchar_t kBackupSuffix[] = L".cs~old";

// What a rollback did, for the log and the settings dump.
struct RollbackReport {
  int32_t removedFiles = 0;
  int32_t restoredFiles = 0;
  int32_t removedFolders = 0;
  int32_t restoredKeys = 0;
  int32_t failures = 0;  // steps that could not be undone (the log names them)
};

class InstallRollback {
 public:
  InstallRollback() = default;
  InstallRollback(const InstallRollback&) = delete;
  InstallRollback& operator=(const InstallRollback&) = delete;
  ~InstallRollback();

  // Starts recording, with the recovery record at `record_path` (UTF-16;
  // without a record the rollback still works within the run). From here
  // on exitProgram rolls back unless commit() came first.
  void begin(const String& record_path);
  bool active() const { return active_; }

  // `temporary` is about to be made: it goes whatever happens after.
  void temporary_file(const String& temporary);
  // `path` did not exist and now does.
  void new_file(const String& path);
  // `path` existed; it is renamed to `backup` before `temporary` takes its
  // name.
  void replaced_file(const String& path, const String& temporary, const String& backup);
  // `folder` did not exist and is about to be made.
  void new_folder(const String& folder);
  // A registry key (below HKLM or HKCU) is about to be rewritten: it is
  // saved now, values and subkeys, and made again as it was (or deleted,
  // when it was not there) by a rollback.
  void registry_key(HKEY root, const String& path, REGSAM view);

  // The run is complete: the record goes first (a kill after it must not
  // undo a finished run), then the backups.
  void commit();
  // Undoes every announced change, newest first, and ends recording.
  RollbackReport roll_back();

 private:
  enum class Kind : char { kTemporaryFile = 'T', kNewFile = 'N', kReplacedFile = 'R', kNewFolder = 'D', kRegistryKey = 'K' };
  struct Step {
    Kind kind;
    // UTF-16. A registry key: path "HKLM\\..." or "HKCU\\...", temporary the
    // view in decimal, backup the saved key (hex of its UTF-8 text; empty
    // when the key was not there).
    String path, temporary, backup;
  };
  void announce(const Step& step);

  Vector<Step> steps_;
  FileHandle record_;
  String recordPath_;
  bool active_ = false;
};

// Finishes the rollback of a run that was killed, from its recovery record
// (UTF-16 path), and deletes the record. Without a record nothing happens.
// Example: a record line "N\tC:\App\a.txt\t\t" removes C:\App\a.txt.
[[nodiscard]] bool complete_interrupted_rollback(const String& record_path, RollbackReport* report = nullptr);

}  // namespace cavalon
