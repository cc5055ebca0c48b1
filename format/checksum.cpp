#include "format/checksum.h"

#include <bit>
#include <cstring>

#include "format/payload_format.h"

namespace cavalon {
namespace {

uint32_t load_le32(const uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, p, 4);  // one load where the machine allows it
    return word;
  } else {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
}

// The sum of the little-endian words in p[0, words * 4). Four running sums
// let the additions overlap; every file byte of an installation passes here
// twice (the archive check and its block's check).
uint32_t word_sum(const uint8_t* p, size_t words) noexcept {
  uint32_t a = 0, b = 0, c = 0, d = 0;
  size_t i = 0;
  for (; i + 4 <= words; i += 4, p += 16) {
    a += load_le32(p);
    b += load_le32(p + 4);
    c += load_le32(p + 8);
    d += load_le32(p + 12);
  }
  for (; i < words; ++i, p += 4) a += load_le32(p);
  return a + b + c + d;
}

}  // namespace

uint32_t payloadChecksum(const void* bytes, int32_t length) noexcept {
  uint32_t sum = kPayloadChecksumSeed;
  if (bytes == nullptr || length <= 0) return sum;
  const auto* p = static_cast<const uint8_t*>(bytes);
  const uint32_t n = uint32_t(length);
  sum += word_sum(p, n / 4);
  for (uint32_t i = n & ~3u; i < n; ++i) sum += uint32_t(int32_t(int8_t(p[i])));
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
  const size_t words = (length - i) / 4;
  sum_ += word_sum(p + i, words);
  i += words * 4;
  while (i < length) pending_[pendingCount_++] = p[i++];
}

uint32_t PayloadChecksum::value() const noexcept {
  uint32_t sum = kPayloadChecksumSeed + sum_;
  if (length_ == 0) return kPayloadChecksumSeed;
  for (uint32_t k = 0; k < pendingCount_; ++k) sum += uint32_t(int32_t(int8_t(pending_[k])));
  return sum + uint32_t(length_);
}

}  // namespace cavalon
