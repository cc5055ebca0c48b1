// A registry key with its values and subkeys as one text, and the key put
// back from it: what a step that rewrites a key keeps, so that the key can
// be made again as it was.
//
//   String saved;
//   if (snapshot_registry_key(HKEY_LOCAL_MACHINE, L"Software\\Acme", 0, saved) == KeySnapshot::kTaken) ...
//   restore_registry_key(HKEY_LOCAL_MACHINE, L"Software\\Acme", 0, saved);   // as it was
//   restore_registry_key(HKEY_LOCAL_MACHINE, L"Software\\Acme", 0, String()); // it was not there: deleted
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

enum class KeySnapshot { kTaken, kKeyMissing, kFailed };

// The text holds one line per value, "<subkey path>\t<name>\t<type>\t<data in
// hex>", the key's own values with an empty subkey path, and one line
// "<subkey path>" per subkey, so that empty subkeys come back too; UTF-8.
// `view` is 0 or KEY_WOW64_64KEY / KEY_WOW64_32KEY.
KeySnapshot snapshot_registry_key(HKEY root, const wchar_t* path, REGSAM view, String& snapshot);

// Deletes the key with its tree, then, for a snapshot that is not empty,
// makes it again with every subkey and value of the snapshot. False when
// something could not be made; what could be made is there.
[[nodiscard]] bool restore_registry_key(HKEY root, const wchar_t* path, REGSAM view, const String& snapshot);

}  // namespace cavalon
