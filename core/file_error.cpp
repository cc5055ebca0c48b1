/*
 * Turns Windows open errors into FileError codes and those codes into fixed English text.
 * file_error_for_open hands the error to map, which for two errors also queries the file system
 * about the path, then puts the last error back. The resulting code indexes a message table, and
 * the UTF-16 variant converts that same text, so both forms agree. No state changes between calls
 * except the thread's last error.
 */
#include "core/file_error.h"

#include <windows.h>

namespace cavalon {

const char* file_error_message(int32_t code) {
  // Indexed by the numeric FileError value, so order matters: Locked is 5 and takes the sixth
  // entry. The null at 1 makes Unknown share the out-of-range text.
  static const char* const kMessages[] = {
      "Success.",
      nullptr,
      "The filename is invalid.",
      "The file was not found.",
      "The directory does not exist.",
      "The file is locked by another application.",
      "Failed to read the file into memory.",
      "Failed to write data to the file.",
      "Too many files are already open.",
      "An invalid parameter was used.",
      "The file already exists.",
      "Too many indexed files exist.",
      "Access denied.",
      "The file's Read-Only attribute is set.",
      "The file's contents are corrupted.",
      "Deletion failed.",
      "The file is too large to load into memory.",
      "Aborted by the user.",
      "Failed to create the directory.",
      "The network path is not valid.",
      "The device is not ready (usually because no disk is inserted).",
      "The drive does not exist.",
      "Erasure verification failed.",
  };
  constexpr int32_t kCount = int32_t(sizeof kMessages / sizeof kMessages[0]);
  // With 23 entries, 22 is the last valid code; -1 and 23 both get the fallback, so the result is
  // never null.
  if (code < 0 || code >= kCount || !kMessages[code]) return "An unknown error occurred.";
  return kMessages[code];
}

String file_error_message_wide(int32_t code) {
  String text;
  to_utf16(file_error_message(code), kUpToZero, text, -1);
  return text;
}

namespace {

bool drive_is_missing(const String& path) {
  // Only paths with a drive letter are judged. A path starting with two backslashes returns false
  // here, and map then reports FolderMissing.
  if (path.char_at(1) != L':' || !is_letter(path.char_at(0))) return false;
  const wchar_t root[4] = {path.char_at(0), L':', L'\\', 0};
  return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

bool is_read_only_file(const String& path) {
  const DWORD attributes = GetFileAttributesW(path.wide());
  // Folders are excluded because Windows does not treat their read-only attribute as a ban on
  // writing.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileError map(uint32_t error, const String& path, bool for_writing) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return FileError::NotFound;
    case ERROR_PATH_NOT_FOUND:
      return drive_is_missing(path) ? FileError::NoSuchDrive : FileError::FolderMissing;
    case ERROR_INVALID_DRIVE:
      return FileError::NoSuchDrive;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileError::TooManyOpen;
    case ERROR_ACCESS_DENIED:
      return for_writing && is_read_only_file(path) ? FileError::ReadOnly : FileError::AccessDenied;
    case ERROR_NOT_READY:
      return FileError::NotReady;
    case ERROR_SHARING_VIOLATION:
      return FileError::Locked;
    case ERROR_REM_NOT_LIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_NETWORK:
    case ERROR_BAD_PATHNAME:
      return FileError::BadNetworkPath;
    case ERROR_FILE_EXISTS:
      return FileError::AlreadyExists;
    case ERROR_INVALID_PARAMETER:
      return FileError::InvalidParameter;
    case ERROR_INVALID_NAME:
      return FileError::InvalidName;
    default:
      return FileError::Unknown;
  }
}

}  // namespace

FileError file_error_for_open(uint32_t error, const String& path, bool for_writing) {
  const FileError code = map(error, path, for_writing);
  // The drive and attribute queries in map can overwrite the last error, so it is restored after
  // them.
  SetLastError(error);
  return code;
}

}  // namespace cavalon
