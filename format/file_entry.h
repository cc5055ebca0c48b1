// FileEntry: the record of one installed file, as it lies in one plain part
// of the archive. The builder writes it, the stub reads it; both use this
// module so the field order cannot drift.
//
// Fields in order (i32 little-endian, znarrow = 8-bit text + NUL, zwide =
// UTF-16LE text + 16-bit NUL):
//   name          znarrow (PathText form; may hold a relative sub-path)
//   kind          i32 (FileKind)
//   flags         i32 (FileFlags bits)
//   attributes    i32 (-1: leave as written)
//   time stamp    6 x i32: year month day hour minute second
//   text A        znarrow (kind-dependent: version, font name, shortcut name)
//   icon          znarrow, only when DesktopShortcut or StartMenuShortcut is set
//   arguments     znarrow (code page 1252)
//   wide dest.    zwide
//   text B        znarrow
//   UI level      i32, only for kind MsiPackage
//   content       raw bytes; the length is not stored here but comes from the
//                 header's part sizes at the entry's index
//   checksum      u32: payloadChecksum of the content
//
// Example: name "a.txt", kind 0, flags 0, attributes -1, no time stamp
// ({0,0,0,-1,0,0}), every text empty, content "hi" is
//   61 2E 74 78 74 00 | 00000000 | 00000000 | FFFFFFFF | 6 x i32 | 00 | 00 |
//   00 00 | 00 | 68 69 | payloadChecksum("hi")
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/corrupt_codes.h"
#include "format/encoding.h"
#include "format/file_kind.h"

namespace cavalon {

// Bits of a FileEntry's flags field.
namespace file_flags {
inline constexpr int32_t DesktopShortcut = 0x01;
inline constexpr int32_t StartMenuShortcut = 0x02;
inline constexpr int32_t OverwriteModeMask = 0x1C;  // bits 2-4
inline constexpr int32_t OverwriteModeShift = 2;
inline constexpr int32_t Permanent = 0x20;
inline constexpr int32_t IntoUninstallDataFolder = 0x40;
inline constexpr int32_t RememberMsiPackage = 0x80;
}  // namespace file_flags

enum class OverwriteMode { ByKind, Skip, OnlyIfPresent, OnlyIfAbsent, UnlessExistingNewer };

// The stored value of bits 2-4 is 0-7; 0, 6, 7 mean ByKind and 1, 5 mean Skip.
OverwriteMode overwrite_mode(int32_t flags);
// The bits that store `mode` (its first stored value), for the builder.
int32_t overwrite_mode_bits(OverwriteMode mode);

// A time stamp as the payload stores it (a file's, and the uninstaller's in
// the configuration record). Month 0: no date; a negative hour: no time.
struct FileTimeStamp {
  int32_t year = 0, month = 0, day = 0, hour = -1, minute = 0, second = 0;

  bool has_date() const { return month != 0; }
  bool has_time() const { return hour >= 0; }
  bool complete() const { return has_date() && has_time(); }
  bool operator==(const FileTimeStamp&) const = default;
};

// The fields before the content, owned (the builder's side).
struct FileEntry {
  std::string name;
  int32_t kind = 0;
  int32_t flags = 0;
  int32_t attributes = -1;
  FileTimeStamp time;
  std::string text_a;
  std::string icon;  // written only with a shortcut flag
  std::string arguments;
  std::u16string wide_destination;
  std::string text_b;
  int32_t ui_level = 0;  // written only for MsiPackage
};

// Appends the whole record (fields, content, checksum). False, writing
// nothing, when the name is empty, a text holds a zero, or the content is
// longer than kMaxPartSize.
[[nodiscard]] bool write_file_entry(ByteWriter& out, const FileEntry& entry, const void* content, size_t length);

// The record read in place (the stub's side; no allocation). Texts are views
// without their terminators; wide_destination's length counts bytes.
struct FileEntryView {
  ByteView name;
  int32_t kind = 0;
  int32_t flags = 0;
  int32_t attributes = -1;
  FileTimeStamp time;
  ByteView text_a;
  ByteView icon;
  ByteView arguments;
  ByteView wide_destination;
  ByteView text_b;
  int32_t ui_level = 0;
  ByteView content;
  uint32_t stored_checksum = 0;
  size_t record_length = 0;  // bytes the record used, checksum included
};

enum class FileEntryStatus {
  Ok,
  Truncated,     // a field or the content runs past the end of the bytes
  EmptyName,     // 70
  NegativeSize,  // 71
  SizeTooLarge,  // 72
};

// Reads a record from `size` bytes at `data`; `content_length` is the entry's
// part size from the header. Checks in the order of the installation loop:
// the fields, the empty name, the content length, then the content and the
// checksum must fit. The checksum itself is compared by
// content_checksum_matches(), so the caller decides when to spend the time.
// Example: the example record above, with content_length 2, gives Ok with
// content {68 69}; with content_length 3 it gives Truncated.
[[nodiscard]] FileEntryStatus read_file_entry(const uint8_t* data, size_t size, int32_t content_length,
                                              FileEntryView* out);

// The fields before the content only, for an entry whose content is read as
// it comes: the same checks as read_file_entry up to the content length;
// Ok sets `*fields_length` (the content follows there, then the checksum)
// and leaves the content and checksum empty. Truncated when the fields do
// not end within `size` bytes.
[[nodiscard]] FileEntryStatus read_file_entry_fields(const uint8_t* data, size_t size, int32_t content_length,
                                                     FileEntryView* out, size_t* fields_length);

// Whether payloadChecksum of the content equals the stored checksum
// (a mismatch is corrupt installer 100).
[[nodiscard]] bool content_checksum_matches(const FileEntryView& entry);

// The corrupt-installer number of a failed read: 70, 71, 72; a truncated
// record is 100, since the content its checksum covers is not all there.
// 0 for Ok.
int file_entry_error_number(FileEntryStatus status);

}  // namespace cavalon
