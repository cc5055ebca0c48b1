#include "installer/actions/write_installed_file.h"

#include <windows.h>

#include "core/drives.h"
#include "core/error_text.h"
#include "core/file_ops.h"
#include "core/file_queries.h"
#include "core/folders.h"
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
constexpr int kNegativeSizeError = 5;

// Writes in pieces: one WriteFile of a large buffer may fail on some
// systems with ERROR_NO_SYSTEM_RESOURCES, and a piece keeps the window alive.
bool write_all(HANDLE file, const uint8_t* data, int32_t size) {
  constexpr int32_t kPiece = 4 << 20;
  for (int32_t done = 0; done < size;) {
    const DWORD n = DWORD(size - done < kPiece ? size - done : kPiece);
    DWORD written = 0;
    if (!WriteFile(file, data + done, n, &written, nullptr)) return false;
    if (written != n) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += int32_t(n);
  }
  return true;
}

// Creates or truncates the file with normal attributes and writes the
// content; with a time stamp, stamps it through the same handle (under Wine
// every further open of the file is a round trip to the server).
bool write_content(const wchar_t* path, const void* data, int32_t size, const FILETIME* stamp = nullptr) {
  FileHandle file(CreateFileW(path, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  if (!write_all(file.get(), static_cast<const uint8_t*>(data), size)) return false;
  if (stamp) (void)SetFileTime(file.get(), stamp, nullptr, stamp);
  if (!CloseHandle(file.release())) return false;
  return true;
}

bool content_matches(const wchar_t* path, const void* data, int32_t size) {
  FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr));
  if (!file) return false;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file.get(), &length) || length.QuadPart != size) return false;
  constexpr int32_t kPiece = 1 << 20;
  String buffer;
  buffer.set_length(size < kPiece ? size : kPiece);
  const uint8_t* expected = static_cast<const uint8_t*>(data);
  for (int32_t done = 0; done < size;) {
    const DWORD want = DWORD(size - done < kPiece ? size - done : kPiece);
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), want, &got, nullptr) || got != want) return false;
    if (memcmp(buffer.bytes(), expected + done, want) != 0) return false;
    done += int32_t(want);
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
bool schedule_replacement(const wchar_t* destination, const void* data, int32_t size, const DateTime& timeStamp,
                          String& message) {
  const String folder = path::parent(destination);
  const String temporary = temp_file_name(folder.wide(), nullptr, /*keep_folder=*/true);
  if (temporary.empty() || !write_content(temporary.wide(), data, size)) {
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
                        RunState& run, int32_t attributes, bool existed, bool& scheduledForRestart) {
  scheduledForRestart = false;
  if (size < 0) corruptInstaller(CorruptCode::kNegativeWriteSize);

  FILETIME stamp{};
  const bool stamped = timeStamp.complete() && to_file_time(timeStamp, stamp);
  bool written = false;
  for (int attempt = 1; attempt <= kAttempts && !written; ++attempt) {
    if (write_content(destination, data, size, stamped ? &stamp : nullptr)) {
      if (!run.has(flags::kVerifyWrittenFiles) || content_matches(destination, data, size)) {
        written = true;
        break;
      }
      if (attempt == kAttempts) {
        SetLastError(0);
        log_path_failure(run.ErrorReport, destination);
        return false;
      }
      continue;  // a mismatch is tried again at once
    }
    const DWORD error = GetLastError();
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
      if (schedule_replacement(destination, data, size, timeStamp, message)) {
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

bool WriteInstalledFile(const char* destination, const void* data, int32_t size, const DateTime& timeStamp,
                        RunState& run, int32_t attributes, bool existed, bool& scheduledForRestart) {
  const String wide = path_text_to_wide(destination ? destination : "");
  return WriteInstalledFile(wide.wide(), data, size, timeStamp, run, attributes, existed,
                            scheduledForRestart);
}

}  // namespace cavalon
