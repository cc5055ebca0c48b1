#include "format/scramble.h"

namespace cavalon {

void xorScramble(uint8_t* data, size_t length, uint32_t key) noexcept {
  const uint8_t key_bytes[4] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24)};
  for (size_t i = 0; i < length; ++i) data[i] ^= key_bytes[i & 3];
}

}  // namespace cavalon
