// The digest of "Uninstall.DAT" kept in the product's uninstall key.
//
// The uninstaller usually runs with an administrator's rights, while the file
// lies in the installation's folder, which other users may be able to write
// (folder rights, portable installations); the uninstall key below HKLM only
// administrators can write. The installation records the SHA-256 of the
// bytes it wrote; the uninstaller checks it before acting on any item and
// records it again whenever it rewrites the file. A key without the value
// (an installation older than the digest) is uninstalled as before.
//
//   record_uninstall_data_digest(key, bytes);                  "UninstallDataDigest" = "3f9a..."
//   check_uninstall_data_digest(key, bytes)                    -> UninstallDataCheck::kMatches
//   check_uninstall_data_digest(key, bytes + "C:\\x\r\n")     -> UninstallDataCheck::kMismatch
#pragma once

#include "core/registry.h"
#include "core/string.h"

namespace cavalon {

inline constexpr wchar_t kUninstallDataDigestValue[] = L"UninstallDataDigest";

// SHA-256 of the file's bytes, 64 lower-case hexadecimal digits (UTF-16).
String uninstall_data_digest(const String& bytes);

// Writes the digest of `bytes` into the open uninstall key (REG_SZ). True
// when written; on false the last error says why.
[[nodiscard]] bool record_uninstall_data_digest(RegistryKey& uninstall_key, const String& bytes);
// The same through the product's key name (kUninstallRoot, kRegistrationView);
// the key is never created.
[[nodiscard]] bool record_uninstall_data_digest(const String& registration_name, const String& bytes);

// Removes a digest that no longer describes the file (its rewrite failed):
// the file is then trusted as an older installation's would be, rather than
// refused for good. True when no digest is left.
[[nodiscard]] bool forget_uninstall_data_digest(const String& registration_name);

enum class UninstallDataCheck {
  kMatches,      // the digest is there and is that of `bytes`
  kNotRecorded,  // no digest value: an installation from before the digest
  kMismatch,     // a digest of other bytes, or a value that is no digest at all
};

// Compares the bytes read from the file with the digest in the open key.
[[nodiscard]] UninstallDataCheck check_uninstall_data_digest(RegistryKey& uninstall_key, const String& bytes);

}  // namespace cavalon
