/*
 * Enciphers and deciphers single 8-byte Blowfish blocks, and whole buffers that carry their plain
 * length in the last four bytes. setKey derives p_ and s_ from the initial tables and the key; the
 * other methods only read them, so setKey must have succeeded first. Block halves are big-endian,
 * while key words and the length trailer are little-endian.
 */
#include "format/blowfish.h"

#include <cstring>

namespace cavalon {
namespace {

#include "format/blowfish_tables.inc"

uint32_t load_be(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void store_be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint32_t load_le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

bool Blowfish::setKey(const uint8_t* key, size_t length) noexcept {
  // Checked before the tables are touched, so a rejected key leaves the earlier ones in place.
  if (key == nullptr || length < 8 || length > 56 || length % 4 != 0) return false;
  const size_t words = length / 4;
  std::memcpy(p_, kInitialP, sizeof p_);
  std::memcpy(s_[0], kInitialS0, sizeof s_[0]);
  std::memcpy(s_[1], kInitialS1, sizeof s_[1]);
  std::memcpy(s_[2], kInitialS2, sizeof s_[2]);
  std::memcpy(s_[3], kInitialS3, sizeof s_[3]);
  // The one departure from the published schedule: little-endian key words.
  for (size_t i = 0; i < 18; ++i) p_[i] ^= load_le(key + 4 * (i % words));
  // One chain of encipherings runs through both loops. Each result is stored at once because the
  // next call must already use it; another order would give other tables.
  uint32_t left = 0, right = 0;
  for (size_t i = 0; i < 18; i += 2) {
    encipher(left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (size_t i = 0; i < 256; i += 2) {
      encipher(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
  return true;
}

uint32_t Blowfish::round(uint32_t x) const noexcept {
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void Blowfish::encipher(uint32_t& left, uint32_t& right) const noexcept {
  uint32_t l = left, r = right;
  // Each pass does two rounds with the halves' roles exchanged instead of swapping them; the
  // crossed assignment at the end restores the standard output order.
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= round(l);
    r ^= p_[i + 1];
    l ^= round(r);
  }
  l ^= p_[16];
  r ^= p_[17];
  left = r;
  right = l;
}

void Blowfish::decipher(uint32_t& left, uint32_t& right) const noexcept {
  uint32_t l = left, r = right;
  // The same steps with p_ taken from 17 down to 0 undo encipher.
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= round(l);
    r ^= p_[i - 1];
    l ^= round(r);
  }
  l ^= p_[1];
  r ^= p_[0];
  left = r;
  right = l;
}

void Blowfish::encipherBlock(uint8_t block[8]) const noexcept {
  uint32_t l = load_be(block), r = load_be(block + 4);
  encipher(l, r);
  store_be(block, l);
  store_be(block + 4, r);
}

void Blowfish::decipherBlock(uint8_t block[8]) const noexcept {
  uint32_t l = load_be(block), r = load_be(block + 4);
  decipher(l, r);
  store_be(block, l);
  store_be(block + 4, r);
}

std::vector<uint8_t> blowfishEncipher(const Blowfish& cipher, const uint8_t* plain, size_t length) {
  // Adds room for the length and rounds up to 8: 4 bytes give 8, 5 give 16, and empty input still
  // makes one block.
  const size_t stored = (length + 4 + 7) / 8 * 8;
  std::vector<uint8_t> out(stored, 0);
  if (length) std::memcpy(out.data(), plain, length);
  const uint32_t n = uint32_t(length);
  uint8_t* trailer = out.data() + stored - 4;
  trailer[0] = uint8_t(n);
  trailer[1] = uint8_t(n >> 8);
  trailer[2] = uint8_t(n >> 16);
  trailer[3] = uint8_t(n >> 24);
  for (size_t i = 0; i < stored; i += 8) cipher.encipherBlock(out.data() + i);
  return out;
}

bool blowfishDecipher(const Blowfish& cipher, uint8_t* data, uint32_t length, uint32_t* plainLength) noexcept {
  *plainLength = 0;
  if (data == nullptr || length < 8 || length % 8 != 0) return false;
  // Works in place before the length is judged, so a false from the range check leaves data
  // changed.
  for (uint32_t i = 0; i < length; i += 8) cipher.decipherBlock(data + i);
  // Signed 64 bits are needed because length - 12 is -4 for a single block.
  const int64_t stored = load_le(data + length - 4);
  if (stored < int64_t(length) - 12 || stored > int64_t(length) - 4) return false;
  *plainLength = uint32_t(stored);
  return true;
}

}  // namespace cavalon
