#include "installer/startup/archive.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "core/handle.h"
#include "format/checksum.h"
#include "format/file_entry.h"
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

int ArchiveReader::stream_block(BlockInflater* stream) {
  ArchiveBlockView block;
  if (const int error = check_archive_block(data_, length_, cursor_, &block)) return error;
  String copy;
  const uint8_t* plain = block.stored;
  int32_t plain_length = block.storedLength;
  if (cipher_) {
    copy = String::from_bytes(block.stored, block.storedLength);
    uint32_t deciphered = 0;
    if (!blowfishDecipher(*cipher_, reinterpret_cast<uint8_t*>(copy.data()), uint32_t(copy.length()), &deciphered))
      return kBlockInflateFailed;
    copy.set_length(int32_t(deciphered));
    plain = reinterpret_cast<const uint8_t*>(copy.bytes());
    plain_length = int32_t(deciphered);
  }
  if (!stream->start(plain, plain_length, compressed_, std::move(copy))) return kBlockInflateFailed;
  cursor_ = block.next;
  return 0;
}

BlockInflater::~BlockInflater() { end_stream(); }

void BlockInflater::end_stream() {
  if (zStarted_) inflateEnd(&z_);
  zStarted_ = false;
}

bool BlockInflater::start(const uint8_t* stored, int32_t length, bool compressed, String owned) {
  end_stream();
  owned_ = std::move(owned);
  data_ = owned_.empty() ? stored : reinterpret_cast<const uint8_t*>(owned_.bytes());
  length_ = length;
  compressed_ = compressed;
  return rewind();
}

bool BlockInflater::rewind() {
  ended_ = false;
  position_ = 0;
  if (!compressed_) return true;
  end_stream();
  z_ = z_stream{};
  if (inflateInit(&z_) != Z_OK) return false;
  zStarted_ = true;
  z_.next_in = const_cast<Bytef*>(data_);
  z_.avail_in = uInt(length_);
  return true;
}

int32_t BlockInflater::read(uint8_t* out, int32_t capacity) {
  if (capacity <= 0 || ended_) return 0;
  if (!compressed_) {
    const int32_t n = length_ - position_ < capacity ? length_ - position_ : capacity;
    std::memcpy(out, data_ + position_, size_t(n));
    position_ += n;
    return n;
  }
  if (!zStarted_) return -1;
  z_.next_out = out;
  z_.avail_out = uInt(capacity);
  while (z_.avail_out > 0) {
    const int status = inflate(&z_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (status != Z_OK) return -1;
    if (z_.avail_in == 0) break;  // the stored bytes ran out before the stream's end
  }
  return capacity - int32_t(z_.avail_out);
}

bool BlockInflater::read_exactly(uint8_t* out, int32_t length) {
  for (int32_t done = 0; done < length;) {
    const int32_t n = read(out + done, length - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

void StreamedContent::start(BlockInflater* block, size_t fields_length, int32_t content_length) {
  block_ = block;
  fieldsLength_ = fields_length;
  contentLength_ = content_length;
  damaged_ = false;
  (void)rewind();
}

bool StreamedContent::rewind() {
  if (!block_->rewind()) return false;
  uint8_t skip[4096];
  for (size_t left = fieldsLength_; left > 0;) {
    const int32_t n = block_->read(skip, int32_t(left < sizeof skip ? left : sizeof skip));
    if (n <= 0) {
      damaged_ = true;
      return false;
    }
    left -= size_t(n);
  }
  left_ = contentLength_;
  sum_ = PayloadChecksum();
  checked_ = false;
  return true;
}

int32_t StreamedContent::read(uint8_t* out, int32_t capacity) {
  if (damaged_) return -1;
  if (left_ == 0) {
    if (!checked_) {
      // The entry's checksum follows its content.
      uint8_t stored[4];
      const bool complete = block_->read_exactly(stored, 4);
      const uint32_t expected = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
                                uint32_t(stored[3]) << 24;
      checked_ = true;
      if (!complete || expected != sum_.value()) {
        damaged_ = true;
        return -1;
      }
    }
    return 0;
  }
  const int32_t n = block_->read(out, left_ < capacity ? left_ : capacity);
  if (n <= 0) {
    damaged_ = true;
    return -1;
  }
  sum_.add(out, size_t(n));
  left_ -= n;
  return n;
}

bool StreamedContent::verify() {
  if (checked_ || damaged_) return !damaged_;
  // An entry that was not written is still checked, as a whole record is.
  if (!rewind()) return false;
  uint8_t buffer[64 << 10];
  for (int32_t n; (n = read(buffer, sizeof buffer)) > 0;) {
  }
  return !damaged_;
}

const String& ArchiveReader::take_part() {
  current_ = std::move(queue_.front());
  queue_.pop_front();
  return current_;
}

void ArchiveStream::locate(const PayloadState& p, const InstallationSettings& settings) {
  if (settings.archiveInFile) {
    const uint32_t position = p.payloadFileOffset + p.configEndOffset;
    // A signature after the archive is not part of it (verifyExecutable found it).
    const int64_t length = int64_t(p.contentLength) - int64_t(position);
    if (check_archive_length(length, p.archiveLength) != 0) corruptInstaller(CorruptCode::kArchiveLengthMismatch);
    FileHandle file(CreateFileW(own_program_path().wide(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    // Mapped, the archive is read from the file as the blocks are used
    // instead of lying in memory whole; a view starts at a multiple of the
    // allocation granularity.
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const uint32_t view_start = position - position % system.dwAllocationGranularity;
    if (file) {
      mapping_.reset(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
      if (mapping_)
        view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, view_start, SIZE_T(position - view_start) +
                                                                                  SIZE_T(length)));
    }
    if (view_) {
      data_ = static_cast<const uint8_t*>(view_.get()) + (position - view_start);
      return;
    }
    inMemory_.set_length(p.archiveLength);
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
  const int32_t content_length = p.partSizes[size_t(delivered_)];
  if (!reader_.has_part() && content_length > kStreamedContentThreshold) return next_streamed(p, entry);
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
  entry->streamed = nullptr;
  return true;
}

bool ArchiveStream::next_streamed(const PayloadState& p, ArchiveEntry* entry) {
  setProgressStatus(TextId::kStatusReading);
  if (const int result = reader_.stream_block(&block_)) corruptInstaller(result);
  const int32_t i = delivered_++;
  const int32_t count = int32_t(p.partSizes.size());
  setProgressStep(28 + int32_t(int64_t(i) * 62 / count));
  // The fields come first; names and texts are short, so their room grows
  // only for an odd entry, and a part without an end to its fields is damaged.
  FileEntryView view;
  size_t fields_length = 0;
  int32_t have = 0;
  for (int32_t room = 64 << 10;; room *= 4) {
    fields_.set_length(room);
    while (have < room) {
      const int32_t n = block_.read(reinterpret_cast<uint8_t*>(fields_.data()) + have, room - have);
      if (n < 0) corruptInstaller(kBlockInflateFailed);
      if (n == 0) break;
      have += n;
    }
    const FileEntryStatus status = read_file_entry_fields(reinterpret_cast<const uint8_t*>(fields_.bytes()),
                                                          size_t(have), p.partSizes[size_t(i)], &view, &fields_length);
    if (status == FileEntryStatus::Ok) break;
    if (status != FileEntryStatus::Truncated || have < room || room >= (4 << 20))
      corruptInstaller(file_entry_error_number(status));
  }
  fields_.set_length(int32_t(fields_length));
  streamed_.start(&block_, fields_length, p.partSizes[size_t(i)]);
  entry->index = i;
  entry->data = reinterpret_cast<const uint8_t*>(fields_.bytes());
  entry->length = uint32_t(fields_.length());
  entry->contentLength = p.partSizes[size_t(i)];
  entry->streamed = &streamed_;
  return true;
}

void ArchiveStream::finish() {
  if (!open_) return;
  if (reader_.has_part()) corruptInstaller(CorruptCode::kArchivePartsLeft);
  if (!reader_.at_end()) corruptInstaller(CorruptCode::kArchiveBlocksLeft);
}

}  // namespace cavalon
