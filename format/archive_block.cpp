/*
 * Judges one archive block and locates its bytes and its successor: the field checks run first,
 * and the checksum is computed only once the stored bytes are known to lie inside the archive.
 */
#include "format/archive_block.h"

#include "format/checksum.h"

namespace cavalon {
namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

int check_archive_block_fields(const uint8_t* fields, uint32_t length, uint32_t at, int32_t* storedLength,
                               uint32_t* blockCheck) {
  *storedLength = 0;
  *blockCheck = 0;
  const uint32_t left = at <= length ? length - at : 0;
  if (left < 4) return kBlockBeyondArchive;
  const int32_t stored_length = int32_t(le32(fields));
  if (stored_length < 1) return kBlockLengthBelowOne;
  // left - 8 is evaluated only when left is at least 8, so it cannot wrap.
  if (left < 8 || uint32_t(stored_length) > left - 8) return kBlockBeyondArchive;
  *storedLength = stored_length;
  *blockCheck = le32(fields + 4);
  return 0;
}

int check_archive_block(const uint8_t* archive, uint32_t length, uint32_t at, ArchiveBlockView* block) {
  *block = {};
  int32_t stored_length = 0;
  uint32_t check = 0;
  // An at past the end passes the archive's start instead, which the field checks do not read
  // because left is then 0.
  if (const int error = check_archive_block_fields(archive + (at <= length ? at : 0), length, at, &stored_length, &check))
    return error;
  const uint8_t* stored = archive + at + 8;
  if (payloadChecksum(stored, stored_length) != check) return kBlockChecksumMismatch;
  block->stored = stored;
  block->storedLength = stored_length;
  block->next = at + 8 + uint32_t(stored_length);
  return 0;
}

}  // namespace cavalon
