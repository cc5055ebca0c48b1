#include "core/file_ops.h"

#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <initializer_list>

#include "core/file.h"
#include "core/file_queries.h"
#include "core/folders.h"
#include "core/handle.h"
#include "core/message_pump.h"
#include "core/module_export.h"
#include "core/os_version.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/wininit.h"

namespace cavalon {
namespace {

bool is_blank(const wchar_t* text) { return !text || String(text).is_blank_w(); }

void clear_read_only(const wchar_t* path) { (void)set_read_only(path, false); }


bool wininit_exe_exists() { return file_exists(path::join(windows_folder().wide(), L"wininit.exe").wide()); }

bool equal_ignoring_case(const wchar_t* a, const wchar_t* b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// The success of every deferral: callers learn from 170 that a restart is needed.
bool scheduled_for_restart() {
  SetLastError(kErrorScheduledForRestart);
  return true;
}

// Leaves a move (destination nullptr: a deletion) for the next restart: the
// system's own list on NT, else the wininit.ini of the Windows 9x family,
// which NT also honours where "wininit.exe" is present.
bool schedule_at_restart(const wchar_t* source, const wchar_t* destination) {
  if (!is_win9x()) {
    const DWORD how = destination ? MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING : MOVEFILE_DELAY_UNTIL_REBOOT;
    if (MoveFileExW(source, destination, how)) return scheduled_for_restart();
    const DWORD error = GetLastError();
    if (!wininit_exe_exists()) {
      SetLastError(error);
      return false;
    }
  }
  return schedule_rename_in_wininit(destination ? destination : L"NUL", source) && scheduled_for_restart();
}

// Absolute, with "." and ".." resolved; the input itself when the system cannot say.
String full_path_name(const wchar_t* path) {
  const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (needed > 0) {
    String full;
    full.set_wide_length(int32_t(needed));
    const DWORD written = GetFullPathNameW(path, needed, full.wide_data(), nullptr);
    if (written > 0 && written < needed) {
      full.set_wide_length(int32_t(written));
      return full;
    }
  }
  return String(path);
}

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The shell reads its name list as patterns and takes folders whole: hand it
// only the full name of one existing file, so that it recycles what
// DeleteFileW would have deleted and nothing else (a relative name would not
// even reach the Recycle Bin).
bool delete_to_recycle_bin(const wchar_t* path, uint32_t flags) {
  if (std::wcspbrk(path, L"*?")) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const DWORD found = GetFileAttributesW(path);
  if (found == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (is_missing(error) && (flags & DeleteFlags::MissingIsSuccess)) {
      SetLastError(0);
      return true;
    }
    return false;
  }
  if (found & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);  // what DeleteFileW answers for a folder
    return false;
  }
  String names = full_path_name(path);
  names.append(L'\0');  // the list ends with a second zero
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = names.wide();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
  const int result = SHFileOperationW(&operation);
  // The shell does not set the last error; its result stands in for it.
  SetLastError(DWORD(result));
  return result == 0;
}

bool copy_access_control(const wchar_t* source, const wchar_t* destination) {
  if (is_blank(source) || is_blank(destination)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = GetNamedSecurityInfoW(source, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                       nullptr, &descriptor);
  if (result == ERROR_SUCCESS) {
    result = SetNamedSecurityInfoW(const_cast<wchar_t*>(destination), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
  }
  if (descriptor) LocalFree(descriptor);
  SetLastError(result);
  return result == ERROR_SUCCESS;
}

bool copy_creation_time(const wchar_t* source, const wchar_t* destination) {
  const FileHandle from(CreateFileW(source, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  FILETIME creation;
  if (!from || !GetFileTime(from.get(), &creation, nullptr, nullptr)) return false;
  const FileHandle to(CreateFileW(destination, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  return to && SetFileTime(to.get(), &creation, nullptr, nullptr);
}

// "dir\name7.txt" -> "dir\name8.txt", "dir\name.txt" -> "dir\name2.txt".
void number_name(String& name) {
  const int32_t dot = path::extension_position(name.wide());
  String extension;
  if (dot >= 0) {
    extension = name;
    extension.erase_w(0, dot);
    name.truncate_w(dot);
  }
  name.increment_number_w(2);
  name.append(extension.wide(), extension.wide_length());
}


String environment_value(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
  return length > 0 && length < MAX_PATH * 2 ? String(buffer, int32_t(length)) : String();
}

String special_folder(int csidl) {
  using GetSpecialFolderPath = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
  const ModuleHandle shell(LoadLibraryW(L"shell32.dll"));
  if (!shell) return String();
  const auto get = module_export<GetSpecialFolderPath>(shell.get(), "SHGetSpecialFolderPathW");
  wchar_t buffer[MAX_PATH + 2] = {};
  if (!get || !get(nullptr, buffer, csidl, FALSE)) return String();
  return String(buffer);
}

String without_x86(String folder) {
  const int32_t at = folder.find_text(L" (x86)");
  if (at >= 0) folder.erase_w(at, 6);
  return folder;
}

// Folders whose removal would break Windows or every user: the Windows and
// system folders, Program Files and Common Files in both bitnesses, and the
// folder of all user profiles. Several sources per folder, since each one
// is missing on some Windows version; extra names only refuse more.
class ProtectedFolders {
 public:
  ProtectedFolders() {
    wchar_t buffer[MAX_PATH + 1];
    UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) add(String(buffer, int32_t(length)));
    length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) add(String(buffer, int32_t(length)));

    String program_files_32 = special_folder(CSIDL_PROGRAM_FILESX86);
    if (program_files_32.empty()) program_files_32 = environment_value(L"ProgramFiles(x86)");
    add(program_files_32);
    add(special_folder(CSIDL_PROGRAM_FILES));
    add(environment_value(L"ProgramFiles"));
    String program_files_64 = environment_value(L"ProgramW6432");
    add(program_files_64.empty() ? without_x86(program_files_32) : program_files_64);

    String common_files_32 = special_folder(CSIDL_PROGRAM_FILES_COMMONX86);
    if (common_files_32.empty()) common_files_32 = environment_value(L"CommonProgramFiles(x86)");
    add(common_files_32);
    add(special_folder(CSIDL_PROGRAM_FILES_COMMON));
    add(environment_value(L"CommonProgramFiles"));
    String common_files_64 = environment_value(L"CommonProgramW6432");
    add(common_files_64.empty() ? without_x86(common_files_32) : common_files_64);

    String profile = special_folder(CSIDL_PROFILE);
    if (profile.empty()) profile = environment_value(L"USERPROFILE");
    profile.remove_trailing(L'\\');
    if (!profile.empty()) add(path::parent(profile.wide()));
  }

  // Also true for a drive root in any spelling ("C:\.", " C:\ ", "C:\\").
  bool contains(const wchar_t* path) const {
    const String canonical = canonical_folder(path);
    if (is_root_folder(canonical)) return true;
    for (int i = 0; i < count_; ++i)
      if (equal_ignoring_case(canonical.wide(), folders_[i].wide())) return true;
    return false;
  }

 private:
  void add(const String& folder) {
    if (folder.is_blank_w() || count_ == kCapacity) return;
    folders_[count_++] = canonical_folder(folder.wide());
  }

  static constexpr int kCapacity = 12;
  String folders_[kCapacity];
  int count_ = 0;
};

class TreeRemover {
 public:
  explicit TreeRemover(uint32_t flags) : flags_(flags), pump_(flags & DeleteFlags::PumpMessages) {}

  bool remove(const String& folder) {
    if (refused(folder)) return false;
    // The tree asked for may itself be a link: then only the link goes.
    if (is_linked_folder(GetFileAttributesW(folder.wide()))) return remove_link(folder);
    return remove_below(folder);
  }

  bool deferred() const { return deferred_; }

 private:
  bool refused(const String& folder) const {
    if (!protected_.contains(folder.wide())) return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
  }
  static bool is_linked_folder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  // Entering a link would delete what it points to, which is no part of the tree.
  static bool remove_link(const String& link) { return RemoveDirectoryW(link.wide()) != 0; }

  bool remove_below(const String& folder) {
    bool all_removed = true;
    DWORD remembered = 0;
    const auto failed = [&] {
      remembered = GetLastError();
      all_removed = false;
    };
    WIN32_FIND_DATAW entry;
    const FindHandle search(FindFirstFileW(path::join(folder.wide(), L"*.*").wide(), &entry));
    if (search) {
      do {
        const String name(entry.cFileName);
        if (name.equals(L".") || name.equals(L"..")) continue;
        const String entry_path = path::join(folder.wide(), entry.cFileName);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          const bool removed =
              is_linked_folder(entry.dwFileAttributes) ? remove_link(entry_path)
                                                       : !refused(entry_path) && remove_below(entry_path);
          if (!removed) failed();
        } else {
          if (!delete_file(entry_path.wide(), flags_))
            failed();
          else if (GetLastError() == kErrorScheduledForRestart)
            deferred_ = true;
          pump();
        }
      } while (FindNextFileW(search.get(), &entry));
    }

    const DWORD enumeration_end = GetTickCount();
    for (;;) {
      if (remove_folder(folder.wide(), 0)) break;
      const DWORD error = GetLastError();
      if (error == ERROR_PATH_NOT_FOUND) break;
      if (error != ERROR_DIR_NOT_EMPTY) {
        if (remembered != 0) SetLastError(remembered);
        return false;
      }
      if (GetTickCount() - enumeration_end > 2000) break;
      wait_100_ms();
    }
    SetLastError(remembered);
    return all_removed;
  }

  // After a quit request the program is ending: stop dispatching.
  void pump() {
    if (pump_) pump_ = pump_messages();
  }

  void wait_100_ms() {
    const DWORD start = GetTickCount();
    for (;;) {
      pump();
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= 100) return;
      if (pump_)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100 - elapsed, QS_ALLINPUT);
      else
        Sleep(100 - elapsed);
    }
  }

  const uint32_t flags_;
  bool pump_;
  bool deferred_ = false;
  const ProtectedFolders protected_;
};

}  // namespace

bool same_file(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  if (String(a) == String(b)) return true;
  BY_HANDLE_FILE_INFORMATION identity[2];
  const wchar_t* names[2] = {a, b};
  // Asking only for attributes and sharing everything lets the test see a
  // file that another program holds open: missing such a file would make a
  // move onto another of its names delete it.
  for (int i = 0; i < 2; ++i) {
    const FileHandle file(CreateFileW(names[i], FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
    if (!file || !GetFileInformationByHandle(file.get(), &identity[i])) return false;
  }
  if (identity[0].nFileIndexHigh == 0 && identity[0].nFileIndexLow == 0) return false;
  return identity[0].dwVolumeSerialNumber == identity[1].dwVolumeSerialNumber &&
         identity[0].nFileIndexHigh == identity[1].nFileIndexHigh &&
         identity[0].nFileIndexLow == identity[1].nFileIndexLow &&
         identity[0].nFileSizeHigh == identity[1].nFileSizeHigh &&
         identity[0].nFileSizeLow == identity[1].nFileSizeLow;
}

bool same_file(const char* a, const char* b) {
  const String wide_a = path_text_to_wide(a);
  const String wide_b = path_text_to_wide(b);
  return same_file(wide_a.wide(), wide_b.wide());
}

bool delete_file(const wchar_t* path, uint32_t flags) {
  if (is_blank(path)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A 170 left from an earlier operation must not read as "scheduled" here.
  SetLastError(0);
  if (flags & DeleteFlags::OnlyIfEmpty) {
    if (!file_exists(path)) return false;
    if (file_size(path) != 0) {
      SetLastError(0);
      return false;
    }
  }
  if (!(flags & DeleteFlags::KeepReadOnly)) clear_read_only(path);
  if (flags & DeleteFlags::AtReboot) return schedule_at_restart(path, nullptr);
  if (flags & DeleteFlags::ToRecycleBin) return delete_to_recycle_bin(path, flags);
  if (DeleteFileW(path)) return true;
  const DWORD error = GetLastError();
  if (is_missing(error) && (flags & DeleteFlags::MissingIsSuccess)) return true;
  if (!(flags & DeleteFlags::RebootFallback) || is_missing(error)) return false;
  return schedule_at_restart(path, nullptr);
}

bool delete_file(const char* path, uint32_t flags) {
  const String wide = path_text_to_wide(path);
  return delete_file(wide.wide(), flags);
}

bool move_file(const wchar_t* source, const wchar_t* destination, uint32_t flags) {
  if (is_blank(source) || is_blank(destination)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SetLastError(0);
  if (!file_exists(source)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (String(source) == String(destination)) return true;

  String target(destination);
  if (flags & MoveFlags::IntoFolder) target = path::join(target.wide(), path::file_name(source).wide());
  if (flags & MoveFlags::RelativeToSource) path::resolve_relative(target, path::parent(source).wide());

  if (flags & MoveFlags::RefuseReadOnly) {
    const DWORD value = attributes(target.wide());
    if (value != INVALID_FILE_ATTRIBUTES && (value & FILE_ATTRIBUTE_READONLY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  // Only a different file may be cleared out of the way: deleting another
  // name of the source itself would lose it.
  bool replace = false;
  if (!equal_ignoring_case(target.wide(), source) && !same_file(source, target.wide())) {
    const bool target_exists = file_exists(target.wide());
    if ((flags & MoveFlags::DestinationMustExist) && !target_exists) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    if ((flags & MoveFlags::NoOverwrite) && target_exists) {
      SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
    if (!(flags & MoveFlags::AtReboot)) {
      // NT replaces in the move itself, so a move that fails (a locked
      // source, a full disk) keeps the old file; Windows 9x can only delete
      // it first.
      if (target_exists && !is_win9x()) {
        clear_read_only(target.wide());
        replace = true;
      } else if (!delete_file(target.wide(), DeleteFlags::MissingIsSuccess)) {
        return false;
      }
    }
  }
  if (flags & MoveFlags::CreateFolder) (void)create_folder(path::parent(target.wide()).wide());
  if (!(flags & MoveFlags::AtReboot)) {
    SetLastError(0);
    if (replace) return MoveFileExW(source, target.wide(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
    return MoveFileW(source, target.wide()) != 0;
  }
  return schedule_at_restart(source, target.wide());
}

bool move_file(const char* source, const char* destination, uint32_t flags) {
  const String wide_source = path_text_to_wide(source);
  const String wide_destination = path_text_to_wide(destination);
  return move_file(wide_source.wide(), wide_destination.wide(), flags);
}

bool copy_file(const wchar_t* source, const wchar_t* destination, uint32_t flags) {
  if (is_blank(source) || is_blank(destination)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SetLastError(0);
  String target(destination);
  if (flags & CopyFlags::IntoFolder) target = path::join(target.wide(), path::file_name(source).wide());
  if (flags & CopyFlags::UniqueName)
    while (file_exists(target.wide())) number_name(target);
  if ((flags & CopyFlags::OnlyIfEmpty) && file_size(target.wide()) > 0) {
    SetLastError(0);
    return false;
  }
  if (flags & CopyFlags::CreateFolder) (void)create_folder(path::parent(target.wide()).wide());

  const int attempts = (flags & CopyFlags::Retry) ? 10 : 1;
  bool copied = false;
  for (int attempt = 0; attempt < attempts && !copied; ++attempt) {
    if (attempt > 0) FileRetryWaitForTesting::wait(100);
    copied = CopyFileW(source, target.wide(), (flags & CopyFlags::NoOverwrite) ? TRUE : FALSE) != 0;
  }
  if (!copied) return false;
  if ((flags & CopyFlags::CopySecurity) && !copy_access_control(source, target.wide())) return false;
  if ((flags & CopyFlags::CopyCreationTime) && !copy_creation_time(source, target.wide())) return false;
  SetLastError(0);
  return true;
}

bool copy_file(const char* source, const char* destination, uint32_t flags) {
  const String wide_source = path_text_to_wide(source);
  const String wide_destination = path_text_to_wide(destination);
  return copy_file(wide_source.wide(), wide_destination.wide(), flags);
}

bool remove_folder(const wchar_t* path, uint32_t flags) {
  // Three characters or fewer is at most a drive root, which is never removed.
  if (!path || String(path).wide_length() <= 3) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  String folder(path);
  if (!(flags & kKeepFolderClutter)) {
    for (const wchar_t* clutter : {L"thumbs.db", L"desktop.ini"})
      (void)delete_file(path::join(folder.wide(), clutter).wide(), 0);
  }
  folder.remove_trailing(L'\\');
  if (RemoveDirectoryW(folder.wide())) return true;
  if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

bool remove_folder(const char* path, uint32_t flags) {
  const String wide = path_text_to_wide(path);
  if (wide.empty() && path && *path) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  return remove_folder(wide.wide(), flags);
}

String canonical_folder(const wchar_t* path) {
  String text(path);
  text.trim_w();
  // "\\?\C:\" names the root as surely as "C:\" does; the system resolves
  // nothing after that prefix, so it is taken off first.
  if (text.starts_with(L"\\\\?\\UNC\\", true)) {
    text.erase_w(0, 8);
    text.insert(0, L"\\\\");
  } else if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) {
    text.erase_w(0, 4);
  }
  // A bare "C:" is the current folder of that drive to the system; as a
  // folder to remove it can only have meant the root.
  if (text.wide_length() == 2 && text.wide()[1] == L':') text.append(L'\\');
  text = full_path_name(text.wide());
  text = path::long_path(text.wide());
  text.remove_trailing(L'\\');
  return text;
}

bool is_root_folder(const String& canonical) {
  const int32_t length = canonical.wide_length();
  if (length <= 3) return true;
  const wchar_t* text = canonical.wide();
  if (text[0] != L'\\' || text[1] != L'\\') return false;
  // "\\server\share": a share is the root of its drive.
  int32_t separators = 0;
  for (int32_t i = 2; i < length; ++i)
    if (text[i] == L'\\') ++separators;
  return separators <= 1;
}

bool is_protected_folder(const wchar_t* path) {
  // The folders do not move while the program runs.
  static const ProtectedFolders folders;
  return path && folders.contains(path);
}

bool remove_folder_tree(const wchar_t* path, uint32_t flags) {
  if (!path || String(path).wide_length() <= 3) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  TreeRemover remover(flags);
  const bool removed = remover.remove(String(path));
  // Deletions left for the restart keep the one signal callers read for them.
  if (removed && GetLastError() == 0 && remover.deferred()) SetLastError(kErrorScheduledForRestart);
  return removed;
}

bool remove_folder_tree(const char* path, uint32_t flags) {
  const String wide = path_text_to_wide(path);
  return remove_folder_tree(wide.wide(), flags);
}

String current_folder() {
  wchar_t buffer[99];
  const DWORD length = GetCurrentDirectoryW(99, buffer);
  if (length == 0) return String();
  if (length < 99) return String(buffer, int32_t(length));
  String folder;
  folder.set_wide_length(int32_t(length));
  const DWORD written = GetCurrentDirectoryW(length, folder.wide_data());
  if (written == 0 || written >= length) return String();
  folder.set_wide_length(int32_t(written));
  return folder;
}

String current_folder_narrow() {
  const String folder = current_folder();
  return wide_to_path_text(folder.wide(), folder.wide_length());
}

bool set_current_folder(const wchar_t* path) { return SetCurrentDirectoryW(path) != 0; }

bool set_current_folder(const char* path) {
  const String wide = path_text_to_wide(path);
  return set_current_folder(wide.wide());
}

}  // namespace cavalon
