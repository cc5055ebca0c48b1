#include "installer/startup/archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/encoding.h"
#include "format/file_entry.h"

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes zlib(const Bytes& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

const uint8_t kKey[8] = {8, 7, 6, 5, 4, 3, 2, 1};

const Blowfish& test_cipher() {
  static Blowfish cipher;
  static bool keyed = cipher.setKey(kKey, sizeof kKey);
  EXPECT_TRUE(keyed);
  return cipher;
}

// A block around `stored`, with its true checksum unless `check` is given.
void add_block(Bytes& archive, const Bytes& stored, std::optional<uint32_t> check = std::nullopt,
               std::optional<int32_t> length = std::nullopt) {
  ByteWriter w;
  w.i32(length ? *length : int32_t(stored.size()));
  w.u32(check ? *check : payloadChecksum(stored.data(), int32_t(stored.size())));
  w.raw(stored.data(), stored.size());
  archive.insert(archive.end(), w.bytes().begin(), w.bytes().end());
}

Bytes stored_form(const Bytes& plain, bool enciphered, bool compressed) {
  Bytes stored = compressed ? zlib(plain) : plain;
  if (enciphered) stored = blowfishEncipher(test_cipher(), stored.data(), stored.size());
  return stored;
}

std::string text(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(ArchiveReader, EveryCodingGivesBackThePartsInOrder) {
  const std::vector<Bytes> parts = {bytes_of("first part"), bytes_of(std::string(40000, 'z') + "end"), bytes_of("3")};
  for (bool enciphered : {false, true}) {
    for (bool compressed : {false, true}) {
      Bytes archive;
      for (const Bytes& p : parts) add_block(archive, stored_form(p, enciphered, compressed));
      ArchiveReader r(archive.data(), uint32_t(archive.size()), enciphered ? &test_cipher() : nullptr, compressed);
      for (const Bytes& p : parts) {
        ASSERT_FALSE(r.has_part());
        ASSERT_EQ(r.read_block(), 0) << enciphered << compressed;
        ASSERT_TRUE(r.has_part());
        EXPECT_EQ(text(r.take_part()), std::string(p.begin(), p.end()));
      }
      EXPECT_TRUE(r.at_end());
      EXPECT_FALSE(r.has_part());
    }
  }
}

TEST(ArchiveReader, BlockThatBarelyCompressesIsNotReservedAtThreeTimesItsSize) {
  // 2 MB that deflate cannot shrink: stored, it is as large as its output.
  Bytes noise(2 << 20);
  uint32_t x = 7;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  Bytes archive;
  add_block(archive, stored_form(noise, false, true));
  ArchiveReader sized(archive.data(), uint32_t(archive.size()), nullptr, true);
  ASSERT_EQ(sized.read_block(int32_t(noise.size())), 0);
  const String& part = sized.take_part();
  ASSERT_EQ(size_t(part.length()), noise.size());
  EXPECT_EQ(std::memcmp(part.bytes(), noise.data(), noise.size()), 0);
  EXPECT_LT(part.capacity(), int32_t(noise.size()) + (1 << 20));
  // A part larger than its content length says (long fields) still comes out whole.
  ArchiveReader small(archive.data(), uint32_t(archive.size()), nullptr, true);
  ASSERT_EQ(small.read_block(16), 0);
  EXPECT_EQ(text(small.take_part()), std::string(noise.begin(), noise.end()));
}

TEST(ArchiveReader, PartsWaitInArrivalOrder) {
  Bytes archive;
  add_block(archive, bytes_of("one"));
  add_block(archive, bytes_of("two"));
  ArchiveReader r(archive.data(), uint32_t(archive.size()), nullptr, false);
  ASSERT_EQ(r.read_block(), 0);
  ASSERT_EQ(r.read_block(), 0);
  EXPECT_EQ(r.queued(), 2u);
  EXPECT_EQ(text(r.take_part()), "one");
  EXPECT_EQ(text(r.take_part()), "two");
}

TEST(ArchiveReader, DamagedBlocksGiveTheirNumbers) {
  const Bytes good = bytes_of("payload bytes");
  struct Row {
    const char* what;
    Bytes archive;
    bool enciphered, compressed;
    int expected;
  };
  std::vector<Row> rows;
  const auto row = [&](const char* what, bool enciphered, bool compressed, int expected, auto build) {
    Row r{what, {}, enciphered, compressed, expected};
    build(r.archive);
    rows.push_back(r);
  };
  row("storedLength 0", false, false, 61, [&](Bytes& a) { add_block(a, {}, std::nullopt, 0); });
  row("storedLength negative", false, false, 61, [&](Bytes& a) { add_block(a, good, std::nullopt, -5); });
  // Cut short: 63 even though the checksum is wrong as well; it is never computed.
  row("block cut short", false, false, 63, [&](Bytes& a) {
    add_block(a, good, 0x12345678u);
    a.pop_back();
  });
  row("storedLength beyond the end", false, false, 63,
      [&](Bytes& a) { add_block(a, good, std::nullopt, int32_t(good.size()) + 1); });
  row("fields cut short", false, false, 63, [&](Bytes& a) { a = {1, 0, 0, 0, 9, 9}; });
  row("block checksum", false, false, 62, [&](Bytes& a) {
    add_block(a, good);
    a.back() ^= 0x40;
  });
  row("enciphered form not whole 8-byte units", true, false, 60, [&](Bytes& a) { add_block(a, bytes_of("12345")); });
  row("enciphered, nothing to inflate", true, true, 60,
      [&](Bytes& a) { add_block(a, blowfishEncipher(test_cipher(), nullptr, 0)); });
  for (const Row& r : rows) {
    ArchiveReader reader(r.archive.data(), uint32_t(r.archive.size()), r.enciphered ? &test_cipher() : nullptr,
                         r.compressed);
    EXPECT_EQ(reader.read_block(), r.expected) << r.what;
    EXPECT_FALSE(reader.has_part()) << r.what;
    EXPECT_EQ(reader.position(), 0u) << r.what;
  }
}

TEST(ArchiveReader, EmptyArchiveIsAtItsEnd) {
  ArchiveReader r(nullptr, 0, nullptr, true);
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.read_block(), 63);
}

TEST(ArchiveChecks, LengthThenChecksum) {
  const Bytes a = bytes_of("archive");
  EXPECT_EQ(check_archive_length(7, 7), 0);
  EXPECT_EQ(check_archive_length(8, 7), 46);  // bytes after the archive, e.g. a signature
  EXPECT_EQ(check_archive_length(-3, 0), 46);
  const uint32_t sum = payloadChecksum(a.data(), 7);
  EXPECT_EQ(check_archive_sum(a.data(), 7, sum), 0);
  EXPECT_EQ(check_archive_sum(a.data(), 7, sum + 1), 55);
  EXPECT_EQ(check_archive_sum(nullptr, 0, payloadChecksum(nullptr, 0)), 0);  // no files
}

// The plain part handed on is one whole FileEntry record.
TEST(ArchiveReader, PlainPartIsAFileEntryRecord) {
  FileEntry e;
  e.name = "dir\\a.txt";
  ByteWriter record;
  ASSERT_TRUE(write_file_entry(record, e, "hello", 5));
  Bytes archive;
  add_block(archive, stored_form(record.bytes(), true, true));
  ArchiveReader r(archive.data(), uint32_t(archive.size()), &test_cipher(), true);
  ASSERT_EQ(r.read_block(), 0);
  const String& part = r.take_part();
  FileEntryView v;
  ASSERT_EQ(read_file_entry(reinterpret_cast<const uint8_t*>(part.bytes()), size_t(part.length()), 5, &v),
            FileEntryStatus::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.content.data), v.content.length), "hello");
  EXPECT_TRUE(content_checksum_matches(v));
}

}  // namespace
}  // namespace cavalon
