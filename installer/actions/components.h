// Making installed files known to the system: fonts, Windows Installer
// packages and control-panel applets right after the file loop wrote them;
// COM servers, type libraries and driver INF files, which the loop queued,
// after the shared-file count. Every registration shows configuration text
// 77 ("Registering <file>...") in the status line and is logged; a failure
// never stops the installation. What the uninstaller must undo goes to the
// journal: the "[MSI]" and "[INF]" lines and the applets' registry keys.
//
//   register_com_servers(run);
//   // log: Registering COM File "C:\Windows\system32\x.ocx"...OK
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// --- right after the file is written (the file loop) ---

// `font_name` (the font's registry name) and `file_name` (the bare name in
// the fonts folder) are UTF-16. The registry value below HKLM's "Fonts" key
// of the system family, then the font resource; nothing is logged and a
// failure is not reported. The caller broadcasts the font change once after
// the loop.
void RegisterFont(const String& font_name, const String& file_name);
// The uninstaller's side: the registry value of that name and the font
// resource of the file go; the file itself is the caller's.
void UnregisterFont(const String& font_name, const String& file_name);

// The package through the system's Windows Installer with "REBOOT=R" (the
// package must not restart the machine itself): 0 on success, 120 without
// an installer, 0x8000FFFF for a crash inside, else the installer's error.
[[nodiscard]] uint32_t InstallMsiPackage(const String& path, int32_t ui_level, HWND parent_window);

// The step around it: status line, log text, the error report on failure,
// and the "[MSI]" line of a successful package when `remember` is set.
// `destination` is UTF-16; `ui_level` is the level the run uses (2 in a
// silent run).
void install_msi_package(InstallationRun& run, const String& destination, int32_t ui_level, bool remember);

// An applet as its file entry stores it.
struct AppletEntry {
  String name;       // text A, UTF-8; empty: the destination is the name
  String classId;    // text B, "{...}"
  String arguments;  // code page 1252, for the open command
};

// The applet's class below HKLM\Software\Classes\CLSID (with its icon and
// open command) and its entry in the control panel's name space, all in the
// 64-bit view; both keys are recorded for the uninstaller. An empty name
// and destination, or an empty class identifier, is a damaged configuration
// (corruptInstaller 78 and 79). `destination` is UTF-16.
void RegisterControlPanelApplet(InstallationRun& run, const AppletEntry& entry, const String& destination);

// --- after the shared-file count (the queues of the file loop) ---

// regsvr32 first, the server's own DllRegisterServer when that fails; a crash
// in one server is logged and reported, and the next server follows.
void register_com_servers(InstallationRun& run);
// LoadTypeLib and RegisterTypeLib for each; a crash is reported.
void register_type_libraries(InstallationRun& run);
// SetupCopyOEMInfW from "Setupapi.dll" for each; the INF's final place goes
// to the "[INF]" lines.
void install_driver_infs(InstallationRun& run);

// For tests: the function that stands for SetupCopyOEMInfW (`use`), a
// library that cannot be had (`use_missing_library`), or the system's again
// (`reset`).
struct CopyOemInfForTesting {
  using Function = BOOL(WINAPI*)(const wchar_t* source, const wchar_t* media_location, DWORD media_type,
                                 DWORD copy_style, wchar_t* destination, DWORD destination_size, DWORD* required_size,
                                 wchar_t** destination_file_part);
  static void use(Function function);
  static void use_missing_library();
  static void reset();
};

}  // namespace cavalon
