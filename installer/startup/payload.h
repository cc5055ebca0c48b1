// The payload of an installer: the ".setup" section of the program's own
// file, its header, the configuration block restored to plain bytes, and the
// check of the executable itself.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "format/authenticode.h"
#include "format/payload_format.h"
#include "format/payload_header.h"
#include "installer/state/configuration.h"

struct z_stream_s;

namespace cavalon {

// What the payload holds and where, for the archive reader and the
// uninstaller copy. Owned by the installation sequence.
struct PayloadState {
  uint32_t ownFileLength = 0;
  uint32_t payloadFileOffset = 0;  // PointerToRawData
  uint32_t payloadRawSize = 0;     // SizeOfRawData
  uint32_t virtualAddress = 0;
  uint32_t lfanew = 0;
  uint32_t sectionTableOffset = 0;
  uint16_t sectionCount = 0;
  uint16_t sectionIndex = 0;
  const uint8_t* payloadBase = nullptr;  // module base + VirtualAddress
  uint32_t payloadMappedSize = 0;        // what may be read at payloadBase

  // The header's flag word as stored; the settings hold it as this system
  // applies it (product_flags2_for_system).
  uint32_t headerFlags2 = 0;
  uint32_t configCheck = 0;
  uint32_t stubCheck = 0;
  int32_t payloadLength = 0;
  int32_t archiveLength = 0;
  uint32_t archiveCheck = 0;
  std::vector<int32_t> partSizes;
  uint32_t configEndOffset = 0;
  bool hasCipherKey = false;
  uint8_t cipherKey[kCipherKeySize] = {};

  String configurationBlock;  // plain, after unscrambling and inflating

  // What a signer added, found by verifyExecutable, and where the file's own
  // content ends: the archive in the file runs up to there.
  Signature signature;
  uint32_t contentLength = 0;

  String uninstallerImage;  // the executable without its payload (ProductFlags2 bit 5)
  uint32_t uninstallerImageSize = 0;
};

// Unscrambles (XOR with configCheck, or the Blowfish variant with the
// header's key) and inflates the stored block. Returns 0 or 47.
[[nodiscard]] int restore_configuration_block(const PayloadHeader& header, const uint8_t* stored, String& plain);

// zlib inflate in 16384-byte steps into `plain`. False when the decompressor
// cannot start, on a stream error or when output cannot be stored; other
// damage yields whatever came out (the checksum catches it). The output is
// reserved at three times the input plus 1024 bytes, or at `expected` when
// that is known and smaller: a large block that barely compresses (a video)
// would otherwise ask a 32-bit process for three times the memory it fills.
[[nodiscard]] bool inflate_block(const uint8_t* data, int32_t length, String& plain, int32_t expected = -1);

// A stream started with inflateInit no longer computes nor compares its
// Adler-32 trailer; every archive block is read only after its stored bytes
// matched their checksum, and its files are checked after inflating.
void skip_stream_check(z_stream_s& stream);

// Turns the executable's bytes before the payload (image) into a runnable
// program without the payload: appends the bytes after the section (tail),
// drops the section's table entry and shrinks the PE header's counts.
// Only the entries whose raw data followed the payload's get their
// PointerToRawData lowered. Example: a program whose payload section is the
// last one keeps every other section entry unchanged.
// The header edits are format/payload_free_image.h's; false when the section
// table does not lie inside the image.
[[nodiscard]] bool make_payload_free_image(String& image, const uint8_t* tail, uint32_t tail_length,
                                           const PayloadState& state);

// The program's own file, for the archive that lies in it.
String own_program_path();
// Reads `length` bytes at `offset` of an open file (in 1 MB steps); false on
// any short or failed read.
[[nodiscard]] bool read_own_file_at(void* file, uint32_t offset, void* buffer, uint32_t length);

// Finds the section, reads the header and restores the configuration block
// into `state`; every failure ends the run.
void openPayload(PayloadState& state);

// After the configuration: reads the executable without its payload, checks
// it against stubCheck when ProductFlags bit 32 is set and keeps the
// payload-free image when ProductFlags2 bit 5 is set. Failures end the run
// with 35, 40 or 42. A signature (format/authenticode.h) is left out of all
// three: of the check, of contentLength and of the image, whose security
// directory entry is cleared since the table stays behind.
void verifyExecutable(PayloadState& state, const InstallationSettings& settings);

}  // namespace cavalon
