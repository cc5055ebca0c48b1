/*
 * Reads, checks and writes the header in front of the stored configuration block, and turns that
 * block back into its compressed stream. read_payload_header walks a HeaderCursor through the
 * fields in their stored order and stops at the first failed check, so fields after it keep what
 * the caller's struct held. unscramble_configuration_block then needs the productFlags2,
 * configCheck and cipherKey that the reader filled in.
 */
#include "format/payload_header.h"

#include <cstring>

#include "format/blowfish.h"
#include "format/scramble.h"

namespace cavalon {
namespace {

// Reads in place, never beyond the bytes it was given: what is missing
// reads as zero, so a cut-off header fails a check instead of reading
// foreign memory.
class HeaderCursor {
 public:
  HeaderCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t u32() {
    uint8_t b[4] = {};
    for (uint8_t& byte : b)
      if (at_ < size_) byte = data_[at_++];
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  int32_t i32() { return int32_t(u32()); }
  std::string text() {
    const size_t begin = at_;
    while (at_ < size_ && data_[at_] != 0) ++at_;
    std::string value(reinterpret_cast<const char*>(data_ + begin), at_ - begin);
    if (at_ < size_) ++at_;  // the NUL
    return value;
  }
  // All or nothing, unlike u32(): a short key is refused instead of being filled up with zeros.
  // at_ never passes size_, so the subtraction cannot wrap.
  bool bytes(uint8_t* out, size_t n) {
    if (size_ - at_ < n) return false;
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  size_t offset() const { return at_; }
  size_t remaining() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

int read_payload_header(const uint8_t* section, size_t size, PayloadHeader& h) {
  HeaderCursor in(section, size);
  h.magic = in.u32();
  if (h.magic != kPayloadMagic) return kHeaderWrongMagic;
  h.version = in.text();
  // Compared before going on, because the length of this text decides where the following fields
  // start.
  if (h.version != kFormatVersion) return kHeaderVersionMismatch;
  h.productFlags2 = in.u32();
  h.configStoredSize = in.i32();
  if (h.configStoredSize < 1 || h.configStoredSize > kMaxConfigStoredSize) return kHeaderConfigSizeOutOfRange;
  h.configCheck = in.u32();
  h.stubCheck = in.u32();
  h.payloadLength = in.i32();
  if (h.payloadLength < 0) return kHeaderPayloadLengthNegative;
  h.partCount = in.i32();
  if (h.partCount < 0) return kHeaderPartCountNegative;
  h.archiveLength = in.i32();
  if (h.archiveLength < 0) return kHeaderArchiveLengthNegative;
  h.archiveCheck = in.u32();
  // A count that the section cannot hold is as wrong as a negative one, and
  // checking it first keeps a damaged count from reserving gigabytes.
  if (uint32_t(h.partCount) > in.remaining() / 4) return kHeaderPartCountNegative;
  // The caller may reuse the struct, so entries of an earlier read go first.
  h.partSizes.clear();
  h.partSizes.reserve(size_t(h.partCount));
  for (int32_t i = 0; i < h.partCount; ++i) {
    const int32_t part = in.i32();
    if (part < 0 || part > kMaxPartSize) return kHeaderPartSizeOutOfRange;
    h.partSizes.push_back(part);
  }
  h.cipherKey.reset();
  if (h.productFlags2 & kFlags2Blowfish) {
    std::array<uint8_t, kCipherKeySize> key = {};
    if (!in.bytes(key.data(), key.size())) return kHeaderConfigSizeOutOfRange;
    h.cipherKey = key;
  }
  h.configOffset = uint32_t(in.offset());
  if (uint32_t(h.configStoredSize) > in.remaining()) return kHeaderConfigSizeOutOfRange;
  h.configEndOffset = h.configOffset + uint32_t(h.configStoredSize);
  return 0;
}

void write_payload_header(const PayloadHeader& h, ByteWriter& w) {
  w.u32(h.magic);
  w.raw(kFormatVersion, kFormatVersionSize);
  w.u32(h.productFlags2);
  w.i32(h.configStoredSize);
  w.u32(h.configCheck);
  w.u32(h.stubCheck);
  w.i32(h.payloadLength);
  // The count comes from partSizes, so h.partCount need not be set before writing.
  w.i32(int32_t(h.partSizes.size()));
  w.i32(h.archiveLength);
  w.u32(h.archiveCheck);
  for (int32_t size : h.partSizes) w.i32(size);
  // The key's presence decides here, while the reader goes by kFlags2Blowfish in productFlags2. A
  // caller has to set both or neither, or the reader places the configuration block 8 bytes off.
  if (h.cipherKey) w.raw(h.cipherKey->data(), h.cipherKey->size());
}

uint32_t payload_header_size(int32_t partCount, bool withKey) {
  // Two parts and a key add 8 + 8 = 16 bytes to the fixed fields.
  return kHeaderPartSizesOffset + 4 * uint32_t(partCount) + (withKey ? kCipherKeySize : 0);
}

bool unscramble_configuration_block(const PayloadHeader& h, uint8_t* block, uint32_t size, uint32_t* plainLength) {
  *plainLength = 0;
  if (h.productFlags2 & kFlags2Blowfish) {
    if (!h.cipherKey) return false;
    Blowfish cipher;
    return cipher.setKey(h.cipherKey->data(), h.cipherKey->size()) &&
           blowfishDecipher(cipher, block, size, plainLength);
  }
  // XOR keeps the length, so all `size` bytes are stream; the cipher branch reports its own length
  // instead.
  xorScramble(block, size, h.configCheck);
  *plainLength = size;
  return true;
}

}  // namespace cavalon
