// The two fields in front of every archive block and their checks, in the
// installer's order, for the stub's block reader and the builder's reading
// of a finished installer alike.
//
// Block layout (little-endian): storedLength i32, blockCheck u32, then
// storedLength stored bytes whose payloadChecksum is blockCheck.
#pragma once

#include <cstdint>

#include "format/corrupt_codes.h"

namespace cavalon {

// Corrupt-installer numbers of one block.
enum ArchiveBlockError : int {
  kBlockInflateFailed = CorruptCode::kBlockInflateFailed,  // reported by the caller
  kBlockLengthBelowOne = CorruptCode::kBlockLengthBelowOne,
  kBlockChecksumMismatch = CorruptCode::kBlockChecksumMismatch,
  kBlockBeyondArchive = CorruptCode::kBlockBeyondArchive,  // the block, or its two fields, run past the archive's end
};

struct ArchiveBlockView {
  const uint8_t* stored = nullptr;
  int32_t storedLength = 0;
  uint32_t next = 0;  // offset of the following block
};

// Checks the block at `at` of an archive of `length` bytes: storedLength
// first (61 when below 1, as soon as its four bytes are there), then that
// the fields and the stored bytes fit (63; no checksum is computed then),
// then blockCheck (62). 0 fills `block`. Example: the archive
// {01 00 00 00 | payloadChecksum("x") | 'x'} gives 0, storedLength 1, next 9.
[[nodiscard]] int check_archive_block(const uint8_t* archive, uint32_t length, uint32_t at, ArchiveBlockView* block);

// The checks of check_archive_block that come before the checksum, for a
// reader that has only the bytes at `at` (`fields`: the up to 8 that are
// there, `available` of them): 0 fills storedLength and blockCheck, else 61
// or 63 as above. Example: fields {01 00 00 00 | c}, 1 byte after them in an
// archive of 9 bytes at 0 -> 0, storedLength 1, blockCheck c.
[[nodiscard]] int check_archive_block_fields(const uint8_t* fields, uint32_t length, uint32_t at,
                                             int32_t* storedLength, uint32_t* blockCheck);

}  // namespace cavalon
