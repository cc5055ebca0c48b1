// Whole-file helpers: read a file into a String, write a String to a file,
// append text to a log-like file that others may hold open for a moment.
//   String text;
//   if (read_file(L"C:\\a.txt", text) != FileError::Success) ...
//   append_file(L"C:\\Install.log", line, AppendFlags::EnsureNewline8, 0, header);
#pragma once

#include <cstdint>

#include "core/file_error.h"
#include "core/string.h"

namespace cavalon {

// The whole file, opened for shared reading with the sequential-scan hint.
// 2 GiB or more, or no memory for it: TooLarge; a failed read: ReadFailed.
// out is empty after every failure.
[[nodiscard]] FileError read_file(const wchar_t* name, String& out);
[[nodiscard]] FileError read_file(const char* name, String& out);

// Creates or truncates the file, unshared, and writes n bytes (kUpToZero:
// up to the terminating zero). A blank name: InvalidName; a failed write: WriteFailed.
[[nodiscard]] FileError write_file(const wchar_t* name, const void* data, int32_t n);
[[nodiscard]] FileError write_file(const char* name, const void* data, int32_t n);
[[nodiscard]] inline FileError write_file(const wchar_t* name, const String& data) {
  return write_file(name, data.bytes(), data.length());
}
[[nodiscard]] inline FileError write_file(const char* name, const String& data) {
  return write_file(name, data.bytes(), data.length());
}

struct AppendFlags {
  static constexpr uint32_t NoRetry = 0x1;            // a locked file or failed write is not retried
  static constexpr uint32_t ExistingOnly = 0x2;       // never creates the file
  static constexpr uint32_t EnsureNewline8 = 0x4;     // end the file with CR LF first, unless it ends a line
  static constexpr uint32_t EnsureNewline16 = 0x8;    // the same in UTF-16 LE (a lone BOM counts as a line end)
  static constexpr uint32_t EnsureNewline16BE = 0x10; // the same in UTF-16 BE
  static constexpr uint32_t ByteOrderMark = 0x20;     // an empty file first gets FF FE
};

// Appends n bytes of text (kUpToZero: up to the terminating zero) to the end
// of the file. An empty file first gets the byte-order mark (ByteOrderMark)
// and then header. A file larger than size_limit (when above 0) is left
// alone and the result is true. A file locked by someone else is tried again
// 10 ms later, up to 100 attempts; a write that fails is undone before the
// next attempt, so a retry never leaves the text twice.
[[nodiscard]] bool append_file(const wchar_t* name, const void* text, int32_t n, uint32_t flags,
                               int64_t size_limit = 0, const String& header = String());
[[nodiscard]] bool append_file(const char* name, const void* text, int32_t n, uint32_t flags,
                               int64_t size_limit = 0, const String& header = String());
[[nodiscard]] inline bool append_file(const wchar_t* name, const String& text, uint32_t flags,
                                      int64_t size_limit = 0, const String& header = String()) {
  return append_file(name, text.bytes(), text.length(), flags, size_limit, header);
}
[[nodiscard]] inline bool append_file(const char* name, const String& text, uint32_t flags,
                                      int64_t size_limit = 0, const String& header = String()) {
  return append_file(name, text.bytes(), text.length(), flags, size_limit, header);
}

}  // namespace cavalon
