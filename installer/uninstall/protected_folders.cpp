#include "installer/uninstall/protected_folders.h"

#include <shlobj.h>
#include <windows.h>

#include "core/file_ops.h"
#include "core/paths.h"

namespace cavalon {
namespace {

bool same_folder(const String& a, const String& b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.wide(), -1, b.wide(), -1) == CSTR_EQUAL;
}

void add(std::vector<String>& folders, const String& folder) {
  if (folder.is_blank_w()) return;
  const String canonical = canonical_folder(folder.wide());
  for (const String& known : folders)
    if (same_folder(known, canonical)) return;
  folders.push_back(canonical);
}

String parent_of(const String& folder) {
  String parent = canonical_folder(folder.wide());
  return path::strip_to_parent(parent) ? parent : String();
}

void add_system_folders(const SystemSource& s, std::vector<String>& folders) {
  const String windows = s.windows_folder();
  add(folders, windows);
  add(folders, s.system_folder());
  add(folders, s.special_folder(CSIDL_SYSTEM));
  add(folders, s.special_folder(CSIDL_SYSTEMX86));
  // By name as well: a 32-bit process on 64-bit Windows is told SysWOW64 is
  // its system folder, and a 32-bit Windows has no SysWOW64 to be told of.
  if (!windows.is_blank_w()) {
    add(folders, path::join(windows.wide(), L"System32"));
    add(folders, path::join(windows.wide(), L"SysWOW64"));
  }
}

void add_program_folders(const SystemSource& s, std::vector<String>& folders) {
  for (FolderVariant variant : {FolderVariant::Default, FolderVariant::X86, FolderVariant::X64}) {
    add(folders, program_files_folder(s, variant));
    add(folders, common_files_folder(s, variant));
  }
  for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"CommonProgramFiles",
                              L"CommonProgramFiles(x86)", L"CommonProgramW6432"})
    add(folders, s.environment_variable(name));
}

void add_profile_folders(const SystemSource& s, std::vector<String>& folders) {
  String profile = s.special_folder(CSIDL_PROFILE);
  if (profile.is_blank_w()) profile = s.environment_variable(L"USERPROFILE");
  add(folders, profile);
  // The folder that holds every profile ("C:\Users").
  if (!profile.is_blank_w()) add(folders, parent_of(profile));
  add(folders, s.environment_variable(L"PUBLIC"));
  add(folders, s.environment_variable(L"ALLUSERSPROFILE"));
  add(folders, s.special_folder(CSIDL_LOCAL_APPDATA));
  add(folders, s.special_folder(CSIDL_COMMON_APPDATA));
  for (bool all_users : {false, true}) {
    add(folders, desktop_folder(s, all_users));
    add(folders, documents_folder(s, all_users));
    add(folders, app_data_folder(s, all_users));
    add(folders, start_menu_folder(s, all_users));
    add(folders, programs_folder(s, all_users));
  }
  // The all-users profile of systems before Vista holds the common shell
  // folders; on later ones it is "Public" (or "ProgramData", added above).
  const String common_desktop = s.special_folder(CSIDL_COMMON_DESKTOPDIRECTORY);
  if (!common_desktop.is_blank_w()) add(folders, parent_of(common_desktop));
}

}  // namespace

std::vector<String> protected_folders(const SystemSource& system) {
  std::vector<String> folders;
  add_system_folders(system, folders);
  add_program_folders(system, folders);
  add_profile_folders(system, folders);
  return folders;
}

bool is_protected_folder(const SystemSource& system, const String& folder) {
  if (folder.is_blank_w()) return true;
  const String canonical = canonical_folder(folder.wide());
  if (is_root_folder(canonical)) return true;
  // The running system's folders do not move while the program runs, and
  // the uninstaller asks for every level of every folder it removes.
  std::vector<String> asked;
  const bool live = &system == &live_system();
  if (!live) asked = protected_folders(system);
  static const std::vector<String> live_folders = protected_folders(live_system());
  for (const String& known : live ? live_folders : asked)
    if (same_folder(known, canonical)) return true;
  return false;
}

}  // namespace cavalon
