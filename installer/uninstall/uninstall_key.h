// The product's uninstall key below HKLM: where it is and what an earlier
// installation registered in it. Read once per run; the installation's own
// registration writes it again at the end.
//
//   const RegisteredInstallation found = read_registered_installation(L"Demo",
//   KEY_WOW64_64KEY); if (found.keyFound) ... found.installLocation,
//   found.displayVersion
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

// The key below HKLM that holds every product's uninstall key.
inline constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// kUninstallRoot + "\" + the product's key name.
String uninstall_key_path(const String& key_name);

// The values of the key, texts UTF-16; empty when the key or value is missing.
struct RegisteredInstallation {
  bool keyFound = false;
  String installLocation;   // "InstallLocation", at most 4096 characters
  String displayVersion;    // "DisplayVersion"
  String sharedFiles;       // "SharedFiles"
  String startMenuFolder;   // "ProductStartMenu", at most 4096 characters
  String uninstallCommand;  // "QuietUninstallString", else "UninstallString"
  String noDowngradeBelow;  // "NoDowngradeBelow"
};

// `view` 0 or KEY_WOW64_64KEY: the registry view of the product's bitness.
RegisteredInstallation read_registered_installation(const String& key_name, REGSAM view);

}  // namespace cavalon
