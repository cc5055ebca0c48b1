// Running a Windows Installer package through the system's "MSI.DLL", loaded
// from the system folder on first use and kept: MsiSetInternalUI with the user-interface level and
// the parent window, then MsiInstallProductW with the package and the
// property text. Both calls run behind the crash guard.
//
//   run_windows_installer(L"C:\\App\\runtime.msi", 2, nullptr, L"REBOOT=R")  // 0: installed
//   run_windows_installer(..., L"REBOOT=R REMOVE=ALL")                      // removes it again
#pragma once

#include <windows.h>

#include <cstdint>

namespace cavalon {

// The results besides the installer's own: no "MSI.DLL" or no install
// function (ERROR_CALL_NOT_IMPLEMENTED), and a crash inside (E_UNEXPECTED).
inline constexpr uint32_t kWindowsInstallerMissing = 120;
inline constexpr uint32_t kWindowsInstallerCrashed = 0x8000FFFFu;

// 0 on success, else an error number of the Windows Installer (1603, 1619,
// 3010 ...) or one of the two above.
[[nodiscard]] uint32_t run_windows_installer(const wchar_t* package, int32_t ui_level, HWND parent,
                                             const wchar_t* properties);

// For tests: `use` puts these in place of the installer's two functions (an
// install function of nullptr acts as a missing library); `reset` looks up
// the system's again on the next run.
struct WindowsInstallerForTesting {
  using SetInternalUi = int(WINAPI*)(int level, HWND* parent);
  using InstallProduct = UINT(WINAPI*)(const wchar_t* package, const wchar_t* properties);
  static void use(SetInternalUi set_ui, InstallProduct install);
  static void reset();
};

}  // namespace cavalon
