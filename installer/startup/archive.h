// The archive of the installed files: where it lies, its two whole-archive
// checks, and the blocks turned back one at a time into the plain parts that
// the file loop reads (each plain part is one FileEntry record).
//
// Memory: the archive is read from the program's file in pieces, in either
// placement; besides one piece only a small entry's stored block and plain
// part exist at a time, and a larger entry is inflated as it is written.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include <zlib.h>

#include "core/byte_source.h"
#include "core/handle.h"
#include "core/string.h"
#include "format/archive_block.h"
#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/corrupt_codes.h"
#include "installer/startup/archive_input.h"
#include "installer/startup/payload.h"
#include "installer/state/configuration.h"

namespace cavalon {

// 0, CorruptCode::kArchiveLengthMismatch or kArchiveChecksumMismatch for an archive of
// `found` bytes at `data` against the header's length and checksum.
// Example: found 10, archiveLength 12 -> 46 (the checksum is not computed).
[[nodiscard]] int check_archive_length(int64_t found, int32_t archiveLength);
[[nodiscard]] int check_archive_sum(const uint8_t* data, int32_t archiveLength, uint32_t archiveCheck);
// The same over the input, read front to back; -1 when it cannot be read.
[[nodiscard]] int check_archive_sum(ArchiveInput& input, uint32_t archiveCheck);

class BlockInflater;

// Block reading over an archive that it does not own. No Windows calls, so
// the byte rules are tested on fixtures.
class ArchiveReader {
 public:
  // `cipher` null: blocks are not enciphered. `compressed`: blocks are zlib streams.
  ArchiveReader(ArchiveInput* input, const Blowfish* cipher, bool compressed)
      : memory_(nullptr, 0), input_(input), cipher_(cipher), compressed_(compressed) {}
  // An archive in memory.
  ArchiveReader(const uint8_t* archive, uint32_t length, const Blowfish* cipher, bool compressed)
      : memory_(archive, length), input_(&memory_), cipher_(cipher), compressed_(compressed) {}
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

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
  // Checks the block at the cursor and hands it to `block` to be read as a
  // stream, moving past it. 0, or the numbers of read_block. A large stored
  // block is not read into memory: it is summed in pieces, then `block`
  // reads it again in pieces as it inflates.
  [[nodiscard]] int stream_block(BlockInflater* block);

  bool has_part() const { return !queue_.empty(); }
  size_t queued() const { return queue_.size(); }
  // Takes the oldest queued part; it stays valid until the next take. Only
  // when has_part().
  const String& take_part();

  bool at_end() const { return cursor_ >= input_->length(); }
  uint32_t position() const { return cursor_; }

 private:
  struct StoredBlock {
    uint32_t at = 0;  // the first stored byte
    int32_t length = 0;
    uint32_t next = 0;
  };
  // The checks of check_archive_block at the cursor. With `into`, the stored
  // bytes are read into it whole; without, they are summed in pieces.
  int check_block(StoredBlock* block, String* into);

  MemoryArchiveInput memory_;
  ArchiveInput* input_;
  uint32_t cursor_ = 0;
  const Blowfish* cipher_;
  bool compressed_;
  String stored_;  // the block being deciphered
  String piece_;   // one piece of a large block being summed
  std::deque<String> queue_;
  String current_;
};

// The plain part of one block, inflated (or deciphered) as it is read, so
// that a large file never lies in memory whole.
class BlockInflater {
 public:
  BlockInflater() = default;
  BlockInflater(const BlockInflater&) = delete;
  BlockInflater& operator=(const BlockInflater&) = delete;
  ~BlockInflater();

  // `stored` holds the block's bytes as stored (already deciphered; `owned`
  // keeps them alive when they are a copy). False when the decompressor
  // cannot start.
  [[nodiscard]] bool start(const uint8_t* stored, int32_t length, bool compressed, String owned = String());
  // The block's `storedLength` bytes at `at` of `input`, read in pieces and
  // deciphered piece by piece with `cipher` (when not null); `plainLength`
  // of them are the block's plain bytes.
  [[nodiscard]] bool start(ArchiveInput* input, uint32_t at, int32_t storedLength, int32_t plainLength,
                           const Blowfish* cipher, bool compressed);
  [[nodiscard]] bool rewind();
  // Up to `capacity` plain bytes; 0 at the end; -1 when the stream is damaged.
  int32_t read(uint8_t* out, int32_t capacity);
  // Exactly `length` bytes, or false.
  [[nodiscard]] bool read_exactly(uint8_t* out, int32_t length);

 private:
  void end_stream();
  // The next piece of plain stored bytes into piece_/pieceLeft_; false when
  // there is none.
  bool fill();

  String owned_;
  const uint8_t* data_ = nullptr;  // the whole block in memory, else null
  MemoryArchiveInput none_{nullptr, 0};
  ArchiveInput* input_ = nullptr;
  uint32_t at_ = 0;
  int32_t storedLength_ = 0;
  int32_t plainLength_ = 0;
  const Blowfish* cipher_ = nullptr;
  bool compressed_ = false;
  int32_t taken_ = 0;  // stored bytes consumed so far
  String buffer_;
  const uint8_t* piece_ = nullptr;
  int32_t pieceLeft_ = 0;
  z_stream z_ = {};
  bool zStarted_ = false;
  bool ended_ = false;
};

// The content of an entry whose part is read as it is written: the bytes
// after the fields, with the entry's checksum checked when the last byte
// has been read (damaged() once it does not match).
class StreamedContent final : public ByteSource {
 public:
  void start(BlockInflater* block, size_t fields_length, int32_t content_length);
  int64_t size() const override { return contentLength_; }
  bool rewind() override;
  int32_t read(uint8_t* out, int32_t capacity) override;
  bool damaged() const override { return damaged_; }
  bool verify() override;

 private:
  BlockInflater* block_ = nullptr;
  size_t fieldsLength_ = 0;
  int32_t contentLength_ = 0;
  int32_t left_ = 0;
  PayloadChecksum sum_;
  bool checked_ = false;
  bool damaged_ = false;
};

// One entry handed to the file loop: its plain part (a FileEntry record),
// its index and the content length that the header's part sizes give it.
// A large entry comes streamed: `data` then holds only the part's first
// bytes (its fields, and perhaps the start of its content), and `streamed`
// gives the content.
struct ArchiveEntry {
  int32_t index = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  int32_t contentLength = 0;
  StreamedContent* streamed = nullptr;
};

// Entries with more content than this are streamed; a smaller one is read,
// inflated and written whole, in one step of at most this size.
inline constexpr int32_t kStreamedContentThreshold = 64 << 10;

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
  // Locates the archive (in the section, or after it when archiveInFile;
  // read from the program's own file either way), checks its length (46)
  // and checksum (55, summed front to back in pieces)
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
  bool next_streamed(const PayloadState& payload, ArchiveEntry* entry);

  std::optional<FileArchiveInput> file_;      // the archive read from the program's file
  std::optional<MemoryArchiveInput> memory_;  // bytes only the loader's mapping has
  ArchiveInput* input_ = nullptr;
  Blowfish cipher_;
  std::optional<ArchiveReader> reader_;
  int32_t delivered_ = 0;
  BlockInflater block_;
  StreamedContent streamed_;
  String fields_;  // the first bytes of a streamed part
};

}  // namespace cavalon
