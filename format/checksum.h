// payloadChecksum: the seeded additive checksum of payload data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cavalon {

// A 32-bit sum with wrap-around, starting at kPayloadChecksumSeed: every whole
// 4-byte group is added as a little-endian word, then each of the 1 to 3 tail
// bytes as a sign-extended 8-bit value, and finally the length itself.
// A null buffer or a length of 0 or less gives the seed.
// Example: bytes {01 00 00 00 FF} give seed + 1 + (-1) + 5 = seed + 5.
uint32_t payloadChecksum(const void* bytes, int32_t length) noexcept;

// payloadChecksum of data that arrives in pieces: the same sum for the same
// bytes, however they are split.
//   PayloadChecksum sum; sum.add("ab", 2); sum.add("cde", 3);
//   sum.value() == payloadChecksum("abcde", 5)
class PayloadChecksum {
 public:
  void add(const void* bytes, size_t length) noexcept;
  uint32_t value() const noexcept;

 private:
  uint32_t sum_ = 0;         // whole words so far, without the seed
  uint64_t length_ = 0;
  uint8_t pending_[4] = {};  // bytes of a word not yet complete
  uint32_t pendingCount_ = 0;
};

}  // namespace cavalon
