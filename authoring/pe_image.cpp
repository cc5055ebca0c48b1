/*
 * Reads the headers of a 32-bit executable, adds one section to a copy of it and computes the
 * image checksum. read_pe_layout checks the headers and collects the fields that plan_section
 * needs to place the new section. plan_section does all the checks and header edits and ends the
 * image where the data begins; append_section calls it and adds the data with its padding. The
 * checksum covers the whole file, so it has to be set after every other change.
 */
#include "authoring/pe_image.h"

#include <algorithm>
#include <cstring>

#include "authoring/build_error.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kInitializedDataReadOnly = 0x40000040;  // IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ

// The getters test the range themselves, because their offsets come from fields in the stub; a
// short file ends in a StubError that names the offset.
uint16_t get16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) throw StubError("the stub is cut short (offset " + std::to_string(at) + ")");
  return uint16_t(b[at] | (b[at + 1] << 8));
}
uint32_t get32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) throw StubError("the stub is cut short (offset " + std::to_string(at) + ")");
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
void put16(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}
// Rounds up in 64 bits, so that a result beyond 32 bits is noticed instead of wrapping: 4097 with
// alignment 4096 gives 8192, and 4096 stays 4096. The alignment must not be zero.
uint32_t align_up(uint64_t v, uint32_t alignment) {
  const uint64_t r = (v + alignment - 1) / alignment * alignment;
  if (r > 0xFFFFFFFFu) throw BuildError("the installer would exceed 4 GiB");
  return uint32_t(r);
}

constexpr uint32_t kMappedPageSize = 4096;

// Offsets from e_lfanew.
constexpr uint32_t kSectionCountField = 6;
constexpr uint32_t kOptionalHeaderSizeField = 20;
// The 4-byte signature and the 20-byte file header come first. The offsets below hold for PE32
// only; PE32+ has its directories elsewhere, which is why read_pe_layout insists on the PE32
// magic.
constexpr uint32_t kOptionalHeader = 24;
constexpr uint32_t kSizeOfInitializedDataField = kOptionalHeader + 8;
constexpr uint32_t kSectionAlignmentField = kOptionalHeader + 32;
constexpr uint32_t kFileAlignmentField = kOptionalHeader + 36;
constexpr uint32_t kSizeOfImageField = kOptionalHeader + 56;
constexpr uint32_t kSizeOfHeadersField = kOptionalHeader + 60;
constexpr uint32_t kDirectoryCountField = kOptionalHeader + 92;
constexpr uint32_t kDirectories = kOptionalHeader + 96;

}  // namespace

PeLayout read_pe_layout(const Bytes& image) {
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') throw StubError("the stub is not an executable (no MZ header)");
  PeLayout layout;
  // The offset of the PE header is in the last four of the 64 bytes whose presence was just
  // checked.
  layout.lfanew = get32(image, 60);
  if (layout.lfanew < kMinLfanew || layout.lfanew > kMaxLfanew)
    throw StubError("the stub's PE header offset is outside 64 to 4096");
  if (get32(image, layout.lfanew) != 0x00004550) throw StubError("the stub has no PE signature");
  const uint32_t pe = layout.lfanew;
  const uint16_t sections = get16(image, pe + kSectionCountField);
  const uint16_t optional_size = get16(image, pe + kOptionalHeaderSizeField);
  if (get16(image, pe + kOptionalHeader) != kPe32Magic) throw StubError("the stub is not a 32-bit (PE32) executable");
  layout.sectionAlignment = get32(image, pe + kSectionAlignmentField);
  layout.fileAlignment = get32(image, pe + kFileAlignmentField);
  layout.sizeOfImage = get32(image, pe + kSizeOfImageField);
  layout.sizeOfHeaders = get32(image, pe + kSizeOfHeadersField);
  // Zero needs its own test, since 0 & (0 - 1) is also 0 and align_up would divide by it. For
  // other values the AND is zero only for a power of two: 0x1000 & 0x0FFF is 0, but 0x1800 &
  // 0x17FF is 0x1000.
  if (layout.fileAlignment == 0 || layout.sectionAlignment == 0 ||
      (layout.fileAlignment & (layout.fileAlignment - 1)) || (layout.sectionAlignment & (layout.sectionAlignment - 1)))
    throw StubError("the stub's section or file alignment is not a power of two");
  // The table follows the optional header at the size that the file states, not at a fixed
  // distance.
  layout.sectionTableOffset = pe + kOptionalHeader + optional_size;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint32_t at = layout.sectionTableOffset + kSectionHeaderSize * i;
    if (at + kSectionHeaderSize > image.size()) throw StubError("the stub's section table is cut short");
    PeSection s;
    // A name of eight characters has no terminator in the file; the ninth byte supplies it.
    char name[9] = {};
    std::memcpy(name, image.data() + at, 8);
    s.name = name;
    s.virtualSize = get32(image, at + 8);
    s.virtualAddress = get32(image, at + 12);
    s.rawSize = get32(image, at + 16);
    s.rawPointer = get32(image, at + 20);
    s.characteristics = get32(image, at + 36);
    layout.sections.push_back(s);
  }
  return layout;
}

std::optional<PeSection> find_section(const PeLayout& layout, const std::string& name) {
  for (const PeSection& s : layout.sections)
    if (s.name == name) return s;
  return std::nullopt;
}

AppendedSection plan_section(const Bytes& stub, const std::string& name, uint64_t data_size) {
  if (name.size() > 8) throw BuildError("a section name has at most 8 characters");
  const PeLayout layout = read_pe_layout(stub);
  const uint32_t pe = layout.lfanew;
  if (find_section(layout, name)) throw StubError("the stub already has a \"" + name + "\" section (is it an installer?)");
  if (layout.sections.size() >= kMaxSectionCount) throw StubError("the stub has too many sections");
  // The directory count is tested first, because a shorter list has no security entry and the
  // bytes there belong to something else. A nonzero size means a signature, which the added
  // section would invalidate.
  const uint32_t directories = get32(stub, pe + kDirectoryCountField);
  if (directories > kSecurityDirectory && get32(stub, pe + kDirectories + 8 * kSecurityDirectory + 4) != 0)
    throw StubError("the stub is signed; sign the installer after building it instead");

  // The new entry must fit into the header area, before any section's data.
  const uint32_t entry = layout.sectionTableOffset + kSectionHeaderSize * uint32_t(layout.sections.size());
  // Sections without file data have a raw pointer of 0 and are passed over, or the limit would
  // drop to 0. Example: a table at 0x178 with 4 sections puts the new entry at 0x218 to 0x240,
  // which fits below data at 0x400.
  uint32_t first_raw = layout.sizeOfHeaders;
  for (const PeSection& s : layout.sections)
    if (s.rawPointer != 0) first_raw = std::min(first_raw, s.rawPointer);
  if (entry + kSectionHeaderSize > first_raw ||
      std::any_of(stub.begin() + entry, stub.begin() + entry + kSectionHeaderSize, [](uint8_t b) { return b != 0; }))
    throw StubError("the stub's section table has no room for another section");

  // Takes the furthest end of any section as well as SizeOfImage, so the new address overlaps none
  // of them even if SizeOfImage is too small.
  uint64_t image_end = layout.sizeOfImage;
  for (const PeSection& s : layout.sections)
    image_end = std::max<uint64_t>(image_end, uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize));
  const uint32_t virtual_address = align_up(image_end, layout.sectionAlignment);
  // Tested before align_up, whose addition could wrap for a size near 2^64; the section header
  // also holds the size in 32 bits.
  if (data_size > 0xFFFFFFFFu) throw BuildError("the installer would exceed 4 GiB");
  // Both alignments are powers of two, so a multiple of the larger suits both, and SizeOfImage
  // stays aligned. With 512 and 4096, 5000 bytes take 8192; empty data still takes 4096.
  const uint32_t raw_size = align_up(std::max<uint64_t>(data_size, 1),
                                     std::max(layout.fileAlignment, layout.sectionAlignment));
  // On a page boundary the loader maps the section from the file; on a mere
  // file-alignment boundary Wine reads it whole into private memory at load.
  const uint32_t raw_pointer = align_up(stub.size(), std::max(layout.fileAlignment, kMappedPageSize));

  AppendedSection out;
  out.image = stub;
  out.image.resize(raw_pointer, 0);
  // A short name needs no padding, and the fields not written below stay zero, because the entry
  // was found to be all zeros.
  std::memcpy(out.image.data() + entry, name.data(), name.size());
  put32(out.image, entry + 8, uint32_t(data_size));
  put32(out.image, entry + 12, virtual_address);
  put32(out.image, entry + 16, raw_size);
  put32(out.image, entry + 20, raw_pointer);
  put32(out.image, entry + 36, kInitializedDataReadOnly);
  put16(out.image, pe + kSectionCountField, uint16_t(layout.sections.size() + 1));
  put32(out.image, pe + kSizeOfImageField, virtual_address + raw_size);
  put32(out.image, pe + kSizeOfInitializedDataField, get32(stub, pe + kSizeOfInitializedDataField) + raw_size);
  out.rawPointer = raw_pointer;
  out.rawSize = raw_size;
  return out;
}

AppendedSection append_section(const Bytes& stub, const std::string& name, const Bytes& data) {
  AppendedSection out = plan_section(stub, name, data.size());
  // The planned image ends exactly at rawPointer, so inserting at the end puts the data where the
  // header says; the resize then adds the zeros up to the raw size.
  out.image.insert(out.image.end(), data.begin(), data.end());
  out.image.resize(size_t(out.rawPointer) + out.rawSize, 0);
  return out;
}

// Pieces may be split at any byte: position_ counts from the start of the file, and a word cut in
// two waits in low_ for its second half.
void PeChecksum::add(const uint8_t* bytes, size_t length) {
  const uint64_t field = uint64_t(lfanew_) + kPeChecksumFieldOffset;
  for (size_t i = 0; i < length;) {
    // Whole words go the quick way only if they lie entirely outside the checksum field; the rest
    // goes byte by byte, which also handles a field at an odd offset.
    if (position_ % 2 == 0 && i + 1 < length && (position_ + 2 <= field || position_ >= field + 4)) {
      sum_ += uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8);
      // Adds the carry back in, so the sum stays within 16 bits: 0xFFFF + 2 = 0x10001 becomes 2.
      sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
      i += 2;
      position_ += 2;
      continue;
    }
    const uint32_t byte = position_ >= field && position_ < field + 4 ? 0 : bytes[i];
    if (position_ % 2 == 0) {
      low_ = byte;
    } else {
      sum_ += low_ | (byte << 8);
      sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
    ++i;
    ++position_;
  }
}

// Works on a copy of the sum, so more bytes may be added afterwards. The length is added last and
// not folded: the bytes 01 02 03 give 0x0201 + 0x0003 = 0x0204, plus 3 is 0x0207.
uint32_t PeChecksum::value() const {
  uint64_t sum = sum_;
  if (position_ % 2 != 0) {
    sum += low_;  // an odd last byte is a word with a zero high half
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + position_);
}

uint32_t pe_checksum(const Bytes& image, uint32_t lfanew) {
  PeChecksum sum(lfanew);
  sum.add(image.data(), image.size());
  return sum.value();
}

// The old field value counts as zero in the sum, so setting the checksum again on an unchanged
// image gives the same result.
void set_pe_checksum(Bytes& image, uint32_t lfanew) { put32(image, lfanew + kPeChecksumFieldOffset, pe_checksum(image, lfanew)); }

}  // namespace cavalon::authoring
