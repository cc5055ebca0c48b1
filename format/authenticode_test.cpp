/*
 * Builds small PE images in memory, signs them the way a signing tool would and checks what
 * find_signature, content_end and executable_checksum make of them. make_image lays out headers,
 * two sections and an optional overlay; sign then appends a certificate table and fills in the
 * directory entry. The table-driven tests start from a signed image and change it through a
 * function in each row, so a row's result can be traced to that change. The overlay has to be
 * there before sign runs, since the table must end with the file.
 */
#include "format/authenticode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/checksum.h"

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, uint16_t(v));
  put16(b, at + 2, uint16_t(v >> 16));
}
uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

constexpr uint32_t kLfanew = 64;
constexpr uint32_t kOptional = kLfanew + 24;

// A PE image with two sections of 0x200 raw bytes after 0x200 bytes of
// headers, and `overlay` bytes after them (an archive in the file).
Bytes make_image(bool pe32_plus = false, uint32_t overlay = 0) {
  // The usual sizes with 16 directories of 8 bytes: 96 + 128 = 224 for PE32 and 112 + 128 = 240
  // for PE32+.
  const uint16_t optional_size = pe32_plus ? 240 : 224;
  Bytes b(0x600 + overlay);
  for (size_t i = 0x200; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 1);
  b[0] = 'M', b[1] = 'Z';
  put32(b, 60, kLfanew);
  put32(b, kLfanew, 0x00004550);
  put16(b, kLfanew + 6, 2);
  put16(b, kLfanew + 20, optional_size);
  put16(b, kOptional, pe32_plus ? 0x20B : 0x10B);
  put32(b, kOptional + 60, 0x200);                     // SizeOfHeaders
  put32(b, kOptional + (pe32_plus ? 108 : 92), 16);    // NumberOfRvaAndSizes
  // The two 40-byte section entries end at 88 + 224 + 80 = 392, or at 408 for PE32+, inside the
  // 512 bytes of headers.
  const size_t table = kOptional + optional_size;
  for (uint32_t i = 0; i < 2; ++i) {
    put32(b, table + 40 * i + 16, 0x200);
    // The raw data starts at 0x200 and 0x400, so the last section ends at 0x600 and an overlay
    // belongs to no section.
    put32(b, table + 40 * i + 20, 0x200 + 0x200 * i);
  }
  return b;
}

// Directory 4 in the file: 88 + 96 + 32 = 216 for PE32 and 88 + 112 + 32 = 232 for PE32+.
uint32_t entry_offset(bool pe32_plus = false) { return kOptional + (pe32_plus ? 112 : 96) + 4 * 8; }

struct Certificate {
  uint32_t length;  // dwLength, the header's 8 bytes included
  uint16_t revision = 0x0200, type = 2;
};

// What a signer does: pads the file to a multiple of 8 with zeros, appends
// the entries (each padded to 8) and points the directory entry at them.
void sign(Bytes& b, const std::vector<Certificate>& certificates = {{1500}}, bool pe32_plus = false) {
  while (b.size() % 8) b.push_back(0);
  // Taken after the padding, so an image of 1539 bytes gets its table at 1544.
  const uint32_t offset = uint32_t(b.size());
  for (const Certificate& c : certificates) {
    const size_t at = b.size();
    // The header keeps the unpadded length: 1500 is stored, 1504 bytes are taken up. The filler is
    // not zero, so filler read as an entry header gives a length far beyond the table.
    b.resize(at + (c.length + 7) / 8 * 8, 0x5A);
    put32(b, at, c.length);
    put16(b, at + 4, c.revision);
    put16(b, at + 6, c.type);
  }
  put32(b, entry_offset(pe32_plus), offset);
  // Counts the padding of the entries too, which makes the table reach exactly to the end of the
  // file.
  put32(b, entry_offset(pe32_plus) + 4, uint32_t(b.size()) - offset);
}

// The result holds offsets and a pointer to a string literal, so it stays valid after the local
// file object is gone.
Signature signature_of(const Bytes& b) {
  MemoryFileBytes file(b.data(), b.size());
  return find_signature(file);
}

TEST(Authenticode, FindsTheTableASignerWrites) {
  for (const bool plus : {false, true}) {
    for (const uint32_t overlay : {0u, 3u, 8u}) {
      Bytes b = make_image(plus, overlay);
      const uint32_t unsigned_length = uint32_t(b.size());
      EXPECT_EQ(signature_of(b).state, SignatureState::kUnsigned);
      EXPECT_EQ(signature_of(b).directoryEntryOffset, entry_offset(plus));
      sign(b, {{1500}}, plus);
      const Signature s = signature_of(b);
      ASSERT_EQ(s.state, SignatureState::kSigned) << s.problem;
      EXPECT_EQ(s.tableOffset, (unsigned_length + 7) / 8 * 8);
      EXPECT_EQ(s.tableOffset + s.tableSize, b.size());
      MemoryFileBytes file(b.data(), b.size());
      // The content ends where it did before signing; the zero padding is the signer's.
      EXPECT_EQ(content_end(file, s, unsigned_length), unsigned_length);
      // The byte before the old end is content and not zero (0xFA, 0x0F and 0x32 for overlays of
      // 0, 3 and 8), so the gap does not pass for padding.
      EXPECT_EQ(content_end(file, s, unsigned_length - 1), s.tableOffset) << "one byte too short";
      EXPECT_EQ(content_end(file, s, s.tableOffset + 1), s.tableOffset) << "reaching into the table";
    }
  }
  Bytes two = make_image();
  // 1001 pads to 1008 and 27 to 32, so the second entry is found only if the walk steps by the
  // padded length. It also covers the other accepted revision and another type.
  sign(two, {{1001}, {27, 0x0100, 1}});
  EXPECT_EQ(signature_of(two).state, SignatureState::kSigned) << signature_of(two).problem;
}

TEST(Authenticode, PaddingThatIsNotZeroIsContent) {
  Bytes b = make_image(false, 3);
  sign(b);
  const Signature s = signature_of(b);
  ASSERT_EQ(s.state, SignatureState::kSigned);
  // The content of 0x603 bytes is padded up to 0x608; changing 0x605 leaves the table itself
  // valid, so the signature found above still applies.
  b[0x600 + 5] = 1;  // inside the 5 padding bytes
  MemoryFileBytes file(b.data(), b.size());
  EXPECT_EQ(content_end(file, s, 0x603), s.tableOffset);
}

TEST(Authenticode, AnUnsignedFileEndsAtItsLength) {
  Bytes b = make_image(false, 5);
  MemoryFileBytes file(b.data(), b.size());
  const Signature s = find_signature(file);
  // The expected end plays no part without a signature: all 0x605 bytes count as content.
  EXPECT_EQ(content_end(file, s, 0x600), b.size());
}

// Every directory entry that is not exactly a signer's table is damage.
TEST(Authenticode, HostileDirectoryValuesAreMalformed) {
  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const uint32_t entry = entry_offset();
  // The signed image has 3040 bytes and the entry {1536, 1504}. Several rows adjust both fields to
  // get past the earlier checks: the misaligned row moves 4 bytes from size to offset so that the
  // end still matches, and the wrapping row's sum comes to 3040 again in 32 bits.
  const Row rows[] = {
      {"size below one entry header", [&](Bytes& b) { put32(b, entry + 4, 4); }},
      {"offset only", [&](Bytes& b) { put32(b, entry + 4, 0); }},
      {"size only", [&](Bytes& b) { put32(b, entry, 0); }},
      {"misaligned offset", [&](Bytes& b) { put32(b, entry, get32(b, entry) + 4), put32(b, entry + 4, get32(b, entry + 4) - 4); }},
      {"beyond the end of the file", [&](Bytes& b) { put32(b, entry + 4, get32(b, entry + 4) + 8); }},
      {"short of the end of the file", [&](Bytes& b) { put32(b, entry + 4, get32(b, entry + 4) - 8); }},
      {"offset past the file", [&](Bytes& b) { put32(b, entry, uint32_t(b.size()) + 8); }},
      {"wrapping around 4 GB", [&](Bytes& b) { put32(b, entry, 0xFFFFFFF8u), put32(b, entry + 4, uint32_t(b.size()) + 8); }},
      {"overlapping the last section", [&](Bytes& b) {
         // The size is changed first because it is worked out from the offset that the next line
         // overwrites: 1504 + 1536 - 1024 = 2016, and 1024 + 2016 is still 3040.
         put32(b, entry + 4, get32(b, entry + 4) + get32(b, entry) - 0x400);
         put32(b, entry, 0x400);
       }},
      {"overlapping the headers", [&](Bytes& b) {
         // Sections without raw data: only the headers' room lies before the table.
         put32(b, kOptional + 224 + 16, 0), put32(b, kOptional + 224 + 40 + 16, 0);
         const uint32_t size = uint32_t(b.size()) - 0x100;
         put32(b, entry, 0x100), put32(b, entry + 4, size);
         // A well-formed entry header at 0x100 that spans the whole table leaves the overlap with
         // the 0x200 bytes of headers as the only reason to refuse it.
         put32(b, 0x100, size), put16(b, 0x104, 0x0200), put16(b, 0x106, 2);
       }},
      {"entry length below 8", [&](Bytes& b) { put32(b, get32(b, entry), 7); }},
      {"entry length beyond the table", [&](Bytes& b) { put32(b, get32(b, entry), get32(b, entry + 4) + 1); }},
      {"unknown revision", [&](Bytes& b) { put16(b, get32(b, entry) + 4, 0x0300); }},
      {"unknown type", [&](Bytes& b) { put16(b, get32(b, entry) + 6, 9); }},
      {"type zero", [&](Bytes& b) { put16(b, get32(b, entry) + 6, 0); }},
      {"a gap after the entry", [&](Bytes& b) { put32(b, get32(b, entry), get32(b, entry + 4) - 16); }},
  };
  for (const Row& row : rows) {
    Bytes b = make_image();
    sign(b);
    // Shows that the image is accepted before the damage, so the result below comes from the row's
    // change.
    ASSERT_EQ(signature_of(b).state, SignatureState::kSigned);
    row.damage(b);
    const Signature s = signature_of(b);
    EXPECT_EQ(s.state, SignatureState::kMalformed) << row.what;
    EXPECT_STRNE(s.problem, "") << row.what;
    MemoryFileBytes file(b.data(), b.size());
    // A malformed entry gives no table to cut at, so the appended bytes count as content although
    // 0x600 was expected.
    EXPECT_EQ(content_end(file, s, 0x600), b.size()) << row.what;
  }
}

TEST(Authenticode, FilesWithoutTheEntryAreUnsigned) {
  struct Row {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  // In each row the header reading gives up before the table is looked at, which makes the file
  // unsigned rather than malformed. Four directories end at index 3, one short of the entry, and
  // an optional header of 96 + 32 = 128 bytes ends where the entry would begin.
  const Row rows[] = {
      {"not a PE file", [](Bytes& b) { put32(b, kLfanew, 0x12345678); }},
      {"e_lfanew beyond the file", [](Bytes& b) { put32(b, 60, 0x7FFFFFF0); }},
      {"unknown optional header", [](Bytes& b) { put16(b, kOptional, 0x107); }},
      {"only four data directories", [](Bytes& b) { put32(b, kOptional + 92, 4); }},
      {"optional header too short for the entry", [](Bytes& b) { put16(b, kLfanew + 20, 96 + 32); }},
      {"cut off", [](Bytes& b) { b.resize(100); }},
  };
  for (const Row& row : rows) {
    Bytes b = make_image();
    sign(b);
    row.change(b);
    EXPECT_EQ(signature_of(b).state, SignatureState::kUnsigned) << row.what;
  }
  // An empty file already fails at the first read, that of the four bytes at 60.
  EXPECT_EQ(signature_of(Bytes{}).state, SignatureState::kUnsigned);
}

TEST(Authenticode, ExecutableChecksumLeavesOutTheFilledInEntry) {
  // 64 + 92 = 156 is the first byte after the optional header's PE checksum, which occupies 152 to
  // 155.
  const uint32_t from = kLfanew + 92;
  Bytes b = make_image();
  const uint32_t before = payloadChecksum(b.data() + from, int32_t(0x600 - from));
  sign(b);
  const Signature s = signature_of(b);
  ASSERT_EQ(s.state, SignatureState::kSigned);
  // The length 0x600 leaves out the appended table, so the filled-in entry is the only difference
  // from the bytes summed before signing.
  EXPECT_EQ(executable_checksum(b.data(), 0x600, from, s), before);
  // The entry is summed as it is when it names no valid table.
  Signature malformed = s;
  // Only the state changes; the entry's offset stays set, so this shows that the state decides
  // whether the entry is zeroed.
  malformed.state = SignatureState::kMalformed;
  EXPECT_NE(executable_checksum(b.data(), 0x600, from, malformed), before);
  // Any other change still shows.
  for (const uint32_t at : {entry_offset() - 1, entry_offset() + 8, 0x5FFu}) {
    // 215 and 224 are the neighbours of the entry at 216 to 223, which shows that no more than its
    // 8 bytes are left out; 0x5FF is the last byte summed.
    Bytes changed = b;
    changed[at] ^= 1;
    EXPECT_NE(executable_checksum(changed.data(), 0x600, from, s), before) << at;
  }
  // An unsigned image gives the plain sum.
  Bytes plain = make_image();
  EXPECT_EQ(executable_checksum(plain.data(), 0x600, from, signature_of(plain)), before);
}

}  // namespace
}  // namespace cavalon
