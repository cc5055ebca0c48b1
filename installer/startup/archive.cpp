#include "installer/startup/archive.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "core/handle.h"
#include "format/checksum.h"
#include "format/payload_format.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/startup/payload.h"
#include "installer/startup/settings_dump.h"
#include "installer/state/configuration.h"
#include "installer/state/corrupt_installer.h"
#include "installer/wizard/progress.h"

namespace cavalon {

int check_archive_length(int64_t found, int32_t archiveLength) {
  return found == int64_t(archiveLength) ? 0 : CorruptCode::kArchiveLengthMismatch;
}

int check_archive_sum(const uint8_t* data, int32_t archiveLength, uint32_t archiveCheck) {
  return payloadChecksum(data, archiveLength) == archiveCheck ? 0 : CorruptCode::kArchiveChecksumMismatch;
}

// Room for a plain part's fields around its file bytes (names and texts);
// a part with longer fields still inflates, its buffer just grows.
constexpr int32_t kPartFieldsAllowance = 65536;

int ArchiveReader::read_block(int32_t contentLength) {
  ArchiveBlockView block;
  if (const int error = check_archive_block(data_, length_, cursor_, &block)) return error;
  const uint8_t* stored = block.stored;
  const int32_t stored_length = block.storedLength;

  const uint8_t* plain = stored;
  int32_t plain_length = stored_length;
  if (cipher_) {
    // The archive may be a read-only mapping: decipher a copy.
    stored_ = String::from_bytes(stored, stored_length);
    uint32_t deciphered = 0;
    if (!blowfishDecipher(*cipher_, reinterpret_cast<uint8_t*>(stored_.data()), uint32_t(stored_length), &deciphered))
      return kBlockInflateFailed;
    plain = reinterpret_cast<const uint8_t*>(stored_.bytes());
    plain_length = int32_t(deciphered);
  }
  String part;
  if (compressed_) {
    const int32_t expected =
        contentLength >= 0 && contentLength <= INT32_MAX - kPartFieldsAllowance ? contentLength + kPartFieldsAllowance
                                                                                : -1;
    if (!inflate_block(plain, plain_length, part, expected)) return kBlockInflateFailed;
  } else if (cipher_) {
    // The deciphered copy is the part: no second copy of a large file.
    stored_.set_length(plain_length);
    part = std::move(stored_);
  } else {
    part = String::from_bytes(plain, plain_length);
  }
  stored_ = String();
  queue_.push_back(std::move(part));
  cursor_ = block.next;
  return 0;
}

const String& ArchiveReader::take_part() {
  current_ = std::move(queue_.front());
  queue_.pop_front();
  return current_;
}

void ArchiveStream::locate(const PayloadState& p, const InstallationSettings& settings) {
  if (settings.archiveInFile) {
    const uint32_t position = p.payloadFileOffset + p.configEndOffset;
    const int64_t length = int64_t(p.ownFileLength) - int64_t(position);
    if (check_archive_length(length, p.archiveLength) != 0) corruptInstaller(CorruptCode::kArchiveLengthMismatch);
    inMemory_.set_length(p.archiveLength);
    FileHandle file(CreateFileW(own_program_path().wide(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !read_own_file_at(file.get(), position, inMemory_.data(), uint32_t(length)))
      fatal_format("Error code 2: failed to read archive data\r\nsize=%d pos=%d", int(length), int(position));
    data_ = reinterpret_cast<const uint8_t*>(inMemory_.bytes());
    return;
  }
  const int64_t length = int64_t(p.payloadLength) - int64_t(p.configEndOffset);
  if (check_archive_length(length, p.archiveLength) != 0) corruptInstaller(CorruptCode::kArchiveLengthMismatch);
  // A header that claims more than the section maps would have the checks
  // below read past the mapping; what is found is then shorter than claimed.
  if (int64_t(p.configEndOffset) + length > int64_t(p.payloadMappedSize)) corruptInstaller(CorruptCode::kArchiveLengthMismatch);
  data_ = p.payloadBase + p.configEndOffset;
}

void ArchiveStream::open_and_check(const PayloadState& p, const InstallationSettings& settings) {
  const uint32_t min_time = settings.minStepDisplayTime;
  locate(p, settings);

  waitMinDisplayTime(min_time);
  setProgressStatus(TextId::kStatusChecking);
  setProgressStep(21);
  if (check_archive_sum(data_, p.archiveLength, p.archiveCheck) != 0) corruptInstaller(CorruptCode::kArchiveChecksumMismatch);

  waitMinDisplayTime(min_time);
  setProgressStatus(TextId::kProgressTitle);
  setProgressStep(26);
}

void ArchiveStream::start_entries(const PayloadState& p, const InstallationSettings& settings) {
  const bool enciphered = (settings.ProductFlags2 & kFlags2Blowfish) != 0;
  // Eight bytes always make a valid key.
  if (enciphered) (void)cipher_.setKey(p.cipherKey, kCipherKeySize);
  reader_ = ArchiveReader(data_, uint32_t(p.archiveLength), enciphered ? &cipher_ : nullptr,
                          (settings.ProductFlags & flags::kCompressedBlocks) != 0);
  open_ = true;
  dump_event_if_requested("archive", String::format(L"open %d bytes, %d entries", int(p.archiveLength),
                                                    int(p.partSizes.size())));
}

bool ArchiveStream::next(const PayloadState& p, ArchiveEntry* entry) {
  const int32_t count = int32_t(p.partSizes.size());
  if (!open_ || delivered_ >= count) return false;
  while (!reader_.has_part()) {
    setProgressStatus(TextId::kStatusReading);
    // Block k holds entry k, the one about to be handed out.
    const int result = reader_.read_block(p.partSizes[size_t(delivered_)]);
    if (result != 0) corruptInstaller(result);
  }
  const int32_t i = delivered_++;
  setProgressStep(28 + int32_t(int64_t(i) * 62 / count));
  const String& part = reader_.take_part();
  entry->index = i;
  entry->data = reinterpret_cast<const uint8_t*>(part.bytes());
  entry->length = uint32_t(part.length());
  entry->contentLength = p.partSizes[size_t(i)];
  return true;
}

void ArchiveStream::finish() {
  if (!open_) return;
  if (reader_.has_part()) corruptInstaller(CorruptCode::kArchivePartsLeft);
  if (!reader_.at_end()) corruptInstaller(CorruptCode::kArchiveBlocksLeft);
}

}  // namespace cavalon
