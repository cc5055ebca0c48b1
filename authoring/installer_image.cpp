/*
 * Assembles an installer in memory from stub, payload and overlay, and reads one back by repeating
 * the installer's checks in their order. Reading goes from the PE headers to the payload section,
 * the payload header, the configuration record and then the archive, where each block is
 * deciphered, inflated and parsed as a file entry. One result object collects what was found, and
 * the first failed check ends the walk with its number while keeping everything gathered before
 * it. The same section table also serves to cut the payload off again and yield the bare
 * executable.
 */
#include "authoring/installer_image.h"

#include <algorithm>

#include "authoring/build_error.h"
#include "authoring/compression.h"
#include "format/archive_block.h"
#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/corrupt_codes.h"
#include "format/file_entry.h"
#include "format/payload_format.h"
#include "format/payload_free_image.h"

namespace cavalon::authoring {

// With lfanew 0x80 the PE CheckSum field ends before 0xDC, so a section at 0x400 gives a sum over
// 0x324 bytes. A section that starts at or before that point, or beyond the image, yields the
// checksum of no bytes instead of a read outside the buffer.
uint32_t stub_check_of(const Bytes& image, uint32_t lfanew, uint32_t raw_pointer) {
  const uint32_t start = lfanew + kStubCheckStartOffset;
  if (raw_pointer <= start || raw_pointer > image.size()) return payloadChecksum(nullptr, 0);
  return payloadChecksum(image.data() + start, int32_t(raw_pointer - start));
}

namespace {

// Little-endian reads that give 0 when the field runs past the end, so the header walk can probe a
// file cut short without checking each offset first.
uint16_t get16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint16_t(b[at] | (b[at + 1] << 8)) : 0; }
uint32_t get32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
                                  (uint32_t(b[at + 3]) << 24)
                            : 0;
}

std::string text_of(ByteView v) { return std::string(reinterpret_cast<const char*>(v.data), v.length); }

// The record's fields owned, as the builder wrote them.
FileEntry owned_entry(const FileEntryView& v) {
  FileEntry e;
  e.name = text_of(v.name);
  e.kind = v.kind;
  e.flags = v.flags;
  e.attributes = v.attributes;
  e.time = v.time;
  e.text_a = text_of(v.text_a);
  e.icon = text_of(v.icon);
  e.arguments = text_of(v.arguments);
  // Pairs of bytes form UTF-16 units, low byte first: 41 00 42 00 becomes "AB". An odd last byte
  // is dropped.
  for (uint32_t i = 0; i + 1 < v.wide_destination.length; i += 2)
    e.wide_destination += char16_t(v.wide_destination.data[i] | (v.wide_destination.data[i + 1] << 8));
  e.text_b = text_of(v.text_b);
  e.ui_level = v.ui_level;
  return e;
}

}  // namespace

Bytes assemble_installer(const Bytes& stub, const Bytes& payload, const Bytes& overlay) {
  AppendedSection out = append_section(stub, kPayloadSectionName, payload);
  // The PE checksum below covers the whole file, the overlay included.
  out.image.insert(out.image.end(), overlay.begin(), overlay.end());
  const uint32_t lfanew = read_pe_layout(out.image).lfanew;
  // The stub check must be stored before the PE checksum is computed, because the latter includes
  // these four bytes. The reverse order would leave a PE checksum that no longer fits the file.
  const uint32_t check = stub_check_of(out.image, lfanew, out.rawPointer);
  for (int i = 0; i < 4; ++i) out.image[out.rawPointer + kHeaderStubCheckOffset + i] = uint8_t(check >> (8 * i));
  set_pe_checksum(out.image, lfanew);
  // The image is a member of a local object, which a plain return would copy; the move avoids
  // duplicating the whole installer.
  return std::move(out.image);
}

InstallerReadResult read_installer(const Bytes& file) {
  InstallerReadResult r;
  // The installer's number and, for its own codes, the table's meaning with what it applies to.
  const auto stop = [&](int code, const std::string& which = {}) {
    r.errorCode = code;
    const std::string_view meaning = corrupt_code_meaning(code);
    r.error = meaning.empty() ? which : which.empty() ? std::string(meaning) : which + ": " + std::string(meaning);
    return r;
  };
  // The installer's own walk over the headers, with its numbers.
  const uint16_t lfanew = get16(file, 60);
  if (lfanew < kMinLfanew || lfanew > kMaxLfanew) return stop(CorruptCode::kLfanewOutOfRange);
  const uint16_t sections = get16(file, lfanew + 6u);
  if (sections < kMinSectionCount || sections > kMaxSectionCount)
    return stop(CorruptCode::kSectionCountOutOfRange);
  // A failure leaves the layout empty and the walk goes on, so code using the result must test the
  // layout separately from the error code.
  try {
    r.layout = read_pe_layout(file);
  } catch (const BuildError&) {
    // Not a well-formed PE32 file for the builder; the installer only needs the section table.
  }
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size is stored at lfanew + 20. With lfanew 0x80 and an optional header of 0xE0
  // bytes it starts at 0x178.
  const uint32_t table = lfanew + get16(file, lfanew + 20u) + 24u;
  // The first section with the payload's name wins. Headers are 40 bytes apart, and a table
  // running past the end of the file ends the search.
  for (uint16_t i = 0; i < sections && !r.section; ++i) {
    const uint32_t at = table + 40u * i;
    if (at + 40 > file.size()) break;
    // The ninth byte stays zero, since a section name of exactly 8 characters is stored without a
    // terminator.
    char name[9] = {};
    std::copy(file.begin() + at, file.begin() + at + 8, name);
    if (std::string(name) != kPayloadSectionName) continue;
    PeSection s;
    s.name = name;
    s.virtualSize = get32(file, at + 8);
    s.virtualAddress = get32(file, at + 12);
    s.rawSize = get32(file, at + 16);
    s.rawPointer = get32(file, at + 20);
    r.section = s;
  }
  if (!r.section) return stop(-2, "there is no \".setup\" section: no installation data present");
  const PeSection& s = *r.section;
  if (s.rawPointer == 0) return stop(CorruptCode::kNoRawData);
  if (s.rawPointer > file.size()) return stop(CorruptCode::kCannotSeekToPayload, "it starts beyond the end of the file");
  MemoryFileBytes file_bytes(file.data(), file.size());
  // The signature is located before the stub check is computed, which needs it to leave out what
  // signing added.
  r.signature = find_signature(file_bytes);
  r.stubCheckComputed = executable_checksum(file.data(), s.rawPointer, lfanew + kStubCheckStartOffset, r.signature);
  r.peChecksumStored = get32(file, lfanew + kPeChecksumFieldOffset);
  r.peChecksumComputed = pe_checksum(file, lfanew);

  // What the loader maps: the raw data, then zeros up to the virtual size.
  const size_t raw_end = std::min<size_t>(file.size(), size_t(s.rawPointer) + s.rawSize);
  Bytes mapped(file.begin() + s.rawPointer, file.begin() + long(raw_end));
  // Raw data of 0x600 bytes with a virtual size of 0x1234 is padded to 0x1234. A smaller virtual
  // size does not shorten the raw data.
  mapped.resize(std::max<size_t>(mapped.size(), s.virtualSize), 0);
  r.payload = read_payload(mapped.data(), mapped.size());
  if (r.payload->errorCode) {
    r.errorCode = r.payload->errorCode;
    r.error = r.payload->error;
    return r;
  }
  // Relies on a payload without an error code having its plain configuration set; the check above
  // must stay in front of this.
  r.record = read_record(*r.payload->plainConfig, r.payload->header.configCheck);
  // The header's flag word belongs to the configuration as the project gave it.
  r.record->config.productFlags2 = r.payload->header.productFlags2;
  if (r.record->errorCode) {
    r.errorCode = r.record->errorCode;
    r.error = r.record->error;
    return r;
  }

  // The archive, in the order of the installer's checks.
  const PayloadHeader& h = r.payload->header;
  // Created before the archive is checked, so that a failure at block 5 still reports blocks 0 to
  // 4. The reference stays valid because the optional is not assigned again.
  InstallerReadResult::ArchiveSummary& a = r.archive.emplace();
  a.inFile = r.record->config.archiveInFile != 0;
  const uint8_t* archive = nullptr;
  int64_t found = 0;
  // An archive in the file starts configEndOffset bytes after the section's raw start and is
  // measured against the end of the file's content. Signed 64-bit arithmetic lets an end before
  // the start show as a negative length, which leaves `archive` null and fails the comparison
  // below.
  if (a.inFile) {
    const uint64_t position = uint64_t(s.rawPointer) + h.configEndOffset;
    found = int64_t(content_end(file_bytes, r.signature, position + uint32_t(h.archiveLength))) - int64_t(position);
    if (found >= 0) archive = file.data() + position;
  } else {
    // Inside the section the archive is what the payload has left after the configuration: a
    // payload of 5000 bytes with the configuration ending at 1200 must have an archive length of
    // 3800.
    found = int64_t(h.payloadLength) - int64_t(h.configEndOffset);
    if (found >= 0 && int64_t(h.configEndOffset) + found <= int64_t(mapped.size())) archive = mapped.data() + h.configEndOffset;
  }
  if (found != h.archiveLength || !archive) return stop(CorruptCode::kArchiveLengthMismatch);
  // The sum is over the stored bytes, so it is checked before anything is deciphered or inflated.
  if (payloadChecksum(archive, h.archiveLength) != h.archiveCheck) return stop(CorruptCode::kArchiveChecksumMismatch);
  Blowfish cipher;
  if (h.cipherKey) (void)cipher.setKey(h.cipherKey->data(), h.cipherKey->size());
  const bool compressed = (r.record->config.productFlags & flags::kCompressedBlocks) != 0;
  size_t at = 0;
  const size_t length = size_t(h.archiveLength);
  // One block per part size. `at` is the offset of the current block's header and moves on after
  // the entry has passed its checks.
  for (size_t i = 0; i < h.partSizes.size(); ++i) {
    const std::string which = "block " + std::to_string(i);
    ArchiveBlockView block;
    switch (const int error = check_archive_block(archive, uint32_t(length), uint32_t(at), &block)) {
      case 0: break;
      default: return stop(error, which);
    }
    // Deciphering works in place, so the block is copied out of the archive, which has to stay as
    // it was read.
    Bytes plain(block.stored, block.stored + block.storedLength);
    if (h.cipherKey) {
      uint32_t plain_length = 0;
      if (!blowfishDecipher(cipher, plain.data(), uint32_t(plain.size()), &plain_length))
        return stop(CorruptCode::kBlockInflateFailed, which + ": the enciphered form is malformed");
      // The deciphered data may be shorter than the stored form; the excess must go before
      // inflating or parsing.
      plain.resize(plain_length);
    }
    if (compressed) {
      const std::optional<Inflated> inflated = inflate_block(plain.data(), plain.size());
      if (!inflated) return stop(CorruptCode::kBlockInflateFailed, which + ": it cannot be inflated");
      plain = inflated->bytes;
    }
    FileEntryView entry;
    const FileEntryStatus status = read_file_entry(plain.data(), plain.size(), h.partSizes[i], &entry);
    if (status != FileEntryStatus::Ok)
      return stop(file_entry_error_number(status), "entry " + std::to_string(i));
    if (!content_checksum_matches(entry)) return stop(CorruptCode::kEntryChecksumMismatch, "entry " + std::to_string(i));
    if (!is_valid_file_kind(entry.kind)) return stop(CorruptCode::kEntryKindInvalid, "entry " + std::to_string(i));
    // Reached after all checks on the entry, so the count, the content total and the file list
    // agree with each other.
    at = block.next;
    ++a.entries;
    a.contentBytes += entry.content.length;
    a.files.push_back({owned_entry(entry), entry.content.length});
  }
  // The blocks named by the header have to fill the archive exactly; bytes behind the last one are
  // an error.
  if (at != length) return stop(CorruptCode::kArchiveBlocksLeft);
  return r;
}

// Copies the bytes in front of the section's raw data and has drop_payload_section edit the
// headers of that copy. A missing section and one that cannot be dropped end in the same
// BuildError.
Bytes payload_free_image(const Bytes& installer) {
  const PeLayout layout = read_pe_layout(installer);
  PayloadSectionPlace place;
  place.lfanew = layout.lfanew;
  place.sectionTableOffset = layout.sectionTableOffset;
  place.sectionCount = uint16_t(layout.sections.size());
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    if (layout.sections[i].name != kPayloadSectionName) continue;
    place.sectionIndex = uint16_t(i);
    place.rawPointer = layout.sections[i].rawPointer;
    place.rawSize = layout.sections[i].rawSize;
    // The minimum keeps the copy inside the buffer when the section table points beyond the end of
    // the file.
    Bytes image(installer.begin(), installer.begin() + std::min<size_t>(place.rawPointer, installer.size()));
    if (!drop_payload_section(image.data(), image.size(), place)) break;
    return image;
  }
  throw BuildError("the installer has no payload section that can be removed");
}

}  // namespace cavalon::authoring
