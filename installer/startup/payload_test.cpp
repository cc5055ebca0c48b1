/*
 * Tests the payload code on data built in memory, with no real executable involved. The
 * configuration tests compress and scramble generated text, then expect
 * restore_configuration_block to give it back or to refuse it. The section and image tests write a
 * small PE header with FakeImage, run the lookup or the removal on it and compare single header
 * fields at their offsets. The generated text depends on nothing but its size and seed, so each
 * run sees the same bytes.
 */
#include "installer/startup/payload.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>

#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/encoding.h"
#include "format/payload_format.h"
#include "format/scramble.h"
#include "installer/startup/payload_section.h"

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

// compressBound gives the worst case; compress2 then writes the true size back, and the buffer is
// cut to it.
Bytes compressed(const Bytes& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// A linear congruential generator yields letters from a to g. The upper bits are used because the
// low bits of such a generator repeat quickly. With seed 1 the first state is 1103527590, its
// upper half 16838, and 16838 % 7 = 3 gives the letter d.
Bytes text_bytes(size_t n, uint32_t seed = 1) {
  Bytes out(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t('a' + (x >> 16) % 7);  // compressible, not trivially so
  }
  return out;
}

// Stored form of a plain record under the header's scramble.
PayloadHeader xor_header(const Bytes& plain, Bytes& stored) {
  // The checksum is taken over the plain bytes and doubles as the XOR key, while configStoredSize
  // counts the compressed ones. The scramble keeps the length, so the size can be set before it.
  stored = compressed(plain);
  PayloadHeader h;
  h.configCheck = payloadChecksum(plain.data(), int32_t(plain.size()));
  h.configStoredSize = int32_t(stored.size());
  xorScramble(stored.data(), stored.size(), h.configCheck);
  return h;
}

TEST(ConfigurationBlock, XorScrambleWithEveryTailLength) {
  // Find plain records whose compressed length leaves each tail 0 to 3.
  bool seen[4] = {};
  // The length also serves as the seed, so each round compresses a different text until all four
  // remainders have turned up.
  for (size_t n = 100; n < 400 && !(seen[0] && seen[1] && seen[2] && seen[3]); ++n) {
    const Bytes plain = text_bytes(n, uint32_t(n));
    Bytes stored;
    const PayloadHeader h = xor_header(plain, stored);
    const size_t tail = stored.size() % 4;
    if (seen[tail]) continue;
    seen[tail] = true;
    // The tail is scrambled with the key's low bytes in order.
    Bytes expected_stored = compressed(plain);
    // Key bytes repeat every four positions, lowest first: byte 5 is combined with configCheck >>
    // 8. Writing the rule out here checks xorScramble independently, where a round trip alone
    // would hide an error made the same way twice.
    for (size_t i = 0; i < expected_stored.size(); ++i) expected_stored[i] ^= uint8_t(h.configCheck >> (8 * (i % 4)));
    EXPECT_EQ(stored, expected_stored) << "tail " << tail;
    String restored;
    ASSERT_EQ(restore_configuration_block(h, stored.data(), restored), 0) << "tail " << tail;
    EXPECT_EQ(Bytes(restored.bytes(), restored.bytes() + restored.length()), plain) << "tail " << tail;
  }
  // Without this, the loop could run out with a tail length never tried and the test would still
  // pass.
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

TEST(ConfigurationBlock, InflatesInStepsBeyondOneStep) {
  const Bytes plain = text_bytes(200000);  // many 16384-byte steps both ways
  Bytes stored;
  const PayloadHeader h = xor_header(plain, stored);
  // Makes sure the input itself needs a second step, so that refilling is tested and not just
  // repeated output. The 200000 plain bytes need at least 13 output buffers of 16384.
  ASSERT_GT(stored.size(), kInflateStep);
  String restored;
  ASSERT_EQ(restore_configuration_block(h, stored.data(), restored), 0);
  ASSERT_EQ(size_t(restored.length()), plain.size());
  EXPECT_EQ(std::memcmp(restored.bytes(), plain.data(), plain.size()), 0);
}

TEST(ConfigurationBlock, DamagedStreamIsLeftToTheChecksum) {
  const Bytes plain = text_bytes(5000);
  Bytes stream = compressed(plain);
  // Not a zlib header at all: inflate refuses, which the checksum catches.
  Bytes garbage = stream;
  // A zlib stream cannot begin with a zero byte, so inflate reports a data error. That is not one
  // of the two statuses inflate_block treats as failure, hence true is expected.
  garbage[0] = 0x00;
  String out;
  EXPECT_TRUE(inflate_block(garbage.data(), int32_t(garbage.size()), out));
  // A cut stream yields what it holds.
  EXPECT_TRUE(inflate_block(stream.data(), int32_t(stream.size() / 2), out));
  // Success with less text than went in is the expected result, so callers cannot take true as
  // proof of a complete stream.
  EXPECT_LT(size_t(out.length()), plain.size());
  // Nothing at all is a failure.
  EXPECT_FALSE(inflate_block(stream.data(), 0, out));
}

// A Blowfish-stored block by hand, so the length field can say anything.
Bytes blowfish_stored(const Blowfish& cipher, const Bytes& plain, size_t total, uint32_t length_field) {
  // The layout is the data, zeros up to the last four bytes, then the length in little-endian
  // order. The copy is limited to total - 4 so that it cannot run into the length field, which
  // means total must be at least 4.
  Bytes block(total, 0);
  std::memcpy(block.data(), plain.data(), std::min(plain.size(), total - 4));
  for (int i = 0; i < 4; ++i) block[total - 4 + i] = uint8_t(length_field >> (8 * i));
  // The length field is enciphered along with the data, so it can be read only after deciphering.
  for (size_t at = 0; at + 8 <= total; at += 8) cipher.encipherBlock(block.data() + at);
  return block;
}

TEST(ConfigurationBlock, BlowfishLengthBounds) {
  PayloadHeader h;
  h.productFlags2 = kFlags2Blowfish;
  const uint8_t key[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  h.cipherKey = std::array<uint8_t, 8>{9, 8, 7, 6, 5, 4, 3, 2};
  Blowfish cipher;
  ASSERT_TRUE(cipher.setKey(key, 8));
  const Bytes plain = text_bytes(3000);
  const Bytes stream = compressed(plain);
  const size_t L = stream.size();
  // Totals that put the true length L exactly at each end of the window.
  const size_t at_minus_4 = ((L + 4 + 7) / 8) * 8;  // L <= total - 4
  struct Row {
    const char* what;
    size_t total;
    uint32_t length_field;
    int expected;
  };
  // The smallest multiple of 8 that holds L bytes and the 4-byte length: L = 1500 gives 1504, L =
  // 1501 gives 1512.
  const size_t t = at_minus_4;
  // Accepted lengths run from total - 12 to total - 4. For a total of 1504 that is 1492 to 1500,
  // so 1491 and 1501 must be refused.
  const Row rows[] = {
      {"length = total - 4", t, uint32_t(t - 4), 0},
      {"length = total - 12", t, uint32_t(t - 12), 0},
      {"length = total - 3", t, uint32_t(t - 3), 47},
      {"length = total - 13", t, uint32_t(t - 13), 47},
  };
  for (const Row& row : rows) {
    Bytes stored = blowfish_stored(cipher, stream, row.total, row.length_field);
    h.configStoredSize = int32_t(stored.size());
    String restored;
    const int result = restore_configuration_block(h, stored.data(), restored);
    EXPECT_EQ(result, row.expected) << row.what;
    // Cut at the claimed length: the full stream when it claims at least L.
    if (result == 0 && row.length_field >= L) {
      // Only the total - 4 row gets here. The total is at most L + 11, so total - 12 always falls
      // short of L and cuts the stream, which is still accepted but yields no size to compare.
      EXPECT_EQ(size_t(restored.length()), plain.size()) << row.what;
    }
  }
  // Lengths that are no multiple of 8, or below 8, fail before deciphering.
  for (size_t bad : {size_t(0), size_t(4), size_t(12), size_t(t - 1)}) {
    // At least one byte is allocated so that data() points at real storage even for the size 0;
    // the claimed size is set separately.
    Bytes stored(std::max<size_t>(bad, 1), 0);
    h.configStoredSize = int32_t(bad);
    String restored;
    EXPECT_EQ(restore_configuration_block(h, stored.data(), restored), 47) << bad;
  }
  // The builder's own encipher round-trips.
  const Bytes builder_form = blowfishEncipher(cipher, stream.data(), stream.size());
  h.configStoredSize = int32_t(builder_form.size());
  String restored;
  ASSERT_EQ(restore_configuration_block(h, builder_form.data(), restored), 0);
  EXPECT_EQ(size_t(restored.length()), plain.size());
}

// A small PE image: DOS header with e_lfanew, PE header fields at their
// offsets, and a section table.
struct FakeImage {
  static constexpr uint32_t kLfanew = 128;
  static constexpr uint32_t kOptionalSize = 224;
  // 128 + 24 + 224 = 376. The table stays at this place even when the constructor is given another
  // lfanew, so such an image serves only for tests of the header checks.
  static constexpr uint32_t kTable = kLfanew + 24 + kOptionalSize;
  Bytes bytes;

  // The buffer must hold the header fields at a far lfanew as well as a long table: 100 names need
  // 376 + 4000 = 4376 bytes.
  explicit FakeImage(const std::vector<std::string>& names, uint32_t lfanew = kLfanew)
      : bytes(std::max<size_t>(1024, std::max<size_t>(lfanew + 64, kTable + 40 * names.size())), 0) {
    put16(60, uint16_t(lfanew));
    put16(lfanew + 6, uint16_t(names.size()));
    put16(lfanew + 20, kOptionalSize);
    put32(kLfanew + 32, 0x5000);  // SizeOfInitializedData
    put32(kLfanew + 80, 0x9000);  // SizeOfImage
    for (size_t i = 0; i < names.size(); ++i) {
      const uint32_t at = kTable + 40 * uint32_t(i);
      // At most eight bytes are copied, the width of the name field; shorter names end in the
      // zeros already there.
      std::memcpy(bytes.data() + at, names[i].data(), std::min<size_t>(8, names[i].size()));
      put32(at + 8, 0x100 * uint32_t(i + 1));    // VirtualSize
      put32(at + 12, 0x1000 * uint32_t(i + 1));  // VirtualAddress
      put32(at + 16, 0x200);                     // SizeOfRawData
      // Raw data is laid out in table order, 0x200 bytes apiece: the first section starts at 0x400
      // and the fourth at 0xA00.
      put32(at + 20, 0x400 + 0x200 * uint32_t(i));
    }
  }
  void put16(uint32_t at, uint16_t v) { bytes[at] = uint8_t(v); bytes[at + 1] = uint8_t(v >> 8); }
  void put32(uint32_t at, uint32_t v) { put16(at, uint16_t(v)); put16(at + 2, uint16_t(v >> 16)); }
  uint32_t get32(uint32_t at) const {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  }
};

// Keeps a reference, so the byte vector must outlive the reader.
class BytesReader final : public ExecutableReader {
 public:
  explicit BytesReader(const Bytes& bytes) : bytes_(bytes) {}
  bool read_at(uint32_t offset, void* buffer, uint32_t length) override {
    // The offset is tested first so that the subtraction cannot wrap.
    if (offset > bytes_.size() || bytes_.size() - offset < length) return false;
    std::memcpy(buffer, bytes_.data() + offset, length);
    return true;
  }

 private:
  const Bytes& bytes_;
};

TEST(PayloadSection, HeaderChecksAndTheWholeName) {
  const std::vector<std::string> four = {".text", ".data", ".rsrc", ".setup"};
  struct Row {
    const char* what;
    std::vector<std::string> names;
    uint32_t lfanew;
    bool found;
    int error;
  };
  // The bad values lie one step outside the limits of 64 to 4096 and 4 to 99. A wrong name is no
  // error: the code stays 0 and only found is false.
  const Row rows[] = {
      {"found", four, 128, true, 0},
      {"lfanew 63", four, 63, false, 43},
      {"lfanew 4097", four, 4097, false, 43},
      {"three sections", {".text", ".data", ".setup"}, 128, false, 44},
      {"100 sections", std::vector<std::string>(100, ".x"), 128, false, 44},
      {".setup2 is not .setup", {".text", ".data", ".rsrc", ".setup2"}, 128, false, 0},
      {".SETUP is not .setup", {".text", ".data", ".rsrc", ".SETUP"}, 128, false, 0},
  };
  for (const Row& row : rows) {
    FakeImage image(row.names, row.lfanew);
    BytesReader reader(image.bytes);
    const SetupSectionEntry entry = locate_setup_section(reader);
    EXPECT_EQ(entry.errorCode, row.error) << row.what;
    EXPECT_EQ(entry.found, row.found) << row.what;
    if (row.found) {
      // The section is fourth, so the constructor's formulas give 0x1000 * 4, 0x100 * 4 and 0x400
      // + 0x200 * 3 = 0xA00.
      EXPECT_EQ(entry.index, 3) << row.what;
      EXPECT_EQ(entry.virtualAddress, 0x4000u);
      EXPECT_EQ(entry.virtualSize, 0x400u);
      EXPECT_EQ(entry.rawSize, 0x200u);
      EXPECT_EQ(entry.rawPointer, 0xA00u);
    }
  }
  // 64 and 4096 are the edges that still pass (the table lies elsewhere then,
  // so only the error code is looked at).
  for (uint32_t lfanew : {64u, 4096u}) {
    FakeImage image(four);
    image.bytes.resize(8192);  // room for a PE header at 4096
    // Only the offset and the section count are written at the new place. The optional header size
    // reads as 0 there, so for 4096 the table is sought at 4120, which the enlarged buffer covers.
    image.put16(60, uint16_t(lfanew));
    image.put16(lfanew + 6, 4);
    BytesReader reader(image.bytes);
    EXPECT_EQ(locate_setup_section(reader).errorCode, 0) << lfanew;
  }
}

// Reads size and offset back from the image's own table, so values a test has patched in are taken
// over. The index is the payload section's position, counted from 0.
PayloadState state_for(const FakeImage& image, uint16_t index, uint16_t count) {
  PayloadState state;
  state.lfanew = FakeImage::kLfanew;
  state.sectionTableOffset = FakeImage::kTable;
  state.sectionCount = count;
  state.sectionIndex = index;
  state.payloadRawSize = image.get32(FakeImage::kTable + 40 * index + 16);
  state.payloadFileOffset = image.get32(FakeImage::kTable + 40 * index + 20);
  return state;
}

TEST(PayloadFreeImage, LastSectionRemoved) {
  FakeImage image({".text", ".data", ".rsrc", ".reloc", ".setup"});
  const Bytes before = image.bytes;
  // The image is 1024 bytes of headers without section data, which is enough because the checks
  // look at header fields.
  String out = String::from_bytes(image.bytes.data(), int32_t(image.bytes.size()));
  ASSERT_TRUE(make_payload_free_image(out, nullptr, 0, state_for(image, 4, 5)));
  // Serves as a shell for get32; its own bytes are replaced by the result.
  FakeImage result({});
  result.bytes.assign(out.bytes(), out.bytes() + out.length());
  EXPECT_EQ(result.bytes[FakeImage::kLfanew + 6], 4);
  // Both totals drop by the payload's raw size: 0x5000 becomes 0x4E00, and 0x9000 becomes 0x8E00.
  EXPECT_EQ(result.get32(FakeImage::kLfanew + 32), 0x5000u - 0x200u);
  EXPECT_EQ(result.get32(FakeImage::kLfanew + 80), 0x9000u - 0x200u);
  // The other entries are unchanged; the freed slot is zero.
  EXPECT_EQ(std::memcmp(result.bytes.data() + FakeImage::kTable, before.data() + FakeImage::kTable, 4 * 40), 0);
  EXPECT_EQ(Bytes(result.bytes.begin() + FakeImage::kTable + 160, result.bytes.begin() + FakeImage::kTable + 200),
            Bytes(40, 0));
}

TEST(PayloadFreeImage, MiddleSectionRemovedAndTailAppended) {
  FakeImage image({".text", ".setup", ".rsrc", ".reloc"});
  const Bytes before = image.bytes;
  String out = String::from_bytes(image.bytes.data(), int32_t(image.bytes.size()));
  const uint8_t tail[] = {'T', 'A', 'I', 'L'};
  ASSERT_TRUE(make_payload_free_image(out, tail, 4, state_for(image, 1, 4)));
  ASSERT_EQ(size_t(out.length()), before.size() + 4);
  EXPECT_EQ(std::memcmp(out.bytes() + before.size(), "TAIL", 4), 0);
  FakeImage result({});
  result.bytes.assign(out.bytes(), out.bytes() + out.length());
  EXPECT_EQ(result.bytes[FakeImage::kLfanew + 6], 3);
  // .rsrc and .reloc moved up one place, their raw data 0x200 earlier.
  const uint32_t t = FakeImage::kTable;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes.data() + t + 40)), ".rsrc");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes.data() + t + 80)), ".reloc");
  // The payload's raw data began at 0x600. The data of .rsrc moves from 0x800 to 0x600 and that of
  // .reloc from 0xA00 to 0x800.
  EXPECT_EQ(result.get32(t + 40 + 20), 0x400u + 0x400u - 0x200u);
  EXPECT_EQ(result.get32(t + 80 + 20), 0x400u + 0x600u - 0x200u);
  EXPECT_EQ(result.get32(t + 40 + 12), 0x3000u);  // virtual addresses stay
  // The table keeps its room: the fourth slot, empty after the shift, must be zeroed and not left
  // as a second .reloc.
  EXPECT_EQ(Bytes(result.bytes.begin() + t + 120, result.bytes.begin() + t + 160), Bytes(40, 0));
  EXPECT_EQ(std::memcmp(result.bytes.data() + t, before.data() + t, 40), 0);  // .text untouched
}

TEST(PayloadFreeImage, OnlyRawDataAfterThePayloadMovesUp) {
  // After the payload: a section without raw data (.bss, PointerToRawData 0)
  // and one whose raw data lies before the payload's in the file.
  FakeImage image({".text", ".setup", ".bss", ".early", ".reloc"});
  const uint32_t t = FakeImage::kTable;
  // Lowering a PointerToRawData of 0 by 0x200 would wrap to 0xFFFFFE00, so this entry shows that
  // zero is left alone.
  image.put32(t + 80 + 16, 0);
  image.put32(t + 80 + 20, 0);
  // The payload starts at 0x600, so data at 0x300 does not move when the payload goes, although
  // its table entry comes later.
  image.put32(t + 120 + 20, 0x300);
  String out = String::from_bytes(image.bytes.data(), int32_t(image.bytes.size()));
  ASSERT_TRUE(make_payload_free_image(out, nullptr, 0, state_for(image, 1, 5)));
  FakeImage result({});
  result.bytes.assign(out.bytes(), out.bytes() + out.length());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes.data() + t + 40)), ".bss");
  EXPECT_EQ(result.get32(t + 40 + 20), 0u);
  EXPECT_EQ(result.get32(t + 80 + 20), 0x300u);
  // From 0xC00 to 0xA00, so the pointer is still lowered for a section that lies behind two
  // unaffected ones.
  EXPECT_EQ(result.get32(t + 120 + 20), 0x400u + 0x800u - 0x200u);  // .reloc followed the payload
}

}  // namespace
}  // namespace cavalon
