/*
 * Finds the well-known Windows folders for the current user or for all users. Each function asks a
 * chain of sources, usually the shell, then the registry or the environment, then a fixed guess,
 * and takes the first text that is not empty; an empty string means "not found" throughout. The
 * system is reached through a SystemSource, so the same chains also run on a SystemSnapshot, which
 * answers from its maps. Later folders build on earlier ones: start-up on programs, programs on
 * the Start menu.
 */
#include "installer/support/folders.h"

#include <windows.h>
#include <shlobj.h>

#include "core/drives.h"
#include "core/environment.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/system_folders.h"

namespace cavalon {
namespace {

// A missing key gives an empty string, which the chains read as "ask the next source".
template <typename Key, typename Map> String lookup(const Map& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? String() : found->second;
}

// The Program Files family: " (x86)" taken out of the 32-bit folder names
// the 64-bit one when the system does not.
String without_x86(String folder) {
  // The six characters may stand in the middle: "C:\Program Files (x86)\Common Files" becomes
  // "C:\Program Files\Common Files". A text without them comes back unchanged.
  const int32_t at = folder.find_text(L" (x86)");
  if (at >= 0) folder.erase_w(at, 6);
  return folder;
}

String program_files_default(const SystemSource& s) {
  String folder = s.special_folder(CSIDL_PROGRAM_FILES);
  if (folder.empty()) folder = s.known_folder(KnownFolder::ProgramFiles);
  if (folder.empty()) folder = current_version_value(s, L"ProgramFilesDir");
  // The fixed path makes sure that there is an answer; common_files_default relies on it.
  if (folder.empty()) folder = String(L"c:\\Program Files");
  return folder;
}

// Ends without a fixed guess, so the result can be empty, and program_files_x64 can then be empty
// too.
String program_files_x86(const SystemSource& s) {
  String folder = s.special_folder(CSIDL_PROGRAM_FILESX86);
  if (folder.empty()) folder = s.known_folder(KnownFolder::ProgramFilesX86);
  if (folder.empty()) folder = s.environment_variable(L"ProgramFiles(x86)");
  return folder;
}

String program_files_x64(const SystemSource& s) {
  String folder = s.known_folder(KnownFolder::ProgramFilesX64);
  // Windows sets ProgramW6432 to the 64-bit folder for 32-bit processes as well, so it is asked
  // before the name is derived from the 32-bit folder.
  if (folder.empty()) folder = s.environment_variable(L"ProgramW6432");
  if (folder.empty()) folder = without_x86(program_files_x86(s));
  return folder;
}

String common_files_default(const SystemSource& s) {
  String folder = s.special_folder(CSIDL_PROGRAM_FILES_COMMON);
  if (folder.empty()) folder = s.known_folder(KnownFolder::ProgramFilesCommon);
  if (folder.empty()) folder = current_version_value(s, L"CommonFilesDir");
  if (folder.empty()) folder = path::join(program_files_default(s).wide(), L"Common Files");
  return folder;
}

String common_files_x86(const SystemSource& s) {
  String folder = s.special_folder(CSIDL_PROGRAM_FILES_COMMONX86);
  if (folder.empty()) folder = s.known_folder(KnownFolder::ProgramFilesCommonX86);
  if (folder.empty()) folder = s.environment_variable(L"CommonProgramFiles(x86)");
  return folder;
}

String common_files_x64(const SystemSource& s) {
  String folder = s.known_folder(KnownFolder::ProgramFilesCommonX64);
  if (folder.empty()) folder = s.environment_variable(L"CommonProgramW6432");
  if (folder.empty()) folder = without_x86(common_files_x86(s));
  return folder;
}

// A shell folder: the shell, else its "Shell Folders" value.
String shell_or_registry(const SystemSource& s, int csidl, const wchar_t* value_name, bool all_users) {
  String folder = s.special_folder(csidl);
  // The shell's answer is taken as it is, while the registry value has already lost its trailing
  // backslash.
  if (folder.empty()) folder = shell_folders_value(s, value_name, all_users);
  return folder;
}

String in_windows_folder(const SystemSource& s, const wchar_t* name) {
  return path::join(s.windows_folder().wide(), name);
}

// "Common Startup" with `levels` components removed: the all-users Start
// menu folders of systems whose shell names only the start-up folder.
String above_common_startup(const SystemSource& s, int levels) {
  // From "...\Start Menu\Programs\Startup" one level gives the Programs folder and two give the
  // Start Menu. If the path runs out of parents, the result is cleared, so that the caller moves
  // on instead of using a folder at the wrong level.
  String folder = shell_folders_value(s, L"Common Startup", true);
  for (int i = 0; i < levels && !folder.empty(); ++i)
    if (!path::strip_to_parent(folder)) folder.clear();
  return folder;
}

// "x:" of a text that starts with a letter and ":", in upper case.
String drive_letter_of(const wchar_t* text) {
  // The tests run from left to right: an empty text fails on its first character, and the second
  // is then not read. "c:\data" gives "C:", while a network path gives an empty string.
  if (!text || !is_letter(text[0]) || text[1] != L':') return String();
  const wchar_t drive[3] = {to_upper_char(text[0]), L':', 0};
  return String(drive);
}

}  // namespace

// Reduces the request to what the system can tell apart. On 32-bit Windows there is one family, so
// each request becomes Default. On 64-bit Windows a 32-bit process already gets the x86 folder
// from the plain query, which is why X86 becomes Default there and only X64 needs a search of its
// own.
FolderVariant normalise(FolderVariant variant, bool windows_is_64bit) {
  if (!windows_is_64bit) return FolderVariant::Default;
  if (variant == FolderVariant::OsNative) return FolderVariant::X64;
  if (variant == FolderVariant::X86) return FolderVariant::Default;
  return variant;
}

String SystemSnapshot::special_folder(int csidl) const { return lookup(special, csidl); }
String SystemSnapshot::known_folder(KnownFolder folder) const { return lookup(known, folder); }
// The name becomes a std::wstring key, so it must not be null.
String SystemSnapshot::shell_folders_text(const wchar_t* name, bool all_users) const {
  return lookup(all_users ? shell_folders_all_users : shell_folders_user, std::wstring(name));
}
String SystemSnapshot::current_version_text(const wchar_t* name) const {
  return lookup(current_version, std::wstring(name));
}
String SystemSnapshot::environment_variable(const wchar_t* name) const {
  return lookup(environment, std::wstring(name));
}

String without_trailing_backslash(const String& text) {
  String result = text;
  // Three characters are a drive root: "C:\" keeps its backslash, because "C:" alone means the
  // current folder of that drive. "C:\Temp\" becomes "C:\Temp".
  if (result.wide_length() > 3) result.remove_trailing(L'\\');
  return result;
}

String shell_folders_value(const SystemSource& system, const wchar_t* name, bool all_users) {
  return without_trailing_backslash(system.shell_folders_text(name, all_users));
}

String current_version_value(const SystemSource& system, const wchar_t* name) {
  return without_trailing_backslash(system.current_version_text(name));
}

String program_files_folder(const SystemSource& system, FolderVariant variant) {
  // A request for the 64-bit folder on 32-bit Windows arrives here as Default and gets the
  // ordinary folder instead of an empty text.
  switch (normalise(variant, system.os().is_64bit)) {
    case FolderVariant::X86: return program_files_x86(system);
    case FolderVariant::X64: return program_files_x64(system);
    default: return program_files_default(system);
  }
}

String common_files_folder(const SystemSource& system, FolderVariant variant) {
  switch (normalise(variant, system.os().is_64bit)) {
    case FolderVariant::X86: return common_files_x86(system);
    case FolderVariant::X64: return common_files_x64(system);
    default: return common_files_default(system);
  }
}

// Unlike the desktop or documents, an all-users request does not fall back to the user's own
// folder; both go to the common files folder.
String app_data_folder(const SystemSource& s, bool all_users) {
  String folder = all_users ? shell_or_registry(s, CSIDL_COMMON_APPDATA, L"Common AppData", true)
                            : shell_or_registry(s, CSIDL_APPDATA, L"AppData", false);
  return folder.empty() ? common_files_default(s) : folder;
}

// An all-users request that finds nothing continues as a request for the current user, and ends in
// the Windows folder.
String desktop_folder(const SystemSource& s, bool all_users) {
  String folder = all_users ? shell_or_registry(s, CSIDL_COMMON_DESKTOPDIRECTORY, L"Common Desktop", true) : String();
  if (!folder.empty()) return folder;
  folder = shell_or_registry(s, CSIDL_DESKTOPDIRECTORY, L"Desktop", false);
  return folder.empty() ? in_windows_folder(s, L"Desktop") : folder;
}

String documents_folder(const SystemSource& s, bool all_users) {
  String folder = all_users ? shell_or_registry(s, CSIDL_COMMON_DOCUMENTS, L"Common Documents", true) : String();
  if (!folder.empty()) return folder;
  folder = shell_or_registry(s, CSIDL_PERSONAL, L"Personal", false);
  return folder.empty() ? String(L"c:\\My Documents") : folder;
}

String favorites_folder(const SystemSource& s, bool all_users) {
  String folder = all_users ? shell_or_registry(s, CSIDL_COMMON_FAVORITES, L"Common Favorites", true) : String();
  if (!folder.empty()) return folder;
  folder = shell_or_registry(s, CSIDL_FAVORITES, L"Favorites", false);
  return folder.empty() ? in_windows_folder(s, L"Favorites") : folder;
}

String fonts_folder(const SystemSource& s) {
  String folder = shell_or_registry(s, CSIDL_FONTS, L"Fonts", false);
  return folder.empty() ? in_windows_folder(s, L"Fonts") : folder;
}

String start_menu_folder(const SystemSource& s, bool all_users) {
  if (all_users) {
    String folder = shell_or_registry(s, CSIDL_COMMON_STARTMENU, L"Common Start Menu", true);
    // Two levels above the start-up folder here, and one in programs_folder, because Programs lies
    // between them.
    if (folder.empty()) folder = above_common_startup(s, 2);
    if (!folder.empty()) return folder;
  }
  String folder = shell_or_registry(s, CSIDL_STARTMENU, L"Start Menu", false);
  return folder.empty() ? in_windows_folder(s, L"Start Menu") : folder;
}

String programs_folder(const SystemSource& s, bool all_users) {
  if (all_users) {
    String folder = shell_or_registry(s, CSIDL_COMMON_PROGRAMS, L"Common Programs", true);
    if (folder.empty()) folder = above_common_startup(s, 1);
    if (!folder.empty()) return folder;
  }
  String folder = shell_or_registry(s, CSIDL_PROGRAMS, L"Programs", false);
  // Asks for the user's Start menu even after an all-users request, since the all-users sources
  // have already failed at this point.
  return folder.empty() ? path::join(start_menu_folder(s, false).wide(), L"Programs") : folder;
}

String startup_folder(const SystemSource& s, bool all_users) {
  String folder = all_users ? shell_or_registry(s, CSIDL_COMMON_STARTUP, L"Common Startup", true) : String();
  if (!folder.empty()) return folder;
  folder = shell_or_registry(s, CSIDL_STARTUP, L"Startup", false);
  return folder.empty() ? path::join(programs_folder(s, false).wide(), L"StartUp") : folder;
}

String system_folder(const SystemSource& s) {
  String folder = s.system_folder();
  if (!folder.empty()) return folder;
  return in_windows_folder(s, is_nt(s.os()) ? L"System32" : L"System");
}

String device_folder(const SystemSource& s) {
  String folder = current_version_value(s, L"DevicePath");
  // The value can list several folders; the first one counts. "%SystemRoot%\inf;D:\drivers" is cut
  // to "%SystemRoot%\inf", and with SystemRoot set to C:\Windows the 12 characters of the
  // placeholder are replaced, giving "C:\Windows\inf".
  const int32_t semicolon = folder.find_char(L';');
  if (semicolon >= 0) folder.truncate_w(semicolon);
  const int32_t at = folder.find_text(L"%SystemRoot%", 0, true);
  if (at >= 0) {
    const String root = s.environment_variable(L"SystemRoot");
    if (!root.empty()) folder.splice_w(at, 12, root.wide(), root.wide_length());
  }
  return folder.empty() ? in_windows_folder(s, L"INF") : folder;
}

String media_folder(const SystemSource& s) {
  String folder = current_version_value(s, L"MediaPath");
  return folder.empty() ? in_windows_folder(s, L"Media") : folder;
}

String boot_drive(const SystemSource& s) {
  const String value = s.boot_dir();
  // The length is tested before the bytes are read. "d:\" gives "D:", and anything that does not
  // begin with a letter and a colon gives "C:".
  const char letter = value.length() >= 2 && value.byte_at(1) == ':' && is_letter(char(value.byte_at(0)))
                          ? to_upper_char(char(value.byte_at(0)))
                          : 'C';
  const wchar_t drive[3] = {wchar_t(letter), L':', 0};
  return String(drive);
}

String web_server_root(const SystemSource& s) {
  const String value = s.web_root();
  String folder;
  if (value.empty()) {
    folder = String(L"c:\\Inetpub\\wwwroot");
  } else {
    to_utf16(value.bytes(), value.length(), folder, -1);
    // Expanded in a copy, so that a failed expansion leaves the original text in use.
    String expanded = folder;
    if (expand_environment(expanded)) folder = expanded;
  }
  // Must come before the search for the last backslash: with "c:\Inetpub\wwwroot\" the cut would
  // otherwise remove nothing and return the folder itself instead of its parent.
  folder.remove_trailing(L'\\');
  const int32_t last = folder.find_last_char(L'\\');
  // Keeps the backslash at first: "c:\Inetpub\wwwroot" becomes "c:\Inetpub\" and loses it below,
  // while "d:\www" becomes "d:\" and stays so.
  if (last >= 0) folder.truncate_w(last + 1);
  // The parent of a root folder is the drive root itself, not "C:" (which
  // would name the drive's current folder).
  if (folder.wide_length() > 3) folder.remove_trailing(L'\\');
  return folder;
}

String desktop_shortcut_folder(const SystemSource& s, bool all_users, const wchar_t* name) {
  return path::join(desktop_folder(s, all_users).wide(), name ? name : L"");
}

String drive_of(const wchar_t* path) { return drive_letter_of(path); }

bool is_portable_location(const wchar_t* folder) {
  // Null, relative and network paths have no drive letter and are answered here, before the drive
  // is asked about.
  if (drive_of(folder).empty()) return false;
  return is_removable_drive(folder);
}

}  // namespace cavalon
