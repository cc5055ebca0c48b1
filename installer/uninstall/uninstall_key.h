// The product's uninstall key below HKLM: where it is and what an earlier
// installation registered in it. Read once per run; the installation's own
// registration (uninstall_registration.h) writes it again at the end, in the
// same registry view.
//
//   const RegisteredInstallation found = read_registered_installation(L"Demo");
//   if (found.keyFound) ... found.installLocation, found.displayVersion
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

// The key below HKLM that holds every product's uninstall key.
inline constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The view of every product's uninstall key, whatever the product's
// bitness: the one the system gives this 32-bit process.
inline constexpr REGSAM kRegistrationView = 0;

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

// The key lies in the view the system gives this 32-bit process, whatever
// the product's bitness (kRegistrationView).
RegisteredInstallation read_registered_installation(const String& key_name);

}  // namespace cavalon
