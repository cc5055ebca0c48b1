// payloadChecksum: the seeded additive checksum of payload data.
#pragma once

#include <cstdint>

namespace cavalon {

// A 32-bit sum with wrap-around, starting at kPayloadChecksumSeed: every whole
// 4-byte group is added as a little-endian word, then each of the 1 to 3 tail
// bytes as a sign-extended 8-bit value, and finally the length itself.
// A null buffer or a length of 0 or less gives the seed.
// Example: bytes {01 00 00 00 FF} give seed + 1 + (-1) + 5 = seed + 5.
uint32_t payloadChecksum(const void* bytes, int32_t length) noexcept;

}  // namespace cavalon
