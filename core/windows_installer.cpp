/*
 * Calls two functions of the system's installer library, which are looked up on the first run and
 * kept in one process-wide record. A run reads that record, sets the user-interface level, and
 * then installs, both behind the crash guard. The test hooks overwrite or empty the same record.
 */
#include "core/windows_installer.h"

#include "core/crash_guard.h"
#include "core/module_export.h"

namespace cavalon {
namespace {

using SetInternalUi = WindowsInstallerForTesting::SetInternalUi;
using InstallProduct = WindowsInstallerForTesting::InstallProduct;

struct InstallerFunctions {
  bool looked_up = false;
  SetInternalUi setUi = nullptr;
  InstallProduct install = nullptr;
};

// Looked up once per process; the library stays loaded.
InstallerFunctions g_functions;

const InstallerFunctions& installer_functions() {
  if (!g_functions.looked_up) {
    HMODULE msi = load_system_library(L"MSI.DLL");
    g_functions.setUi = module_export<SetInternalUi>(msi, "MsiSetInternalUI");
    g_functions.install = module_export<InstallProduct>(msi, "MsiInstallProductW");
    // Set even when a function was not found, so a failed lookup is not repeated.
    g_functions.looked_up = true;
  }
  return g_functions;
}

}  // namespace

uint32_t run_windows_installer(const wchar_t* package, int32_t ui_level, HWND parent, const wchar_t* properties) {
  const InstallerFunctions& f = installer_functions();
  if (!f.install) return kWindowsInstallerMissing;
  UINT result = 0;
  const CrashGuardResult guarded = run_guarded([&] {
    // The level is optional: without this function the installation still goes ahead.
    if (f.setUi) {
      // MsiSetInternalUI writes the previous owner window back through the pointer, so it gets a
      // local copy.
      HWND window = parent;
      f.setUi(int(ui_level), &window);
    }
    result = f.install(package, properties);
  });
  return guarded.crashed ? kWindowsInstallerCrashed : uint32_t(result);
}

void WindowsInstallerForTesting::use(SetInternalUi set_ui, InstallProduct install) {
  g_functions = InstallerFunctions{true, set_ui, install};
}

void WindowsInstallerForTesting::reset() { g_functions = InstallerFunctions{}; }

}  // namespace cavalon
