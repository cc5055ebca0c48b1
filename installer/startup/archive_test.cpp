/*
 * Checks the block reader, the streaming inflater and the whole-archive checks on archives built
 * in memory. The helpers run the coding forwards: stored_form compresses and then enciphers plain
 * bytes, and add_block frames the result with its length and checksum. ArchiveReader must then
 * undo this, either a whole part at a time (read_block, then take_part) or as a stream
 * (stream_block, then reads of a BlockInflater). The damage tests alter such archives and expect
 * the error number of the first check that fails, with the cursor still at the failed block. Test
 * bytes come from fixed seeds, so a failing run repeats exactly.
 */
#include "installer/startup/archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <optional>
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

// compressBound gives the worst-case size for the buffer, and compress2 sets `size` to the bytes
// really written. Without the resize the unused tail would become part of the stored block and of
// its checksum.
Bytes zlib(const Bytes& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

const uint8_t kKey[8] = {8, 7, 6, 5, 4, 3, 2, 1};

// The statics key the cipher once, on the first call. The reader keeps only a pointer to its
// cipher, so the object has to outlive every reader made here.
const Blowfish& test_cipher() {
  static Blowfish cipher;
  static bool keyed = cipher.setKey(kKey, sizeof kKey);
  EXPECT_TRUE(keyed);
  return cipher;
}

// A block around `stored`, with its true checksum unless `check` is given.
void add_block(Bytes& archive, const Bytes& stored, std::optional<uint32_t> check = std::nullopt,
               std::optional<int32_t> length = std::nullopt) {
  // An overridden `length` changes only the length field; the bytes and their checksum stay those
  // of `stored`. So a test can make one field wrong and leave the rest right. Storing "x" appends
  // 9 bytes: 01 00 00 00, four checksum bytes, then 'x'.
  ByteWriter w;
  w.i32(length ? *length : int32_t(stored.size()));
  w.u32(check ? *check : payloadChecksum(stored.data(), int32_t(stored.size())));
  w.raw(stored.data(), stored.size());
  archive.insert(archive.end(), w.bytes().begin(), w.bytes().end());
}

// Compression comes first because the reader deciphers a block before it inflates it.
Bytes stored_form(const Bytes& plain, bool enciphered, bool compressed) {
  Bytes stored = compressed ? zlib(plain) : plain;
  if (enciphered) stored = blowfishEncipher(test_cipher(), stored.data(), stored.size());
  return stored;
}

// The length is passed explicitly so that zero bytes inside a part do not cut the text short.
std::string text(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(ArchiveReader, EveryCodingGivesBackThePartsInOrder) {
  // The middle part is 40003 plain bytes from a very small compressed block, so its output far
  // outgrows its input. The one-byte part is the opposite case: its zlib form is longer than the
  // part itself.
  const std::vector<Bytes> parts = {bytes_of("first part"), bytes_of(std::string(40000, 'z') + "end"), bytes_of("3")};
  for (bool enciphered : {false, true}) {
    for (bool compressed : {false, true}) {
      Bytes archive;
      for (const Bytes& p : parts) add_block(archive, stored_form(p, enciphered, compressed));
      ArchiveReader r(archive.data(), uint32_t(archive.size()), enciphered ? &test_cipher() : nullptr, compressed);
      for (const Bytes& p : parts) {
        // One read_block queues one part and take_part removes it, so the queue has to be empty
        // again before each read.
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
  // Only the top byte of the generator's state is used, since the low bits of such a generator
  // repeat after short periods and could be compressed.
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  Bytes archive;
  add_block(archive, stored_form(noise, false, true));
  ArchiveReader sized(archive.data(), uint32_t(archive.size()), nullptr, true);
  ASSERT_EQ(sized.read_block(int32_t(noise.size())), 0);
  const String& part = sized.take_part();
  ASSERT_EQ(size_t(part.length()), noise.size());
  EXPECT_EQ(std::memcmp(part.bytes(), noise.data(), noise.size()), 0);
  // The bound is 2 MB + 1 MB = 3 MB, well under the 6 MB that three times the stored size would
  // reserve.
  EXPECT_LT(part.capacity(), int32_t(noise.size()) + (1 << 20));
  // A part larger than its content length says (long fields) still comes out whole.
  ArchiveReader small(archive.data(), uint32_t(archive.size()), nullptr, true);
  // The hint of 16 against 2097152 real bytes shows that it guides the reservation and does not
  // limit the output.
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
  // `build` fills the row's own archive, so each case starts from empty bytes and shares no damage
  // with another.
  const auto row = [&](const char* what, bool enciphered, bool compressed, int expected, auto build) {
    Row r{what, {}, enciphered, compressed, expected};
    build(r.archive);
    rows.push_back(r);
  };
  // The checksum of no bytes is right here, which leaves the length field as the only cause of 61.
  row("storedLength 0", false, false, 61, [&](Bytes& a) { add_block(a, {}, std::nullopt, 0); });
  row("storedLength negative", false, false, 61, [&](Bytes& a) { add_block(a, good, std::nullopt, -5); });
  // Cut short: 63 even though the checksum is wrong as well; it is never computed.
  row("block cut short", false, false, 63, [&](Bytes& a) {
    add_block(a, good, 0x12345678u);
    a.pop_back();
  });
  // The field says 14 while only 13 bytes follow.
  row("storedLength beyond the end", false, false, 63,
      [&](Bytes& a) { add_block(a, good, std::nullopt, int32_t(good.size()) + 1); });
  // Six bytes cannot hold the 8 bytes of length and checksum, so the length of 1 in them does not
  // matter.
  row("fields cut short", false, false, 63, [&](Bytes& a) { a = {1, 0, 0, 0, 9, 9}; });
  row("block checksum", false, false, 62, [&](Bytes& a) {
    add_block(a, good);
    // The flip comes after add_block took the sum; the length still fits, so the checks get as far
    // as 62.
    a.back() ^= 0x40;
  });
  row("enciphered form not whole 8-byte units", true, false, 60, [&](Bytes& a) { add_block(a, bytes_of("12345")); });
  // The enciphered form of nothing still has stored bytes, otherwise the result would be 61. It
  // passes the block checks and fails only when the empty result is inflated.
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
  // With no room for the block's fields the answer is 63, not the 61 of a zero length.
  EXPECT_EQ(r.read_block(), 63);
}

TEST(ArchiveChecks, LengthThenChecksum) {
  const Bytes a = bytes_of("archive");
  EXPECT_EQ(check_archive_length(7, 7), 0);
  EXPECT_EQ(check_archive_length(8, 7), 46);  // bytes after the archive, e.g. a signature
  // The lengths must be equal: one byte too many is refused just like one too few.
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
  // The content length, 5, is handed in by the caller, as the file loop does with the length from
  // the header's part sizes.
  ASSERT_EQ(read_file_entry(reinterpret_cast<const uint8_t*>(part.bytes()), size_t(part.length()), 5, &v),
            FileEntryStatus::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.content.data), v.content.length), "hello");
  EXPECT_TRUE(content_checksum_matches(v));
}


// An archive in memory that remembers the largest single read: a streamed
// block must come through pieces, never whole.
class CountingInput final : public ArchiveInput {
 public:
  // The bytes are not copied, so `archive` must outlive this object and must not be resized
  // meanwhile.
  explicit CountingInput(const Bytes& archive) : memory_(archive.data(), uint32_t(archive.size())) {}
  uint32_t length() const override { return memory_.length(); }
  bool read_at(uint32_t offset, void* out, uint32_t count) override {
    // The size is noted before the read is tried, so a refused read counts too.
    largest = count > largest ? count : largest;
    return memory_.read_at(offset, out, count);
  }
  uint32_t largest = 0;

 private:
  MemoryArchiveInput memory_;
};

Bytes noise_of(size_t size, uint32_t seed) {
  Bytes noise(size);
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  return noise;
}

// The loop ends on 0 (the end) and on -1 (damage) alike. Callers therefore compare the whole text,
// where damage shows as missing bytes.
std::string read_all(BlockInflater& block, int32_t step) {
  std::string out;
  std::vector<uint8_t> buffer(static_cast<size_t>(step));
  for (int32_t n; (n = block.read(buffer.data(), step)) > 0;) out.append(buffer.begin(), buffer.begin() + n);
  return out;
}

TEST(ArchiveReader, StreamedBlocksComeInPiecesInEveryCoding) {
  // 3 MB that does not compress: its stored block is far above what is read whole.
  const Bytes large = noise_of(3 << 20, 11);
  const Bytes small = bytes_of("a small part");
  for (bool enciphered : {false, true}) {
    for (bool compressed : {false, true}) {
      Bytes archive;
      add_block(archive, stored_form(large, enciphered, compressed));
      add_block(archive, stored_form(small, enciphered, compressed));
      CountingInput input(archive);
      ArchiveReader r(&input, enciphered ? &test_cipher() : nullptr, compressed);
      BlockInflater block;
      ASSERT_EQ(r.stream_block(&block), 0) << enciphered << compressed;
      // This first limit covers the checksum pass of stream_block; the same check after read_all
      // covers the second pass, which inflates.
      EXPECT_LE(input.largest, 1u << 20) << enciphered << compressed;
      const std::string first = read_all(block, 65536);
      EXPECT_TRUE(first == std::string(large.begin(), large.end())) << enciphered << compressed;
      EXPECT_LE(input.largest, 1u << 20) << enciphered << compressed;
      // A retried write reads the same bytes again, in other steps.
      ASSERT_TRUE(block.rewind());
      EXPECT_TRUE(read_all(block, 1000) == first) << enciphered << compressed;
      // stream_block had already moved the cursor past the first block, so neither the reads nor
      // the rewind affect where the second begins. The same inflater is started again for it.
      ASSERT_EQ(r.stream_block(&block), 0);
      EXPECT_EQ(read_all(block, 5), std::string(small.begin(), small.end())) << enciphered << compressed;
      EXPECT_TRUE(r.at_end());
    }
  }
}

TEST(ArchiveReader, DamagedStreamedBlocksGiveTheirNumbers) {
  const Bytes large = noise_of(2 << 20, 5);
  struct Row {
    const char* what;
    bool enciphered, compressed;
    int expected;
    std::function<void(Bytes&)> damage;
  };
  const Row rows[] = {
      {"a stored byte changed", false, true, 62, [](Bytes& a) { a[a.size() / 2] ^= 1; }},
      {"cut short", false, false, 63, [](Bytes& a) { a.pop_back(); }},
      {"enciphered, not whole 8-byte units", true, false, 60,
       [](Bytes& a) {
         // Drops the 8 field bytes and the last 3 stored bytes. Framing the rest again makes
         // length and checksum right, so only the broken 8-byte unit is left to give 60.
         const Bytes stored(a.begin() + 8, a.end() - 3);
         a.clear();
         add_block(a, stored);
       }},
      {"enciphered, plain length out of range", true, false, 60,
       [](Bytes& a) {
         Bytes stored(a.begin() + 8, a.end());
         uint8_t* last = stored.data() + stored.size() - 8;
         // The plain length lies in the last four bytes of the final unit, low byte first, so that
         // unit must be deciphered, changed and enciphered again. add_block then sums the changed
         // bytes, which lets the block pass the checksum and fail on the length alone.
         test_cipher().decipherBlock(last);
         last[4] = 1, last[5] = last[6] = last[7] = 0;  // 1: far below the stored length
         test_cipher().encipherBlock(last);
         a.clear();
         add_block(a, stored);
       }},
  };
  for (const Row& row : rows) {
    Bytes archive;
    add_block(archive, stored_form(large, row.enciphered, row.compressed));
    row.damage(archive);
    ArchiveReader r(archive.data(), uint32_t(archive.size()), row.enciphered ? &test_cipher() : nullptr,
                    row.compressed);
    BlockInflater block;
    EXPECT_EQ(r.stream_block(&block), row.expected) << row.what;
    EXPECT_EQ(r.position(), 0u) << row.what;
  }
}

// The stored bytes are checked before they are inflated and every file's
// content after: the stream's own Adler-32 trailer is not checked a third
// time, so a wrong one changes nothing, whether the block is read whole or
// in pieces.
TEST(ArchiveReader, StreamTrailerIsNotCheckedAgain) {
  for (size_t size : {size_t(200000), size_t(2) << 20}) {
    const Bytes plain = noise_of(size, 3);
    Bytes stored = zlib(plain);
    stored.back() ^= 0xFF;  // the last byte of the Adler-32
    Bytes archive;
    // The block is framed after the trailer was changed, so its own checksum matches and 62 cannot
    // hide the result.
    add_block(archive, stored);
    ArchiveReader r(archive.data(), uint32_t(archive.size()), nullptr, true);
    BlockInflater block;
    ASSERT_EQ(r.stream_block(&block), 0) << size;
    EXPECT_TRUE(read_all(block, 65536) == std::string(plain.begin(), plain.end())) << size;
  }
}

TEST(ArchiveReader, StreamThatIsNotZlibIsDamagedWhenRead) {
  // Its checksum matches, so only inflating finds it out.
  Bytes archive;
  add_block(archive, noise_of(2 << 20, 9));
  ArchiveReader r(archive.data(), uint32_t(archive.size()), nullptr, true);
  BlockInflater block;
  // Starting succeeds because nothing has been inflated yet; the damage shows only in the reads
  // below.
  ASSERT_EQ(r.stream_block(&block), 0);
  uint8_t buffer[4096];
  int32_t n = 0;
  // The cap of 1000 rounds, about 4 MB of output, keeps the test from running on if the damage
  // were not noticed. The last `n` must be -1, since 0 would mean a proper end.
  for (int i = 0; i < 1000 && (n = block.read(buffer, sizeof buffer)) > 0; ++i) {
  }
  EXPECT_EQ(n, -1);
}

TEST(ArchiveChecks, ChecksumReadInPiecesIsTheWholeSum) {
  // Longer than one piece and not a whole number of words.
  const Bytes archive = noise_of((3 << 20) + 3, 3);
  // The expected sum is taken over all 3145731 bytes at once. The input is summed as three pieces
  // of 1 MB and one of 3 bytes, so the running sum must carry over between pieces and handle a
  // short tail.
  const uint32_t sum = payloadChecksum(archive.data(), int32_t(archive.size()));
  CountingInput input(archive);
  EXPECT_EQ(check_archive_sum(input, sum), 0);
  EXPECT_LE(input.largest, 1u << 20);
  // The same input can be summed twice because each pass starts again at offset 0.
  EXPECT_EQ(check_archive_sum(input, sum ^ 1), 55);
}

}  // namespace
}  // namespace cavalon
