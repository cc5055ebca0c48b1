// The archive of an installer: one block per installed file, in install order.
//
// Block: i32 storedLength, u32 blockCheck (payloadChecksum of the stored
// bytes), then the stored bytes. The stored bytes are the file's FileEntry
// record (format/file_entry.h), compressed as a zlib stream when the product
// compresses its archive, then Blowfish-enciphered when the payload uses the
// Blowfish cipher. partSizes[i] is the content length of entry i.
//
// Example: one empty file "a", uncompressed, XOR payload: the archive is
//   storedLength (the record's length) | blockCheck | the record.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "authoring/configuration.h"
#include "format/file_entry.h"

namespace cavalon::authoring {

// One file to pack: its record fields and where its content comes from.
struct ArchiveFile {
  FileEntry entry;
  std::filesystem::path source;
  // The size and modification time the project saw; a source that differs
  // when it is packed (or changes while it is read) is refused, so that a file
  // truncated by another program never ships in its place.
  std::optional<std::pair<uintmax_t, std::filesystem::file_time_type>> seen;
};

struct ArchiveOptions {
  bool compress = true;
  int level = 6;                                    // libdeflate level 1-12
  std::optional<std::array<uint8_t, 8>> cipherKey;  // Blowfish when present
  unsigned threads = 0;                             // 0: every core
  // Called from the writing thread after each block is done, in order.
  std::function<void(size_t filesDone, uint64_t bytesDone)> progress;
  // The archive's largest length (the header holds it as a signed 32-bit
  // number); lower only in tests of the limit.
  uint64_t lengthLimit = uint64_t(INT32_MAX);
};

struct Archive {
  Bytes bytes;
  std::vector<int32_t> partSizes;
  uint32_t check = 0;  // payloadChecksum of `bytes`
};

// An archive written elsewhere, block by block: what the header needs of it.
struct ArchiveSummary {
  std::vector<int32_t> partSizes;
  uint64_t length = 0;
  uint32_t check = 0;  // payloadChecksum of all blocks in order
};
// Takes each finished block, in order; may throw.
using ArchiveSink = std::function<void(const Bytes& block)>;

// Packs `files` into `sink`. The same rules as write_archive; at most a
// bounded amount of file data is held at a time (all cores busy, but not
// more than about 256 MB of files, or one file alone if it is larger). A
// sink's failure and the length limit ("the archive is larger than 2 GB")
// stop the workers before the error is thrown on.
ArchiveSummary write_archive_to(const std::vector<ArchiveFile>& files, const ArchiveOptions& options,
                                const ArchiveSink& sink);

// Packs `files`. Blocks are made in parallel; each depends only on its own
// file, so the result is the same for any number of threads. Throws
// BuildError naming the file that cannot be read or is above 0x40000000 bytes.
Archive write_archive(const std::vector<ArchiveFile>& files, const ArchiveOptions& options);

// The same for contents held in memory (tests and fixtures).
Archive write_archive_from_memory(const std::vector<std::pair<FileEntry, Bytes>>& files, const ArchiveOptions& options);

// One block made from a plain part (a whole FileEntry record).
Bytes make_archive_block(Bytes plainPart, const ArchiveOptions& options);

}  // namespace cavalon::authoring
