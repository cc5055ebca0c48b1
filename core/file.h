// File: one open file, with reads, writes, seeks and times, failing by result.
//
// open() gives a FileError (0 success); every other operation gives a bool
// or a documented special value, leaves the Windows last error set and keeps
// a text of what went wrong in error_message(). On a closed File everything
// fails with ERROR_INVALID_HANDLE.
//
//   File f;
//   if (f.open("|C:\\caf\xC3\xA9.txt", FileOpenFlags::OpenExisting | FileOpenFlags::NoWrite) != FileError::Success)
//     log(f.path(), f.error_message());
//
// Sharing violations are retried (about 100 ms apart, six attempts in all)
// unless NoSharingRetry; RetryOnce retries the first failure of any kind
// after 150 ms.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/date_time.h"
#include "core/file_error.h"
#include "core/handle.h"
#include "core/string.h"

namespace cavalon {

struct FileOpenFlags {
  // Bits 0-1: the disposition.
  static constexpr uint32_t OpenOrCreate = 0x0;
  static constexpr uint32_t OpenExisting = 0x1;
  static constexpr uint32_t CreateNew = 0x2;  // fails when the file exists
  static constexpr uint32_t CreateAlways = 0x3;  // truncates
  static constexpr uint32_t DispositionMask = 0x3;

  static constexpr uint32_t NoRead = 0x8;
  static constexpr uint32_t NoWrite = 0x10;
  static constexpr uint32_t Required = 0x20;  // a failure ends the program
  static constexpr uint32_t RetryOnce = 0x40;
  static constexpr uint32_t LoadIntoMemory = 0x80;  // reads come from a memory image of the file
  static constexpr uint32_t ShareRead = 0x100;
  static constexpr uint32_t ShareWrite = 0x200;
  static constexpr uint32_t SeekToEnd = 0x400;
  static constexpr uint32_t CloseAfterOpen = 0x800;  // open or create, then close (the names stay)
  static constexpr uint32_t NoSharingRetry = 0x1000;
  static constexpr uint32_t WideName = 0x2000;  // the name is UTF-16, not PathText

  // Bits 29-31: what the name means.
  static constexpr uint32_t NameIsPath = 0x00000000;
  static constexpr uint32_t TempInTempFolder = 0x20000000;   // the name is ignored
  static constexpr uint32_t TempInFolder = 0x40000000;       // the name is the folder
  static constexpr uint32_t RelativeToTemp = 0x60000000;     // joined to the temporary folder
  static constexpr uint32_t TempBesidePath = 0x80000000;     // in the folder that holds the name
  static constexpr uint32_t TempWithExtension = 0xA0000000;  // the name is the extension
  static constexpr uint32_t NameKindMask = 0xE0000000;
};

// Result of detect_encoding.
enum class TextEncoding : int32_t { None = 1, Utf16LE = 2, Utf16BE = 3, Utf8 = 4 };

// Which file a handle is: what GetFileInformationByHandle tells.
struct FileIdentity {
  uint32_t volume_serial = 0;
  uint64_t file_index = 0;
  int64_t size = 0;
};

// For tests: replaces the waits between retries of opens and appends.
struct FileRetryWaitForTesting {
  using Wait = void (*)(uint32_t milliseconds);
  static void set(Wait wait);  // nullptr restores Sleep
  static void wait(uint32_t milliseconds);
};

class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  // name is PathText ("|" + UTF-8 or ANSI); attributes are passed to
  // CreateFileW (0 means FILE_ATTRIBUTE_NORMAL). A failure keeps both forms
  // of the path for messages and stores the code's message.
  [[nodiscard]] FileError open(const char* name, uint32_t flags, uint32_t attributes = 0);
  [[nodiscard]] FileError open_wide(const wchar_t* name, uint32_t flags, uint32_t attributes = 0);
  // WideName in flags says which view of name to use.
  [[nodiscard]] FileError open(const String& name, uint32_t flags, uint32_t attributes = 0);
  // As open with Required: a failure ends the program with
  // "Failed to open required file:\r\n<path>\r\n\r\n<message>".
  FileError open_required(const char* name, uint32_t flags, uint32_t attributes = 0);
  FileError open_required_wide(const wchar_t* name, uint32_t flags, uint32_t attributes = 0);

  // Closes the handle, drops the memory image and resets every field.
  void close();

  bool is_open() const { return handle_.valid(); }
  HANDLE handle() const { return handle_.get(); }
  const String& path() const { return path8_; }        // PathText
  const String& wide_path() const { return path16_; }  // UTF-16
  const String& error_message() const { return error_message_; }
  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }
  bool in_memory() const { return in_memory_; }
  void set_flush_after_write(bool on) { flush_after_write_ = on; }

  // Exactly n bytes or failure: "Illegal block size %d" (n < 0), "read(NULL)",
  // "Read past end of file", "Read access denied", "File not open", or the
  // system's text. n = 0 succeeds at once.
  [[nodiscard]] bool read_exact(void* buffer, int32_t n);
  // Up to n bytes; the count read, 0 on failure ("NULL block pointer",
  // "Illegal block size %d" for n <= 0) and at the end of the file.
  int32_t read_some(void* buffer, int32_t n);
  [[nodiscard]] bool read_at(void* buffer, int32_t n, int64_t offset);
  // Bytes offset ... offset + n - 1 into out; fails unless they are inside the file.
  [[nodiscard]] bool read_range_into(String& out, int64_t offset, int32_t n);
  // The whole file from offset 0. 2 GiB or more, or no memory:
  // ERROR_NOT_ENOUGH_MEMORY.
  [[nodiscard]] bool read_all(String& out);

  // Written in pieces of at most 1 MiB; a short piece fails with "Not all
  // data could be written". n = 0 succeeds; n < 0 fails ("Illegal write size").
  [[nodiscard]] bool write(const void* data, int32_t n);
  [[nodiscard]] bool write(const String& data) { return write(data.bytes(), data.length()); }
  // Seek to 0, write, cut the file after the data.
  [[nodiscard]] bool write_all_replacing(const String& data);

  [[nodiscard]] bool seek_begin(int64_t offset);
  [[nodiscard]] bool seek_current(int64_t delta);
  [[nodiscard]] bool seek_end(int64_t delta);
  // -1 on failure.
  int64_t tell();
  // -1 with ERROR_ARITHMETIC_OVERFLOW above 2^31 - 1.
  int32_t tell32();
  // -1 on failure; the position does not move.
  int64_t size();
  // Cuts the file at the current position.
  [[nodiscard]] bool truncate();
  [[nodiscard]] bool flush();
  [[nodiscard]] bool system_info(FileIdentity& out);

  // Times are as the file system keeps them (UTC); incomplete DateTimes fail.
  [[nodiscard]] bool set_creation_time(const DateTime& time);
  [[nodiscard]] bool set_access_time(const DateTime& time);
  [[nodiscard]] bool set_write_time(const DateTime& time);
  [[nodiscard]] bool set_creation_time(const File& from);
  [[nodiscard]] bool set_access_time(const File& from);
  [[nodiscard]] bool set_write_time(const File& from);
  [[nodiscard]] bool get_times(FILETIME* creation, FILETIME* access, FILETIME* write) const;

  // Reads a byte-order mark at the current position and stays after it
  // (FF FE, FE FF, EF BB BF); anything else leaves the position where it was.
  TextEncoding detect_encoding();

 private:
  FileError open_impl(const char* name8, const wchar_t* name16, uint32_t flags, uint32_t attributes);
  bool ready(bool for_reading, bool for_writing);
  bool fail(const char* message, uint32_t error);
  bool fail_system();
  bool set_time(int which, const DateTime& time);
  bool copy_time(int which, const File& from);
  bool load_image();

  FileHandle handle_;
  String path8_;
  String path16_;
  bool can_read_ = false;
  bool can_write_ = false;
  bool in_memory_ = false;
  String image_;
  int64_t image_position_ = 0;
  bool flush_after_write_ = false;
  String error_message_;
};

}  // namespace cavalon
