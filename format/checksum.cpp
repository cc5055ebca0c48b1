#include "format/checksum.h"

#include "format/payload_format.h"

namespace cavalon {

uint32_t payloadChecksum(const void* bytes, int32_t length) noexcept {
  uint32_t sum = kPayloadChecksumSeed;
  if (bytes == nullptr || length <= 0) return sum;
  const auto* p = static_cast<const uint8_t*>(bytes);
  const uint32_t n = uint32_t(length);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4)
    sum += uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8) | (uint32_t(p[i + 2]) << 16) | (uint32_t(p[i + 3]) << 24);
  for (; i < n; ++i) sum += uint32_t(int32_t(int8_t(p[i])));
  return sum + n;
}

}  // namespace cavalon
