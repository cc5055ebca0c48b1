/*
 * Builds and reads the installer's payload: a header, the compressed and enciphered configuration
 * block, then the archive. Writing funnels through write_payload_prefix, which fixes sizes and
 * offsets from facts about the archive alone, so the archive's bytes are only needed afterwards,
 * when write_payload_with_archive splits them between section and overlay. Reading goes the other
 * way, header first, then unscrambling, then inflating, and reports problems as codes in the
 * result, whereas writing throws BuildError.
 */
#include "authoring/payload.h"

#include <algorithm>
#include <cstring>

#include "authoring/build_error.h"
#include "authoring/compression.h"
#include "authoring/record_writer.h"
#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/corrupt_codes.h"
#include "format/encoding.h"
#include "format/payload_format.h"
#include "format/scramble.h"

namespace cavalon::authoring {

// A 64-bit FNV-1a hash of the plain record, stored lowest byte first. The same record gives the
// same key, so repeated builds agree.
std::array<uint8_t, 8> derived_cipher_key(const Bytes& plainRecord) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint8_t b : plainRecord) hash = (hash ^ b) * 0x100000001B3ull;
  std::array<uint8_t, 8> key;
  for (int i = 0; i < 8; ++i) key[i] = uint8_t(hash >> (8 * i));
  return key;
}

Bytes write_payload(const Configuration& config, const PayloadOptions& options, PayloadHeader* out_header) {
  return write_payload_for_record(write_record(config), config.productFlags2, options, out_header);
}

// Passes a default PayloadArchive and returns the section alone.
Bytes write_payload_for_record(const Bytes& plain, uint32_t productFlags2, const PayloadOptions& options,
                               PayloadHeader* out_header) {
  return write_payload_with_archive(plain, productFlags2, options, PayloadArchive{}, out_header).section;
}

// No key means the block is xor-scrambled instead; stored_block and the header size both depend on
// whether a key is present. A key given in the options wins over the derived one.
std::optional<std::array<uint8_t, 8>> payload_cipher_key(const Bytes& plainRecord, uint32_t productFlags2,
                                                         const PayloadOptions& options) {
  if (!(productFlags2 & kFlags2Blowfish)) return std::nullopt;
  return options.cipherKey ? *options.cipherKey : derived_cipher_key(plainRecord);
}

namespace {

// Works for any nonzero alignment, not just powers of two: 1000 aligned to 512 gives 1024. Callers
// raise a zero alignment to 1.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The stored configuration block with `extra` zero bytes after the
// compressed stream; the installer's inflate stops at the stream's end, so
// they change nothing but where the block ends.
Bytes stored_block(const Bytes& compressed, size_t extra, const PayloadHeader& h) {
  Bytes stored = compressed;
  stored.resize(compressed.size() + extra, 0);
  if (h.cipherKey) {
    Blowfish cipher;
    if (!cipher.setKey(h.cipherKey->data(), h.cipherKey->size())) throw BuildError("the cipher key was refused");
    return blowfishEncipher(cipher, stored.data(), stored.size());
  }
  // The scramble is keyed by the configuration checksum, so configCheck must be set in the header
  // before this runs.
  xorScramble(stored.data(), stored.size(), h.configCheck);
  return stored;
}

// Predicts the length stored_block will return, and must stay in step with it because the padding
// is computed from this number. With Blowfish, four bytes are added and the sum is rounded up to
// eight: 10 bytes become 16, and so do 12, but 13 become 24.
size_t stored_size(size_t compressed, size_t extra, bool blowfish) {
  return blowfish ? (compressed + extra + 4 + 7) / 8 * 8 : compressed + extra;
}

}  // namespace

PayloadPrefix write_payload_prefix(const Bytes& plain, uint32_t productFlags2, const PayloadOptions& options,
                                   const ArchiveFacts& archive) {
  PayloadHeader h;
  h.magic = kPayloadMagic;
  h.version = kFormatVersion;
  h.productFlags2 = productFlags2;
  h.configCheck = payloadChecksum(plain.data(), int32_t(plain.size()));
  h.cipherKey = payload_cipher_key(plain, productFlags2, options);
  h.partCount = int32_t(archive.partSizes.size());
  h.partSizes = archive.partSizes;
  // Checked before the narrowing below, since the header keeps the length as a signed 32-bit
  // number.
  if (archive.length > uint64_t(INT32_MAX)) throw BuildError("the archive is larger than 2 GB");
  h.archiveLength = int32_t(archive.length);
  h.archiveCheck = archive.check;

  const Bytes compressed = compress_block(plain, options.compressionLevel);
  const uint32_t header_size = payload_header_size(h.partCount, bool(h.cipherKey));
  size_t extra = 0;
  if (archive.inFile) {
    // The installer reads the archive from the file at the first byte after
    // the configuration block up to the end of the file. The section's raw
    // data is padded to its alignment, so the archive starts right there,
    // inside that padding, and runs on past the section: no padding byte may
    // lie between the block and the archive or after it. When the archive is
    // shorter than the padding, the block grows instead (see stored_block).
    const uint32_t alignment = std::max(archive.sectionAlignment, 1u);
    // Bytes between the end of a block grown by e and the next section boundary; the archive has
    // to fill them completely.
    const auto padding = [&](size_t e) {
      const uint32_t end = header_size + uint32_t(stored_size(compressed.size(), e, bool(h.cipherKey)));
      return align_up(end, alignment) - end;
    };
    // With alignment 512, a block ending at 1000 leaves 24 bytes; a 10-byte archive then needs 14
    // extra bytes under xor. Blowfish moves the end in steps of eight, so some small archives, an
    // empty one above all, may never fit, and the bound ends the search.
    while (padding(extra) > archive.length) {
      if (extra > 2 * size_t(alignment) + 16)
        throw BuildError("an archive in the file needs at least one installed file with this cipher");
      ++extra;
    }
  }
  const Bytes stored = stored_block(compressed, extra, h);
  if (stored.empty() || stored.size() > size_t(kMaxConfigStoredSize))
    throw BuildError("the stored configuration block is " + std::to_string(stored.size()) +
                     " bytes; the installer accepts 1 to " + std::to_string(kMaxConfigStoredSize));
  h.configStoredSize = int32_t(stored.size());

  ByteWriter w;
  write_payload_header(h, w);
  // Offsets are taken from the writer's actual position, so they follow whatever the header took
  // up.
  h.configOffset = uint32_t(w.size());
  w.raw(stored.data(), stored.size());
  h.configEndOffset = uint32_t(w.size());
  if (archive.inFile) {
    // An archive in the file is not counted in the payload length, even though its first bytes
    // fill the section's padding.
    h.payloadLength = int32_t(h.configEndOffset);
  } else {
    if (uint64_t(w.size()) + archive.length > kMaxSectionPayload)
      throw BuildError("the archive is " + std::to_string((archive.length + (1 << 20) - 1) >> 20) +
                       " MB: in the installer's section it may have at most " +
                       std::to_string(kMaxSectionPayload >> 20) +
                       " MB (the loader maps the section whole into the 32-bit installer); set "
                       "archive_in_file = true under [installer] to read it from the file instead");
    h.payloadLength = int32_t(w.size() + archive.length);
  }
  // The header was written before this length was known, so the field is patched in place.
  w.patch_u32(kHeaderPayloadLengthOffset, uint32_t(h.payloadLength));
  PayloadPrefix prefix;
  prefix.header = h;
  prefix.bytes = w.take();
  if (archive.inFile) {
    const uint32_t alignment = std::max(archive.sectionAlignment, 1u);
    // This is the padding left after the final block. The loop above kept it no larger than the
    // archive, which the split in write_payload_with_archive relies on.
    prefix.archiveInSection = align_up(h.configEndOffset, alignment) - h.configEndOffset;
  } else {
    prefix.archiveInSection = archive.length;
  }
  return prefix;
}

PayloadImage write_payload_with_archive(const Bytes& plain, uint32_t productFlags2, const PayloadOptions& options,
                                        const PayloadArchive& archive, PayloadHeader* out_header) {
  ArchiveFacts facts;
  facts.partSizes = archive.partSizes;
  facts.length = archive.bytes.size();
  // The length is capped so that the cast cannot turn negative; an archive that large is then
  // refused by write_payload_prefix.
  facts.check = payloadChecksum(archive.bytes.data(), int32_t(std::min<size_t>(archive.bytes.size(), INT32_MAX)));
  facts.inFile = archive.inFile;
  facts.sectionAlignment = archive.sectionAlignment;
  PayloadPrefix prefix = write_payload_prefix(plain, productFlags2, options, facts);
  if (out_header) *out_header = prefix.header;
  PayloadImage image;
  image.section = std::move(prefix.bytes);
  // For an archive kept in the section this is its end, so the overlay stays empty.
  const auto head = archive.bytes.begin() + long(prefix.archiveInSection);
  image.section.insert(image.section.end(), archive.bytes.begin(), head);
  image.overlay.assign(head, archive.bytes.end());
  return image;
}

PayloadReadResult read_payload(const uint8_t* section, size_t size) {
  PayloadReadResult result;
  PayloadHeader& h = result.header;
  const auto stop = [&](int code, std::string why) {
    result.errorCode = code;
    result.error = std::move(why);
    return result;
  };
  const int header_result = read_payload_header(section, size, h);
  if (header_result == kHeaderVersionMismatch)
    return stop(-1, "installer version mismatch: \"" + h.version + "\"");
  if (header_result != 0) return stop(header_result, std::string(corrupt_code_meaning(header_result)));
  // Set only once the header has parsed, so a caller can tell a bad header from a bad block behind
  // it.
  result.headerComplete = true;

  // A copy, because unscrambling works in place and the caller's section is const.
  Bytes stored(section + h.configOffset, section + h.configEndOffset);
  uint32_t plain_length = 0;
  // A failed unscramble is treated as an empty block, leaving inflate_block to decide the outcome.
  if (!unscramble_configuration_block(h, stored.data(), uint32_t(stored.size()), &plain_length)) plain_length = 0;
  stored.resize(plain_length);
  const std::optional<Inflated> inflated = inflate_block(stored.data(), stored.size());
  if (!inflated) return stop(CorruptCode::kInflateFailed, std::string(corrupt_code_meaning(CorruptCode::kInflateFailed)));
  result.plainConfig = inflated->bytes;
  // An incomplete stream sets no error code here; the caller gets the bytes recovered and must
  // check this flag.
  result.inflateComplete = inflated->complete;
  return result;
}

}  // namespace cavalon::authoring
