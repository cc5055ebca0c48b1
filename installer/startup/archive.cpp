/*
 * Finds the installer's archive, checks it and hands out its entries in order, small ones whole
 * and large ones as a stream. ArchiveStream drives the rest: open_and_check(), then
 * start_entries(), next() until it returns false, and finish(). ArchiveReader takes one block per
 * entry from its cursor, checks the stored bytes before deciphering or inflating them, and moves
 * the cursor only when the block was accepted. For a large entry BlockInflater yields the plain
 * bytes piece by piece and StreamedContent checks the content's own checksum. The lower classes
 * return errors; ArchiveStream ends the run on them.
 */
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

// Returns -1 when the input cannot be read, which is kept apart from a sum that differs.
int check_archive_sum(ArchiveInput& input, uint32_t archiveCheck) {
  uint32_t sum = 0;
  if (!archive_checksum(input, &sum)) return -1;
  return sum == archiveCheck ? 0 : CorruptCode::kArchiveChecksumMismatch;
}

int check_archive_sum(const uint8_t* data, int32_t archiveLength, uint32_t archiveCheck) {
  // A negative length becomes an empty input; cast as it is, it would turn into a size of
  // gigabytes.
  MemoryArchiveInput input(data, archiveLength > 0 ? uint32_t(archiveLength) : 0);
  return check_archive_sum(input, archiveCheck);
}

namespace {

// Room for a plain part's fields around its file bytes (names and texts);
// a part with longer fields still inflates, its buffer just grows.
constexpr int32_t kPartFieldsAllowance = 65536;
// A stored block up to this size is read whole once, then summed and
// inflated from memory; a larger one is read in pieces of kInputPiece, twice
// (summed, then inflated): its bytes never lie in memory together.
constexpr int32_t kWholeStoredLimit = 1 << 20;
// A cipher unit is thus never split between two pieces.
constexpr int32_t kInputPiece = 256 << 10;  // a multiple of the cipher's 8 bytes

// Lowest byte first: 10 27 00 00 in hex gives 0x2710, that is 10000. It works at any alignment.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Checks the block at the cursor: 8 bytes of length and checksum, then the stored bytes. With
// `into` the bytes are kept there, otherwise they are only summed piece by piece. The sum is over
// the bytes as stored, still enciphered and compressed. `block` is filled only on success, and the
// cursor is left for the caller to move.
int ArchiveReader::check_block(StoredBlock* block, String* into) {
  uint8_t fields[8] = {};
  const uint32_t length = input_->length();
  // A cursor past the end leaves 0; the unsigned subtraction would wrap to a huge number.
  const uint32_t left = cursor_ <= length ? length - cursor_ : 0;
  // With 4 bytes left only 4 are read and the other fields stay zero; check_archive_block_fields()
  // also gets the length and the cursor to judge by.
  const uint32_t have = left < 8 ? left : 8;
  if (have > 0 && !input_->read_at(cursor_, fields, have)) return kBlockBeyondArchive;
  int32_t stored_length = 0;
  uint32_t check = 0;
  if (const int error = check_archive_block_fields(fields, length, cursor_, &stored_length, &check)) return error;
  const uint32_t at = cursor_ + 8;
  uint32_t sum = 0;
  if (into) {
    into->set_length(stored_length);
    if (!input_->read_at(at, into->data(), uint32_t(stored_length))) return kBlockBeyondArchive;
    sum = payloadChecksum(into->bytes(), stored_length);
  } else {
    PayloadChecksum running;
    piece_.set_length(kInputPiece);
    // A block of 600 KiB is summed in pieces of 256, 256 and 88 KiB.
    for (int32_t done = 0; done < stored_length;) {
      const int32_t n = stored_length - done < kInputPiece ? stored_length - done : kInputPiece;
      if (!input_->read_at(at + uint32_t(done), piece_.data(), uint32_t(n))) return kBlockBeyondArchive;
      running.add(piece_.bytes(), size_t(n));
      done += n;
    }
    // Given back now, before the inflater sets up its own buffer of the same size.
    piece_ = String();
    sum = running.value();
  }
  if (sum != check) return kBlockChecksumMismatch;
  block->at = at;
  block->length = stored_length;
  block->next = at + uint32_t(stored_length);
  return 0;
}

// Reads the next block whole and queues its plain part for take_part(). `contentLength` only helps
// to estimate the room for inflating; a wrong one is not an error here.
int ArchiveReader::read_block(int32_t contentLength) {
  StoredBlock block;
  if (const int error = check_block(&block, &stored_)) {
    stored_ = String();
    return error;
  }
  const int32_t stored_length = block.length;
  const uint8_t* plain = reinterpret_cast<const uint8_t*>(stored_.bytes());
  int32_t plain_length = stored_length;
  if (cipher_) {
    uint32_t deciphered = 0;
    // Deciphers in place. The plain length comes out shorter than the stored one, and only that
    // much is used from here on.
    if (!blowfishDecipher(*cipher_, reinterpret_cast<uint8_t*>(stored_.data()), uint32_t(stored_length), &deciphered)) {
      stored_ = String();
      return kBlockInflateFailed;
    }
    plain_length = int32_t(deciphered);
  }
  String part;
  if (compressed_) {
    // A content of 1000000 bytes gives 1065536. A negative length, or one so large that the sum
    // would overflow, gives -1 in place of an estimate.
    const int32_t expected =
        contentLength >= 0 && contentLength <= INT32_MAX - kPartFieldsAllowance ? contentLength + kPartFieldsAllowance
                                                                                : -1;
    const bool inflated = inflate_block(plain, plain_length, part, expected);
    stored_.set_length(0);  // its room is kept for the next small block
    if (!inflated) return kBlockInflateFailed;
  } else {
    // The stored copy is the part: no second copy.
    stored_.set_length(plain_length);
    part = std::move(stored_);
    // Puts the moved-from string back into a known empty state for the next block.
    stored_ = String();
  }
  queue_.push_back(std::move(part));
  cursor_ = block.next;
  return 0;
}

// Checks the next block and sets `stream` to its first plain byte. A block up to kWholeStoredLimit
// is handed over as a deciphered copy in memory; a larger one is left in the input and deciphered
// as it is read.
int ArchiveReader::stream_block(BlockInflater* stream) {
  // A small block is first read whole and then checked and read from memory.
  uint8_t fields[4] = {};
  const uint32_t length = input_->length();
  // Reads just the length to choose the way. If that fails, or the length is negative, nothing is
  // decided here: check_block() reads the fields again and judges them before it uses the length.
  const bool whole = cursor_ <= length && length - cursor_ >= 4 && input_->read_at(cursor_, fields, 4) &&
                     int32_t(le32(fields)) <= kWholeStoredLimit;
  StoredBlock block;
  String copy;
  if (const int error = check_block(&block, whole ? &copy : nullptr)) return error;
  if (whole) {
    int32_t plain_length = block.length;
    if (cipher_) {
      uint32_t deciphered = 0;
      if (!blowfishDecipher(*cipher_, reinterpret_cast<uint8_t*>(copy.data()), uint32_t(copy.length()), &deciphered))
        return kBlockInflateFailed;
      plain_length = int32_t(deciphered);
    }
    // Cuts off the cipher's padding and length field, so the inflater sees plain bytes only.
    copy.set_length(plain_length);
    if (!stream->start(nullptr, plain_length, compressed_, std::move(copy))) return kBlockInflateFailed;
    cursor_ = block.next;
    return 0;
  }
  int32_t plain_length = block.length;
  if (cipher_) {
    // The plain length is in the last 8-byte unit, the rule of blowfishDecipher.
    if (block.length < 8 || block.length % 8 != 0) return kBlockInflateFailed;
    uint8_t last[8];
    // A unit can be deciphered without the ones before it, so the last one is enough to learn the
    // plain length.
    if (!input_->read_at(block.next - 8, last, 8)) return kBlockBeyondArchive;
    cipher_->decipherBlock(last);
    const int64_t stored = int64_t(le32(last + 4));
    // The length field takes 4 bytes and the padding up to 8: a stored block of 1048584 bytes may
    // hold 1048572 to 1048580 plain ones. Compared in 64 bits, a field above the 32-bit signed
    // range is refused too, not taken as negative.
    if (stored < int64_t(block.length) - 12 || stored > int64_t(block.length) - 4) return kBlockInflateFailed;
    plain_length = int32_t(stored);
  }
  if (!stream->start(input_, block.at, block.length, plain_length, cipher_, compressed_)) return kBlockInflateFailed;
  // The cursor moves on already, before the content is read, so the next block is found however
  // much of this stream is used.
  cursor_ = block.next;
  return 0;
}

BlockInflater::~BlockInflater() { end_stream(); }

// May be called again at no cost: the flag makes sure that zlib's memory is freed once for each
// inflateInit().
void BlockInflater::end_stream() {
  if (zStarted_) inflateEnd(&z_);
  zStarted_ = false;
}

// Starts over bytes in memory that are already deciphered. A non-empty `owned` is kept here and
// takes precedence; otherwise `stored` is borrowed and must outlive the reading.
bool BlockInflater::start(const uint8_t* stored, int32_t length, bool compressed, String owned) {
  end_stream();
  owned_ = std::move(owned);
  buffer_ = String();
  // Taken after the move, because the bytes must be addressed where they lie now.
  data_ = owned_.empty() ? stored : reinterpret_cast<const uint8_t*>(owned_.bytes());
  input_ = &none_;
  at_ = 0;
  storedLength_ = plainLength_ = length;
  cipher_ = nullptr;
  compressed_ = compressed;
  return rewind();
}

// Starts over bytes still in the input. `input` and `cipher` are borrowed and are used by later
// reads. The stored length steers the reading, the plain length says how much of it counts.
bool BlockInflater::start(ArchiveInput* input, uint32_t at, int32_t storedLength, int32_t plainLength,
                          const Blowfish* cipher, bool compressed) {
  end_stream();
  owned_ = String();
  data_ = nullptr;
  input_ = input;
  at_ = at;
  storedLength_ = storedLength;
  plainLength_ = plainLength;
  cipher_ = cipher;
  compressed_ = compressed;
  buffer_.set_length(kInputPiece);
  return rewind();
}

// Back to the first plain byte; both start() calls end here. It can be repeated because the stored
// bytes, in memory or in the input, are left as they were.
bool BlockInflater::rewind() {
  ended_ = false;
  taken_ = 0;
  piece_ = nullptr;
  pieceLeft_ = 0;
  if (!compressed_) return true;
  // The old stream must be ended before z_ is cleared, or its memory would be lost.
  end_stream();
  z_ = z_stream{};
  if (inflateInit(&z_) != Z_OK) return false;
  skip_stream_check(z_);
  zStarted_ = true;
  return true;
}

// Makes the next run of plain, still compressed bytes available as piece_. False means the end or
// a failed read; the callers see both as no more bytes.
bool BlockInflater::fill() {
  if (taken_ >= plainLength_) return false;
  // Bytes in memory are handed out as one piece, without a copy.
  if (data_) {
    piece_ = data_ + taken_;
    pieceLeft_ = plainLength_ - taken_;
    taken_ = plainLength_;
    return true;
  }
  // Goes by the stored length, so that the last cipher unit is read whole, padding included.
  const int32_t left = storedLength_ - taken_;
  const int32_t n = left < kInputPiece ? left : kInputPiece;
  auto* bytes = reinterpret_cast<uint8_t*>(buffer_.data());
  if (!input_->read_at(at_ + uint32_t(taken_), bytes, uint32_t(n))) return false;
  if (cipher_)
    for (int32_t i = 0; i + 8 <= n; i += 8) cipher_->decipherBlock(bytes + i);
  // With 16 stored and 9 plain bytes all 16 are read and deciphered, but only 9 are handed out.
  // taken_ then stands at 16, past the plain length, and the next call returns false.
  const int32_t plain_left = plainLength_ - taken_;
  piece_ = bytes;
  pieceLeft_ = n < plain_left ? n : plain_left;
  taken_ += n;
  return true;
}

// Returns the number of bytes written, which may be less than `capacity`, 0 when no more come, and
// -1 for a damaged stream. Stored bytes that run out early also end in 0, so a caller that knows
// the length must compare it.
int32_t BlockInflater::read(uint8_t* out, int32_t capacity) {
  if (capacity <= 0 || ended_) return 0;
  if (!compressed_) {
    int32_t done = 0;
    while (done < capacity && (pieceLeft_ > 0 || fill())) {
      const int32_t n = pieceLeft_ < capacity - done ? pieceLeft_ : capacity - done;
      std::memcpy(out + done, piece_, size_t(n));
      piece_ += n;
      pieceLeft_ -= n;
      done += n;
    }
    return done;
  }
  if (!zStarted_) return -1;
  z_.next_out = out;
  z_.avail_out = uInt(capacity);
  while (z_.avail_out > 0) {
    if (z_.avail_in == 0) {
      if (pieceLeft_ == 0 && !fill()) break;  // the stored bytes ran out before the stream's end
      z_.next_in = const_cast<Bytef*>(piece_);
      z_.avail_in = uInt(pieceLeft_);
      // The whole piece now belongs to zlib, and avail_in counts what is left of it.
      pieceLeft_ = 0;
    }
    const int status = inflate(&z_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      // Later reads return 0, even if stored bytes follow the stream's end.
      ended_ = true;
      break;
    }
    if (status != Z_OK) return -1;
  }
  return capacity - int32_t(z_.avail_out);
}

// For a known length: repeats read() over short results and fails when the bytes end too soon. A
// length of 0 succeeds without reading.
bool BlockInflater::read_exactly(uint8_t* out, int32_t length) {
  for (int32_t done = 0; done < length;) {
    const int32_t n = read(out + done, length - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// `fields_length` is the number of plain bytes before the content. The block may have been read
// well past them while the fields were parsed, so it is rewound here.
void StreamedContent::start(BlockInflater* block, size_t fields_length, int32_t content_length) {
  block_ = block;
  fieldsLength_ = fields_length;
  contentLength_ = content_length;
  damaged_ = false;
  (void)rewind();
}

// Sets the block to the first content byte and begins the sum anew. damaged_ is not cleared: an
// entry once found damaged stays so.
bool StreamedContent::rewind() {
  if (!block_->rewind()) return false;
  uint8_t skip[4096];
  // A compressed stream cannot jump, so the fields are inflated again and thrown away.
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

// Returns content bytes, 0 at the end and -1 for damage. The checksum is compared only by the call
// after the last byte, so a caller must read on until 0 and not stop at the content length. An
// empty content goes to that check at once.
int32_t StreamedContent::read(uint8_t* out, int32_t capacity) {
  if (damaged_) return -1;
  if (left_ == 0) {
    if (!checked_) {
      // The entry's checksum follows its content.
      uint8_t stored[4];
      const bool complete = block_->read_exactly(stored, 4);
      const uint32_t expected = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
                                uint32_t(stored[3]) << 24;
      // The four bytes can be read only once; later calls at the end return 0 without looking for
      // them.
      checked_ = true;
      if (!complete || expected != sum_.value()) {
        damaged_ = true;
        return -1;
      }
    }
    return 0;
  }
  // Never asks for more than the content has left, or the checksum behind it would be delivered as
  // content.
  const int32_t n = block_->read(out, left_ < capacity ? left_ : capacity);
  if (n <= 0) {
    damaged_ = true;
    return -1;
  }
  sum_.add(out, size_t(n));
  left_ -= n;
  return n;
}

// Answers from the flags when the end was reached or damage was found; otherwise it reads the
// content again from its start, also after a partial read.
bool StreamedContent::verify() {
  if (checked_ || damaged_) return !damaged_;
  // An entry that was not written is still checked, as a whole record is.
  if (!rewind()) return false;
  uint8_t buffer[64 << 10];
  // The body is empty because read() does the summing and the final comparison.
  for (int32_t n; (n = read(buffer, sizeof buffer)) > 0;) {
  }
  return !damaged_;
}

// Needs a waiting part, see has_part(). The reference stays good until the next call, which
// replaces current_.
const String& ArchiveReader::take_part() {
  current_ = std::move(queue_.front());
  queue_.pop_front();
  return current_;
}

namespace {

// Shares reading, writing and deleting, so the open file does not stand in the way of others. The
// callers test the handle, as the open can fail.
FileHandle open_own_file_for_reading() {
  return FileHandle(CreateFileW(own_program_path().wide(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

}  // namespace

// Points input_ at the archive, either in the program file or in the mapped section, and ends the
// run when its length is not the expected one. The input lives in file_ or memory_, so it lasts as
// long as this object keeps it.
void ArchiveStream::locate(const PayloadState& p, const InstallationSettings& settings) {
  if (settings.archiveInFile) {
    // With a file offset of 1000, a config end of 200 and a content length of 5000, the archive
    // starts at 1200 and has 3800 bytes.
    const uint32_t position = p.payloadFileOffset + p.configEndOffset;
    // A signature after the archive is not part of it (verifyExecutable found it).
    const int64_t length = int64_t(p.contentLength) - int64_t(position);
    if (check_archive_length(length, p.archiveLength) != 0) corruptInstaller(CorruptCode::kArchiveLengthMismatch);
    FileHandle file = open_own_file_for_reading();
    if (!file) fatal_format("Error code 2: failed to read archive data\r\nsize=%d pos=%d", int(length), int(position));
    input_ = &file_.emplace(std::move(file), position, uint32_t(length));
    return;
  }
  const int64_t length = int64_t(p.payloadLength) - int64_t(p.configEndOffset);
  if (check_archive_length(length, p.archiveLength) != 0) corruptInstaller(CorruptCode::kArchiveLengthMismatch);
  // A header that claims more than the section maps would have the checks
  // below read past the mapping; what is found is then shorter than claimed.
  if (int64_t(p.configEndOffset) + length > int64_t(p.payloadMappedSize)) corruptInstaller(CorruptCode::kArchiveLengthMismatch);
  // The section's raw data is the same bytes as its mapping. Read from the
  // file, they pass through one reused buffer; read from the mapping, every
  // page touched would stay in the process. Only an archive that reaches
  // into the zeros the loader adds after the raw data is read from memory.
  if (int64_t(p.configEndOffset) + length <= int64_t(p.payloadRawSize)) {
    // If the file cannot be opened, the mapping below still serves; an archive outside the section
    // has no such second source.
    if (FileHandle file = open_own_file_for_reading()) {
      input_ = &file_.emplace(std::move(file), p.payloadFileOffset + p.configEndOffset, uint32_t(length));
      return;
    }
  }
  input_ = &memory_.emplace(p.payloadBase + p.configEndOffset, uint32_t(length));
}

// Sums the whole archive before any entry is handed out, so a damaged one ends the run here. Must
// come before start_entries(), which takes the input found by locate().
void ArchiveStream::open_and_check(const PayloadState& p, const InstallationSettings& settings) {
  const uint32_t min_time = settings.minStepDisplayTime;
  locate(p, settings);

  waitMinDisplayTime(min_time);
  setProgressStatus(TextId::kStatusChecking);
  setProgressStep(21);
  // The input ends a run whose file cannot be read; it is never short here.
  if (check_archive_sum(*input_, p.archiveCheck) != 0) corruptInstaller(CorruptCode::kArchiveChecksumMismatch);

  waitMinDisplayTime(min_time);
  setProgressStatus(TextId::kProgressTitle);
  setProgressStep(26);
}

void ArchiveStream::start_entries(const PayloadState& p, const InstallationSettings& settings) {
  const bool enciphered = (settings.ProductFlags2 & kFlags2Blowfish) != 0;
  // Eight bytes always make a valid key.
  if (enciphered) (void)cipher_.setKey(p.cipherKey, kCipherKeySize);
  reader_.emplace(input_, enciphered ? &cipher_ : nullptr, (settings.ProductFlags & flags::kCompressedBlocks) != 0);
  dump_event_if_requested("archive", String::format(L"open %d bytes, %d entries", int(p.archiveLength),
                                                    int(p.partSizes.size())));
}

// Hands out the next entry; false when all are delivered or start_entries() has not run. The
// entry's pointers lead into buffers that are used again, so they hold only until the next call.
bool ArchiveStream::next(const PayloadState& p, ArchiveEntry* entry) {
  const int32_t count = int32_t(p.partSizes.size());
  if (!reader_ || delivered_ >= count) return false;
  const int32_t content_length = p.partSizes[size_t(delivered_)];
  // A content above the threshold is streamed, but only with no part waiting: the block at the
  // cursor would then belong to a later entry.
  if (!reader_->has_part() && content_length > kStreamedContentThreshold) return next_streamed(p, entry);
  while (!reader_->has_part()) {
    setProgressStatus(TextId::kStatusReading);
    // Block k holds entry k, the one about to be handed out.
    const int result = reader_->read_block(p.partSizes[size_t(delivered_)]);
    if (result != 0) corruptInstaller(result);
  }
  const int32_t i = delivered_++;
  // Spreads the entries over the steps from 28 to below 90: of 10 entries the first gives 28 and
  // the last 28 + 558 / 10 = 83. The product is taken in 64 bits so that a large count cannot
  // overflow it.
  setProgressStep(28 + int32_t(int64_t(i) * 62 / count));
  const String& part = reader_->take_part();
  entry->index = i;
  entry->data = reinterpret_cast<const uint8_t*>(part.bytes());
  entry->length = uint32_t(part.length());
  entry->contentLength = p.partSizes[size_t(i)];
  entry->streamed = nullptr;
  return true;
}

// Hands out the fields in memory and the content as a stream. block_, fields_ and streamed_ serve
// every large entry in turn, so the content must be read or verified before the next one is asked
// for.
bool ArchiveStream::next_streamed(const PayloadState& p, ArchiveEntry* entry) {
  setProgressStatus(TextId::kStatusReading);
  if (const int result = reader_->stream_block(&block_)) corruptInstaller(result);
  const int32_t i = delivered_++;
  const int32_t count = int32_t(p.partSizes.size());
  setProgressStep(28 + int32_t(int64_t(i) * 62 / count));
  // The fields come first; names and texts are short, so their room grows
  // only for an odd entry, and a part without an end to its fields is damaged.
  FileEntryView view;
  size_t fields_length = 0;
  int32_t have = 0;
  // Tries 64 KiB, 256 KiB, 1 MiB and 4 MiB. Bytes already read are kept and `have` goes on from
  // there, so the block is not read again for a larger room.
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
    // More room helps only if the fields were cut off and the buffer was full. A part that ended
    // before filling it, any other status, or 4 MiB without an end is damage.
    if (status != FileEntryStatus::Truncated || have < room || room >= (4 << 20))
      corruptInstaller(file_entry_error_number(status));
  }
  // Drops the content bytes that came in with the fields; streamed_ rewinds the block and delivers
  // them again.
  fields_.set_length(int32_t(fields_length));
  streamed_.start(&block_, fields_length, p.partSizes[size_t(i)]);
  entry->index = i;
  entry->data = reinterpret_cast<const uint8_t*>(fields_.bytes());
  entry->length = uint32_t(fields_.length());
  entry->contentLength = p.partSizes[size_t(i)];
  entry->streamed = &streamed_;
  return true;
}

// Called after the last entry to see that the archive held nothing more: first no part still
// waiting, then no block left unread. Without start_entries() there is nothing to check.
void ArchiveStream::finish() {
  if (!reader_) return;
  if (reader_->has_part()) corruptInstaller(CorruptCode::kArchivePartsLeft);
  if (!reader_->at_end()) corruptInstaller(CorruptCode::kArchiveBlocksLeft);
}

}  // namespace cavalon
