#include "authoring/payload.h"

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
  const Bytes plain = write_record(config);
  PayloadHeader h;
  h.magic = kPayloadMagic;
  h.version = kFormatVersion;
  h.productFlags2 = config.productFlags2;
  h.configCheck = payloadChecksum(plain.data(), int32_t(plain.size()));

  Bytes stored = compress_block(plain, options.compressionLevel);
  if (h.productFlags2 & kFlags2Blowfish) {
    const std::array<uint8_t, 8> key = options.cipherKey ? *options.cipherKey : derived_cipher_key(plain);
    Blowfish cipher;
    if (!cipher.setKey(key.data(), key.size())) throw BuildError("the cipher key was refused");
    stored = blowfishEncipher(cipher, stored.data(), stored.size());
    h.cipherKey = key;
  } else {
    xorScramble(stored.data(), stored.size(), h.configCheck);
  }
  if (stored.empty() || stored.size() > size_t(kMaxConfigStoredSize))
    throw BuildError("the stored configuration block is " + std::to_string(stored.size()) +
                     " bytes; the installer accepts 1 to " + std::to_string(kMaxConfigStoredSize));
  h.configStoredSize = int32_t(stored.size());
  h.partCount = 0;
  h.archiveLength = 0;
  h.archiveCheck = payloadChecksum(nullptr, 0);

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
  if (h.cipherKey) w.raw(h.cipherKey->data(), h.cipherKey->size());
  w.raw(stored.data(), stored.size());
  h.configEndOffset = uint32_t(w.size());
  h.payloadLength = int32_t(w.size());  // the (empty) archive lies in the section
  w.patch_u32(payload_length_at, uint32_t(h.payloadLength));
  if (out_header) *out_header = h;
  return w.take();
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
