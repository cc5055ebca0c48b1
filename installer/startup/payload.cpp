/*
 * Locates the installer's payload in its own executable, restores the configuration block and
 * prepares the program image that carries no payload. openPayload comes first: it fills a
 * PayloadState with the section's place, the header's values and the plain configuration.
 * verifyExecutable needs that state and the settings, so it runs later, checks the executable's
 * bytes and leaves the uninstaller image in the same state. File access goes through read_file_at,
 * while the header and the configuration are read from the module as Windows mapped it. Failures
 * in these two steps end the run, whereas the helpers declared in the header report theirs to the
 * caller.
 */
#include "installer/startup/payload.h"

#include <windows.h>
#include <zlib.h>

#include <cstring>

#include "core/error_text.h"
#include "core/fatal.h"
#include "core/handle.h"
#include "core/string.h"
#include "format/checksum.h"
#include "format/corrupt_codes.h"
#include "format/payload_format.h"
#include "format/payload_free_image.h"
#include "format/product_flags.h"
#include "installer/startup/payload_section.h"
#include "installer/state/configuration.h"
#include "installer/state/corrupt_installer.h"
#include "installer/state/run_settings.h"

namespace cavalon {
namespace {

// The buffer takes 32768 characters, enough for the longest path Windows allows. A failed call
// returns 0, which leaves an empty path, so the failure shows when the file is opened.
String own_path() {
  String path;
  path.set_wide_length(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.wide_data(), 32768);
  path.set_wide_length(int32_t(n));
  return path;
}

// Sharing read, write and delete lets the open succeed while another process holds the file with
// those rights.
FileHandle open_own_file(const String& path) {
  return FileHandle(CreateFileW(path.wide(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The offset travels in the OVERLAPPED structure, so no seek is needed and the file position does
// not matter. A length of 0x280000 is read as 0x100000, 0x100000 and 0x80000 bytes; a length of 0
// succeeds without a read.
bool read_file_at(HANDLE file, uint32_t offset, void* buffer, uint32_t length) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    OVERLAPPED at = {};
    at.Offset = offset;
    DWORD got = 0;
    const DWORD step = length > 0x100000u ? 0x100000u : length;
    if (!ReadFile(file, out, step, &got, &at) || got != step) return false;
    out += step;
    offset += step;
    length -= step;
  }
  return true;
}

class OwnFileReader final : public ExecutableReader {
 public:
  explicit OwnFileReader(HANDLE file) : file_(file) {}
  bool read_at(uint32_t offset, void* buffer, uint32_t length) override {
    return read_file_at(file_, offset, buffer, length);
  }

 private:
  HANDLE file_;
};

class OwnFileBytes final : public FileBytes {
 public:
  OwnFileBytes(HANDLE file, uint32_t length) : file_(file), length_(length) {}
  uint64_t length() const override { return length_; }
  bool read_at(uint64_t offset, void* out, uint32_t length) override {
    // The offset is compared first so that length_ - offset cannot wrap below zero; the cast to 32
    // bits then loses nothing, since length_ itself has 32 bits.
    return offset <= length_ && length <= length_ - offset && read_file_at(file_, uint32_t(offset), out, length);
  }

 private:
  HANDLE file_;
  uint32_t length_;
};

// The builder signed the payload-free image ahead of time and left the
// certificate table in the record's field 52 (`reservedText`, otherwise
// empty). It is put on the image as a signer would put it, and kept only
// when the result reads as a sound signature.
void attach_uninstaller_signature(String& image, const String& table) {
  MemoryFileBytes unsigned_bytes(reinterpret_cast<const uint8_t*>(image.bytes()), size_t(image.length()));
  const Signature before = find_signature(unsigned_bytes);
  // The table can go only on an image that has no signature yet and whose security directory entry
  // was located, since that entry is written below.
  if (before.state != SignatureState::kUnsigned || before.directoryEntryOffset == 0) return;
  // The work is done on a copy, so the caller's image stays as it was when the result is not
  // accepted.
  String signed_image = image;
  const uint32_t offset = certificate_table_offset(uint32_t(image.length()));
  while (uint32_t(signed_image.length()) < offset) signed_image.append(char(0));
  signed_image.append(table.bytes(), table.length());
  // The directory entry is two little-endian 32-bit values, the table's file offset and then its
  // size. An offset of 0x12340 is stored as 40 23 01 00.
  uint8_t entry[8];
  for (int i = 0; i < 4; ++i) {
    entry[i] = uint8_t(offset >> (8 * i));
    entry[4 + i] = uint8_t(uint32_t(table.length()) >> (8 * i));
  }
  for (uint32_t b = 0; b < 8; ++b) signed_image.checked_byte(int32_t(before.directoryEntryOffset + b)) = char(entry[b]);
  MemoryFileBytes signed_bytes(reinterpret_cast<const uint8_t*>(signed_image.bytes()), size_t(signed_image.length()));
  if (find_signature(signed_bytes).state == SignatureState::kSigned) image = std::move(signed_image);
}

[[noreturn]] void version_mismatch(const String& version) {
  const RunSettings& run = run_settings();
  fatal_format("The installer version (%s) does not match the version of %s (%s).  Close all applications and "
               "reinstall %s.",
               kFormatVersion, run.programTitleNarrow.bytes(), version.bytes(),
               run.programTitleNarrow.bytes());
}

}  // namespace

// Call this after inflateInit, because it changes the state that call creates. The result is
// dropped: if the switch fails, the trailer is merely compared as usual.
void skip_stream_check(z_stream_s& stream) {
  // The stream's own Adler-32 would be a third check of the same bytes, and
  // it takes a tenth of the inflating time.
  (void)inflateValidate(&stream, 0);
}

bool inflate_block(const uint8_t* data, int32_t length, String& plain, int32_t expected) {
  plain.clear();
  // An empty block holds no stream at all; that is how a failed decipher
  // arrives here.
  if (!data || length <= 0) return false;
  // Zeroed fields select zlib's own allocator and say that no input is waiting, as inflateInit
  // expects.
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  auto end = scope_exit([&] { inflateEnd(&stream); });
  skip_stream_check(stream);
  // Computed in 64 bits because three times a large length would overflow int32_t. For 1000 input
  // bytes the reserve is 4000; an expected size of 2500 lowers it to 2500, while 9000 leaves it at
  // 4000.
  int64_t reserve = int64_t(length) * 3 + 1024;
  if (expected >= 0 && expected < reserve) reserve = expected;
  plain.reserve(reserve > 0x7FFFFFF0 ? 0x7FFFFFF0 : int32_t(reserve));

  uint8_t output[kInflateStep];
  int32_t fed = 0;
  for (;;) {
    // New input is handed over as soon as the last step is used up. Together with the fresh output
    // buffer below, this means that zlib can lack room to progress only when the whole block has
    // been fed.
    if (stream.avail_in == 0 && fed < length) {
      const int32_t step = length - fed < int32_t(kInflateStep) ? length - fed : int32_t(kInflateStep);
      stream.next_in = const_cast<Bytef*>(data + fed);
      stream.avail_in = uInt(step);
      fed += step;
    }
    stream.next_out = output;
    stream.avail_out = sizeof output;
    const int status = inflate(&stream, Z_NO_FLUSH);
    const int32_t produced = int32_t(sizeof output - stream.avail_out);
    // These two are failures of the decompressor itself, not of the data, so they are reported
    // before the output is looked at.
    if (status == Z_STREAM_ERROR || status == Z_MEM_ERROR) return false;
    if (produced > 0) {
      // String lengths are int32_t, so the sum is tested by subtraction, before the append could
      // overflow it.
      if (plain.length() > 0x7FFFFFFF - produced) return false;
      plain.append(reinterpret_cast<const char*>(output), produced);
    }
    // Bytes that follow the end of the stream are ignored.
    if (status == Z_STREAM_END) return true;
    // Damaged data, or no input left while the stream wants more: keep what
    // came out and let the checksum judge it.
    if (status != Z_OK) return true;
    // Ends the loop when a call used the last input without producing output, for example when the
    // block stops right after the stream's header.
    if (produced == 0 && stream.avail_in == 0 && fed >= length) return true;
  }
}

int restore_configuration_block(const PayloadHeader& header, const uint8_t* stored, String& plain) {
  // Unscrambling works in place, so it gets a copy and the stored bytes, which openPayload passes
  // straight from the mapped module, stay unchanged.
  String block = String::from_bytes(stored, header.configStoredSize);
  uint32_t plain_length = 0;
  if (!unscramble_configuration_block(header, reinterpret_cast<uint8_t*>(block.data()), uint32_t(block.length()),
                                      &plain_length))
    return CorruptCode::kInflateFailed;
  // The Blowfish form carries padding and a length field, so the true length can be 4 to 12 bytes
  // below the stored size. A result of 0 does not prove the text whole, since inflate_block also
  // accepts a cut stream.
  block.set_length(int32_t(plain_length));
  if (!inflate_block(reinterpret_cast<const uint8_t*>(block.bytes()), block.length(), plain)) return CorruptCode::kInflateFailed;
  return 0;
}

bool make_payload_free_image(String& image, const uint8_t* tail, uint32_t tail_length, const PayloadState& state) {
  // In verifyExecutable the image ends where the payload began, so the tail lands at the payload's
  // old offset. It must be appended before data() and length() are taken for the header edits.
  if (tail_length > 0) image.append(reinterpret_cast<const char*>(tail), int32_t(tail_length));
  PayloadSectionPlace place;
  place.lfanew = state.lfanew;
  place.sectionTableOffset = state.sectionTableOffset;
  place.sectionCount = state.sectionCount;
  place.sectionIndex = state.sectionIndex;
  place.rawPointer = state.payloadFileOffset;
  place.rawSize = state.payloadRawSize;
  return drop_payload_section(reinterpret_cast<uint8_t*>(image.data()), size_t(image.length()), place);
}

String own_program_path() { return own_path(); }

bool read_own_file_at(HANDLE file, uint32_t offset, void* buffer, uint32_t length) {
  return read_file_at(file, offset, buffer, length);
}

void openPayload(PayloadState& state) {
  const String path = own_path();
  FileHandle file = open_own_file(path);
  if (!file) {
    // Taken at once, before another system call can replace it.
    const DWORD error = GetLastError();
    fatal_format_wide(L"Error code 1: The installer could not open itself.\r\nFilename: %ls\r\nError #%d: %ls",
                      path.wide(), int(error), error_text(error).wide());
  }
  state.ownFileLength = GetFileSize(file.get(), nullptr);

  OwnFileReader reader(file.get());
  const SetupSectionEntry entry = locate_setup_section(reader);
  // The order separates the cases: bad headers give their own number, a sound file without the
  // section gets the bare program's message, and a section without file data counts as corrupt.
  if (entry.errorCode) corruptInstaller(entry.errorCode);
  if (!entry.found) fatal(kNoInstallationDataMessage);
  if (entry.rawPointer == 0) corruptInstaller(CorruptCode::kNoRawData);
  if (SetFilePointer(file.get(), LONG(entry.rawPointer), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    corruptInstaller(CorruptCode::kCannotSeekToPayload);

  state.payloadFileOffset = entry.rawPointer;
  state.payloadRawSize = entry.rawSize;
  state.virtualAddress = entry.virtualAddress;
  state.lfanew = entry.lfanew;
  state.sectionTableOffset = entry.tableOffset;
  state.sectionCount = entry.sectionCount;
  state.sectionIndex = entry.index;
  // The payload is read through the loaded module from here on. With a virtual size of 0x1000 and
  // a raw size of 0x5000, 0x1000 bytes may be read; a virtual size of 0 falls back to the raw
  // size.
  state.payloadBase = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr)) + entry.virtualAddress;
  // Windows maps no more than the section's virtual size.
  state.payloadMappedSize =
      entry.virtualSize != 0 && entry.virtualSize < entry.rawSize ? entry.virtualSize : entry.rawSize;

  PayloadHeader header;
  const int result = read_payload_header(state.payloadBase, state.payloadMappedSize, header);
  // Tested ahead of the general case because its message names the version found in the header.
  if (result == kHeaderVersionMismatch) version_mismatch(String(header.version.c_str()));
  if (result != 0) corruptInstaller(result);

  state.headerFlags2 = header.productFlags2;
  state.configCheck = header.configCheck;
  state.stubCheck = header.stubCheck;
  state.payloadLength = header.payloadLength;
  state.archiveLength = header.archiveLength;
  state.archiveCheck = header.archiveCheck;
  state.partSizes = header.partSizes;
  state.hasCipherKey = header.cipherKey.has_value();
  // Without a key the array stays zero, so readers must go by hasCipherKey and not by the bytes.
  if (header.cipherKey) std::memcpy(state.cipherKey, header.cipherKey->data(), sizeof state.cipherKey);
  state.configEndOffset = header.configEndOffset;

  const int restored =
      restore_configuration_block(header, state.payloadBase + header.configOffset, state.configurationBlock);
  if (restored != 0) corruptInstaller(restored);
}

void verifyExecutable(PayloadState& state, const InstallationSettings& settings) {
  const uint64_t product_flags = settings.ProductFlags;
  // Opened anew, since the handle in openPayload closed when that function returned.
  FileHandle file = open_own_file(own_path());
  String image;
  image.set_length(int32_t(state.payloadFileOffset));
  if (!file || !read_file_at(file.get(), 0, image.data(), state.payloadFileOffset)) corruptInstaller(CorruptCode::kCannotReadExecutable);
  // The section table is edited below: it must lie inside what was read.
  if (state.sectionTableOffset + 40u * state.sectionCount > uint32_t(image.length()))
    corruptInstaller(CorruptCode::kCannotReadExecutable);

  OwnFileBytes own(file.get(), state.ownFileLength);
  state.signature = find_signature(own);
  const uint32_t after = state.payloadFileOffset + state.payloadRawSize;
  // With offset 0xA00, configuration end 0x300 and an archive of 0x10000 bytes, the content is
  // expected to end at 0x10D00. The sum is made in 64 bits so that it cannot wrap.
  const uint64_t expected_end =
      settings.archiveInFile ? uint64_t(state.payloadFileOffset) + state.configEndOffset + uint32_t(state.archiveLength)
                             : after;
  state.contentLength = uint32_t(content_end(own, state.signature, expected_end));

  // This must come before the edits to the image below, because the stored checksum belongs to the
  // executable as it lies on disk.
  if (product_flags & flags::kCheckExecutable) {
    const uint32_t check = executable_checksum(reinterpret_cast<const uint8_t*>(image.bytes()),
                                               uint32_t(image.length()), state.lfanew + kStubCheckStartOffset,
                                               state.signature);
    if (check != state.stubCheck) corruptInstaller(CorruptCode::kExecutableChecksumMismatch);
  }

  if (!(state.headerFlags2 & kFlags2PayloadFreeImage)) {
    state.uninstallerImage.clear();
    state.uninstallerImageSize = state.ownFileLength;
    return;
  }
  String tail;
  // An archive in the file runs from inside the section to the end of the
  // file: what follows the section is archive, not part of the program.
  const bool tail_is_archive = settings.archiveInFile != 0;
  // If the section ends at 0x5000 and the content at 0x5200, the tail is the 0x200 bytes between
  // them. A signature lies beyond contentLength and so stays out.
  if (after < state.contentLength && !tail_is_archive) {
    tail.set_length(int32_t(state.contentLength - after));
    if (!read_file_at(file.get(), after, tail.data(), uint32_t(tail.length()))) corruptInstaller(CorruptCode::kCannotReadAfterPayload);
  }
  if (state.signature.state == SignatureState::kSigned)
    for (uint32_t b = 0; b < 8; ++b) image.checked_byte(int32_t(state.signature.directoryEntryOffset + b)) = 0;
  if (!make_payload_free_image(image, reinterpret_cast<const uint8_t*>(tail.bytes()), uint32_t(tail.length()), state))
    corruptInstaller(CorruptCode::kCannotReadExecutable);
  // Only an image with nothing after the section is the one the builder signed.
  if (tail.empty() && !settings.reservedText.empty()) attach_uninstaller_signature(image, settings.reservedText);
  // The size is taken after a signature may have lengthened the image, and before the move gives
  // the string away.
  state.uninstallerImageSize = uint32_t(image.length());
  state.uninstallerImage = std::move(image);
}

}  // namespace cavalon
