// Finding the ".setup" section in the program's own file.
#pragma once

#include <cstdint>

namespace cavalon {

// Reads `length` bytes at `offset` of the executable; false on a short read.
struct ExecutableReader {
  virtual ~ExecutableReader() = default;
  virtual bool read_at(uint32_t offset, void* buffer, uint32_t length) = 0;
};

struct SetupSectionEntry {
  bool found = false;
  int errorCode = 0;  // corrupt-installer number when the headers are bad
  uint32_t lfanew = 0;
  uint32_t tableOffset = 0;  // file offset of the section table
  uint16_t sectionCount = 0;
  uint16_t index = 0;  // position of ".setup" in the table
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
};

// Checks e_lfanew (64..4096, else 43) and NumberOfSections (4..99, else 44)
// and looks for the entry whose whole NUL-terminated name is ".setup".
SetupSectionEntry locate_setup_section(ExecutableReader& reader);

// The message of a bare program, and the run that shows it.
extern const char* const kNoInstallationDataMessage;

}  // namespace cavalon
