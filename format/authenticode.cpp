/*
 * Finds the certificate table at the end of a PE file and tells the file's own content from what
 * signing added. find_signature walks the headers through FileBytes to the security directory
 * entry, then checks the table it names against the file's length, the section data and the
 * entries inside. The resulting Signature steers the other two functions: only in state kSigned
 * does executable_checksum zero the directory entry or content_end look at the bytes before the
 * table, so it has to describe the same file they are given.
 */
#include "format/authenticode.h"

#include <cstring>

#include "format/checksum.h"

namespace cavalon {
namespace {

constexpr uint32_t kLfanewOffset = 60;
constexpr uint32_t kOptionalHeaderFromPe = 24;
constexpr uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kSectionEntrySize = 40;
constexpr uint32_t kCertificateHeaderSize = 8;  // dwLength, wRevision, wCertificateType
constexpr uint32_t kTableAlignment = 8;

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return uint32_t(u16(p)) | (uint32_t(u16(p + 2)) << 16); }

bool read_u16(FileBytes& file, uint64_t at, uint16_t& value) {
  uint8_t b[2];
  if (!file.read_at(at, b, 2)) return false;
  value = u16(b);
  return true;
}
bool read_u32(FileBytes& file, uint64_t at, uint32_t& value) {
  uint8_t b[4];
  if (!file.read_at(at, b, 4)) return false;
  value = u32(b);
  return true;
}

// Where the headers put things; false when the file is no PE image or has
// no security directory entry.
struct Headers {
  uint32_t directoryEntry = 0;
  uint64_t contentStart = 0;  // the end of the headers and of every section's raw data
};
bool read_headers(FileBytes& file, Headers& h) {
  uint32_t lfanew = 0, signature = 0;
  uint16_t sections = 0, optional_size = 0, magic = 0;
  if (!read_u32(file, kLfanewOffset, lfanew) || !read_u32(file, lfanew, signature) || signature != 0x00004550)
    return false;
  const uint64_t optional = uint64_t(lfanew) + kOptionalHeaderFromPe;
  // The ull operands widen the sums, so an lfanew near 4 GB gives an offset beyond 4 GB instead of
  // wrapping round to the start of the file.
  if (!read_u16(file, lfanew + 6ull, sections) || !read_u16(file, lfanew + 20ull, optional_size) ||
      !read_u16(file, optional, magic))
    return false;
  uint32_t count_at = 0, directories_at = 0;
  // PE32+ widens the four stack and heap sizes to 8 bytes each, which moves the count and the
  // directories 16 bytes further than in PE32.
  if (magic == kPe32Magic) {
    count_at = 92, directories_at = 96;
  } else if (magic == kPe32PlusMagic) {
    count_at = 108, directories_at = 112;
  } else {
    return false;
  }
  uint32_t directory_count = 0, headers_size = 0;
  if (!read_u32(file, optional + count_at, directory_count) || !read_u32(file, optional + 60, headers_size))
    return false;
  const uint32_t entry_in_optional = directories_at + kSecurityDirectory * kDirectoryEntrySize;
  // In PE32 the entry spans 96 + 32 = 128 to 136, so an optional header of 128 bytes has no room
  // for it even if the count claims one.
  if (directory_count <= kSecurityDirectory || entry_in_optional + kDirectoryEntrySize > optional_size) return false;
  h.directoryEntry = uint32_t(optional + entry_in_optional);
  h.contentStart = headers_size;
  // The section table follows the declared size of the optional header, not the end of the
  // directories.
  const uint64_t table = optional + optional_size;
  for (uint32_t i = 0; i < sections; ++i) {
    uint32_t raw_size = 0, raw_pointer = 0;
    const uint64_t entry = table + uint64_t(kSectionEntrySize) * i;
    if (!read_u32(file, entry + 16, raw_size) || !read_u32(file, entry + 20, raw_pointer)) return false;
    // A section without raw data occupies no bytes of the file, so its pointer must not push
    // contentStart up.
    if (raw_size == 0) continue;
    const uint64_t end = uint64_t(raw_pointer) + raw_size;
    if (end > h.contentStart) h.contentStart = end;
  }
  return true;
}

// The certificate entries fill [offset, offset + size) exactly, each padded
// to a multiple of 8 (the last may end at the end of the table unpadded).
const char* check_certificate_entries(FileBytes& file, uint64_t offset, uint64_t size) {
  const uint64_t end = offset + size;
  for (uint64_t at = offset; at < end;) {
    uint8_t header[kCertificateHeaderSize];
    if (end - at < kCertificateHeaderSize || !file.read_at(at, header, sizeof header))
      return "a certificate entry is cut off";
    const uint32_t length = u32(header);
    const uint16_t revision = u16(header + 4), type = u16(header + 6);
    // The lower bound also makes every pass move forward by at least 8, so the loop ends.
    if (length < kCertificateHeaderSize || length > end - at) return "a certificate entry's length is out of range";
    if (revision != 0x0100 && revision != 0x0200) return "a certificate entry has an unknown revision";
    if (type < 1 || type > 4) return "a certificate entry has an unknown type";
    const uint64_t padded = (uint64_t(length) + kTableAlignment - 1) / kTableAlignment * kTableAlignment;
    // A last entry of 27 bytes pads to 32; when the table stops right after the 27, the position
    // is clamped to end.
    at = at + padded > end ? end : at + padded;
  }
  return nullptr;
}

}  // namespace

bool MemoryFileBytes::read_at(uint64_t offset, void* out, uint32_t length) {
  // Comparing with length_ - offset avoids a sum that could overflow, and the first test keeps
  // that difference from wrapping.
  if (offset > length_ || length > length_ - offset) return false;
  std::memcpy(out, data_ + offset, length);
  return true;
}

Signature find_signature(FileBytes& file) {
  Signature s;
  Headers h;
  if (!read_headers(file, h)) return s;
  // Set before the table is judged, so unsigned and malformed results carry the entry's position
  // too.
  s.directoryEntryOffset = h.directoryEntry;
  uint32_t offset = 0, size = 0;
  if (!read_u32(file, h.directoryEntry, offset) || !read_u32(file, h.directoryEntry + 4ull, size)) return s;
  // Only two zeros mean unsigned; a single zero goes on to the checks below.
  if (offset == 0 && size == 0) return s;
  const auto malformed = [&](const char* problem) {
    s.state = SignatureState::kMalformed;
    s.problem = problem;
    return s;
  };
  if (size < kCertificateHeaderSize) return malformed("the certificate table is too small");
  if (offset % kTableAlignment != 0) return malformed("the certificate table does not start at a multiple of 8");
  // Added in 64 bits: offset 0xFFFFFFF8 with size 3048 would wrap to 3040 in 32 bits and match a
  // file of that length.
  if (uint64_t(offset) + size != file.length()) return malformed("the certificate table does not end with the file");
  if (offset < h.contentStart) return malformed("the certificate table overlaps the headers or a section");
  if (const char* problem = check_certificate_entries(file, offset, size)) return malformed(problem);
  s.state = SignatureState::kSigned;
  s.tableOffset = offset;
  s.tableSize = size;
  return s;
}

uint32_t executable_checksum(const uint8_t* image, uint32_t length, uint32_t from, const Signature& signature) {
  // Keeps length - from from wrapping; the result is the checksum of no bytes.
  if (from >= length) return payloadChecksum(nullptr, 0);
  const uint32_t entry = signature.directoryEntryOffset;
  if (signature.state != SignatureState::kSigned || entry < from || entry + kDirectoryEntrySize > length)
    return payloadChecksum(image + from, int32_t(length - from));
  static constexpr uint8_t kZeros[kDirectoryEntrySize] = {};
  PayloadChecksum sum;
  // The pieces are added in file order to give the sum of one continuous range. With from 156, the
  // entry at 216 and length 1536 they are 60, 8 and 1312 bytes, together the same 1380 as in the
  // plain case.
  sum.add(image + from, entry - from);
  sum.add(kZeros, sizeof kZeros);
  sum.add(image + entry + kDirectoryEntrySize, length - entry - kDirectoryEntrySize);
  return sum.value();
}

uint64_t content_end(FileBytes& file, const Signature& signature, uint64_t expected_end) {
  if (signature.state != SignatureState::kSigned) return file.length();
  const uint64_t table = signature.tableOffset;
  // The first test protects the subtraction. A gap of 8 or more is no alignment padding: expected
  // end 1000 with the table at 1008 gives 1008.
  if (expected_end > table || table - expected_end >= kTableAlignment) return table;
  uint8_t padding[kTableAlignment] = {};
  const uint32_t count = uint32_t(table - expected_end);
  if (count > 0 && !file.read_at(expected_end, padding, count)) return table;
  for (uint32_t i = 0; i < count; ++i)
    if (padding[i] != 0) return table;
  return expected_end;
}

}  // namespace cavalon
