/*
 * Reads, writes and appends to whole files through File, with the narrow-name forms converting the
 * name and calling the wide ones. Reading and writing make one pass and report a FileError.
 * Appending runs a loop in which each attempt opens the file anew, prepares an empty file, ends an
 * open line, writes the text and rolls back if that write fails. Its cause of failure is left in
 * GetLastError.
 */
#include "core/whole_file.h"

#include <windows.h>

#include <cstring>

#include "core/file.h"
#include "core/path_text.h"

namespace cavalon {

FileError read_file(const wchar_t* name, String& out) {
  // Cleared before anything can fail, so each early return leaves out empty.
  out.clear();
  File file;
  const FileError opened = file.open_wide(
      name, FileOpenFlags::OpenExisting | FileOpenFlags::NoWrite | FileOpenFlags::ShareRead, FILE_FLAG_SEQUENTIAL_SCAN);
  if (opened != FileError::Success) return opened;
  const int64_t size = file.size();
  if (size < 0) return FileError::ReadFailed;
  // Lengths are int32_t: 2147483647 bytes still fit, 2147483648 do not.
  if (size >= int64_t(0x80000000)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FileError::TooLarge;
  }
  if (size == 0) return FileError::Success;
  String content;
  if (!content.try_set_length(int32_t(size))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FileError::TooLarge;
  }
  // The bytes go into a local String first, so a read that breaks off midway never shows in out.
  if (!file.read_exact(content.data(), int32_t(size))) return FileError::ReadFailed;
  out = static_cast<String&&>(content);
  return FileError::Success;
}

FileError read_file(const char* name, String& out) { return read_file(path_text_to_wide(name).wide(), out); }

FileError write_file(const wchar_t* name, const void* data, int32_t n) {
  if (String(name).is_blank_w()) {
    SetLastError(ERROR_INVALID_NAME);
    return FileError::InvalidName;
  }
  if (n == kUpToZero) n = data ? int32_t(std::strlen(static_cast<const char*>(data))) : 0;
  File file;
  const FileError opened = file.open_wide(name, FileOpenFlags::CreateAlways, FILE_ATTRIBUTE_NORMAL);
  if (opened != FileError::Success) return opened;
  return file.write(data, n) ? FileError::Success : FileError::WriteFailed;
}

FileError write_file(const char* name, const void* data, int32_t n) {
  return write_file(path_text_to_wide(name).wide(), data, n);
}

namespace {

// Bytes that end a line, read from the last unit of the file.
bool ends_line(uint32_t unit) { return unit == '\n' || unit == '\r'; }

// Writes CR LF in the form the flags ask for when the file does not end a line yet.
bool ensure_newline(File& file, int64_t size, uint32_t flags) {
  // Looks only at the file's last unit. EnsureNewline8 wins over the UTF-16 flags, and little
  // endian over big endian, when several are set. A file shorter than one unit is left as it is.
  uint8_t last[2] = {0, 0};
  if ((flags & AppendFlags::EnsureNewline8) && size >= 1) {
    if (!file.read_at(last, 1, size - 1)) return false;
    if (!ends_line(last[0]) && !(file.seek_end(0) && file.write("\r\n", 2))) return false;
  } else if ((flags & (AppendFlags::EnsureNewline16 | AppendFlags::EnsureNewline16BE)) && size >= 2) {
    const bool big_endian = !(flags & AppendFlags::EnsureNewline16);
    if (!file.read_at(last, 2, size - 2)) return false;
    // The bytes 0A 00 give 0x000A in little endian, and so do 00 0A in big endian; a byte-order
    // mark reads as 0xFEFF in its own order.
    const uint32_t unit = big_endian ? (uint32_t(last[0]) << 8 | last[1]) : (uint32_t(last[1]) << 8 | last[0]);
    const bool only_mark = size == 2 && unit == 0xFEFF;
    static const uint8_t kLittle[4] = {'\r', 0, '\n', 0};
    static const uint8_t kBig[4] = {0, '\r', 0, '\n'};
    if (!only_mark && !ends_line(unit) && !(file.seek_end(0) && file.write(big_endian ? kBig : kLittle, 4)))
      return false;
  }
  return true;
}

}  // namespace

bool append_file(const wchar_t* name, const void* text, int32_t n, uint32_t flags, int64_t size_limit,
                 const String& header) {
  if (String(name).is_blank_w()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (n == kUpToZero) n = text ? int32_t(std::strlen(static_cast<const char*>(text))) : 0;
  const uint32_t disposition =
      (flags & AppendFlags::ExistingOnly) ? FileOpenFlags::OpenExisting : FileOpenFlags::OpenOrCreate;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // No wait before the first attempt, so 100 attempts mean 99 waits, about one second in all.
    if (attempt > 0) FileRetryWaitForTesting::wait(10);
    File file;
    // This loop does the waiting for a locked file; retries inside the open would multiply it.
    const FileError opened = file.open_wide(name, disposition | FileOpenFlags::NoSharingRetry, FILE_ATTRIBUTE_NORMAL);
    if (opened == FileError::Locked && !(flags & AppendFlags::NoRetry)) continue;
    if (opened != FileError::Success) return false;

    int64_t size = file.size();
    if (size < 0) return false;
    if (size == 0) {
      // The mark goes first: after a header it would mark nothing.
      if ((flags & AppendFlags::ByteOrderMark) && !file.write("\xFF\xFE", 2)) return false;
      if (!header.empty() && !file.write(header)) return false;
    } else if (size_limit > 0 && size > size_limit) {
      return true;
    }
    // Asked again because the mark and header may just have been written.
    size = file.size();
    if (size < 0 || !ensure_newline(file, size, flags)) return false;
    // With no text the call still succeeds, after any header or line end has been written.
    if (n <= 0 || !text) return true;

    // Taken after the header and line end, so the rollback keeps both and the next attempt finds
    // them in place.
    const int64_t before = file.size();
    if (before >= 0 && file.seek_end(0) && file.write(text, n)) return true;
    // Saved because the rollback's own calls may replace the error the caller should see.
    const DWORD error = GetLastError();
    // Undo a partial write so that the next attempt does not repeat text.
    if (before >= 0 && file.seek_begin(before)) (void)file.truncate();
    SetLastError(error);
    if (flags & AppendFlags::NoRetry) return false;
  }
  return false;
}

bool append_file(const char* name, const void* text, int32_t n, uint32_t flags, int64_t size_limit,
                 const String& header) {
  return append_file(path_text_to_wide(name).wide(), text, n, flags, size_limit, header);
}

}  // namespace cavalon
