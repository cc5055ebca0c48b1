/*
 * Checks the payload encodings in both directions: writers against literal byte sequences, readers
 * against those bytes or against a writer's output. Most tests finish by looking at how much the
 * reader has left or how much the writer holds, which catches a wrong length even when the value
 * itself is right. The literal bytes pin the stored format, so a change that alters writer and
 * reader alike still fails here.
 */
#include "format/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

// Needs n to be at most bytes.size(), as the iterator arithmetic is unchecked; the caller asserts
// the total size first.
Bytes prefix_of(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + long(n)); }

// One value of each number type, 27 bytes in all. The negative i32 shows two's complement (-2 is
// FE FF FF FF), and 1.5 ends in F8 3F because the sign and exponent come last.
TEST(Encoding, NumbersAreLittleEndian) {
  ByteWriter w;
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0xA4F23DE5);
  w.i32(-2);
  w.u64(0x0102030405060708ull);
  w.f64(1.5);
  const Bytes expected = {0xAB, 0x34, 0x12, 0xE5, 0x3D, 0xF2, 0xA4, 0xFE, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06,
                          0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
  EXPECT_EQ(w.bytes(), expected);

  ByteReader r(expected.data(), expected.size());
  uint8_t a;
  uint16_t b;
  uint32_t c;
  int32_t d;
  uint64_t e;
  double f;
  // The reads must follow the order of the writes, as the bytes carry no type marks. The assertion
  // leaves the test on failure, before variables that a skipped read never set are compared.
  ASSERT_TRUE(r.u8(&a) && r.u16(&b) && r.u32(&c) && r.i32(&d) && r.u64(&e) && r.f64(&f));
  EXPECT_EQ(a, 0xAB);
  EXPECT_EQ(b, 0x1234);
  EXPECT_EQ(c, 0xA4F23DE5u);
  EXPECT_EQ(d, -2);
  EXPECT_EQ(e, 0x0102030405060708ull);
  EXPECT_EQ(f, 1.5);
  EXPECT_EQ(r.remaining(), 0u);
}

// The rows sit on both sides of each change of form: 254 is the last one-byte length, 256 the
// first in the two-byte form, and 0x10000 the first too large for 16 bits. 0x1FF and 0xFFFF need
// the long form because their low byte is 0xFF.
TEST(Encoding, CountedLengthPrefixes) {
  struct Row {
    size_t length;
    Bytes prefix;
  };
  const Row rows[] = {
      {0, {0x00}},
      {1, {0x01}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}},  // 0x00FF cannot use the two-byte form
      {256, {0xFF, 0x00, 0x01}},
      {272, {0xFF, 0x10, 0x01}},
      {0x1FF, {0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}},
      {0xFFFE, {0xFF, 0xFE, 0xFF}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {0x10000, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const Row& row : rows) {
    const Bytes content(row.length, 0x5A);
    ByteWriter w;
    ASSERT_TRUE(w.counted(content.data(), content.size()));
    ASSERT_EQ(w.size(), row.prefix.size() + row.length);
    EXPECT_EQ(prefix_of(w.bytes(), row.prefix.size()), row.prefix) << "length " << row.length;

    ByteReader r(w.bytes().data(), w.size());
    ByteView v;
    ASSERT_TRUE(r.counted(&v)) << row.length;
    EXPECT_EQ(v.length, row.length);
    // The view points into the writer's own buffer just after the prefix, so nothing was copied
    // and w must outlive v.
    EXPECT_EQ(v.data, w.bytes().data() + row.prefix.size());
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(Encoding, CountedReaderAcceptsEveryPrefixForm) {
  // Forms a writer would not choose are still read: a short length in the
  // two-byte or the u32 form.
  struct Row {
    Bytes bytes;
    uint32_t length;
  };
  // In the first row FF is followed by 3 and 0, so the length is 3 + 256 * 0 = 3. The last row
  // spends six bytes on an empty run.
  const Row rows[] = {
      {{0xFF, 0x03, 0x00, 'a', 'b', 'c'}, 3},
      {{0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 'a', 'b'}, 2},
      {{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, 0},
  };
  for (const Row& row : rows) {
    ByteReader r(row.bytes.data(), row.bytes.size());
    ByteView v;
    ASSERT_TRUE(r.counted(&v));
    EXPECT_EQ(v.length, row.length);
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(Encoding, CountedRefusesLengthsAbove0x40000000) {
  ByteWriter w;
  // The null pointer is never read, because the length is refused first.
  EXPECT_FALSE(w.counted(nullptr, 0x40000001));
  EXPECT_EQ(w.size(), 0u);

  // The reader refuses the length before looking for the bytes.
  const Bytes too_long = {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x40, 0x00};
  // After FF FF, the bytes 01 00 00 40 give 0x40000001, one above the limit.
  ByteReader r(too_long.data(), too_long.size());
  ByteView v;
  EXPECT_FALSE(r.counted(&v));
  EXPECT_EQ(v.length, 0u);
}

TEST(Encoding, TextsAndBlobs) {
  ByteWriter w;
  ASSERT_TRUE(w.zwide(u"A\u00e9"));
  ASSERT_TRUE(w.znarrow("hi"));
  ASSERT_TRUE(w.counted(std::u16string_view(u"Z")));
  const uint8_t three[] = {7, 8, 9};
  ASSERT_TRUE(w.blob8(three, 3));
  ASSERT_TRUE(w.blob16(three, 2));
  ASSERT_TRUE(w.blob32(three, 1));
  ASSERT_TRUE(w.blob32(nullptr, 0));
  const Bytes expected = {'A', 0, 0xE9, 0, 0, 0,     // zwide
                          'h', 'i', 0,               // znarrow
                          2, 'Z', 0,                 // counted UTF-16: length in bytes
                          3, 7, 8, 9,                // blob8
                          2, 0, 7, 8,                // blob16
                          1, 0, 0, 0, 7,             // blob32
                          0, 0, 0, 0};               // empty blob32
  EXPECT_EQ(w.bytes(), expected);

  // Each read starts where the one before it stopped, so a terminator left unread or a wrong
  // length would upset the reads that follow.
  ByteReader r(expected.data(), expected.size());
  ByteView v;
  ASSERT_TRUE(r.zwide(&v));
  EXPECT_EQ(v.length, 4u);
  ASSERT_TRUE(r.znarrow(&v));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data), v.length), "hi");
  ASSERT_TRUE(r.counted(&v));
  EXPECT_EQ(v.length, 2u);
  ASSERT_TRUE(r.blob8(&v));
  EXPECT_EQ(v.length, 3u);
  ASSERT_TRUE(r.blob16(&v));
  EXPECT_EQ(v.length, 2u);
  ASSERT_TRUE(r.blob32(&v));
  EXPECT_EQ(v.length, 1u);
  EXPECT_EQ(v.data[0], 7);
  ASSERT_TRUE(r.blob32(&v));
  EXPECT_EQ(v.length, 0u);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(Encoding, WritersRefuseWhatTheEncodingCannotHold) {
  ByteWriter w;
  // The explicit length 3 keeps the embedded zero in the view; without it the text would end after
  // the a.
  EXPECT_FALSE(w.zwide(std::u16string_view(u"a\0b", 3)));
  EXPECT_FALSE(w.znarrow(std::string_view("a\0b", 3)));
  const Bytes big(0x10000, 0);
  EXPECT_FALSE(w.blob8(big.data(), 256));
  EXPECT_FALSE(w.blob16(big.data(), 0x10000));
  // Still empty after four refusals, so none of them left a length or part of a text behind.
  EXPECT_EQ(w.size(), 0u);
  // The largest lengths that fit the one-byte and two-byte length fields are accepted.
  EXPECT_TRUE(w.blob8(big.data(), 255));
  EXPECT_TRUE(w.blob16(big.data(), 0xFFFF));
}

TEST(Encoding, WideTextTerminatorMustBeAWholeUnit) {
  // {'A', 0x00} {0x00, 'B'} holds no 16-bit zero at an even offset.
  const Bytes bytes = {'A', 0x00, 0x00, 'B', 0x00, 0x00};
  ByteReader r(bytes.data() + 1, bytes.size() - 1);  // odd start: still whole units from there
  ByteView v;
  ASSERT_TRUE(r.zwide(&v));
  EXPECT_EQ(v.length, 0u);  // {00 00} right at the start
  ByteReader aligned(bytes.data(), bytes.size());
  ASSERT_TRUE(aligned.zwide(&v));
  EXPECT_EQ(v.length, 4u);  // 'A', then {00 'B'} is a unit, then the zero
}

// Each row breaks one read in its own way. In the negative blob32 row two bytes follow the length
// -1, so reaching the end there shows that the cursor was moved and had not simply run out of
// data.
TEST(Encoding, AFailedReadExhaustsTheReader) {
  struct Row {
    const char* what;
    Bytes bytes;
    bool (*read)(ByteReader&);
  };
  const Row rows[] = {
      {"u32 short", {1, 2, 3}, [](ByteReader& r) { uint32_t v; return r.u32(&v); }},
      {"counted short", {5, 'a', 'b'}, [](ByteReader& r) { ByteView v; return r.counted(&v); }},
      {"counted prefix short", {0xFF, 0x10}, [](ByteReader& r) { ByteView v; return r.counted(&v); }},
      {"zwide unterminated", {'a', 0, 'b'}, [](ByteReader& r) { ByteView v; return r.zwide(&v); }},
      {"znarrow unterminated", {'a', 'b'}, [](ByteReader& r) { ByteView v; return r.znarrow(&v); }},
      {"blob32 negative", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, [](ByteReader& r) { ByteView v; return r.blob32(&v); }},
      {"blob16 short", {4, 0, 1}, [](ByteReader& r) { ByteView v; return r.blob16(&v); }},
  };
  for (const Row& row : rows) {
    ByteReader r(row.bytes.data(), row.bytes.size());
    EXPECT_FALSE(row.read(r)) << row.what;
    EXPECT_EQ(r.remaining(), 0u) << row.what;
    // Starts at a value other than 0 to show that a failed read still writes its output.
    uint8_t next = 42;
    EXPECT_FALSE(r.u8(&next)) << row.what;
    EXPECT_EQ(next, 0) << row.what;
  }
}

// The 9 after the patched word must survive, and the size must not grow.
TEST(Encoding, PatchOverwritesAnEarlierWord) {
  ByteWriter w;
  w.u32(0);
  w.u8(9);
  w.patch_u32(0, 0x11223344);
  EXPECT_EQ(w.bytes(), (Bytes{0x44, 0x33, 0x22, 0x11, 9}));
}

}  // namespace
}  // namespace cavalon
