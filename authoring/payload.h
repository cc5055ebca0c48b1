// The payload of the ".setup" section: header, configuration block, archive.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "authoring/configuration.h"

namespace cavalon::authoring {

struct PayloadHeader {
  uint32_t magic = 0;
  std::string version;
  uint32_t productFlags2 = 0;
  int32_t configStoredSize = 0;
  uint32_t configCheck = 0;
  uint32_t stubCheck = 0;
  int32_t payloadLength = 0;
  int32_t partCount = 0;
  int32_t archiveLength = 0;
  uint32_t archiveCheck = 0;
  std::vector<int32_t> partSizes;
  std::optional<std::array<uint8_t, 8>> cipherKey;  // with ProductFlags2 bit 12
  uint32_t configEndOffset = 0;                     // section start to the first byte after the block
};

struct PayloadOptions {
  // Used when config.productFlags2 has the Blowfish bit. Without a key one is
  // derived from the plain record, so that the same project gives the same bytes.
  std::optional<std::array<uint8_t, 8>> cipherKey;
  int compressionLevel = 12;  // libdeflate level, 1 to 12
};

// The key derived from a plain record (FNV-1a, 64 bits, little-endian).
std::array<uint8_t, 8> derived_cipher_key(const Bytes& plainRecord);

// The payload bytes for `config` with an empty archive (partCount 0). The
// configuration block is compressed, then XOR-scrambled with configCheck or
// Blowfish-enciphered, as config.productFlags2 says. stubCheck is left 0:
// it depends on the finished executable (see installer_image.h).
// Throws BuildError when the block is outside the stored-size limits.
Bytes write_payload(const Configuration& config, const PayloadOptions& options, PayloadHeader* header = nullptr);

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
