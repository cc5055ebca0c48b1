// The payload of the ".setup" section: header, configuration block, archive.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "authoring/configuration.h"
#include "format/payload_header.h"

namespace cavalon::authoring {

struct PayloadOptions {
  // Used when config.productFlags2 has the Blowfish bit. Without a key one is
  // derived from the plain record, so that the same project gives the same bytes.
  std::optional<std::array<uint8_t, 8>> cipherKey;
  int compressionLevel = 12;         // libdeflate level, 1 to 12
  int archiveCompressionLevel = 6;   // the same for the archive blocks
};

// The key derived from a plain record (FNV-1a, 64 bits, little-endian).
std::array<uint8_t, 8> derived_cipher_key(const Bytes& plainRecord);

// The archive as the payload carries it (authoring/archive.h writes it).
struct PayloadArchive {
  Bytes bytes;
  std::vector<int32_t> partSizes;
  bool inFile = false;             // the record's archiveInFile
  uint32_t sectionAlignment = 1;   // the alignment of the payload section's raw size
};

// The section's data, and with an archive in the file the bytes that follow
// the section in the file.
struct PayloadImage {
  Bytes section;
  Bytes overlay;
};

// The header's Blowfish key for a plain record (nothing without the Blowfish bit):
// the project's key, else the derived one. The archive blocks use the same key.
std::optional<std::array<uint8_t, 8>> payload_cipher_key(const Bytes& plainRecord, uint32_t productFlags2,
                                                         const PayloadOptions& options);

// The payload of a plain record with its archive. In the section (inFile
// false) the archive follows the configuration block and payloadLength
// covers it. In the file the archive starts at the first byte after the
// configuration block and runs to the end of the file: its first bytes fill
// the section's alignment padding and the rest is `overlay`, to be appended
// after the section (when the archive is shorter than that padding, the
// configuration block is lengthened with bytes after its compressed stream).
// Example: a 10-byte header+block, alignment 16, 20-byte archive: section =
// header, block, 6 archive bytes; overlay = the other 14.
PayloadImage write_payload_with_archive(const Bytes& plainRecord, uint32_t productFlags2, const PayloadOptions& options,
                                        const PayloadArchive& archive, PayloadHeader* header = nullptr);

// What the header says of an archive that is written elsewhere (streamed
// into the installer file): its part sizes, length and payloadChecksum.
struct ArchiveFacts {
  std::vector<int32_t> partSizes;
  uint64_t length = 0;
  uint32_t check = 0;
  bool inFile = false;
  uint32_t sectionAlignment = 1;
};

// The section's first bytes: the header and the stored configuration block.
// The archive follows them directly; `archiveInSection` of its bytes lie in
// the section (all of them, or with an archive in the file those that fill
// the section's padding), the rest after the section. Throws BuildError as
// write_payload_with_archive does: an archive above 2 GB, or in the section
// a payload above kMaxSectionPayload (the message names archive_in_file).
// The largest payload that the section may hold. The loader maps the whole
// image, the section included, into one range of the 32-bit installer's
// address space, below the system's libraries; beyond about 1.5 GB that range
// is not free on every system, and the installer would not even start.
inline constexpr uint64_t kMaxSectionPayload = 1ull << 30;

struct PayloadPrefix {
  PayloadHeader header;
  Bytes bytes;
  uint64_t archiveInSection = 0;
};
PayloadPrefix write_payload_prefix(const Bytes& plainRecord, uint32_t productFlags2, const PayloadOptions& options,
                                   const ArchiveFacts& archive);

// The payload bytes for `config` with an empty archive (partCount 0). The
// configuration block is compressed, then XOR-scrambled with configCheck or
// Blowfish-enciphered, as config.productFlags2 says. stubCheck is left 0:
// it depends on the finished executable (see installer_image.h).
// Throws BuildError when the block is outside the stored-size limits.
Bytes write_payload(const Configuration& config, const PayloadOptions& options, PayloadHeader* header = nullptr);

// The same around a plain record given as bytes, for fixtures that damage a
// record on purpose (see write_record's offsets). `productFlags2` is the
// header word; its Blowfish bit chooses the cipher.
Bytes write_payload_for_record(const Bytes& plainRecord, uint32_t productFlags2, const PayloadOptions& options,
                               PayloadHeader* header = nullptr);

// What the installer reads from a payload, and the first check that failed.
struct PayloadReadResult {
  PayloadHeader header;
  bool headerComplete = false;
  std::optional<Bytes> plainConfig;  // after unscrambling and inflating
  bool inflateComplete = false;      // false: the stream broke off (the checksum will not match)
  int errorCode = 0;                 // the installer's number; -1 for the version message
  std::string error;
};

// `section` is the section's data (what the loader maps). Stops at the first
// failed check, as the installer does; the configuration record itself is
// read by read_record.
PayloadReadResult read_payload(const uint8_t* section, size_t size);

}  // namespace cavalon::authoring
