/*
 * Builds payload sections byte by byte and checks what read_payload_header makes of them: the
 * result number for each kind of damage, the offsets of the configuration block, and the limits of
 * sizes and counts. HeaderFields starts out as a valid header, so a test changes just the field it
 * is about; section() serialises it and header_result() reads it back. The last test instead goes
 * through write_payload_header, to show that writer and reader agree.
 */
#include "format/payload_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

// The header fields, written in order; `after` may add or change bytes at
// the end (key, block).
struct HeaderFields {
  uint32_t magic = kPayloadMagic;
  std::string version = kFormatVersion;
  uint32_t flags2 = 0;
  int32_t configStoredSize = 4;
  uint32_t configCheck = 0x11223344;
  uint32_t stubCheck = 0;
  int32_t payloadLength = 0;
  std::vector<int32_t> partSizes;
  int32_t partCountOverride = -2;  // -2: the number of partSizes
  int32_t archiveLength = 0;
  uint32_t archiveCheck = 0;
  Bytes key;
  Bytes block = {1, 2, 3, 4};
};

// Written by hand rather than with write_payload_header, which puts in its own version text and
// takes the count from partSizes. Here a wrong version or a count that contradicts the list can
// get into the bytes.
Bytes section(const HeaderFields& f) {
  ByteWriter w;
  w.u32(f.magic);
  w.raw(f.version.data(), f.version.size());
  w.u8(0);
  w.u32(f.flags2);
  w.i32(f.configStoredSize);
  w.u32(f.configCheck);
  w.u32(f.stubCheck);
  w.i32(f.payloadLength);
  w.i32(f.partCountOverride == -2 ? int32_t(f.partSizes.size()) : f.partCountOverride);
  w.i32(f.archiveLength);
  w.u32(f.archiveCheck);
  for (int32_t part : f.partSizes) w.i32(part);
  w.raw(f.key.data(), f.key.size());
  w.raw(f.block.data(), f.block.size());
  return w.take();
}

// Copies the header out even when the read failed, and as a whole, so nothing of an earlier header
// stays in `out`.
int header_result(const HeaderFields& f, PayloadHeader* out = nullptr) {
  const Bytes bytes = section(f);
  PayloadHeader header;
  const int result = read_payload_header(bytes.data(), bytes.size(), header);
  if (out) *out = header;
  return result;
}

TEST(PayloadHeader, ChecksAndTheirNumbers) {
  struct Row {
    const char* what;
    std::function<void(HeaderFields&)> change;
    int expected;
  };
  // Each row damages one thing in an otherwise valid header, so the number belongs to that check.
  // The limits are tested on both sides: a part of 0x40000000 passes and 0x40000001 gives 28. A
  // stored size of 5 is within its range but exceeds the 4-byte block, which also gives 22.
  const Row rows[] = {
      {"valid", [](HeaderFields&) {}, 0},
      {"magic", [](HeaderFields& f) { f.magic ^= 0x100; }, 20},
      {"version longer", [](HeaderFields& f) { f.version = "37.0.50"; }, kHeaderVersionMismatch},
      {"version other", [](HeaderFields& f) { f.version = "36.0.5"; }, kHeaderVersionMismatch},
      {"stored size 0", [](HeaderFields& f) { f.configStoredSize = 0; }, 22},
      {"stored size negative", [](HeaderFields& f) { f.configStoredSize = -1; }, 22},
      {"stored size above limit", [](HeaderFields& f) { f.configStoredSize = 0x3200000; }, 22},
      {"stored size past the section", [](HeaderFields& f) { f.configStoredSize = 5; }, 22},
      {"payload length negative", [](HeaderFields& f) { f.payloadLength = -1; }, 45},
      {"part count negative", [](HeaderFields& f) { f.partCountOverride = -1; }, 27},
      {"part count beyond the section", [](HeaderFields& f) { f.partCountOverride = 0x10000000; }, 27},
      {"archive length negative", [](HeaderFields& f) { f.archiveLength = -1; }, 29},
      {"part size 0x40000000", [](HeaderFields& f) { f.partSizes = {0, 0x40000000}; }, 0},
      {"part size above", [](HeaderFields& f) { f.partSizes = {7, 0x40000001}; }, 28},
      {"part size negative", [](HeaderFields& f) { f.partSizes = {-1}; }, 28},
      {"blowfish key missing", [](HeaderFields& f) { f.flags2 = kFlags2Blowfish; f.block.clear(); }, 22},
  };
  for (const Row& row : rows) {
    HeaderFields fields;
    row.change(fields);
    EXPECT_EQ(header_result(fields), row.expected) << row.what;
  }
}

TEST(PayloadHeader, CutOffHeaderFailsItsFirstMissingCheck) {
  const Bytes bytes = section(HeaderFields());
  PayloadHeader header;
  // With 3 bytes the top byte of the magic reads as zero, so the very first comparison fails.
  EXPECT_EQ(read_payload_header(bytes.data(), 3, header), 20);
  EXPECT_EQ(read_payload_header(bytes.data(), 15, header), 22);  // the stored size reads as 0
}

TEST(PayloadHeader, FieldsOffsetsAndTheKeyAfterAnEmptyPartList) {
  HeaderFields f;
  // The flag makes the reader expect a key, and f.key supplies its 8 bytes; without the flag they
  // would be taken for the start of the block.
  f.flags2 = kFlags2Blowfish | kFlags2PayloadFreeImage;
  f.configStoredSize = 8;
  f.key = {1, 2, 3, 4, 5, 6, 7, 8};
  f.block = Bytes(8, 0xEE);
  f.payloadLength = 100;
  f.archiveLength = 3;
  f.archiveCheck = 0xCAFE;
  PayloadHeader h;
  ASSERT_EQ(header_result(f, &h), 0);
  EXPECT_TRUE(h.partSizes.empty());
  ASSERT_TRUE(h.cipherKey);
  EXPECT_EQ((*h.cipherKey)[0], 1);
  EXPECT_EQ((*h.cipherKey)[7], 8);
  // partCount 0: the key follows the fixed fields directly.
  EXPECT_EQ(h.configOffset, kHeaderPartSizesOffset + kCipherKeySize);
  EXPECT_EQ(h.configEndOffset, h.configOffset + 8);
  EXPECT_EQ(h.payloadLength, 100);
  EXPECT_EQ(h.archiveCheck, 0xCAFEu);

  HeaderFields parts;
  parts.partSizes = {10, 20, 30};
  ASSERT_EQ(header_result(parts, &h), 0);
  EXPECT_EQ(h.partSizes, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_FALSE(h.cipherKey);
  // Three part sizes of 4 bytes each, and no key after them.
  EXPECT_EQ(h.configOffset, kHeaderPartSizesOffset + 12);
}

TEST(PayloadHeader, LargestStoredSizeIsAccepted) {
  HeaderFields f;
  f.configStoredSize = kMaxConfigStoredSize;
  f.block.assign(size_t(kMaxConfigStoredSize), 0);
  EXPECT_EQ(header_result(f), 0);
  f.configStoredSize = kMaxConfigStoredSize + 1;
  // The block grows together with the stored size, so it still fits the section and the 22 can
  // come from the size limit alone.
  f.block.push_back(0);
  EXPECT_EQ(header_result(f), 22);
}

TEST(PayloadHeader, WrittenHeaderReadsBackWithItsBlock) {
  for (bool with_key : {false, true}) {
    // version and partCount stay unset on purpose: the writer supplies the first itself and
    // derives the second from partSizes, which the checks for kFormatVersion and 2 below confirm.
    PayloadHeader written;
    written.magic = kPayloadMagic;
    written.productFlags2 = with_key ? kFlags2Blowfish | 0x20 : 0x20;
    written.configStoredSize = 16;
    written.configCheck = 0xA1B2C3D4;
    written.stubCheck = 0x01020304;
    written.payloadLength = 4096;
    written.archiveLength = 300;
    written.archiveCheck = 0x55667788;
    written.partSizes = {100, 200};
    if (with_key) written.cipherKey = std::array<uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1};
    ByteWriter w;
    write_payload_header(written, w);
    // Measured before the block is appended, since payload_header_size covers only what precedes
    // it.
    ASSERT_EQ(w.size(), payload_header_size(2, with_key));
    const Bytes block(16, 0x3C);
    w.raw(block.data(), block.size());

    PayloadHeader read;
    ASSERT_EQ(read_payload_header(w.bytes().data(), w.size(), read), 0) << with_key;
    EXPECT_EQ(read.version, kFormatVersion);
    EXPECT_EQ(read.productFlags2, written.productFlags2);
    EXPECT_EQ(read.configCheck, written.configCheck);
    EXPECT_EQ(read.stubCheck, written.stubCheck);
    EXPECT_EQ(read.payloadLength, written.payloadLength);
    EXPECT_EQ(read.partCount, 2);
    EXPECT_EQ(read.partSizes, written.partSizes);
    EXPECT_EQ(read.archiveLength, written.archiveLength);
    EXPECT_EQ(read.archiveCheck, written.archiveCheck);
    EXPECT_EQ(read.cipherKey, written.cipherKey);
    EXPECT_EQ(read.configOffset, payload_header_size(2, with_key));
    // The block is the last thing in the section and has the 16 bytes that configStoredSize
    // announces, so its end is the end of all bytes written.
    EXPECT_EQ(read.configEndOffset, uint32_t(w.size()));
  }
}

}  // namespace
}  // namespace cavalon
