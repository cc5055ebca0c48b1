// zlib-format compression of payload blocks (the installer inflates them
// with zlib, 15-bit window).
#pragma once

#include <optional>

#include "authoring/configuration.h"

namespace cavalon::authoring {

// A zlib stream of `data` at `level` (1-12, libdeflate's levels). The same
// input and level always give the same bytes. Throws BuildError when the
// compressor fails.
Bytes compress_block(const Bytes& data, int level);

struct Inflated {
  Bytes bytes;            // the output, also of a stream that broke off
  bool complete = false;  // the stream reached its end
};

// Inflates a zlib stream as the installer does: 16384-byte steps in and out.
// Nothing when there is no input or the decompressor fails as such (the
// installer's error 47); a damaged stream gives what came out before the
// damage, which the installer's checksum then rejects.
std::optional<Inflated> inflate_block(const uint8_t* data, size_t length);

}  // namespace cavalon::authoring
