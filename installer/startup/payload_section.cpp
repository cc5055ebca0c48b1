/*
 * Walks the PE headers of an executable through an ExecutableReader to find the payload section's
 * table entry. Each header value is checked before the next offset is built from it. Bad headers
 * set errorCode, while an absent section just leaves found false.
 */
#include "installer/startup/payload_section.h"

#include <cstring>

#include "format/corrupt_codes.h"
#include "format/payload_format.h"

namespace cavalon {

const char* const kNoInstallationDataMessage =
    "This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    "No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

namespace {
bool read_u16(ExecutableReader& reader, uint32_t offset, uint16_t* value) {
  uint8_t b[2];
  if (!reader.read_at(offset, b, 2)) return false;
  *value = uint16_t(b[0] | (b[1] << 8));
  return true;
}
bool read_u32(ExecutableReader& reader, uint32_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!reader.read_at(offset, b, 4)) return false;
  *value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return true;
}
}  // namespace

SetupSectionEntry locate_setup_section(ExecutableReader& reader) {
  SetupSectionEntry entry;
  uint16_t lfanew = 0;
  if (!read_u16(reader, 60, &lfanew) || lfanew < kMinLfanew || lfanew > kMaxLfanew) {
    entry.errorCode = CorruptCode::kLfanewOutOfRange;
    return entry;
  }
  entry.lfanew = lfanew;
  uint16_t sections = 0;
  if (!read_u16(reader, lfanew + 6u, &sections) || sections < kMinSectionCount || sections > kMaxSectionCount) {
    entry.errorCode = CorruptCode::kSectionCountOutOfRange;
    return entry;
  }
  entry.sectionCount = sections;
  uint16_t optional_size = 0;
  if (!read_u16(reader, lfanew + 20u, &optional_size)) {
    entry.errorCode = CorruptCode::kSectionCountOutOfRange;
    return entry;
  }
  // The 24 bytes are the PE signature (4) and the file header (20). An lfanew of 128 with an
  // optional header of 224 bytes puts the table at 376.
  entry.tableOffset = lfanew + optional_size + 24u;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint32_t at = entry.tableOffset + 40u * i;
    // The ninth byte stays zero, so a name that fills all eight still ends for strcmp.
    char name[9] = {};
    if (!reader.read_at(at, name, 8)) break;
    if (std::strcmp(name, kPayloadSectionName) != 0) continue;
    entry.index = i;
    if (!read_u32(reader, at + 8, &entry.virtualSize) || !read_u32(reader, at + 12, &entry.virtualAddress) || !read_u32(reader, at + 16, &entry.rawSize) ||
        !read_u32(reader, at + 20, &entry.rawPointer))
      break;
    // Set only after all four values were read; a short read leaves it false.
    entry.found = true;
    return entry;
  }
  return entry;
}

}  // namespace cavalon
