#include "authoring/compression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include "authoring/build_error.h"
#include "format/payload_format.h"

namespace cavalon::authoring {

// libdeflate rather than zlib: at its level 12 the stored configuration is 4 to 9 %
// smaller than zlib's best, in about the same time (docs/payload-format.md has
// the figures). Its output is an ordinary zlib stream, which the installer's
// zlib inflates.
Bytes compress_block(const Bytes& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) throw BuildError("the compressor could not be started (level " + std::to_string(level) + ")");
  Bytes out(libdeflate_zlib_compress_bound(compressor, data.size()));
  const size_t size = libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  if (size == 0) throw BuildError("compressing a payload block failed");
  out.resize(size);
  return out;
}

std::optional<Inflated> inflate_block(const uint8_t* data, size_t length) {
  if (length == 0) return std::nullopt;
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  Inflated out;
  uint8_t chunk[kInflateStep];
  size_t fed = 0;
  int status = Z_OK;
  for (;;) {
    if (z.avail_in == 0 && fed < length) {
      const size_t step = std::min<size_t>(kInflateStep, length - fed);
      z.next_in = const_cast<uint8_t*>(data + fed);
      z.avail_in = uInt(step);
      fed += step;
    }
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR || status == Z_MEM_ERROR) {
      inflateEnd(&z);
      return std::nullopt;
    }
    out.bytes.insert(out.bytes.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (status == Z_STREAM_END || status == Z_DATA_ERROR || status == Z_NEED_DICT) break;
    // All input used and the output not filled: nothing more will come.
    if (z.avail_in == 0 && fed == length && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  out.complete = status == Z_STREAM_END;
  return out;
}

}  // namespace cavalon::authoring
