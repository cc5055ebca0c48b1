// FileError: the numbered results of opening files and of the whole-file
// helpers, each with a fixed English message that messages and log lines
// quote verbatim. Numbers never change meaning; 0 is success.
//   file_error_message(FileError::NotFound) -> "The file was not found."
//   file_error_message(1), file_error_message(99) -> "An unknown error occurred."
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

enum class FileError : int32_t {
  Success = 0,
  Unknown = 1,
  InvalidName = 2,
  NotFound = 3,
  FolderMissing = 4,
  Locked = 5,
  ReadFailed = 6,
  WriteFailed = 7,
  TooManyOpen = 8,
  InvalidParameter = 9,
  AlreadyExists = 10,
  TooManyIndexed = 11,
  AccessDenied = 12,
  ReadOnly = 13,
  Corrupted = 14,
  DeletionFailed = 15,
  TooLarge = 16,
  Aborted = 17,
  CreateFolderFailed = 18,
  BadNetworkPath = 19,
  NotReady = 20,
  NoSuchDrive = 21,
  ErasureFailed = 22,
};

const char* file_error_message(int32_t code);
inline const char* file_error_message(FileError code) { return file_error_message(int32_t(code)); }
// The same text as UTF-16 (converted from the ANSI code page).
String file_error_message_wide(int32_t code);
inline String file_error_message_wide(FileError code) { return file_error_message_wide(int32_t(code)); }

// The FileError for a failed open of path (UTF-16) with Windows error `error`.
// Looks at the drive and the file's attributes where the code depends on them;
// the last error is left as `error`.
FileError file_error_for_open(uint32_t error, const String& path, bool for_writing);

}  // namespace cavalon
