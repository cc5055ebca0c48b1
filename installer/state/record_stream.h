// The configuration record's encodings read into the stub's own String: a
// thin layer over the shared ByteReader, which defines the encodings.
//
// A failed read (too few bytes, a length out of range, a missing
// terminator) yields zero or an empty value and leaves the stream at its
// end, so reading goes on and the record's count limits and its end marker
// catch a stream that is short or out of step.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "format/encoding.h"

namespace cavalon {

class RecordStream {
 public:
  RecordStream(const uint8_t* data, int32_t length) : in_(data, length < 0 ? 0 : size_t(length)) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return int32_t(u32()); }
  uint64_t u64();
  double f64();
  // n raw bytes; a negative n fails.
  String bytes(int32_t n);
  void bytes_into(void* out, uint32_t n);

  // Texts of "counted" fields are UTF-16: use wide() on the result.
  String counted();
  String zwide();    // UTF-16
  String znarrow();  // 8-bit
  String blob8();
  String blob16();
  String blob32();

 private:
  static String view_bytes(bool ok, const ByteView& view);
  ByteReader in_;
};

}  // namespace cavalon
