// The archive of the installed files: where it lies, its two whole-archive
// checks, and the blocks turned back one at a time into the plain parts that
// the file loop reads (each plain part is one FileEntry record).
//
// Memory: besides the archive (mapped in place, or read from the file) only
// one stored block (its deciphering copy) and one plain part exist at a time.
#pragma once

#include <cstdint>
#include <deque>

#include "core/string.h"
#include "format/archive_block.h"
#include "format/blowfish.h"
#include "format/corrupt_codes.h"
#include "installer/startup/payload.h"
#include "installer/state/configuration.h"

namespace cavalon {

// 0, CorruptCode::kArchiveLengthMismatch or kArchiveChecksumMismatch for an archive of
// `found` bytes at `data` against the header's length and checksum.
// Example: found 10, archiveLength 12 -> 46 (the checksum is not computed).
[[nodiscard]] int check_archive_length(int64_t found, int32_t archiveLength);
[[nodiscard]] int check_archive_sum(const uint8_t* data, int32_t archiveLength, uint32_t archiveCheck);

// Block reading over an archive that it does not own. No Windows calls, so
// the byte rules are tested on fixtures.
class ArchiveReader {
 public:
  // `cipher` null: blocks are not enciphered. `compressed`: blocks are zlib streams.
  ArchiveReader(const uint8_t* archive, uint32_t length, const Blowfish* cipher, bool compressed)
      : data_(archive), length_(length), cipher_(cipher), compressed_(compressed) {}

  // Reads the block at the cursor, turns it into its plain part, queues it
  // and moves past the block. 0, or the numbers of check_archive_block (61,
  // 63, 62, in that order), or 60 (its stored form cannot be turned back:
  // the decompressor refuses it or the enciphered form is malformed). After a
  // failure the cursor stays at the failed block.
  // Example: the block {01 00 00 00 | check | 'x'} unenciphered, uncompressed
  // queues the plain part "x".
  // `contentLength`, when known, is the size of the file bytes in the part:
  // the output of a compressed block is reserved at about that size.
  [[nodiscard]] int read_block(int32_t contentLength = -1);

  bool has_part() const { return !queue_.empty(); }
  size_t queued() const { return queue_.size(); }
  // Takes the oldest queued part; it stays valid until the next take. Only
  // when has_part().
  const String& take_part();

  bool at_end() const { return cursor_ >= length_; }
  uint32_t position() const { return cursor_; }

 private:
  const uint8_t* data_;
  uint32_t length_;
  uint32_t cursor_ = 0;
  const Blowfish* cipher_;
  bool compressed_;
  String stored_;  // the block being deciphered
  std::deque<String> queue_;
  String current_;
};

// One entry handed to the file loop: its plain part (a FileEntry record),
// its index and the content length that the header's part sizes give it.
struct ArchiveEntry {
  int32_t index = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  int32_t contentLength = 0;
};

// The run's archive: located, checked, then read entry by entry.
//
//   ArchiveStream archive;
//   archive.open_and_check(payload, settings);   // steps 21 and 26
//   ... the conditional deletions, step 27 ...
//   archive.start_entries(payload, settings);
//   for (ArchiveEntry e; archive.next(payload, &e);) install(e);
//   archive.finish();
class ArchiveStream {
 public:
  // Locates the archive (in the mapped section, or read from the program's
  // own file when archiveInFile), checks its length (46) and checksum (55)
  // with the progress statuses 62 and 54 and steps 21 and 26. A failed read
  // of the file ends the run with "Error code 2: failed to read archive
  // data ...".
  void open_and_check(const PayloadState& payload, const InstallationSettings& settings);
  // Sets up the block reading (cipher, compression) after the checks.
  void start_entries(const PayloadState& payload, const InstallationSettings& settings);

  // The next entry, reading its block first when no plain part is queued
  // (status 29); moves the progress page to 28 + index * 62 / partCount.
  // False once partCount entries were handed out. Block damage ends the run
  // with its number (60-63).
  [[nodiscard]] bool next(const PayloadState& payload, ArchiveEntry* entry);

  // After the last entry: the archive must hold no further block (80) and no
  // queued part may be left (83).
  void finish();

 private:
  void locate(const PayloadState& payload, const InstallationSettings& settings);

  String inMemory_;  // the archive read from the file
  const uint8_t* data_ = nullptr;
  Blowfish cipher_;
  ArchiveReader reader_{nullptr, 0, nullptr, false};
  bool open_ = false;
  int32_t delivered_ = 0;
};

}  // namespace cavalon
