/*
 * Writes and reads the record of one installed file: its descriptive fields, then its content,
 * then a checksum of that content. Two fields are present only for certain flags or kinds, and
 * writer and reader decide this with the same two helpers, has_icon and has_ui_level. The record
 * does not store the content length, so a reader must be given it. Reading does not compare the
 * checksum; content_checksum_matches does that after a successful read_file_entry.
 */
#include "format/file_entry.h"

#include "format/checksum.h"
#include "format/payload_format.h"

namespace cavalon {

// Values 1 and 5 both mean Skip; 0 and values without a case fall back to ByKind.
OverwriteMode overwrite_mode(int32_t flags) {
  switch ((flags & file_flags::OverwriteModeMask) >> file_flags::OverwriteModeShift) {
    case 1:
    case 5:
      return OverwriteMode::Skip;
    case 2:
      return OverwriteMode::OnlyIfPresent;
    case 3:
      return OverwriteMode::OnlyIfAbsent;
    case 4:
      return OverwriteMode::UnlessExistingNewer;
    default:
      return OverwriteMode::ByKind;
  }
}

// Gives only the mode's bits, to be combined with the other flags. Skip is written as 1, so a mode
// read as 5 does not come back as 5.
int32_t overwrite_mode_bits(OverwriteMode mode) {
  int32_t value = 0;
  switch (mode) {
    case OverwriteMode::ByKind: value = 0; break;
    case OverwriteMode::Skip: value = 1; break;
    case OverwriteMode::OnlyIfPresent: value = 2; break;
    case OverwriteMode::OnlyIfAbsent: value = 3; break;
    case OverwriteMode::UnlessExistingNewer: value = 4; break;
  }
  return value << file_flags::OverwriteModeShift;
}

namespace {

// Either flag alone puts the icon text in the record. If writer and reader disagreed here, every
// later field would be read from the wrong place.
bool has_icon(int32_t flags) {
  return (flags & (file_flags::DesktopShortcut | file_flags::StartMenuShortcut)) != 0;
}

bool has_ui_level(int32_t kind) { return kind == int32_t(FileKind::MsiPackage); }

}  // namespace

bool write_file_entry(ByteWriter& out, const FileEntry& entry, const void* content, size_t length) {
  if (entry.name.empty() || length > size_t(kMaxPartSize)) return false;
  // The record is built apart and appended only when complete, so a refused text leaves out
  // unchanged.
  ByteWriter w;
  bool ok = w.znarrow(entry.name);
  w.i32(entry.kind);
  w.i32(entry.flags);
  w.i32(entry.attributes);
  for (int32_t v : {entry.time.year, entry.time.month, entry.time.day, entry.time.hour, entry.time.minute,
                    entry.time.second})
    w.i32(v);
  ok = ok && w.znarrow(entry.text_a);
  if (has_icon(entry.flags)) ok = ok && w.znarrow(entry.icon);
  ok = ok && w.znarrow(entry.arguments) && w.zwide(entry.wide_destination) && w.znarrow(entry.text_b);
  if (!ok) return false;
  if (has_ui_level(entry.kind)) w.i32(entry.ui_level);
  w.raw(content, length);
  // Covers the content alone, so damage to the fields before it does not show in this checksum.
  w.u32(payloadChecksum(content, int32_t(length)));
  const std::vector<uint8_t>& bytes = w.bytes();
  out.raw(bytes.data(), bytes.size());
  return true;
}

namespace {

// The order of the checks decides the status: a record cut short within its fields is Truncated
// even if its name is empty or content_length is negative.
FileEntryStatus read_fields(ByteReader& r, int32_t content_length, FileEntryView* out) {
  *out = FileEntryView{};
  FileEntryView& e = *out;
  FileTimeStamp& t = e.time;
  bool ok = r.znarrow(&e.name) && r.i32(&e.kind) && r.i32(&e.flags) && r.i32(&e.attributes) && r.i32(&t.year) &&
            r.i32(&t.month) && r.i32(&t.day) && r.i32(&t.hour) && r.i32(&t.minute) && r.i32(&t.second) &&
            r.znarrow(&e.text_a);
  // Works only because the flags were read earlier in the chain; ok guards against testing flags
  // from a failed read.
  if (ok && has_icon(e.flags)) ok = r.znarrow(&e.icon);
  ok = ok && r.znarrow(&e.arguments) && r.zwide(&e.wide_destination) && r.znarrow(&e.text_b);
  if (ok && has_ui_level(e.kind)) ok = r.i32(&e.ui_level);
  if (!ok) return FileEntryStatus::Truncated;
  if (e.name.length == 0) return FileEntryStatus::EmptyName;
  if (content_length < 0) return FileEntryStatus::NegativeSize;
  if (content_length > kMaxPartSize) return FileEntryStatus::SizeTooLarge;
  return FileEntryStatus::Ok;
}

}  // namespace

// Does not ask for the content to be in data. On Ok, fields_length is the offset where the content
// starts; otherwise it is left as it was.
FileEntryStatus read_file_entry_fields(const uint8_t* data, size_t size, int32_t content_length, FileEntryView* out,
                                       size_t* fields_length) {
  ByteReader r(data, size);
  const FileEntryStatus status = read_fields(r, content_length, out);
  if (status == FileEntryStatus::Ok) *fields_length = r.position();
  return status;
}

FileEntryStatus read_file_entry(const uint8_t* data, size_t size, int32_t content_length, FileEntryView* out) {
  ByteReader r(data, size);
  const FileEntryStatus status = read_fields(r, content_length, out);
  if (status != FileEntryStatus::Ok) return status;
  FileEntryView& e = *out;
  // read_fields has already refused a negative content_length, so the cast keeps its value.
  if (!r.raw(uint32_t(content_length), &e.content) || !r.u32(&e.stored_checksum)) return FileEntryStatus::Truncated;
  // Counts the fields, the content and the 4 checksum bytes, so the next record would start this
  // far on.
  e.record_length = r.position();
  return FileEntryStatus::Ok;
}

bool content_checksum_matches(const FileEntryView& entry) {
  return payloadChecksum(entry.content.data, int32_t(entry.content.length)) == entry.stored_checksum;
}

int file_entry_error_number(FileEntryStatus status) {
  switch (status) {
    case FileEntryStatus::Ok: return 0;
    case FileEntryStatus::EmptyName: return CorruptCode::kEntryNameEmpty;
    case FileEntryStatus::NegativeSize: return CorruptCode::kEntrySizeNegative;
    case FileEntryStatus::SizeTooLarge: return CorruptCode::kEntrySizeTooLarge;
    // A cut record shares number 100 with a wrong checksum, as that code's meaning covers both.
    case FileEntryStatus::Truncated: return CorruptCode::kEntryChecksumMismatch;
  }
  // Reached only if status holds a value that is none of the enumerators.
  return CorruptCode::kEntryChecksumMismatch;
}

}  // namespace cavalon
