// The payload of an installer: the ".setup" section of the program's own file.
#pragma once

#include <cstdint>

namespace cavalon {

struct PayloadState {
  uint32_t ownFileLength = 0;
  uint32_t payloadFileOffset = 0;  // PointerToRawData
  uint32_t payloadRawSize = 0;     // SizeOfRawData
  uint32_t virtualAddress = 0;
  const uint8_t* payloadBase = nullptr;
};
PayloadState& payload_state();

// Finds the section in the program's own file; every failure ends the run.
void openPayload();

}  // namespace cavalon
