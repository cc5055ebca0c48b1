// The reference counts of files that several products share. Windows keeps
// one number per file below HKLM kSharedDllsKey (always the 32-bit view),
// each value named by the file's full path. A product counts each of its
// shared files once and remembers what it counted in its "SharedFiles"
// value: double-quoted entries separated by ";", each path followed by at
// most one marker (uninstall_journal.h):
//
//   "C:\Windows\system32\a.dll";"C:\Windows\system32\b.ocx^";"C:\Windows\system32\c.tlb\xA9"
//
// so that installing the product again counts nothing twice, and its
// uninstaller knows what to release. The installation adds references
// (add_shared_file_references); the uninstaller releases them
// (release_shared_files).
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "core/collections.h"
#include "core/registry.h"
#include "core/string.h"

namespace cavalon {

inline constexpr wchar_t kSharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// One entry: its PathText and its marker (0 for none).
struct SharedFileEntry {
  String path;
  char marker = 0;
};

// The marker is the entry's last character. In a "|" (UTF-8) path the byte
// 0xA9 is also the last byte of characters such as "é" (C3 A9): there it is
// a marker only when the path without it is whole UTF-8.
//   "C:\\a b\\x.ocx^" -> {"C:\\a b\\x.ocx", '^'};  "|C:\\caf\xC3\xA9" -> {"|C:\\caf\xC3\xA9", 0}
SharedFileEntry split_shared_file_entry(const String& entry);

// The entries of a "SharedFiles" text, quotes taken off, in order: each is
// what stands between a pair of double quotes (a path may hold ";"); empty
// items are skipped.
std::vector<String> shared_file_items(const String& text);

// Opens the table: open only (never created), in the 32-bit view.
[[nodiscard]] bool open_shared_dlls_key(RegistryKey& key, REGSAM access);

// For tests: another key below HKLM stands for the table (nullptr: the real one).
struct SharedDllsKeyForTesting {
  static void set(const wchar_t* subkey);
};

// --- installing ---

// For each entry (path and marker) whose quoted form `counted` does not hold
// yet: one more reference in the open table `key` (a missing value counts as
// 0), and the quoted entry appended to `counted`, after a ";" when `counted`
// is not empty. A failed write is logged and the entry is still appended:
// the uninstaller will release it as if it had been counted.
void add_shared_file_references(RegistryKey& key, const Vector<String>& entries, String& counted);

// --- uninstalling ---

// What one reference fewer means for a file.
struct SharedFileRelease {
  bool writeCount = false;  // write newCount back
  uint32_t newCount = 0;
  bool deleteValue = false;  // the last reference: the value goes
  bool fileUnused = false;   // no product uses the file any more: unregister and delete it
};

// A count of 2 or more loses one; a count of 1 (or a broken one below 1)
// removes the value, and the file is unused unless it is permanent (marker
// " "). A missing value says nothing about other users: nothing changes and
// the file stays.
SharedFileRelease decide_shared_file_release(bool count_exists, int32_t count, char marker);

// The uninstaller's part for each unused file, in this order.
struct SharedFileReleaseSteps {
  std::function<void(const String& path)> unregisterComServer;    // marker "^"
  std::function<void(const String& path)> unregisterTypeLibrary;  // marker 0xA9
  std::function<void()> afterUnregistering;                       // after either: the main window active again
  std::function<bool(const String& path)> confirmDeletion;        // false keeps the file
  std::function<void(const String& path)> deleteFile;
};

enum class SharedFileReleaseResult {
  kReleased,
  kNoTable,  // the table could not be opened: the error report has its line
};

// Releases one reference of every entry of a "SharedFiles" text and hands
// every file that became unused to `steps` (the confirmation and deletion
// only when it exists). Paths given to the steps are PathText without
// marker. The caller deletes the product's "SharedFiles" value afterwards.
[[nodiscard]] SharedFileReleaseResult release_shared_files(const String& shared_files,
                                                           const SharedFileReleaseSteps& steps, String& error_report);

}  // namespace cavalon
