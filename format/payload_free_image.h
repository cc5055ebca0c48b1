// The executable without its payload section, as the installer writes it for
// its uninstaller and as the builder signs it ahead of time: the bytes before
// the section, the bytes after it (if any) moved up, and the PE header edited
// so that the section is gone. The stub and the builder both make it here, so
// the image the builder signs is the image the installer writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cavalon {

struct PayloadSectionPlace {
  uint32_t lfanew = 0;
  uint32_t sectionTableOffset = 0;  // file offset of the section table
  uint16_t sectionCount = 0;        // NumberOfSections with the payload section
  uint16_t sectionIndex = 0;        // the payload section's place in the table
  uint32_t rawPointer = 0;          // its PointerToRawData
  uint32_t rawSize = 0;             // its SizeOfRawData
};

// Edits the headers of `image` (the bytes before the section followed by
// those after it): NumberOfSections - 1, SizeOfInitializedData and
// SizeOfImage each less the section's raw size, the entries after it one
// place up (those whose raw data followed the section with PointerToRawData
// lowered by its raw size; a section without raw data keeps its 0), and the
// freed last slot cleared. False, with nothing changed, when the headers or
// the table do not lie inside `length` bytes.
// Example: a program whose payload section is the last one keeps every other
// section entry unchanged.
[[nodiscard]] bool drop_payload_section(uint8_t* image, size_t length, const PayloadSectionPlace& place);

// Where a signer puts a certificate table after `image_length` bytes: the next
// multiple of 8 (the zero bytes in between are part of the signed content).
inline uint32_t certificate_table_offset(uint32_t image_length) { return (image_length + 7u) & ~7u; }

}  // namespace cavalon
