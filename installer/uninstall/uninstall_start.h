// The uninstaller's first steps, which change nothing: find and open the
// product's uninstall key, read the registration and its defaults, dress the
// windows, read Uninstall.DAT. Each failure is shown with its own message
// and ends the uninstallation before anything is removed.
//
//   UninstallationRun run(L"Demo", services);
//   if (open_uninstall_registration(run) != UninstallStart::kReady) return false;
//   show_uninstall_windows(run);
//   if (load_uninstall_data(run) != UninstallStart::kReady) return false;
#pragma once

#include "core/string.h"
#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {

enum class UninstallStart {
  kReady,
  kNoProduct,         // "No product named '%s' is installed." (or "Permission denied..." for error 5)
  kNoAccess,          // the key exists but cannot be opened for writing
  kCorrupt,           // "InstallLocation" is empty
  kRedirectionFailed, // never returned: ends the program through fatal
  kDataMissing,       // Uninstall.DAT cannot be read
  kDataAltered,       // Uninstall.DAT is not the file whose digest the key keeps
};

// Steps 1 to 3: the key, opened for reading and writing and kept in
// run.key, and what it says; the flag words (bit 9 switches silentMode on),
// the folders and the variables. A 64-bit product's file-system redirection
// is switched off here.
[[nodiscard]] UninstallStart open_uninstall_registration(UninstallationRun& run);

// The product's icon ("uninstall.ico" in the uninstall folder), the
// background bitmap with ProductFlags bit 15, and the background window
// unless ProductFlags bit 29 or automaticMode forbids it.
void show_uninstall_windows(UninstallationRun& run);

// Uninstall.DAT of the uninstall folder, checked against the digest the key
// keeps (a key without one is trusted as before); its texts become the texts of the
// program's windows (buttons, progress window, boxes).
[[nodiscard]] UninstallStart load_uninstall_data(UninstallationRun& run);

// The texts of Uninstall.DAT as the process-wide text table, so that the
// message boxes, the progress window and the dialogs show them.
void adopt_uninstall_texts(const UninstallationRun& run, InstallationSettings& settings);

}  // namespace cavalon
