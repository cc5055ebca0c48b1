/*
 * Asks Windows for its own folder and the temporary folder and returns both without a trailing
 * backslash, except at a drive root. The temporary folder is searched for on the first call and
 * then kept for the process, so later changes to the environment have no effect. The narrow forms
 * convert those same results.
 */
#include "core/system_folders.h"

#include <windows.h>

#include "core/path_text.h"
#include "core/paths.h"

namespace cavalon {
namespace {

bool folder_exists(const String& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.wide());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\x\" -> "C:\x", but "C:\" stays a root.
void drop_trailing_backslash(String& path) {
  if (path.wide_length() > 3) path.remove_trailing(L'\\');
}

String find_temp_folder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  String folder = n > 0 && n <= MAX_PATH + 1 ? String(buffer, int32_t(n)) : String();
  drop_trailing_backslash(folder);
  if (folder_exists(folder)) return folder;
  folder = path::join(windows_folder().wide(), L"temp");
  if (folder_exists(folder)) return folder;
  folder = String(L"c:\\temp");
  // The result is not checked, so the path is returned even when the folder could not be created.
  CreateDirectoryW(folder.wide(), nullptr);
  return folder;
}

}  // namespace

String windows_folder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  // When the buffer is too small the system returns the size it needs, so a large n means there is
  // no usable text.
  if (n == 0 || n > MAX_PATH) return String();
  String folder(buffer, int32_t(n));
  drop_trailing_backslash(folder);
  return folder;
}

String windows_folder_narrow() {
  const String folder = windows_folder();
  return wide_to_path_text(folder.wide(), folder.wide_length(), kNoCodePage);
}

String temp_folder() {
  // A function-level static: initialised once even with several threads.
  static const String folder = find_temp_folder();
  return folder;
}

String temp_folder_narrow() {
  const String folder = temp_folder();
  return wide_to_path_text(folder.wide(), folder.wide_length(), kNoCodePage);
}

}  // namespace cavalon
