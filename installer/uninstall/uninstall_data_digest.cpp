/*
 * Computes the SHA-256 of the uninstall data as hexadecimal text, stores it as a registry value
 * and later compares it with the bytes read back. Recording and checking share one digest
 * function, so both sides produce the same spelling. The functions that take a registration name
 * open the key below HKEY_LOCAL_MACHINE themselves and never create it; the others work on a key
 * the caller has opened.
 */
#include "installer/uninstall/uninstall_data_digest.h"

#include <windows.h>

#include <string>

#include "format/sha256.h"
#include "installer/uninstall/uninstall_key.h"

namespace cavalon {

String uninstall_data_digest(const String& bytes) {
  String digest(sha256_hex(bytes.bytes(), size_t(bytes.length())).c_str());
  (void)digest.to_wide();  // ASCII digits: the conversion cannot fail
  return digest;
}

bool record_uninstall_data_digest(RegistryKey& uninstall_key, const String& bytes) {
  return uninstall_key.write_text(kUninstallDataDigestValue, uninstall_data_digest(bytes).wide());
}

bool record_uninstall_data_digest(const String& registration_name, const String& bytes) {
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path(registration_name).wide(), RegistryOpenFlags::OpenOnly,
               kRegistryReadWrite | kRegistrationView) == 0)
    return false;
  return record_uninstall_data_digest(key, bytes);
}

bool forget_uninstall_data_digest(const String& registration_name) {
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path(registration_name).wide(), RegistryOpenFlags::OpenOnly,
               kRegistryReadWrite | kRegistrationView) == 0)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  return key.delete_value(kUninstallDataDigestValue) != 3;
}

UninstallDataCheck check_uninstall_data_digest(RegistryKey& uninstall_key, const String& bytes) {
  // Absence is settled first, so that a value which exists but cannot be read ends as a mismatch
  // below and not as "not recorded".
  if (!uninstall_key.value_exists(kUninstallDataDigestValue)) return UninstallDataCheck::kNotRecorded;
  RegistryValue value;
  // A value of another type, or one that cannot be read, vouches for nothing.
  if (!uninstall_key.read(kUninstallDataDigestValue, value) || value.kind() != RegistryValue::Kind::WideText ||
      value.type() != REG_SZ)
    return UninstallDataCheck::kMismatch;
  String recorded = value.data();
  recorded.trim_w();
  const String expected = uninstall_data_digest(bytes);
  // The comparison ignores case and, after the trim, surrounding blanks, so the same digits in
  // upper case still match.
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, recorded.wide(), -1, expected.wide(), -1) == CSTR_EQUAL
             ? UninstallDataCheck::kMatches
             : UninstallDataCheck::kMismatch;
}

}  // namespace cavalon
