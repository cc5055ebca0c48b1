// What a Wine prefix holds, taken from outside, and what changed between two
// such pictures: the proof that an uninstallation leaves nothing behind.
//
//   const PrefixSnapshot before = take_snapshot(prefix);
//   ... install, uninstall ...
//   const SnapshotDifference left = compare_snapshots(before, take_snapshot(prefix));
//   EXPECT_TRUE(left.empty()) << left.text();
//
// Files: every entry below drive_c (folders too, so an empty folder left
// behind shows) with its size and the SHA-256 of its content; a symbolic link
// (Wine links the profile's Desktop and Documents to the host) is recorded
// with its target and never entered. Registry: HKEY_LOCAL_MACHINE and
// HKEY_USERS (every user's hive, the current user's among them) as the 64-bit
// registry editor exports them, so both views are in it (the 32-bit one below
// Wow6432Node) and HKEY_CLASSES_ROOT through its two halves.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/harness/wine_harness.h"

namespace cavalon::test {

struct PrefixSnapshot {
  // "C:\Program Files\App\app.exe" -> "file 1234 <sha-256>", "folder", "link -> /home/...".
  std::map<std::string, std::string> files;
  // "HKEY_LOCAL_MACHINE\Software\App" -> "" for the key itself;
  // "HKEY_LOCAL_MACHINE\Software\App|Name" -> "\"text\"" (the export's right-hand side, "@" the default).
  std::map<std::string, std::string> registry;
};

// Things Windows or Wine itself changes while programs run, which no
// installation owns; each has its reason beside it (prefix_snapshot.cpp).
struct AllowedChange {
  const char* pattern;  // shell wildcards, letter case ignored, on the entry's whole name; "*" stays within one name
  const char* reason;
};
const std::vector<AllowedChange>& default_allowed_changes();

// Throws std::runtime_error when the registry cannot be exported.
PrefixSnapshot take_snapshot(WinePrefix& prefix);

// Parses the text of a registry export (UTF-8, as converted from the
// editor's UTF-16) into `registry`; continued lines are joined.
void add_registry_export(const std::string& text, std::map<std::string, std::string>& registry);

struct SnapshotDifference {
  std::vector<std::string> added, removed, changed;  // each "name: facts"
  bool empty() const { return added.empty() && removed.empty() && changed.empty(); }
  // One line per difference, "+ ", "- " or "~ " first; "" when empty.
  std::string text() const;
};

SnapshotDifference compare_snapshots(const PrefixSnapshot& before, const PrefixSnapshot& after,
                                     const std::vector<AllowedChange>& allowed = default_allowed_changes());

}  // namespace cavalon::test
