#include "authoring/payload.h"

#include <algorithm>
#include <cstring>

#include "authoring/build_error.h"
#include "authoring/compression.h"
#include "authoring/record_writer.h"
#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/encoding.h"
#include "format/payload_format.h"
#include "format/scramble.h"

namespace cavalon::authoring {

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

Bytes write_payload_for_record(const Bytes& plain, uint32_t productFlags2, const PayloadOptions& options,
                               PayloadHeader* out_header) {
  return write_payload_with_archive(plain, productFlags2, options, PayloadArchive{}, out_header).section;
}

std::optional<std::array<uint8_t, 8>> payload_cipher_key(const Bytes& plainRecord, uint32_t productFlags2,
                                                         const PayloadOptions& options) {
  if (!(productFlags2 & kFlags2Blowfish)) return std::nullopt;
  return options.cipherKey ? *options.cipherKey : derived_cipher_key(plainRecord);
}

namespace {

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
  xorScramble(stored.data(), stored.size(), h.configCheck);
  return stored;
}

size_t stored_size(size_t compressed, size_t extra, bool blowfish) {
  return blowfish ? (compressed + extra + 4 + 7) / 8 * 8 : compressed + extra;
}

}  // namespace

PayloadImage write_payload_with_archive(const Bytes& plain, uint32_t productFlags2, const PayloadOptions& options,
                                        const PayloadArchive& archive, PayloadHeader* out_header) {
  PayloadHeader h;
  h.magic = kPayloadMagic;
  h.version = kFormatVersion;
  h.productFlags2 = productFlags2;
  h.configCheck = payloadChecksum(plain.data(), int32_t(plain.size()));
  h.cipherKey = payload_cipher_key(plain, productFlags2, options);
  h.partCount = int32_t(archive.partSizes.size());
  h.partSizes = archive.partSizes;
  h.archiveLength = int32_t(archive.bytes.size());
  h.archiveCheck = payloadChecksum(archive.bytes.data(), int32_t(archive.bytes.size()));

  const Bytes compressed = compress_block(plain, options.compressionLevel);
  const uint32_t header_size = kHeaderPartSizesOffset + 4 * uint32_t(h.partCount) + (h.cipherKey ? kCipherKeySize : 0);
  size_t extra = 0;
  if (archive.inFile) {
    // The installer reads the archive from the file at the first byte after
    // the configuration block up to the end of the file. The section's raw
    // data is padded to its alignment, so the archive starts right there,
    // inside that padding, and runs on past the section: no padding byte may
    // lie between the block and the archive or after it. When the archive is
    // shorter than the padding, the block grows instead (see stored_block).
    const uint32_t alignment = std::max(archive.sectionAlignment, 1u);
    const auto padding = [&](size_t e) {
      const uint32_t end = header_size + uint32_t(stored_size(compressed.size(), e, bool(h.cipherKey)));
      return align_up(end, alignment) - end;
    };
    while (padding(extra) > archive.bytes.size()) {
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
  w.u32(h.magic);
  w.raw(kFormatVersion, kFormatVersionSize);
  w.u32(h.productFlags2);
  w.i32(h.configStoredSize);
  w.u32(h.configCheck);
  w.u32(h.stubCheck);
  const size_t payload_length_at = w.size();
  w.i32(0);
  w.i32(h.partCount);
  w.i32(h.archiveLength);
  w.u32(h.archiveCheck);
  for (int32_t size : h.partSizes) w.i32(size);
  if (h.cipherKey) w.raw(h.cipherKey->data(), h.cipherKey->size());
  w.raw(stored.data(), stored.size());
  h.configEndOffset = uint32_t(w.size());
  PayloadImage image;
  if (archive.inFile) {
    const uint32_t alignment = std::max(archive.sectionAlignment, 1u);
    const size_t head = align_up(h.configEndOffset, alignment) - h.configEndOffset;
    h.payloadLength = int32_t(h.configEndOffset);
    w.raw(archive.bytes.data(), head);
    image.overlay.assign(archive.bytes.begin() + long(head), archive.bytes.end());
  } else {
    w.raw(archive.bytes.data(), archive.bytes.size());
    if (w.size() > size_t(INT32_MAX)) throw BuildError("the payload is larger than 2 GB");
    h.payloadLength = int32_t(w.size());
  }
  w.patch_u32(payload_length_at, uint32_t(h.payloadLength));
  if (out_header) *out_header = h;
  image.section = w.take();
  return image;
}

PayloadReadResult read_payload(const uint8_t* section, size_t size) {
  PayloadReadResult result;
  PayloadHeader& h = result.header;
  ByteReader r(section, size);
  const auto stop = [&](int code, std::string why) {
    result.errorCode = code;
    result.error = std::move(why);
    return result;
  };
  // A section too short for a field reads as zeros here, as past the end of a mapped page.
  (void)r.u32(&h.magic);
  if (h.magic != kPayloadMagic) return stop(20, "wrong magic");
  ByteView version;
  (void)r.znarrow(&version);
  h.version.assign(reinterpret_cast<const char*>(version.data), version.length);
  if (h.version != kFormatVersion) return stop(-1, "installer version mismatch: \"" + h.version + "\"");
  (void)r.u32(&h.productFlags2);
  (void)r.i32(&h.configStoredSize);
  if (h.configStoredSize < 1 || h.configStoredSize > kMaxConfigStoredSize) return stop(22, "configStoredSize out of range");
  (void)r.u32(&h.configCheck);
  (void)r.u32(&h.stubCheck);
  (void)r.i32(&h.payloadLength);
  if (h.payloadLength < 0) return stop(45, "payloadLength negative");
  (void)r.i32(&h.partCount);
  if (h.partCount < 0) return stop(27, "partCount negative");
  (void)r.i32(&h.archiveLength);
  if (h.archiveLength < 0) return stop(29, "archiveLength negative");
  (void)r.u32(&h.archiveCheck);
  for (int32_t i = 0; i < h.partCount; ++i) {
    int32_t part = 0;
    (void)r.i32(&part);
    h.partSizes.push_back(part);
  }
  for (int32_t part : h.partSizes)
    if (part < 0 || part > kMaxPartSize) return stop(28, "a part size is negative or above 0x40000000");
  Blowfish cipher;
  if (h.productFlags2 & kFlags2Blowfish) {
    ByteView key;
    (void)r.raw(kCipherKeySize, &key);
    std::array<uint8_t, 8> k = {};
    if (key.length == kCipherKeySize) std::memcpy(k.data(), key.data, kCipherKeySize);
    h.cipherKey = k;
    (void)cipher.setKey(k.data(), k.size());
  }
  ByteView block;
  if (!r.raw(uint32_t(h.configStoredSize), &block)) return stop(47, "the section ends inside the configuration block");
  h.configEndOffset = uint32_t(r.position());
  result.headerComplete = true;

  Bytes stored(block.data, block.data + block.length);
  if (h.productFlags2 & kFlags2Blowfish) {
    uint32_t plain_length = 0;
    if (!blowfishDecipher(cipher, stored.data(), uint32_t(stored.size()), &plain_length)) stored.clear();
    stored.resize(plain_length);
  } else {
    xorScramble(stored.data(), stored.size(), h.configCheck);
  }
  const std::optional<Inflated> inflated = inflate_block(stored.data(), stored.size());
  if (!inflated) return stop(47, "the configuration block could not be decompressed");
  result.plainConfig = inflated->bytes;
  result.inflateComplete = inflated->complete;
  return result;
}

}  // namespace cavalon::authoring
