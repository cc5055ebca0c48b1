// Where the special folders are: each found through the shell first, then
// the "Shell Folders" registry values, then a fixed default; and the 32-bit
// and 64-bit variants of the Program Files and Common Files folders.
//
// Every rule is a pure function of a SystemSource, the questions it asks the
// system. The installer passes live_system(); tests pass a SystemSnapshot
// with the answers they want:
//   SystemSnapshot s;
//   s.os.is_64bit = true;
//   s.special[CSIDL_PROGRAM_FILES] = String(L"C:\\Program Files (x86)");
//   s.environment[L"ProgramW6432"] = String(L"C:\\Program Files");
//   program_files_folder(s, FolderVariant::X86) -> L"C:\\Program Files (x86)"
//   program_files_folder(s, FolderVariant::X64) -> L"C:\\Program Files"
//
// Results are UTF-16 Strings, empty when nothing could be found. Nothing is
// reported: a lookup that fails gives way to the next one of its chain.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/os_version.h"
#include "core/string.h"

namespace cavalon {

// One of the Program Files family. Default is what the system reports to
// this (32-bit) process; OsNative the folder native to the system.
enum class FolderVariant { Default, X86, X64, OsNative };

// On 64-bit Windows OsNative becomes X64 and X86 becomes Default (a 32-bit
// process is handed the 32-bit folder already); on 32-bit Windows every
// variant is Default.
FolderVariant normalise(FolderVariant variant, bool windows_is_64bit);

// The known folders asked for by their KNOWNFOLDERID.
enum class KnownFolder {
  ProgramFiles,
  ProgramFilesX86,
  ProgramFilesX64,
  ProgramFilesCommon,
  ProgramFilesCommonX86,
  ProgramFilesCommonX64,
};

// The questions the folder rules ask. Each answer is the system's text as
// it is (no trailing backslash removed), empty when the system has none.
class SystemSource {
 public:
  virtual ~SystemSource() = default;
  // SHGetSpecialFolderPathW without creating the folder.
  virtual String special_folder(int csidl) const = 0;
  virtual String known_folder(KnownFolder folder) const = 0;
  // A text value of "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell
  // Folders" below HKEY_LOCAL_MACHINE (all users) or HKEY_CURRENT_USER.
  virtual String shell_folders_text(const wchar_t* name, bool all_users) const = 0;
  // A text value of HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion".
  virtual String current_version_text(const wchar_t* name) const = 0;
  // Missing also when 65,536 characters or longer.
  virtual String environment_variable(const wchar_t* name) const = 0;
  virtual String windows_folder() const = 0;  // GetWindowsDirectoryW
  virtual String system_folder() const = 0;   // GetSystemDirectoryW
  virtual String temp_folder() const = 0;
  // 8-bit (ANSI) values: "BootDir" of ...\CurrentVersion\Setup and
  // "PathWWWRoot" of HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\INetStp".
  virtual String boot_dir() const = 0;
  virtual String web_root() const = 0;
  // The running executable's full path (GetModuleFileNameW).
  virtual String module_path() const = 0;
  virtual const OsVersionRecord& os() const = 0;
};

// Fixed answers, for tests and for reasoning about a system that is not
// this one. Anything not in a map is missing.
struct SystemSnapshot final : SystemSource {
  std::map<int, String> special;
  std::map<KnownFolder, String> known;
  std::map<std::wstring, String> shell_folders_all_users;
  std::map<std::wstring, String> shell_folders_user;
  std::map<std::wstring, String> current_version;
  std::map<std::wstring, String> environment;  // names as spelt by the rules
  String windows;
  String system;
  String temp;
  String boot_dir_value;
  String web_root_value;
  String module;
  OsVersionRecord os_record;

  String special_folder(int csidl) const override;
  String known_folder(KnownFolder folder) const override;
  String shell_folders_text(const wchar_t* name, bool all_users) const override;
  String current_version_text(const wchar_t* name) const override;
  String environment_variable(const wchar_t* name) const override;
  String windows_folder() const override { return windows; }
  String system_folder() const override { return system; }
  String temp_folder() const override { return temp; }
  String boot_dir() const override { return boot_dir_value; }
  String web_root() const override { return web_root_value; }
  String module_path() const override { return module; }
  const OsVersionRecord& os() const override { return os_record; }
};

// The running system. Shell32's exports are looked up once; the version
// record is the cached one of core/os_version.h.
const SystemSource& live_system();

// "C:\x\" -> "C:\x"; a text of three characters or fewer ("C:\") is kept.
String without_trailing_backslash(const String& text);

// The registry reads with that backslash rule applied.
String shell_folders_value(const SystemSource& system, const wchar_t* name, bool all_users);
String current_version_value(const SystemSource& system, const wchar_t* name);

// Normalised first; see FolderVariant.
String program_files_folder(const SystemSource& system, FolderVariant variant);
String common_files_folder(const SystemSource& system, FolderVariant variant);

// The special folders; all_users chooses the common folder of all users.
String app_data_folder(const SystemSource& system, bool all_users);
String desktop_folder(const SystemSource& system, bool all_users);
String documents_folder(const SystemSource& system, bool all_users);
String favorites_folder(const SystemSource& system, bool all_users);
String fonts_folder(const SystemSource& system);
String programs_folder(const SystemSource& system, bool all_users);    // Start menu\Programs
String start_menu_folder(const SystemSource& system, bool all_users);
String startup_folder(const SystemSource& system, bool all_users);
String system_folder(const SystemSource& system);
String device_folder(const SystemSource& system);  // the first folder of "DevicePath"
String media_folder(const SystemSource& system);
// "D:" from "BootDir" = "d:\", else "C:".
String boot_drive(const SystemSource& system);
// The folder above the web server's root: "c:\Inetpub" for "c:\Inetpub\wwwroot".
String web_server_root(const SystemSource& system);

// The desktop (of all users or of the current user) joined with the
// configured desktop folder name, which may be empty.
String desktop_shortcut_folder(const SystemSource& system, bool all_users, const wchar_t* name);

// "D:" for "d:\x"; empty when the path does not start with a letter and ":"
// (a network path "\\server\share").
String drive_of(const wchar_t* path);

// True when the folder's drive is removable, a CD-ROM drive or a RAM disk; a
// folder that does not start with a drive letter is not portable.
bool is_portable_location(const wchar_t* folder);

}  // namespace cavalon
