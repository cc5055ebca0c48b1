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

void PayloadChecksum::add(const void* bytes, size_t length) noexcept {
  const auto* p = static_cast<const uint8_t*>(bytes);
  length_ += length;
  size_t i = 0;
  while (pendingCount_ > 0 && pendingCount_ < 4 && i < length) pending_[pendingCount_++] = p[i++];
  if (pendingCount_ == 4) {
    sum_ += uint32_t(pending_[0]) | (uint32_t(pending_[1]) << 8) | (uint32_t(pending_[2]) << 16) |
            (uint32_t(pending_[3]) << 24);
    pendingCount_ = 0;
  }
  for (; i + 4 <= length; i += 4)
    sum_ += uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8) | (uint32_t(p[i + 2]) << 16) | (uint32_t(p[i + 3]) << 24);
  while (i < length) pending_[pendingCount_++] = p[i++];
}

uint32_t PayloadChecksum::value() const noexcept {
  uint32_t sum = kPayloadChecksumSeed + sum_;
  if (length_ == 0) return kPayloadChecksumSeed;
  for (uint32_t k = 0; k < pendingCount_; ++k) sum += uint32_t(int32_t(int8_t(pending_[k])));
  return sum + uint32_t(length_);
}

}  // namespace cavalon
