/*
 * Checks the payload writer by packing a configuration or a plain record and then looking at the
 * bytes, or by passing them to the reader and comparing the result. The layout tests take the
 * bytes apart at the header offsets and undo the cipher and compression by hand, so they do not
 * depend on read_payload. The damage tests start from a sound payload, change one thing and expect
 * the error number of the check that should catch it. Faults within the record surface only in
 * read_record, which needs the plain bytes and configCheck that read_payload returns.
 */
#include "authoring/payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "authoring/build_error.h"
#include "authoring/compression.h"
#include "authoring/record_reader.h"
#include "authoring/record_writer.h"
#include "authoring/test_fixtures.h"
#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/payload_format.h"
#include "format/scramble.h"

namespace cavalon::authoring {
namespace {

using testing::full_configuration;

// Reads lowest byte first. The at() calls throw when a payload is too short, so the test fails
// instead of reading past the end.
uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) | (uint32_t(b.at(at + 1)) << 8) | (uint32_t(b.at(at + 2)) << 16) |
         (uint32_t(b.at(at + 3)) << 24);
}
// Overwrites four bytes in place, lowest first: 0x40000001 is stored as 01 00 00 40. The buffer
// must already reach that far.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}
// Makes room first, so everything from `at` on moves up by four bytes. The part size rows rely on
// this: the list grows by one entry, and the key or block behind it stays whole.
void insert32(Bytes& b, size_t at, uint32_t v) {
  b.insert(b.begin() + long(at), 4, 0);
  put32(b, at, v);
}

Configuration blowfish(Configuration c) {
  c.productFlags2 |= kFlags2Blowfish;
  return c;
}

TEST(Payload, HeaderLayout) {
  const Configuration c = full_configuration();
  PayloadHeader h;
  const Bytes payload = write_payload(c, {}, &h);
  const Bytes record = write_record(c);

  // Four magic bytes, then the version text with its terminating zero. The version rows further
  // down edit this text, whose last digit is at index 9 and whose terminator is at index 10.
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 11),
            (Bytes{0xE5, 0x3D, 0xF2, 0xA4, '3', '7', '.', '0', '.', '5', 0}));
  EXPECT_EQ(get32(payload, kHeaderFlagsOffset), c.productFlags2);
  // The checksum is taken over the plain record, before compression and scrambling, so a reader
  // can compare it only after undoing both.
  EXPECT_EQ(get32(payload, kHeaderConfigCheckOffset), payloadChecksum(record.data(), int32_t(record.size())));
  EXPECT_EQ(get32(payload, kHeaderStubCheckOffset), 0u);  // filled in with the executable
  EXPECT_EQ(get32(payload, kHeaderPayloadLengthOffset), payload.size());
  EXPECT_EQ(get32(payload, kHeaderPartCountOffset), 0u);
  EXPECT_EQ(get32(payload, kHeaderArchiveLengthOffset), 0u);
  EXPECT_EQ(get32(payload, kHeaderArchiveCheckOffset), kPayloadChecksumSeed);  // checksum of the empty archive
  const uint32_t stored = get32(payload, kHeaderConfigStoredSizeOffset);
  EXPECT_EQ(kHeaderPartSizesOffset + stored, payload.size());  // no part sizes, no key, empty archive
  EXPECT_EQ(h.configEndOffset, payload.size());

  // The block is the compressed record XORed with configCheck.
  Bytes block(payload.begin() + kHeaderPartSizesOffset, payload.end());
  // Applying the same XOR a second time restores the compressed bytes, so no separate unscramble
  // function is needed.
  xorScramble(block.data(), block.size(), h.configCheck);
  const std::optional<Inflated> plain = inflate_block(block.data(), block.size());
  ASSERT_TRUE(plain && plain->complete);
  EXPECT_EQ(plain->bytes, record);
}

TEST(Payload, BlowfishKeyFollowsTheFixedFieldsAndEnciphersTheBlock) {
  const Configuration c = blowfish(full_configuration());
  PayloadOptions options;
  options.cipherKey = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes payload = write_payload(c, options);
  EXPECT_EQ(get32(payload, kHeaderFlagsOffset) & kFlags2Blowfish, kFlags2Blowfish);
  EXPECT_EQ(Bytes(payload.begin() + kHeaderPartSizesOffset, payload.begin() + kHeaderPartSizesOffset + 8),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // The key's 8 bytes are skipped here and are not counted in the stored size, which the two
  // assertions below confirm.
  Bytes block(payload.begin() + kHeaderPartSizesOffset + 8, payload.end());
  ASSERT_EQ(block.size() % 8, 0u);
  ASSERT_EQ(block.size(), get32(payload, kHeaderConfigStoredSizeOffset));
  Blowfish cipher;
  ASSERT_TRUE(cipher.setKey(options.cipherKey->data(), 8));
  uint32_t length = 0;
  ASSERT_TRUE(blowfishDecipher(cipher, block.data(), uint32_t(block.size()), &length));
  // Only `length` bytes are the compressed stream. The enciphered block is longer, since it is
  // padded to a multiple of 8 and carries the length at its end.
  const std::optional<Inflated> plain = inflate_block(block.data(), length);
  ASSERT_TRUE(plain && plain->complete);
  EXPECT_EQ(plain->bytes, write_record(c));
}

// Only the length matters, so no archive of that size is needed.
TEST(Payload, ArchiveTooLargeForTheSectionPointsToTheFile) {
  const Bytes record = write_record(testing::full_configuration());
  ArchiveFacts facts;
  facts.partSizes = {1};
  facts.sectionAlignment = 4096;
  // Leaves 100000 bytes below the 1 GiB limit for the header and the block. The next length, 1 GiB
  // + 1, is over the limit by itself.
  facts.length = kMaxSectionPayload - 100000;
  EXPECT_NO_THROW((void)write_payload_prefix(record, 0, {}, facts));
  facts.length = kMaxSectionPayload + 1;
  try {
    (void)write_payload_prefix(record, 0, {}, facts);
    FAIL() << "no error";
  } catch (const BuildError& e) {
    EXPECT_NE(std::string(e.what()).find("archive_in_file = true"), std::string::npos) << e.what();
  }
  facts.inFile = true;  // read from the file, 1.5 GB are fine
  // 3 * 2^29 is 1610612736, which still fits a signed 32-bit length; 2^31, tried last, is one more
  // than the largest such value.
  facts.length = 3ull << 29;
  const PayloadPrefix prefix = write_payload_prefix(record, 0, {}, facts);
  EXPECT_EQ(prefix.header.archiveLength, int32_t(3u << 29));
  facts.length = 1ull << 31;  // the header's signed 32-bit length
  EXPECT_THROW((void)write_payload_prefix(record, 0, {}, facts), BuildError);
}

TEST(Payload, DerivedKeyDependsOnTheConfigurationOnly) {
  const Configuration c = blowfish(full_configuration());
  // Two runs without a given key must agree byte for byte, which a randomly chosen key would
  // break.
  EXPECT_EQ(write_payload(c, {}), write_payload(c, {}));
  Configuration other = c;
  other.productName = u"Other";
  PayloadHeader a, b;
  (void)write_payload(c, {}, &a);
  (void)write_payload(other, {}, &b);
  EXPECT_NE(a.cipherKey, b.cipherKey);
}

TEST(Payload, ReadBackThroughBothCiphers) {
  // No key is given, so the Blowfish pass also shows that a reader finds the derived key in the
  // payload itself.
  for (const Configuration& c : {full_configuration(), blowfish(full_configuration())}) {
    const Bytes payload = write_payload(c, {});
    const PayloadReadResult read = read_payload(payload.data(), payload.size());
    ASSERT_EQ(read.errorCode, 0) << read.error;
    ASSERT_TRUE(read.plainConfig);
    const RecordReadResult record = read_record(*read.plainConfig, read.header.configCheck);
    ASSERT_EQ(record.errorCode, 0) << record.error;
    EXPECT_EQ(record.config.productName, u"Product");
  }
}

// Damage to the header or the block, and the number the installer gives for it.
TEST(Payload, DamagedPayloadsGiveTheInstallersNumbers) {
  struct Row {
    const char* what;
    std::function<void(Bytes&, size_t block)> damage;
    int code;  // 0: read succeeds; -1: the version message
  };
  // Each row damages one aspect of a sound payload, so the code tells which check stopped the
  // read. Where partCount becomes 1, a size must be inserted too; otherwise the first four bytes
  // of the key or block would be taken for it.
  const Row rows[] = {
      {"wrong magic", [](Bytes& b, size_t) { b[0] ^= 1; }, 20},
      {"version 37.0.50", [](Bytes& b, size_t) { b.insert(b.begin() + 10, '0'); }, -1},
      {"version 37.0.4", [](Bytes& b, size_t) { b[9] = '4'; }, -1},
      {"configStoredSize 0", [](Bytes& b, size_t) { put32(b, kHeaderConfigStoredSizeOffset, 0); }, 22},
      {"configStoredSize 0x3200000", [](Bytes& b, size_t) { put32(b, kHeaderConfigStoredSizeOffset, 0x3200000); }, 22},
      {"configStoredSize 0x31FFFFF: in range, but past the end of the section",
       [](Bytes& b, size_t) { put32(b, kHeaderConfigStoredSizeOffset, 0x31FFFFF); }, 22},
      {"payloadLength -1", [](Bytes& b, size_t) { put32(b, kHeaderPayloadLengthOffset, 0xFFFFFFFF); }, 45},
      {"partCount -1", [](Bytes& b, size_t) { put32(b, kHeaderPartCountOffset, 0xFFFFFFFF); }, 27},
      {"archiveLength -1", [](Bytes& b, size_t) { put32(b, kHeaderArchiveLengthOffset, 0xFFFFFFFF); }, 29},
      {"part size 0x40000001",
       [](Bytes& b, size_t) { put32(b, kHeaderPartCountOffset, 1); insert32(b, kHeaderPartSizesOffset, 0x40000001); }, 28},
      {"part size -1",
       [](Bytes& b, size_t) { put32(b, kHeaderPartCountOffset, 1); insert32(b, kHeaderPartSizesOffset, 0xFFFFFFFF); }, 28},
      {"part size 0x40000000 is accepted and the block follows the list",
       [](Bytes& b, size_t) { put32(b, kHeaderPartCountOffset, 1); insert32(b, kHeaderPartSizesOffset, 0x40000000); }, 0},
      {"block cut short", [](Bytes& b, size_t) { b.pop_back(); }, 22},
  };
  for (bool use_blowfish : {false, true}) {
    Configuration c = full_configuration();
    if (use_blowfish) c = blowfish(c);
    const Bytes sound = write_payload(c, {});
    const size_t block = kHeaderPartSizesOffset + (use_blowfish ? 8 : 0);
    for (const Row& row : rows) {
      // A fresh copy for each row keeps one row's damage out of the next.
      Bytes damaged = sound;
      row.damage(damaged, block);
      const PayloadReadResult read = read_payload(damaged.data(), damaged.size());
      EXPECT_EQ(read.errorCode, row.code) << row.what << (use_blowfish ? " (Blowfish)" : " (XOR)");
    }
  }
}

TEST(Payload, BlowfishLengthTrailerOutOfRangeFailsTheDecompression) {
  const Configuration c = blowfish(full_configuration());
  PayloadOptions options;
  options.cipherKey = std::array<uint8_t, 8>{9, 8, 7, 6, 5, 4, 3, 2};
  Blowfish cipher;
  ASSERT_TRUE(cipher.setKey(options.cipherKey->data(), 8));
  const Bytes sound = write_payload(c, options);
  const size_t last_block = sound.size() - 8;
  // The plain length sits in the last four bytes, so at most the stored size less 4 can be data.
  // For a stored size of 80 the claims are 67, 77 and 80: 67 would have needed only 72 stored
  // bytes, 77 runs into the length field, and 80 counts that field as data.
  for (int64_t claimed_delta : {-13, -3, 0}) {  // plain length relative to the stored length
    Bytes damaged = sound;
    // Opens just the last block, replaces its second half and closes it again with the same key,
    // so that the false length is the only thing wrong.
    cipher.decipherBlock(damaged.data() + last_block);
    put32(damaged, last_block + 4, uint32_t(int64_t(sound.size() - kHeaderPartSizesOffset - 8) + claimed_delta));
    cipher.encipherBlock(damaged.data() + last_block);
    EXPECT_EQ(read_payload(damaged.data(), damaged.size()).errorCode, 47) << claimed_delta;
  }
}

TEST(Payload, DamagedXorBlockIsCaughtByTheChecksum) {
  const Bytes sound = write_payload(full_configuration(), {});
  Bytes damaged = sound;
  damaged[damaged.size() / 2 + 20] ^= 0x5A;
  const PayloadReadResult read = read_payload(damaged.data(), damaged.size());
  // Both outcomes are correct. The changed byte may break the compressed stream, which gives 47,
  // or the stream may still inflate to other bytes, which read_record then rejects with 25 because
  // they do not match configCheck.
  if (read.errorCode == 0) {
    ASSERT_TRUE(read.plainConfig);
    EXPECT_EQ(read_record(*read.plainConfig, read.header.configCheck).errorCode, 25);
  } else {
    EXPECT_EQ(read.errorCode, 47);
  }
}

// How fixtures make an installer whose record is damaged but whose checksum
// and scrambling are right: damage the plain record, then pack it.
TEST(Payload, PackedDamagedRecordReachesTheRecordChecks) {
  for (uint32_t flags2 : {0u, kFlags2Blowfish}) {
    RecordOffsets at;
    Bytes record = write_record(full_configuration(), &at);
    record[at[63]] = 0;  // no languages
    // configCheck is computed from the record as damaged, so the checksum agrees and read_record
    // gets as far as the language check: 30, not 25.
    const Bytes payload = write_payload_for_record(record, flags2, {});
    const PayloadReadResult read = read_payload(payload.data(), payload.size());
    ASSERT_EQ(read.errorCode, 0) << read.error;
    EXPECT_EQ(*read.plainConfig, record);
    EXPECT_EQ(read_record(*read.plainConfig, read.header.configCheck).errorCode, 30);
  }
}

}  // namespace
}  // namespace cavalon::authoring
