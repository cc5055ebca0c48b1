/*
 * Builds the path of a product's uninstall key and reads what an earlier installation left there.
 * A missing key gives a result with keyFound false and empty texts, so callers should test
 * keyFound to tell it from a key without values.
 */
#include "installer/uninstall/uninstall_key.h"

#include "core/registry.h"

namespace cavalon {

namespace {
constexpr int32_t kLongestFolder = 4096;
}  // namespace

String uninstall_key_path(const String& key_name) {
  String key(kUninstallRoot);
  key.append(L"\\").append(key_name.wide());
  return key;
}

RegisteredInstallation read_registered_installation(const String& key_name) {
  RegisteredInstallation found;
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path(key_name).wide(), RegistryOpenFlags::OpenOnly,
               kRegistryRead | kRegistrationView) == 0)
    return found;
  found.keyFound = true;
  found.installLocation = key.read_text(L"InstallLocation");
  found.installLocation.truncate_w(kLongestFolder);
  found.displayVersion = key.read_text(L"DisplayVersion");
  found.sharedFiles = key.read_text(L"SharedFiles");
  found.startMenuFolder = key.read_text(L"ProductStartMenu");
  found.startMenuFolder.truncate_w(kLongestFolder);
  found.uninstallCommand = key.read_text(L"QuietUninstallString");
  // The quiet command is preferred; the ordinary one is read only when the quiet one is missing or
  // empty.
  if (found.uninstallCommand.empty()) found.uninstallCommand = key.read_text(L"UninstallString");
  found.noDowngradeBelow = key.read_text(L"NoDowngradeBelow");
  return found;
}

}  // namespace cavalon
