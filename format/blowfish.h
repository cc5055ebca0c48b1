// Blowfish as the payload uses it: the published 16-round cipher with its
// pi-digit P-array and S-boxes, ECB over 8-byte blocks whose two halves are
// big-endian, and one change in the key schedule: the key is read as
// little-endian 32-bit words and P[i] is XORed with word (i mod word count).
//
// Stored form of a buffer (what blowfishEncipher writes and blowfishDecipher
// reads): a multiple of 8 bytes, at least 8, whose last 4 plain bytes hold the
// plain length little-endian; that length lies in [stored - 12, stored - 4].
// Example: 5 plain bytes are stored as 16 bytes: 5 data, 7 zero, {05 00 00 00}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cavalon {

class Blowfish {
 public:
  // The key must be 8 to 56 bytes long in steps of 4 (64 to 448 bits);
  // false for any other length, and the object then keeps its old key.
  [[nodiscard]] bool setKey(const uint8_t* key, size_t length) noexcept;

  void encipherBlock(uint8_t block[8]) const noexcept;
  void decipherBlock(uint8_t block[8]) const noexcept;

 private:
  void encipher(uint32_t& left, uint32_t& right) const noexcept;
  void decipher(uint32_t& left, uint32_t& right) const noexcept;
  uint32_t round(uint32_t x) const noexcept;

  uint32_t p_[18] = {};
  uint32_t s_[4][256] = {};
};

// Builder side: the stored form of `length` plain bytes (padding bytes are zero,
// so the same input always gives the same bytes).
std::vector<uint8_t> blowfishEncipher(const Blowfish& cipher, const uint8_t* plain, size_t length);

// Stub side: deciphers `data` in place. On success `*plainLength` is the
// length of the plain data at its start. Fails (with `*plainLength` 0) when
// `length` is below 8 or not a multiple of 8, or when the stored length is
// outside [length - 12, length - 4].
[[nodiscard]] bool blowfishDecipher(const Blowfish& cipher, uint8_t* data, uint32_t length,
                                    uint32_t* plainLength) noexcept;

}  // namespace cavalon
