#include "installer/actions/write_installed_file.h"

#include <windows.h>

#include "core/drives.h"
#include "core/error_text.h"
#include "core/file_ops.h"
#include "core/file_queries.h"
#include "core/folders.h"
#include "core/byte_source.h"
#include "core/handle.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "installer/state/configuration.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/state/corrupt_installer.h"
#include "installer/support/install_log.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

constexpr int kAttempts = 3;
constexpr DWORD kRetryPauseMs = 50;

// Writes in pieces: one WriteFile of a large buffer may fail on some
// systems with ERROR_NO_SYSTEM_RESOURCES, and a piece keeps the window alive.
bool write_all(HANDLE file, const uint8_t* data, int32_t size) {
  constexpr int32_t kPiece = 4 << 20;
  for (int32_t done = 0; done < size;) {
    const DWORD n = DWORD(size - done < kPiece ? size - done : kPiece);
    DWORD written = 0;
    if (!WriteFile(file, data + done, n, &written, nullptr)) return false;
    if (written != n) {
      // A local file takes fewer bytes than asked only when its volume is full.
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += int32_t(n);
  }
  return true;
}

// Creates or truncates the file with normal attributes and writes the
// content; with a time stamp, stamps it through the same handle (under Wine
// every further open of the file is a round trip to the server).
// Content that is not in memory whole comes in pieces of this size.
constexpr int32_t kStreamPiece = 64 << 10;

bool write_source(HANDLE file, ByteSource& content) {
  if (const uint8_t* whole = content.contiguous()) return write_all(file, whole, int32_t(content.size()));
  if (!content.rewind()) return false;
  String buffer;
  buffer.set_length(kStreamPiece);
  for (;;) {
    const int32_t n = content.read(reinterpret_cast<uint8_t*>(buffer.data()), kStreamPiece);
    if (n == 0) return true;
    if (n < 0) {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    if (!write_all(file, reinterpret_cast<const uint8_t*>(buffer.bytes()), n)) return false;
  }
}

bool write_through(FileHandle& file, ByteSource& content, const FILETIME* stamp) {
  if (!write_source(file.get(), content)) return false;
  if (stamp) (void)SetFileTime(file.get(), stamp, nullptr, stamp);
  return CloseHandle(file.release()) != 0;
}

FileHandle create_for_writing(const wchar_t* path, DWORD disposition) {
  return FileHandle(CreateFileW(path, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool write_content(const wchar_t* path, ByteSource& content, const FILETIME* stamp = nullptr) {
  FileHandle file = create_for_writing(path, CREATE_ALWAYS);
  return file && write_through(file, content, stamp);
}

bool content_matches(const wchar_t* path, ByteSource& content) {
  const int64_t size = content.size();
  if (!content.rewind()) return false;
  FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr));
  if (!file) return false;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file.get(), &length) || length.QuadPart != size) return false;
  constexpr int32_t kPiece = 1 << 20;
  String buffer, expected;
  buffer.set_length(int32_t(size < kPiece ? size : kPiece));
  expected.set_length(buffer.length());
  for (int64_t done = 0; done < size;) {
    const int32_t want = int32_t(size - done < kPiece ? size - done : kPiece);
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), DWORD(want), &got, nullptr) || int32_t(got) != want) return false;
    // The expected bytes come in whatever pieces the source gives.
    for (int32_t filled = 0; filled < want;) {
      const int32_t n = content.read(reinterpret_cast<uint8_t*>(expected.data()) + filled, want - filled);
      if (n <= 0) return false;
      filled += n;
    }
    if (memcmp(buffer.bytes(), expected.bytes(), size_t(want)) != 0) return false;
    done += want;
  }
  return true;
}

void pause_between_attempts() {
  pump_messages();
  Sleep(kRetryPauseMs);
  pump_messages();
}

// The drive letter of "X:..." that names no drive of the machine, or 0.
wchar_t missing_drive_letter(const wchar_t* path) {
  const wchar_t c = path[0];
  if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) || path[1] != L':') return 0;
  return drive_exists(path) ? 0 : c;
}

// The replacement at the next restart: the content goes into a temporary
// file beside the destination, which the system moves onto it at the
// restart. Adds what happened to `message`; true when it was registered.
bool schedule_replacement(const wchar_t* destination, ByteSource& content, const DateTime& timeStamp,
                          String& message) {
  const String folder = path::parent(destination);
  const String temporary = temp_file_name(folder.wide(), nullptr, /*keep_folder=*/true);
  if (temporary.empty() || !write_content(temporary.wide(), content)) {
    const DWORD error = GetLastError();
    if (!temporary.empty()) (void)delete_file(temporary.wide(), DeleteFlags::MissingIsSuccess);
    message.append_format(L"Failed to register '%ls' for replacement because no temporary file could be created.\r\n"
                          L"%ls\r\n\r\n",
                          destination, error_text(error).wide());
    return false;
  }
  (void)SetFileAttributesW(temporary.wide(), FILE_ATTRIBUTE_NORMAL);
  if (timeStamp.complete()) (void)set_file_times(temporary.wide(), timeStamp);
  if (!move_file(temporary.wide(), destination, MoveFlags::AtReboot)) {
    const DWORD error = GetLastError();
    message.append_format(L"Failed to register '%ls' for replacement with temporary file '%ls'\r\n%ls\r\n\r\n",
                          destination, temporary.wide(), error_text(error).wide());
    (void)delete_file(temporary.wide(), DeleteFlags::MissingIsSuccess);
    return false;
  }
  message.append_format(L"\"%ls\" was successfully registered for replacement.\r\nTemporary file is \"%ls\"\r\n"
                        L"Reboot will be required.\r\n\r\n",
                        destination, temporary.wide());
  return true;
}


// CREATE_ALWAYS refuses a read-only, hidden or system file; the rename
// below would not, so the rule is kept by hand (bit 19 clears them for the
// next attempt).
bool protected_by_attributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// A rename onto a file that another program holds open fails as "access
// denied" on some systems; the user is better served by hearing that the
// file is in use, as a write in place would have said.
DWORD reason_for_failed_replace(const wchar_t* destination, DWORD error) {
  if (error != ERROR_ACCESS_DENIED) return error;
  FileHandle probe(CreateFileW(destination, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return !probe && GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

// The content goes to a temporary file beside the destination, which then
// takes the destination's name: a run that stops at any point leaves either
// the old file or the new one, never a part of either. A file that was
// there is kept as a backup for the rollback until the run completes.
// A file that was not there is made under its own name, exclusively: no one
// else's file can be lost, and the rollback removes it even half written.
// Under Wine a rename costs three round trips to the server, so this, the
// common case, stays as cheap as a plain write.
enum class NewFileResult { kWritten, kExists, kFailed };

NewFileResult write_new_file(const wchar_t* destination, ByteSource& content, const FILETIME* stamp,
                             bool verify, InstallRollback* rollback) {
  FileHandle file = create_for_writing(destination, CREATE_NEW);
  if (!file) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::kExists
                                                                       : NewFileResult::kFailed;
  }
  if (rollback && rollback->active()) rollback->new_file(String(destination));
  const bool written = write_through(file, content, stamp);
  if (written && (!verify || content_matches(destination, content))) return NewFileResult::kWritten;
  const DWORD error = written ? 0 : GetLastError();
  file.reset();
  (void)DeleteFileW(destination);
  SetLastError(error);
  return NewFileResult::kFailed;
}

// A file that is there gets the new content in a temporary file beside it,
// which then takes its name; with an active rollback the old file first
// moves to a backup, so that a stop at any point leaves one whole version.
bool replace_existing_file(const wchar_t* destination, ByteSource& content, const FILETIME* stamp,
                           bool verify, InstallRollback* rollback) {
  const DWORD attributes = GetFileAttributesW(destination);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      ((attributes & FILE_ATTRIBUTE_DIRECTORY) || protected_by_attributes(attributes))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const String target(destination);
  const String temporary = String(destination).append(kNewFileSuffix);
  const bool recorded = rollback && rollback->active();
  if (recorded) rollback->temporary_file(temporary);
  if (!write_content(temporary.wide(), content, stamp)) {
    const DWORD error = GetLastError();
    (void)DeleteFileW(temporary.wide());
    SetLastError(error);
    return false;
  }
  if (verify && !content_matches(temporary.wide(), content)) {
    (void)DeleteFileW(temporary.wide());
    SetLastError(0);  // no system error: the content read back differs
    return false;
  }
  DWORD error = 0;
  if (!recorded) {
    if (MoveFileExW(temporary.wide(), destination, MOVEFILE_REPLACE_EXISTING)) return true;
    error = reason_for_failed_replace(destination, GetLastError());
  } else {
    const String backup = String(destination).append(kBackupSuffix);
    rollback->replaced_file(target, temporary, backup);
    if (MoveFileExW(destination, backup.wide(), MOVEFILE_REPLACE_EXISTING)) {
      if (MoveFileExW(temporary.wide(), destination, 0)) return true;
      error = GetLastError();
      (void)MoveFileExW(backup.wide(), destination, MOVEFILE_REPLACE_EXISTING);
    } else {
      error = reason_for_failed_replace(destination, GetLastError());
    }
  }
  (void)DeleteFileW(temporary.wide());
  SetLastError(error);
  return false;
}

bool write_and_place(const wchar_t* destination, ByteSource& content, const FILETIME* stamp, bool verify,
                     InstallRollback* rollback) {
  switch (write_new_file(destination, content, stamp, verify, rollback)) {
    case NewFileResult::kWritten: return true;
    case NewFileResult::kFailed: return false;
    case NewFileResult::kExists: break;
  }
  return replace_existing_file(destination, content, stamp, verify, rollback);
}

}  // namespace

bool set_file_times(const wchar_t* path, const DateTime& time) {
  FILETIME ft{};
  if (!to_file_time(time, ft)) return false;
  FileHandle file(CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  return SetFileTime(file.get(), &ft, nullptr, &ft) != 0;
}

bool WriteInstalledFile(const wchar_t* destination, const void* data, int32_t size, const DateTime& timeStamp,
                        RunState& run, int32_t attributes, bool existed, bool& scheduledForRestart,
                        InstallRollback* rollback) {
  if (size < 0) corruptInstaller(CorruptCode::kNegativeWriteSize);
  MemoryByteSource content(data, size);
  return WriteInstalledFile(destination, content, timeStamp, run, attributes, existed, scheduledForRestart, rollback);
}

bool WriteInstalledFile(const wchar_t* destination, ByteSource& content, const DateTime& timeStamp, RunState& run,
                        int32_t attributes, bool existed, bool& scheduledForRestart, InstallRollback* rollback) {
  scheduledForRestart = false;

  FILETIME stamp{};
  const bool stamped = timeStamp.complete() && to_file_time(timeStamp, stamp);
  const bool verify = run.has(flags::kVerifyWrittenFiles);
  bool written = false;
  for (int attempt = 1; attempt <= kAttempts && !written; ++attempt) {
    if (write_and_place(destination, content, stamped ? &stamp : nullptr, verify, rollback)) {
      written = true;
      break;
    }
    // Damaged content is the installer's fault, not the disk's: the caller
    // ends the run, and nothing is tried again.
    if (content.damaged()) return false;
    const DWORD error = GetLastError();
    if (error == 0) {  // the content read back differs
      if (attempt == kAttempts) {
        log_path_failure(run.ErrorReport, destination);
        return false;
      }
      continue;  // a mismatch is tried again at once
    }
    // Nothing gets better on a full disk by waiting: the run ends and rolls back.
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
      run.diskFull = true;
      break;
    }
    if (attempt == 1) {
      if (error == ERROR_PATH_NOT_FOUND) (void)create_parent_folder(destination);
      if (run.has(flags::kClearAttributesOnRetry)) {
        (void)set_attributes(destination, 0,
                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
      }
    }
    if (attempt < kAttempts) {
      pause_between_attempts();
      SetLastError(error);
    }
  }

  if (written) {
    // A file made with normal attributes has exactly the archive bit of the
    // mask, so that case needs no further call.
    if (attributes != -1 && (uint32_t(attributes) & kInstalledAttributeMask) != FILE_ATTRIBUTE_ARCHIVE)
      (void)set_attributes(destination, uint32_t(attributes), kInstalledAttributeMask);
    return true;
  }

  const DWORD error = GetLastError();
  String message(L"\r\n");
  message.append(configText(TextId::kFailurePrefix).wide());
  message.append(L" ");
  message.append(destination);
  message.append(L"\r\n");
  if (const wchar_t letter = missing_drive_letter(destination)) {
    message.append_format(L"Drive %lc: is not present.\r\n", letter);
  } else {
    const String reason = error_text(error);
    if (!reason.empty()) {
      message.append(reason.wide());
      message.append(L"\r\n\r\n");
    }
    if ((existed || run.has(flags::kRestartReplacementOfNewFiles)) && error != ERROR_INVALID_NAME) {
      if (schedule_replacement(destination, content, timeStamp, message)) {
        run.productFlags |= flags::kRestartRequired;
        log_wide(message);
        scheduledForRestart = true;
        return false;
      }
    }
  }
  String narrow;
  from_utf16(message.wide(), message.wide_length(), narrow);
  run.ErrorReport.append(narrow.bytes(), narrow.length());
  return false;
}

bool place_file_contents(const wchar_t* path, const String& bytes, InstallRollback* rollback) {
  MemoryByteSource content(bytes.bytes(), bytes.length());
  return write_and_place(path, content, nullptr, false, rollback);
}

bool WriteInstalledFile(const char* destination, const void* data, int32_t size, const DateTime& timeStamp,
                        RunState& run, int32_t attributes, bool existed, bool& scheduledForRestart,
                        InstallRollback* rollback) {
  const String wide = path_text_to_wide(destination ? destination : "");
  return WriteInstalledFile(wide.wide(), data, size, timeStamp, run, attributes, existed,
                            scheduledForRestart, rollback);
}

}  // namespace cavalon
