// The payload header at the start of the ".setup" section: one reader and
// one writer, so that the builder writes exactly what the stub accepts.
//
// Layout (little-endian): magic u32, version text with its NUL, ProductFlags2
// u32, configStoredSize i32, configCheck u32, stubCheck u32, payloadLength
// i32, partCount i32, archiveLength i32, archiveCheck u32, partCount part
// sizes (i32 each), the 8-byte Blowfish key when ProductFlags2 has bit 12,
// then the stored configuration block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/corrupt_codes.h"
#include "format/encoding.h"
#include "format/payload_format.h"

namespace cavalon {

struct PayloadHeader {
  uint32_t magic = 0;
  std::string version;  // 8-bit, as read
  uint32_t productFlags2 = 0;
  int32_t configStoredSize = 0;
  uint32_t configCheck = 0;
  uint32_t stubCheck = 0;
  int32_t payloadLength = 0;
  int32_t partCount = 0;
  int32_t archiveLength = 0;
  uint32_t archiveCheck = 0;
  std::vector<int32_t> partSizes;
  std::optional<std::array<uint8_t, kCipherKeySize>> cipherKey;  // with kFlags2Blowfish
  uint32_t configOffset = 0;     // section start to the stored configuration block
  uint32_t configEndOffset = 0;  // section start to the first byte after it
};

// Corrupt-installer numbers of the header checks.
enum PayloadHeaderError : int {
  kHeaderWrongMagic = CorruptCode::kHeaderWrongMagic,
  kHeaderConfigSizeOutOfRange = CorruptCode::kHeaderConfigSizeOutOfRange,
  kHeaderPartCountNegative = CorruptCode::kHeaderPartCountNegative,
  kHeaderPartSizeOutOfRange = CorruptCode::kHeaderPartSizeOutOfRange,
  kHeaderArchiveLengthNegative = CorruptCode::kHeaderArchiveLengthNegative,
  kHeaderPayloadLengthNegative = CorruptCode::kHeaderPayloadLengthNegative,
};

// The result of read_payload_header when the version text is not ours
// (header.version then holds the text read).
inline constexpr int kHeaderVersionMismatch = -1;

// Reads and checks the header from the first `size` bytes of the section.
// Returns 0, a PayloadHeaderError or kHeaderVersionMismatch. A header that
// runs past those bytes fails on the first field that does not fit, as if
// the missing bytes were zero; a stored configuration block that does not
// fit gives 22. Example: a section starting with the wrong magic gives 20.
[[nodiscard]] int read_payload_header(const uint8_t* section, size_t size, PayloadHeader& header);

// Appends the header's bytes, everything before the stored configuration
// block, with header.version's text replaced by ours.
void write_payload_header(const PayloadHeader& header, ByteWriter& out);

// The size write_payload_header gives for `partCount` parts, with or without the key.
uint32_t payload_header_size(int32_t partCount, bool withKey);

// Undoes the block's XOR scrambling (with configCheck) or its Blowfish
// encipherment (with the header's key) in place; `plainLength` receives how
// many bytes of `block` are the compressed stream. False when the cipher
// refuses the block (error 47 follows).
[[nodiscard]] bool unscramble_configuration_block(const PayloadHeader& header, uint8_t* block, uint32_t size,
                                                  uint32_t* plainLength);

}  // namespace cavalon
