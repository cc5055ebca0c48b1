/*
 * Creates folders with their parents, finds the Windows and temporary folders, and makes unique
 * temporary files. The 8-bit forms convert their paths and rely on the UTF-16 ones. temp_file_name
 * prepares its folder through create_folder, has the system make a file there and renames it to
 * the wanted extension; free_temp_name steps in when the system gives no name at all.
 */
#include "core/folders.h"

#include <windows.h>

#include "core/file_queries.h"
#include "core/path_text.h"
#include "core/paths.h"

namespace cavalon {

bool create_folder(const wchar_t* path_text) {
  const String folder(path_text);
  if (folder.is_blank_w()) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (folder_exists(folder.wide())) return true;
  const String above = path::parent(folder.wide());
  if (above == folder) return true;  // a root
  // Parents come first: with only C:\a present, C:\a\b\c recurses to make C:\a\b and then makes c.
  // Three characters is the length of a drive root such as "C:\", where the climb ends.
  if (above.wide_length() > 3 && !folder_exists(above.wide()) && !create_folder(above.wide())) return false;
  CreateDirectoryW(folder.wide(), nullptr);
  // Whether the folder exists decides the result, so one that another process made in the meantime
  // counts as success. The error is saved because that query can overwrite it.
  const DWORD error = GetLastError();
  const bool exists = folder_exists(folder.wide());
  SetLastError(error);
  return exists;
}
bool create_folder(const char* path) { return create_folder(path_text_to_wide(path).wide()); }

bool create_parent_folder(const wchar_t* file_path) { return create_folder(path::parent(file_path).wide()); }
bool create_parent_folder(const char* file_path) {
  return create_parent_folder(path_text_to_wide(file_path).wide());
}

String windows_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  // When the buffer is too small the call returns the size it needs, so a larger n means that
  // there is no path to read.
  if (n == 0 || n > MAX_PATH) return String();
  return String(buffer, int32_t(n));
}
String windows_folder_narrow() {
  const String folder = windows_folder();
  return wide_to_path_text(folder.wide(), folder.wide_length());
}

namespace {

String find_temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  String folder;
  if (n > 0 && n <= MAX_PATH) folder = String(buffer, int32_t(n));
  folder.remove_trailing(L'\\');
  // GetTempPathW does not check that its folder exists, so that is tested here.
  if (folder.empty() || !folder_exists(folder.wide())) {
    folder = path::join(windows_folder().wide(), L"temp");
    if (!folder_exists(folder.wide())) {
      folder = String(L"c:\\temp");
      (void)create_folder(folder.wide());
    }
  }
  folder.remove_trailing(L'\\');
  return folder;
}

}  // namespace

const String& temp_folder() {
  static const String folder = find_temp_folder();
  return folder;
}
String temp_folder_narrow() {
  const String& folder = temp_folder();
  return wide_to_path_text(folder.wide(), folder.wide_length(), kNoCodePage);
}

String free_temp_name(const wchar_t* folder_text, const wchar_t* extension, bool keep_folder) {
  String folder(folder_text);
  const String suffix(extension && *extension ? extension : L"tmp");
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (!keep_folder && attempt == 200) folder = temp_folder();
    if (!keep_folder && attempt == 300) {
      folder = String(L"c:\\temp");
      (void)create_folder(folder.wide());
    }
    // The number is padded with spaces, not zeros: 0x1A gives "KVT  1A.tmp".
    const String name = String::format(L"KVT%4X.%ls", unsigned(random31() & 0xFFFF), suffix.wide());
    String candidate = path::join(folder.wide(), name.wide());
    if (!file_exists(candidate.wide())) return candidate;
  }
  return String();
}

String temp_file_name(const wchar_t* folder_text, const wchar_t* extension_text, bool keep_folder) {
  String folder(folder_text);
  if (folder.is_blank_w()) {
    folder = temp_folder();
  } else if (!create_folder(folder.wide())) {
    // This ends the call even when keep_folder is false.
    return String();
  }
  String extension(extension_text);
  // An extension of "." becomes empty here and so keeps the system's own name.
  extension.remove_leading(L'.');

  String last_system_name;
  for (int round = 0; round < 100; ++round) {
    wchar_t buffer[MAX_PATH];
    if (GetTempFileNameW(folder.wide(), L"KVT", 0, buffer) == 0) break;
    String name(buffer);
    if (extension.empty()) return name;
    String renamed = path::set_extension(name.wide(), extension.wide());
    // Without a replace flag the move fails if the new name is taken, so an existing file is never
    // overwritten and the next round tries another number.
    if (MoveFileExW(name.wide(), renamed.wide(), 0)) return renamed;
    // The system made an empty file for us; a round that cannot use it must
    // not leave it behind. The last one stays as the result.
    if (round < 99) {
      const DWORD error = GetLastError();
      DeleteFileW(name.wide());
      SetLastError(error);
    }
    last_system_name = static_cast<String&&>(name);
  }
  if (!last_system_name.empty()) return last_system_name;
  return free_temp_name(folder.wide(), extension.wide(), keep_folder);
}

String temp_file_name(const char* folder, const char* extension, bool keep_folder) {
  const String wide_folder = path_text_to_wide(folder);
  const String wide_extension = path_text_to_wide(extension);
  const String name = temp_file_name(wide_folder.wide(), wide_extension.wide(), keep_folder);
  const bool marked = is_marked_path_text(folder) || is_marked_path_text(extension);
  return path_text_like(name.wide(), marked);
}

}  // namespace cavalon
