// Registry path texts: a root name, the key's components and optionally a
// value name, separated by backslashes.
//
// Two spellings of the root are accepted, each by its own operations:
//   named      "HKLM\Software\X" or "\HKEY_LOCAL_MACHINE\Software\X"
//              (long or short name, any letter case, one optional leading
//              backslash; the name must end at a backslash or the text's end)
//   bracketed  "\HKLM\Software\X" (short name between backslashes, any case),
//              or the bracketed name alone without its final backslash: "\HKLM"
// Example: split_bracketed_value_path(L"\\hkcu\\Software\\X\\Name") gives
// HKEY_CURRENT_USER, key "Software\X", value name "Name".
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

struct RegistryRoot {
  HKEY key;
  const wchar_t* long_name;   // "HKEY_LOCAL_MACHINE"
  const wchar_t* short_name;  // "HKLM"
  const wchar_t* bracketed;   // "\HKLM\"
};

// The six roots in search order: HKLM, HKCU, HKCR, HKU, HKCC, HKDD.
inline constexpr int kRegistryRootCount = 6;
const RegistryRoot* registry_roots();
// The table row of a root key, nullptr for any other handle.
const RegistryRoot* find_registry_root(HKEY key);

// The root named at the start of `path` and the position (in UTF-16 units)
// where the text after the root and its separator begins; nullptr when no
// row matches. "HKLMX\..." names no root.
const RegistryRoot* parse_named_root(const wchar_t* path, int32_t* rest);
const RegistryRoot* parse_bracketed_root(const wchar_t* path, int32_t* rest);

// A path cut into root, key and (for the value forms) value name, all UTF-16.
struct RegistryPathParts {
  const RegistryRoot* root = nullptr;
  String key;
  String value_name;
};

// Key paths: everything after the root is the key. False for an unknown root.
bool split_named_key_path(const wchar_t* path, RegistryPathParts& parts);
bool split_bracketed_key_path(const wchar_t* path, RegistryPathParts& parts);
// Value paths: the value name is the text after the last backslash (one
// trailing backslash removed first); with no backslash after the root, the
// whole rest is the value name and the key is the root itself. The same cut
// gives a key's parent and last component for deletions.
bool split_named_value_path(const wchar_t* path, RegistryPathParts& parts);
bool split_bracketed_value_path(const wchar_t* path, RegistryPathParts& parts);

// Cuts `key` ("A\B\C") into parent ("A\B") and last component ("C"); a key
// without a backslash has an empty parent. One trailing backslash is ignored.
void split_last_component(const String& key, String& parent, String& last);

}  // namespace cavalon
