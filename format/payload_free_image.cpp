#include "format/payload_free_image.h"

#include <cstring>

namespace cavalon {
namespace {

constexpr uint32_t kSectionCountField = 6;            // from e_lfanew
constexpr uint32_t kSizeOfInitializedDataField = 32;  // from e_lfanew
constexpr uint32_t kSizeOfImageField = 80;            // from e_lfanew
constexpr uint32_t kEntrySize = 40;
constexpr uint32_t kRawPointerInEntry = 20;

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool drop_payload_section(uint8_t* image, size_t length, const PayloadSectionPlace& place) {
  const uint64_t table_end = uint64_t(place.sectionTableOffset) + uint64_t(kEntrySize) * place.sectionCount;
  if (place.sectionCount == 0 || place.sectionIndex >= place.sectionCount || table_end > length ||
      uint64_t(place.lfanew) + kSizeOfImageField + 4 > length)
    return false;
  uint8_t* pe = image + place.lfanew;
  pe[kSectionCountField] = uint8_t((place.sectionCount - 1) & 0xFF);
  pe[kSectionCountField + 1] = uint8_t((place.sectionCount - 1) >> 8);
  put32(pe + kSizeOfInitializedDataField, get32(pe + kSizeOfInitializedDataField) - place.rawSize);
  put32(pe + kSizeOfImageField, get32(pe + kSizeOfImageField) - place.rawSize);

  const uint32_t payload_end = place.rawPointer + place.rawSize;
  for (uint32_t i = place.sectionIndex; i + 1 < place.sectionCount; ++i) {
    uint8_t* to = image + place.sectionTableOffset + kEntrySize * i;
    std::memmove(to, to + kEntrySize, kEntrySize);
    // Only raw data that followed the payload moved up. A section without
    // raw data (PointerToRawData 0, such as uninitialised data) keeps its 0;
    // lowering it would wrap to a position near 4 GB and the loader would
    // refuse the uninstaller.
    const uint32_t raw_pointer = get32(to + kRawPointerInEntry);
    if (raw_pointer >= payload_end) put32(to + kRawPointerInEntry, raw_pointer - place.rawSize);
  }
  std::memset(image + place.sectionTableOffset + kEntrySize * (uint32_t(place.sectionCount) - 1), 0, kEntrySize);
  return true;
}

}  // namespace cavalon
