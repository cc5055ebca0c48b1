/*
 * Checks the archive from single blocks up to a finished installer. The first tests pack generated
 * files in memory and undo the blocks by hand, comparing records, part sizes and checksums. The
 * next ones cover thread count, progress order, streaming to a sink and errors raised while
 * workers are busy. The last ones place an archive behind a configuration record, then damage a
 * built installer and expect the reader's error code for each kind of damage.
 */
#include "authoring/archive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "authoring/build_error.h"
#include "authoring/builder.h"
#include "authoring/compression.h"
#include "authoring/installer_image.h"
#include "authoring/payload.h"
#include "authoring/project.h"
#include "authoring/record_writer.h"
#include "authoring/test_fixtures.h"
#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/encoding.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// File i holds i * 37 letters stepping through the alphabet by i: file 0 is empty, file 1 has 37
// letters from "abc", file 2 has 74 from "ace". Each result thus covers empty content as well as
// differing lengths.
std::vector<std::pair<FileEntry, Bytes>> sample_files(size_t count) {
  std::vector<std::pair<FileEntry, Bytes>> files;
  for (size_t i = 0; i < count; ++i) {
    FileEntry e;
    e.name = "dir\\file" + std::to_string(i) + ".txt";
    e.time = {2024, 1, 2, 3, 4, int32_t(i % 60)};
    std::string content;
    for (size_t k = 0; k < i * 37; ++k) content.push_back(char('a' + (k * i) % 26));
    files.push_back({e, bytes_of(content)});
  }
  return files;
}

// The plain parts of an archive, as the installer recovers them block by block.
std::vector<Bytes> plain_parts(const Bytes& archive, const ArchiveOptions& options) {
  std::vector<Bytes> parts;
  ByteReader r(archive.data(), archive.size());
  while (r.remaining() > 0) {
    int32_t stored_length = 0;
    uint32_t check = 0;
    ByteView stored;
    EXPECT_TRUE(r.i32(&stored_length) && r.u32(&check) && r.raw(uint32_t(stored_length), &stored));
    EXPECT_EQ(check, payloadChecksum(stored.data, int32_t(stored.length)));
    Bytes block(stored.data, stored.data + stored.length);
    // Undoes the steps in the reverse of packing order: decipher first, then inflate. The
    // deciphered length comes back separately, and the block is cut to it before inflating.
    if (options.cipherKey) {
      Blowfish cipher;
      EXPECT_TRUE(cipher.setKey(options.cipherKey->data(), 8));
      uint32_t plain = 0;
      EXPECT_TRUE(blowfishDecipher(cipher, block.data(), uint32_t(block.size()), &plain));
      block.resize(plain);
    }
    if (options.compress) block = inflate_block(block.data(), block.size()).value().bytes;
    parts.push_back(block);
  }
  return parts;
}

// Builds the expected block by hand from the record's length, its checksum and the record itself.
// The part size is 2, the length of "xy", not that of the longer record around it.
TEST(Archive, UncompressedBlockByteTable) {
  FileEntry e;
  e.name = "a";
  ByteWriter record;
  ASSERT_TRUE(write_file_entry(record, e, "xy", 2));
  ArchiveOptions plain;
  plain.compress = false;
  const Archive a = write_archive_from_memory({{e, bytes_of("xy")}}, plain);

  ByteWriter expected;
  expected.i32(int32_t(record.size()));
  expected.u32(payloadChecksum(record.bytes().data(), int32_t(record.size())));
  expected.raw(record.bytes().data(), record.size());
  EXPECT_EQ(a.bytes, expected.bytes());
  EXPECT_EQ(a.partSizes, std::vector<int32_t>{2});
  EXPECT_EQ(a.check, payloadChecksum(a.bytes.data(), int32_t(a.bytes.size())));
}

// Runs the four pairings of compression and cipher over 40 files, the empty one included. The
// entry reader is given the part size from the archive, so a wrong size fails here as well as a
// wrong byte.
TEST(Archive, EveryCombinationGivesBackTheRecords) {
  const auto files = sample_files(40);
  for (bool compress : {false, true}) {
    for (bool blowfish : {false, true}) {
      ArchiveOptions options;
      options.compress = compress;
      if (blowfish) options.cipherKey = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
      const Archive a = write_archive_from_memory(files, options);
      const std::vector<Bytes> parts = plain_parts(a.bytes, options);
      ASSERT_EQ(parts.size(), files.size());
      for (size_t i = 0; i < files.size(); ++i) {
        FileEntryView v;
        ASSERT_EQ(read_file_entry(parts[i].data(), parts[i].size(), a.partSizes[i], &v), FileEntryStatus::Ok);
        // A record shorter than its part would mean stray bytes behind it, for instance from
        // deciphering to the wrong length.
        EXPECT_EQ(v.record_length, parts[i].size()) << "one record per part";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.name.data), v.name.length), files[i].first.name);
        EXPECT_EQ(Bytes(v.content.data, v.content.data + v.content.length), files[i].second);
        EXPECT_TRUE(content_checksum_matches(v));
      }
    }
  }
}

// One thread finishes blocks in index order by itself, while seven may finish them in another
// order, so equal bytes show that the hand-over restores the order.
TEST(Archive, SameBytesForAnyNumberOfThreads) {
  const auto files = sample_files(64);
  ArchiveOptions one;
  one.threads = 1;
  one.cipherKey = std::array<uint8_t, 8>{9, 9, 9, 9, 9, 9, 9, 9};
  ArchiveOptions many = one;
  many.threads = 7;
  size_t calls = 0, last = 0;
  // The counter is changed without a lock because progress is called on the thread that runs
  // write_archive_from_memory.
  many.progress = [&](size_t files_done, uint64_t) {
    EXPECT_EQ(files_done, last + 1) << "progress comes in order";
    last = files_done;
    ++calls;
  };
  EXPECT_EQ(write_archive_from_memory(files, one).bytes, write_archive_from_memory(files, many).bytes);
  EXPECT_EQ(calls, files.size());
}

// Past the length limit (and when the consumer fails) the error reaches the
// caller while the workers still have files to pack: they are stopped and
// joined first, or the process would end with std::terminate.
TEST(Archive, LimitAndConsumerFailuresStopTheWorkersFirst) {
  const auto files = sample_files(200);
  ArchiveOptions options;
  options.threads = 8;
  // Far below what 200 blocks need, so the limit is met while files are still waiting to be
  // packed.
  options.lengthLimit = 5000;
  try {
    (void)write_archive_from_memory(files, options);
    FAIL() << "no error";
  } catch (const BuildError& e) {
    EXPECT_STREQ(e.what(), "the archive is larger than 2 GB");
  }
  std::vector<ArchiveFile> on_disk;
  testing::ScratchDir dir("archive-sink-failure");
  for (size_t i = 0; i < 50; ++i) {
    dir.write("f" + std::to_string(i), std::string(1000 + i, 'q'));
    // `seen` is left unset, so read_source compares no recorded size or time and watches just for
    // changes during the read.
    on_disk.push_back({files[i].first, dir.path() / ("f" + std::to_string(i))});
  }
  size_t taken = 0;
  const ArchiveSink failing = [&](const Bytes&) {
    if (++taken == 3) throw BuildError("cannot write the output");
  };
  // Puts the usual limit back, so that the error in the second half can come from nothing but the
  // sink.
  options.lengthLimit = uint64_t(INT32_MAX);
  EXPECT_THROW((void)write_archive_to(on_disk, options, failing), BuildError);
  // The sink threw on its third call; a higher count would mean blocks were still being delivered
  // after the failure.
  EXPECT_EQ(taken, 3u);
}

// Streamed, the archive is the same bytes with the same summary.
TEST(Archive, SinkGetsTheBlocksOfTheArchiveInOrder) {
  const auto files = sample_files(30);
  testing::ScratchDir dir("archive-sink");
  std::vector<ArchiveFile> on_disk;
  std::vector<std::pair<FileEntry, Bytes>> same;
  // Writes the same contents to disk that the in-memory call gets, so both routes must agree in
  // bytes, length, checksum and part sizes.
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = "f" + std::to_string(i);
    dir.write(name, std::string(files[i].second.begin(), files[i].second.end()));
    on_disk.push_back({files[i].first, dir.path() / name});
  }
  ArchiveOptions options;
  options.threads = 4;
  Bytes streamed;
  const ArchiveSummary summary =
      write_archive_to(on_disk, options, [&](const Bytes& b) { streamed.insert(streamed.end(), b.begin(), b.end()); });
  const Archive whole = write_archive_from_memory(files, options);
  EXPECT_TRUE(streamed == whole.bytes);
  EXPECT_EQ(summary.length, whole.bytes.size());
  EXPECT_EQ(summary.check, whole.check);
  EXPECT_EQ(summary.check, payloadChecksum(streamed.data(), int32_t(streamed.size())));
  EXPECT_EQ(summary.partSizes, whole.partSizes);
}

// Looking up costs beforehand ignores the missing file; the error comes from the worker that reads
// it and has to cross to the calling thread with the path still in its text.
TEST(Archive, UnreadableSourceIsNamed) {
  ArchiveFile f;
  f.entry.name = "x";
  f.source = "/nonexistent/cavalon/x.bin";
  try {
    (void)write_archive({f}, {});
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/cavalon/x.bin"), std::string::npos) << e.what();
  }
}

// An archive in the file starts right after the configuration block and
// fills the section's padding; the section's data is then whole aligned units.
TEST(Archive, InFileArchiveFollowsTheBlockWithoutAGap) {
  const Bytes record = write_record(testing::full_configuration());
  for (bool blowfish : {false, true}) {
    // Covers no archive at all, sizes below one 512-byte unit, and sizes above it, where part of
    // the archive can go to the overlay.
    for (size_t archive_size : {size_t(0), size_t(1), size_t(100), size_t(700), size_t(5000)}) {
      if (blowfish && archive_size == 0) continue;
      PayloadArchive archive;
      // Neighbouring bytes differ and the pattern repeats after 256 bytes, so bytes shifted by one
      // or dropped show up in the comparison.
      for (size_t i = 0; i < archive_size; ++i) archive.bytes.push_back(uint8_t(i * 7));
      archive.partSizes = {1, 2, 3};
      archive.inFile = true;
      archive.sectionAlignment = 512;
      PayloadOptions options;
      options.cipherKey = std::array<uint8_t, 8>{1, 1, 2, 3, 5, 8, 13, 21};
      PayloadHeader h;
      const PayloadImage image =
          write_payload_with_archive(record, blowfish ? kFlags2Blowfish : 0, options, archive, &h);
      const std::string what = std::to_string(archive_size) + (blowfish ? " blowfish" : " xor");
      EXPECT_EQ(image.section.size() % 512, 0u) << what;
      // Joins the section's tail and the overlay, which must equal the archive exactly: a filler
      // byte before, between or after the pieces would fail the test.
      Bytes after_block(image.section.begin() + h.configEndOffset, image.section.end());
      after_block.insert(after_block.end(), image.overlay.begin(), image.overlay.end());
      EXPECT_EQ(after_block, archive.bytes) << what;
      // With the archive in the file, the payload length stops at the end of the configuration
      // block and the archive is counted in `archiveLength`.
      EXPECT_EQ(h.payloadLength, int32_t(h.configEndOffset));
      EXPECT_EQ(h.archiveLength, int32_t(archive_size));

      // Only the section is passed, without the overlay: the configuration must be readable before
      // the rest of the archive is at hand.
      const PayloadReadResult read = read_payload(image.section.data(), image.section.size());
      ASSERT_EQ(read.errorCode, 0) << what << ": " << read.error;
      EXPECT_EQ(read.plainConfig, record) << what;
      EXPECT_EQ(read.header.partSizes, archive.partSizes);
    }
  }
}

TEST(Archive, InSectionArchiveFollowsTheBlock) {
  PayloadArchive archive;
  archive.bytes = bytes_of("ARCHIVE");
  archive.partSizes = {5};
  PayloadHeader h;
  const PayloadImage image = write_payload_with_archive(write_record(testing::full_configuration()), 0, {}, archive, &h);
  EXPECT_TRUE(image.overlay.empty());
  EXPECT_EQ(Bytes(image.section.begin() + h.configEndOffset, image.section.end()), archive.bytes);
  // Unlike the in-file case, the payload length here takes in the archive, so it equals the whole
  // section.
  EXPECT_EQ(h.payloadLength, int32_t(image.section.size()));
  EXPECT_EQ(h.archiveCheck, payloadChecksum("ARCHIVE", 7));
}

// read_installer walks the archive as the installer does (what inspect shows).
TEST(Archive, ReadingAnInstallerChecksItsArchive) {
  testing::ScratchDir dir("read-archive");
  // File i has i * 1000 + 1 bytes, so the five add up to 5 + 1000 * (0 + 1 + 2 + 3 + 4) = 10005,
  // the total expected below.
  for (int i = 0; i < 5; ++i) dir.write("f/" + std::to_string(i) + ".txt", std::string(size_t(i) * 1000 + 1, 'q'));
  std::ifstream in(CAVALON_STUB, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (bool in_file : {false, true}) {
    const std::string toml = std::string("[product]\nname = \"R\"\n[payload]\ncipher = \"blowfish\"\n") +
                             (in_file ? "[installer]\narchive_in_file = true\n" : "") +
                             "[[file]]\nsource = \"f/*.txt\"\n";
    const ProjectLoad load = load_project_text(toml, "p.toml", dir.path());
    ASSERT_TRUE(load.project);
    const Bytes good = build_installer_image(*load.project, stub);
    const InstallerReadResult read = read_installer(good);
    ASSERT_EQ(read.errorCode, 0) << read.error;
    EXPECT_EQ(read.archive->inFile, in_file);
    EXPECT_EQ(read.archive->entries, 5u);
    EXPECT_EQ(read.archive->contentBytes, 5u + 10000u);

    const size_t archive_at = read.section->rawPointer + read.payload->header.configEndOffset;
    const size_t length = size_t(read.payload->header.archiveLength);
    Bytes changed = good;
    // Offset 20 lies past the first block's 8-byte head, so the flipped bit leaves the stored
    // length alone and the checksum over the whole archive is the first to notice.
    changed[archive_at + 20] ^= 1;
    EXPECT_EQ(read_installer(changed).errorCode, 55);
    // The same change with a matching archiveCheck reaches the block check.
    const uint32_t check = payloadChecksum(changed.data() + archive_at, int32_t(length));
    // Stores the new checksum low byte first: 0x11223344 becomes 44 33 22 11. The header starts at
    // the section's raw data, hence the offset from `rawPointer`.
    for (int k = 0; k < 4; ++k) changed[read.section->rawPointer + kHeaderArchiveCheckOffset + k] = uint8_t(check >> (8 * k));
    EXPECT_EQ(read_installer(changed).errorCode, 62);
    // Here the archive reaches the end of the file, and one extra byte behind it must be refused
    // although the archive itself is unchanged.
    if (in_file) {
      Bytes longer = good;
      longer.push_back(0);
      EXPECT_EQ(read_installer(longer).errorCode, 46);
    }
  }
}

}  // namespace
}  // namespace cavalon::authoring
