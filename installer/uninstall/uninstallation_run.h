// The run context of an uninstallation: everything the uninstaller learns
// from the product's uninstall key and its Uninstall.DAT, and what it
// collects on the way (the error report, the deleted files, the folders to
// remove, the records of what stays). Made by run_uninstaller and handed to
// each of its steps, as InstallationRun is to the install actions.
//
//   UninstallationRun run(L"Demo", services);
//   run.registration.installLocation   // after the registration is read
//   run.report_line(String("REGISTRY ERROR: ...\r\n"));
//
// The mechanisms that live with the install actions (closing programs, the
// firewall, the search path, fonts) reach the uninstaller as callbacks in
// UninstallServices, so that this layer stays above them.
#pragma once

#include <cstdint>
#include <functional>

#include "core/collections.h"
#include "core/registry.h"
#include "core/string.h"
#include "installer/state/configuration.h"
#include "installer/support/variables.h"
#include "installer/uninstall/uninstall_data.h"
#include "installer/uninstall/uninstall_journal.h"
#include "installer/uninstall/uninstall_registration.h"

namespace cavalon {

// The install side's mechanisms, as the uninstaller calls them. Any may be
// empty: its step then does nothing.
struct UninstallServices {
  // One window-closing pass (1 or 2) over the "[AutoClose]" entries with the
  // question text and caption; false when the user cancelled.
  std::function<bool(const Vector<CloseApplication>& entries, uint8_t pass, const String& text,
                     const String& caption, bool silent)>
      closePrograms;
  // Removes the exceptions of the "[Firewall]" lines (UTF-8).
  std::function<void(const Vector<String>& lines8, const std::function<void(String&)>& expand,
                     const String& install_folder)>
      removeFirewallExceptions;
  // Takes the product's folder out of the system search path; returns a text
  // to show (empty: nothing to say).
  std::function<String(const String& install_folder, const String& subfolder)> removeFromSearchPath;
  // Removes the font's registry entry (name UTF-16) and its font resource
  // (the bare file name, UTF-16).
  std::function<void(const String& font_name, const String& file_name)> unregisterFont;
};

class UninstallationRun {
 public:
  UninstallationRun(const String& registration_name, const UninstallServices& services)
      : registrationName(registration_name), services(services) {}
  UninstallationRun(const UninstallationRun&) = delete;
  UninstallationRun& operator=(const UninstallationRun&) = delete;

  String registrationName;          // UTF-16: the key's name
  const UninstallServices& services;
  RegistryKey key;                  // the uninstall key, open for reading and writing
  ProductRegistration registration; // what the key says
  uint64_t productFlags = 0;
  uint32_t productFlags2 = 0;
  String installFolder;             // UTF-16
  String uninstallFolder;           // UTF-16
  VariableState variables;
  UninstallData data;               // Uninstall.DAT as read
  String dataBytes;                 // its bytes, for the digest
  UninstallJournal journal;         // what stays: written back into Uninstall.DAT
  String errorReport;               // 8-bit; empty means success
  Vector<String> deletedFiles;      // PathText, ASCII capitals small
  Vector<String> folders;           // UTF-16: the "~" lines
  bool redirectionOff = false;      // a 64-bit product's file-system redirection is switched off
  void* redirectionState = nullptr;

  bool has(uint64_t flag) const { return (productFlags & flag) != 0; }
  bool has2(uint32_t flag) const { return (productFlags2 & flag) != 0; }
  bool is64bit() const { return registration.bitness == 1; }
  REGSAM product_view() const { return is64bit() ? kRegistryView64 : 0; }

  // Installation variables of the product, then the environment's.
  void expand(String& text) const;
  // Message `id` of Uninstall.DAT (UTF-16); empty when it has none.
  String message(int32_t id) const;
  // Appends 8-bit text to the error report.
  void report(const String& text8) { errorReport.append(text8.bytes(), text8.length()); }
};

// The variables an uninstallation expands: the registration's names and
// folders (the desktop shortcut folder of all users with shortcut mode 1).
VariableState variables_of_registration(const ProductRegistration& registration, const String& install_folder,
                                        const String& uninstall_folder);

}  // namespace cavalon
