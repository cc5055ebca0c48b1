#include "format/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "format/payload_format.h"

namespace cavalon {
namespace {

TEST(PayloadChecksum, SeedIsFixedForever) {
  // Installers already built carry checksums made with this seed.
  EXPECT_EQ(kPayloadChecksumSeed, 0x5C3A91E7u);
}

TEST(PayloadChecksum, ByteTable) {
  struct Row {
    std::vector<uint8_t> bytes;
    uint32_t added;  // expected result minus the seed
  };
  const Row rows[] = {
      {{0x01}, 1 + 1},
      {{0xFF}, uint32_t(-1) + 1},                         // tail bytes are sign-extended
      {{0x80, 0x7F, 0xFE}, uint32_t(-128 + 127 - 2) + 3},  // three-byte tail
      {{0x01, 0x00, 0x00, 0x00}, 1 + 4},
      {{0x78, 0x56, 0x34, 0x12}, 0x12345678u + 4},        // whole words are little-endian
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu + 4},         // wraps around
      {{0x01, 0x00, 0x00, 0x00, 0xFF}, 1 - 1 + 5},
      {{0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x81, 0x01}, 0x80000000u + 0x80000000u - 127 + 1 + 10},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(payloadChecksum(row.bytes.data(), int32_t(row.bytes.size())), kPayloadChecksumSeed + row.added)
        << "length " << row.bytes.size();
  }
}

// The word sum read in wider steps must equal the sum read byte by byte, for
// every length around the step and at every alignment of the start.
TEST(PayloadChecksum, LongInputsEqualTheWordByWordSum) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 89 + 201);
  for (size_t start = 0; start < 4; ++start) {
    for (size_t length = 0; length + start <= 70; ++length) {
      const uint8_t* p = data.data() + start;
      uint32_t expected = kPayloadChecksumSeed;
      size_t i = 0;
      for (; i + 4 <= length; i += 4)
        expected += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
      for (; i < length; ++i) expected += uint32_t(int32_t(int8_t(p[i])));
      if (length > 0) expected += uint32_t(length);
      EXPECT_EQ(payloadChecksum(p, int32_t(length)), expected) << "start " << start << " length " << length;
    }
  }
}

TEST(PayloadChecksum, MissingOrEmptyInputGivesTheSeed) {
  const uint8_t byte = 7;
  EXPECT_EQ(payloadChecksum(nullptr, 4), kPayloadChecksumSeed);
  EXPECT_EQ(payloadChecksum(&byte, 0), kPayloadChecksumSeed);
  EXPECT_EQ(payloadChecksum(&byte, -1), kPayloadChecksumSeed);
}

}  // namespace
}  // namespace cavalon

namespace cavalon {
namespace {

// Pieces of every size and position give the sum of the whole.
TEST(PayloadChecksumPieces, AnySplitGivesTheWholeSum) {
  std::vector<uint8_t> data(1031);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 151 + 7);  // high bytes too: the tail is signed
  for (size_t total : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(1031)}) {
    const uint32_t whole = payloadChecksum(data.data(), int32_t(total));
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(64), size_t(2000)}) {
      PayloadChecksum sum;
      for (size_t at = 0; at < total; at += piece) sum.add(data.data() + at, std::min(piece, total - at));
      EXPECT_EQ(sum.value(), whole) << total << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace cavalon
