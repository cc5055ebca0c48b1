/*
 * Opens, reads, writes and time-stamps a file through a Win32 handle, optionally with its whole
 * content held in memory. The open calls meet in open_impl, which closes the previous file, works
 * out the path from name and flags, and tries CreateFileW a bounded number of times. With
 * LoadIntoMemory, reads and seeks use image_ and image_position_, while writes and truncation
 * change the real file first and the image after it. fail and fail_system record a message
 * together with the Windows last error, so callers can use either.
 */
#include "core/file.h"

#include <cstring>
#include <utility>

#include "core/error_text.h"
#include "core/fatal.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/paths.h"

namespace cavalon {
namespace {

constexpr int32_t kWritePiece = 1 << 20;
constexpr uint32_t kNegativeSeek = 131;  // ERROR_NEGATIVE_SEEK

FileRetryWaitForTesting::Wait g_wait = nullptr;

// RelativeToTemp is not among them: its file has a name chosen by the caller and keeps the
// caller's disposition.
bool is_temporary_kind(uint32_t kind) {
  return kind == FileOpenFlags::TempInTempFolder || kind == FileOpenFlags::TempInFolder ||
         kind == FileOpenFlags::TempBesidePath || kind == FileOpenFlags::TempWithExtension;
}

}  // namespace

void FileRetryWaitForTesting::set(Wait wait) { g_wait = wait; }
// Stands between the open loop and Sleep, so a test can count or skip the waits. Setting a null
// routine brings Sleep back.
void FileRetryWaitForTesting::wait(uint32_t milliseconds) {
  if (g_wait)
    g_wait(milliseconds);
  else
    Sleep(milliseconds);
}

// The members start from their defaults, and the assignment then closes this still empty object
// before it takes over the other's state.
File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  // Without this test, moving a file onto itself would close it and lose its names.
  if (this != &other) {
    close();
    handle_ = std::move(other.handle_);
    path8_ = std::move(other.path8_);
    path16_ = std::move(other.path16_);
    // A move leaves plain values as they are, so they are exchanged with their empty state;
    // otherwise the source would still claim access rights and an image.
    can_read_ = std::exchange(other.can_read_, false);
    can_write_ = std::exchange(other.can_write_, false);
    in_memory_ = std::exchange(other.in_memory_, false);
    image_ = std::move(other.image_);
    image_position_ = std::exchange(other.image_position_, 0);
    flush_after_write_ = std::exchange(other.flush_after_write_, false);
    error_message_ = std::move(other.error_message_);
  }
  return *this;
}

// ------------------------------------------------------------------ open

FileError File::open(const char* name, uint32_t flags, uint32_t attributes) {
  return open_impl(name, nullptr, flags & ~FileOpenFlags::WideName, attributes);
}
FileError File::open_wide(const wchar_t* name, uint32_t flags, uint32_t attributes) {
  // open_impl recognises a wide call by its non-null pointer. A null name therefore becomes an
  // empty one, which is rejected as blank except for TempInTempFolder.
  return open_impl(nullptr, name ? name : L"", flags | FileOpenFlags::WideName, attributes);
}
FileError File::open(const String& name, uint32_t flags, uint32_t attributes) {
  if (flags & FileOpenFlags::WideName) return open_wide(name.wide(), flags, attributes);
  return open(name.bytes(), flags, attributes);
}
FileError File::open_required(const char* name, uint32_t flags, uint32_t attributes) {
  return open(name, flags | FileOpenFlags::Required, attributes);
}
FileError File::open_required_wide(const wchar_t* name, uint32_t flags, uint32_t attributes) {
  return open_wide(name, flags | FileOpenFlags::Required, attributes);
}

FileError File::open_impl(const char* name8, const wchar_t* name16, uint32_t flags, uint32_t attributes) {
  // Comes first, so even an open that fails on its name leaves the previous file closed.
  close();
  using F = FileOpenFlags;
  uint32_t kind = flags & F::NameKindMask;
  // These two values of the kind bits are treated as a plain path.
  if (kind == 0xC0000000u || kind == 0xE0000000u) kind = F::NameIsPath;

  // Every failure of open leaves through here. With Required the process ends inside fatal_format;
  // otherwise the last error is set as the final step, so that building the message cannot
  // overwrite it.
  const auto failed = [&](FileError code, uint32_t error) {
    error_message_ = String(file_error_message(code));
    if (flags & F::Required)
      fatal_format("Failed to open required file:\r\n%s\r\n\r\n%s", path8_.bytes(), error_message_.bytes());
    SetLastError(error);
    return code;
  };

  const bool wide = name16 != nullptr;
  // TempInTempFolder is the only kind that uses nothing of the name, so only there may it be
  // blank.
  if (kind != F::TempInTempFolder) {
    const bool blank = wide ? String(name16).is_blank_w() : (!name8 || !*name8);
    if (blank) return failed(FileError::InvalidName, ERROR_INVALID_NAME);
  }

  const bool want_read = !(flags & F::NoRead);
  const bool want_write = !(flags & F::NoWrite);
  if ((flags & F::NoRead) && (flags & F::ShareWrite)) flags |= F::ShareRead;
  if ((flags & F::NoWrite) && (flags & F::ShareRead)) flags |= F::ShareWrite;
  uint32_t disposition = flags & F::DispositionMask;

  const String given = wide ? String(name16) : path_text_to_wide(name8);
  switch (kind) {
    case F::TempInTempFolder:
      path16_ = temp_file_name(L"", L"", false);
      break;
    case F::TempInFolder:
      path16_ = temp_file_name(given.wide(), L"", true);
      break;
    case F::TempBesidePath: {
      const String folder = path::parent(given.wide());
      // A bare file name has no parent, and its temporary file then goes to the current folder.
      path16_ = temp_file_name(folder.empty() ? L"." : folder.wide(), L"", true);
      break;
    }
    case F::TempWithExtension:
      path16_ = temp_file_name(L"", given.wide(), false);
      break;
    case F::RelativeToTemp:
      path16_ = path::join(temp_folder().wide(), given.wide());
      break;
    default:
      path16_ = given;
  }
  // A narrow plain path keeps the caller's exact bytes. Computed paths are converted back, and for
  // a narrow call the result is marked or unmarked as the given name was.
  if (!wide && kind == F::NameIsPath)
    path8_ = String(name8);
  else if (wide)
    path8_ = wide_to_path_text(path16_.wide(), path16_.wide_length());
  else
    path8_ = path_text_like(path16_.wide(), is_marked_path_text(name8));

  if (is_temporary_kind(kind)) {
    // Replaces whatever disposition the caller asked for.
    disposition = F::CreateAlways;
    if (path16_.empty()) {
      const DWORD error = GetLastError();
      // There is no generated path to show, so the message names what the caller passed in.
      path8_ = wide ? wide_to_path_text(given.wide()) : String(name8);
      return failed(error ? file_error_for_open(error, given, want_write) : FileError::Unknown, error);
    }
  }

  // Indexed by the disposition bits, so the order must match the values in FileOpenFlags: 0 opens
  // or creates, 3 always creates.
  static const DWORD kCreation[4] = {OPEN_ALWAYS, OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS};
  const DWORD access = (want_read ? GENERIC_READ : 0) | (want_write ? GENERIC_WRITE : 0);
  // Bits 8 and 9 of `flags` become FILE_SHARE_READ (1) and FILE_SHARE_WRITE (2); a flag that moves
  // to another bit breaks this shift.
  const DWORD share = (flags >> 8) & (FILE_SHARE_READ | FILE_SHARE_WRITE);
  const DWORD creation_attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;

  // One counter for both retry rules: RetryOnce uses its first step, sharing
  // violations the rest, so together they stay bounded.
  int retries = 0;
  for (;;) {
    HANDLE h = CreateFileW(path16_.wide(), access, share, nullptr, kCreation[disposition], creation_attributes,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_.reset(h);
      break;
    }
    const DWORD error = GetLastError();
    // This retry applies to any error, a missing file included, unlike the next one.
    if ((flags & F::RetryOnce) && retries++ == 0) {
      FileRetryWaitForTesting::wait(150);
      continue;
    }
    // Without RetryOnce, a file that stays locked is tried six times with five waits of 100 ms, so
    // the caller can be held up for about half a second.
    if (error == ERROR_SHARING_VIOLATION && !(flags & F::NoSharingRetry) && retries++ < 5) {
      FileRetryWaitForTesting::wait(100);
      continue;
    }
    return failed(file_error_for_open(error, path16_, want_write), error);
  }

  // Has to be set before load_image, whose read_all asks ready() for read access. Loading with
  // NoRead therefore ends in ReadFailed.
  can_read_ = want_read;
  can_write_ = want_write;
  if (flags & F::LoadIntoMemory) {
    if (!load_image()) {
      // Taken before the handle is closed, since closing may change it.
      const DWORD error = GetLastError();
      handle_.reset();
      can_read_ = can_write_ = false;
      return failed(FileError::ReadFailed, error);
    }
  }
  // Must follow the loading, which puts the image position back to 0.
  if (flags & F::SeekToEnd) (void)seek_end(0);
  if (flags & F::CloseAfterOpen) {
    // The names stay: for a temporary kind they are the result.
    handle_.reset();
    image_.clear();
    in_memory_ = false;
    can_read_ = can_write_ = false;
  }
  return FileError::Success;
}

void File::close() {
  handle_.reset();
  path8_.clear();
  path16_.clear();
  can_read_ = can_write_ = false;
  in_memory_ = false;
  image_.clear();
  image_position_ = 0;
  flush_after_write_ = false;
  error_message_.clear();
}

// in_memory_ is set last on purpose: while it is false, read_all goes to the handle, and with it
// set read_all would return the still empty image.
bool File::load_image() {
  String image;
  if (!read_all(image)) return false;
  image_ = std::move(image);
  image_position_ = 0;
  in_memory_ = true;
  return true;
}

// ---------------------------------------------------------------- errors

bool File::fail(const char* message, uint32_t error) {
  error_message_ = String(message);
  SetLastError(error);
  return false;
}

bool File::fail_system() {
  const DWORD error = GetLastError();
  error_message_ = error_text_narrow(error);
  // Set again because looking up the text makes system calls of its own.
  SetLastError(error);
  return false;
}

// Reports a closed file before a missing right. Seeks, sizes and times pass false twice, since
// they only need an open file.
bool File::ready(bool for_reading, bool for_writing) {
  if (!is_open()) return fail("File not open", ERROR_INVALID_HANDLE);
  if (for_reading && !can_read_) return fail("Read access denied", ERROR_ACCESS_DENIED);
  if (for_writing && !can_write_) return fail("Write access denied", ERROR_ACCESS_DENIED);
  return true;
}

// ----------------------------------------------------------------- reads

bool File::read_exact(void* buffer, int32_t n) {
  // Zero bytes succeed even on a closed file or with a null buffer; read_some treats the same size
  // as an error.
  if (n == 0) return true;
  if (n < 0) {
    const String message = String::format("Illegal block size %d", int(n));
    return fail(message.bytes(), ERROR_INVALID_PARAMETER);
  }
  if (!buffer) return fail("read(NULL)", ERROR_INVALID_PARAMETER);
  if (!ready(true, false)) return false;
  if (in_memory_) {
    // Negative when the position was set past the end, and then nothing is copied. With a 10-byte
    // image at position 8, a request for 4 copies 2 bytes, moves to 10 and fails with
    // ERROR_HANDLE_EOF.
    const int64_t available = image_.length() - image_position_;
    const int32_t got = available <= 0 ? 0 : (available < n ? int32_t(available) : n);
    if (got > 0) std::memcpy(buffer, image_.bytes() + image_position_, size_t(got));
    image_position_ += got;
    if (got < n) return fail("Read past end of file", ERROR_HANDLE_EOF);
    return true;
  }
  DWORD got = 0;
  if (!ReadFile(handle_.get(), buffer, DWORD(n), &got, nullptr)) return fail_system();
  if (got < DWORD(n)) return fail("Read past end of file", ERROR_HANDLE_EOF);
  return true;
}

// Returns fewer bytes than asked for near the end of the file without calling it an error. 0
// stands for the end as well as for a failure.
int32_t File::read_some(void* buffer, int32_t n) {
  if (n <= 0) {
    const String message = String::format("Illegal block size %d", int(n));
    fail(message.bytes(), ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!buffer) {
    fail("NULL block pointer", ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!ready(true, false)) return 0;
  if (in_memory_) {
    const int64_t available = image_.length() - image_position_;
    const int32_t got = available <= 0 ? 0 : (available < n ? int32_t(available) : n);
    if (got > 0) std::memcpy(buffer, image_.bytes() + image_position_, size_t(got));
    image_position_ += got;
    return got;
  }
  DWORD got = 0;
  if (!ReadFile(handle_.get(), buffer, DWORD(n), &got, nullptr)) {
    fail_system();
    return 0;
  }
  return int32_t(got);
}

// Moves the file position: after a success it stands behind the block that was read, not where it
// was before.
bool File::read_at(void* buffer, int32_t n, int64_t offset) { return seek_begin(offset) && read_exact(buffer, n); }

bool File::read_range_into(String& out, int64_t offset, int32_t n) {
  out.clear();
  if (!ready(true, false)) return false;
  if (offset < 0 || n < 0) return fail("Illegal block size", ERROR_INVALID_PARAMETER);
  const int64_t total = size();
  if (total < 0) return fail_system();
  // Checked before memory is requested, so a wrong size from the caller cannot cause a large
  // allocation.
  if (offset + n > total) return fail("Read past end of file", ERROR_HANDLE_EOF);
  // try_set_length reports missing memory, where set_length would end the program.
  if (!out.try_set_length(n)) return fail("Out of memory", ERROR_NOT_ENOUGH_MEMORY);
  if (read_at(out.data(), n, offset)) return true;
  // Kept across clear(), so that the caller gets the reason for the failed read. `out` is then
  // empty instead of partly filled.
  const DWORD error = GetLastError();
  out.clear();
  SetLastError(error);
  return false;
}

bool File::read_all(String& out) {
  out.clear();
  if (!ready(true, false)) return false;
  if (in_memory_) {
    out = image_;
    // Leaves the position at the end, as reading through the handle does.
    image_position_ = image_.length();
    return true;
  }
  const int64_t total = size();
  if (total < 0) return fail_system();
  // A String length is an int32_t, so 2,147,483,647 bytes is the largest size that passes.
  if (total >= int64_t(0x80000000)) return fail("File too large", ERROR_NOT_ENOUGH_MEMORY);
  if (!seek_begin(0)) return false;
  if (total == 0) return true;
  if (!out.try_set_length(int32_t(total))) return fail("Out of memory", ERROR_NOT_ENOUGH_MEMORY);
  if (read_exact(out.data(), int32_t(total))) return true;
  const DWORD error = GetLastError();
  out.clear();
  SetLastError(error);
  return false;
}

// ---------------------------------------------------------------- writes

bool File::write(const void* data, int32_t n) {
  if (n == 0) return true;
  // A negative size is a caller's mistake; reporting success would hide it.
  if (n < 0) return fail("Illegal write size", ERROR_INVALID_PARAMETER);
  if (!data) return fail("write(NULL)", ERROR_INVALID_PARAMETER);
  if (!ready(false, true)) return false;
  if (in_memory_) {
    LARGE_INTEGER to;
    to.QuadPart = image_position_;
    // Reads and seeks on the image do not move the real file pointer, so it is brought to the
    // image position before writing.
    if (!SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN)) return fail_system();
  }
  const char* bytes = static_cast<const char*>(data);
  for (int32_t done = 0; done < n;) {
    // Pieces are at most 1 MiB: 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848.
    const int32_t piece = n - done < kWritePiece ? n - done : kWritePiece;
    DWORD written = 0;
    if (!WriteFile(handle_.get(), bytes + done, DWORD(piece), &written, nullptr)) return fail_system();
    // WriteFile can succeed with a short count, which is treated as a failure and not continued.
    if (written < DWORD(piece)) return fail("Not all data could be written", ERROR_WRITE_FAULT);
    done += piece;
  }
  if (flush_after_write_ && !FlushFileBuffers(handle_.get())) return fail_system();
  // Reached only when the whole block is in the file, so a failed write never shows up in the
  // image.
  if (in_memory_) {
    const int32_t at = int32_t(image_position_);
    if (at > image_.length()) image_.set_length(at);
    // The part of the block that lies over existing bytes. With a 10-byte image, position 8 and 5
    // new bytes, 2 are replaced and the image grows to 13.
    const int32_t overwritten = image_.length() - at < n ? image_.length() - at : n;
    image_.splice(at, overwritten, bytes, n);
    image_position_ += n;
  }
  return true;
}

// Truncates last, at the position where the write ended: 30 bytes written over 100 leave 30. Empty
// data leaves an empty file. It is no atomic replacement, as a failure midway leaves old and new
// content mixed.
bool File::write_all_replacing(const String& data) { return seek_begin(0) && write(data) && truncate(); }

// ---------------------------------------------------------------- seeking

namespace {

bool move_pointer(HANDLE h, int64_t distance, DWORD method, int64_t* result) {
  LARGE_INTEGER to, now;
  to.QuadPart = distance;
  if (!SetFilePointerEx(h, to, &now, method)) return false;
  if (result) *result = now.QuadPart;
  return true;
}

}  // namespace

bool File::seek_begin(int64_t offset) {
  if (!ready(false, false)) return false;
  if (in_memory_) {
    // Gives the same error that SetFilePointerEx reports for a position before the start.
    // Positions past the end are allowed in both modes.
    if (offset < 0) return fail("Negative seek", kNegativeSeek);
    image_position_ = offset;
    return true;
  }
  return move_pointer(handle_.get(), offset, FILE_BEGIN, nullptr) || fail_system();
}

bool File::seek_current(int64_t delta) {
  if (!ready(false, false)) return false;
  if (in_memory_) return seek_begin(image_position_ + delta);
  return move_pointer(handle_.get(), delta, FILE_CURRENT, nullptr) || fail_system();
}

bool File::seek_end(int64_t delta) {
  if (!ready(false, false)) return false;
  // The delta is added to the length, so -4 on a 10-byte image gives position 6.
  if (in_memory_) return seek_begin(image_.length() + delta);
  return move_pointer(handle_.get(), delta, FILE_END, nullptr) || fail_system();
}

int64_t File::tell() {
  if (!ready(false, false)) return -1;
  if (in_memory_) return image_position_;
  int64_t position = -1;
  // Moving by 0 from the current position changes nothing and returns where the pointer is.
  if (!move_pointer(handle_.get(), 0, FILE_CURRENT, &position)) {
    fail_system();
    return -1;
  }
  return position;
}

int32_t File::tell32() {
  const int64_t position = tell();
  // A failed tell() gives -1, which passes this test and is returned as it is.
  if (position > 0x7FFFFFFF) {
    fail("Position beyond 2 GiB", ERROR_ARITHMETIC_OVERFLOW);
    return -1;
  }
  return int32_t(position);
}

int64_t File::size() {
  if (!ready(false, false)) return -1;
  if (in_memory_) return image_.length();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_.get(), &size)) {
    fail_system();
    return -1;
  }
  return size.QuadPart;
}

bool File::truncate() {
  if (!ready(false, true)) return false;
  // SetEndOfFile cuts at the real file pointer, which does not follow the image position by
  // itself.
  if (in_memory_ && !move_pointer(handle_.get(), image_position_, FILE_BEGIN, nullptr)) return fail_system();
  if (!SetEndOfFile(handle_.get())) return fail_system();
  if (in_memory_ && image_position_ < image_.length()) image_.set_length(int32_t(image_position_));
  return true;
}

bool File::flush() {
  if (!ready(false, false)) return false;
  // Works with an image too, since writes go through to the handle. Windows wants write access for
  // this call, and a read-only file fails here.
  return FlushFileBuffers(handle_.get()) || fail_system();
}

bool File::system_info(FileIdentity& out) {
  if (!ready(false, false)) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_.get(), &info)) return fail_system();
  out.volume_serial = info.dwVolumeSerialNumber;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 2 give 0x100000002.
  out.file_index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  out.size = int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  return true;
}

// ------------------------------------------------------------------ times

bool File::get_times(FILETIME* creation, FILETIME* access, FILETIME* write) const {
  if (!is_open()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return GetFileTime(handle_.get(), creation, access, write) != FALSE;
}

bool File::set_time(int which, const DateTime& time) {
  if (!ready(false, false)) return false;
  FILETIME value;
  if (!to_file_time(time, value)) return fail("Invalid time", ERROR_INVALID_PARAMETER);
  // `which` is 0 for creation, 1 for last access and 2 for last write. A null pointer tells
  // SetFileTime to leave that time as it is.
  if (!SetFileTime(handle_.get(), which == 0 ? &value : nullptr, which == 1 ? &value : nullptr,
                   which == 2 ? &value : nullptr))
    return fail_system();
  return true;
}

bool File::copy_time(int which, const File& from) {
  if (!ready(false, false)) return false;
  FILETIME times[3];
  if (!from.get_times(&times[0], &times[1], &times[2])) return fail_system();
  if (!SetFileTime(handle_.get(), which == 0 ? &times[0] : nullptr, which == 1 ? &times[1] : nullptr,
                   which == 2 ? &times[2] : nullptr))
    return fail_system();
  return true;
}

bool File::set_creation_time(const DateTime& time) { return set_time(0, time); }
bool File::set_access_time(const DateTime& time) { return set_time(1, time); }
bool File::set_write_time(const DateTime& time) { return set_time(2, time); }
bool File::set_creation_time(const File& from) { return copy_time(0, from); }
bool File::set_access_time(const File& from) { return copy_time(1, from); }
bool File::set_write_time(const File& from) { return copy_time(2, from); }

// ------------------------------------------------------------- encodings

TextEncoding File::detect_encoding() {
  const int64_t start = tell();
  if (start < 0) return TextEncoding::None;
  uint8_t mark[3] = {0, 0, 0};
  if (read_some(mark, 2) == 2) {
    if (mark[0] == 0xFF && mark[1] == 0xFE) return TextEncoding::Utf16LE;
    if (mark[0] == 0xFE && mark[1] == 0xFF) return TextEncoding::Utf16BE;
    // The third byte is read only after EF BB, so the UTF-16 cases consume exactly two bytes. A
    // file that ends after EF BB falls through to the seek back.
    if (mark[0] == 0xEF && mark[1] == 0xBB && read_some(mark + 2, 1) == 1 && mark[2] == 0xBF)
      return TextEncoding::Utf8;
  }
  (void)seek_begin(start);
  return TextEncoding::None;
}

}  // namespace cavalon
