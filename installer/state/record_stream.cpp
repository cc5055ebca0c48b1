/*
 * Reads a configuration record field by field: the ByteReader member takes the next value from its
 * current position, so callers must read in the order the record was written. Numbers come back
 * directly, while texts and blobs pass through view_bytes, which makes a String of the reader's
 * view.
 */
#include "installer/state/record_stream.h"

#include <cstring>

namespace cavalon {

// The view is looked at only when ok holds; a zero length gives the same empty String as a
// failure.
String RecordStream::view_bytes(bool ok, const ByteView& view) {
  return ok && view.length > 0 ? String::from_bytes(view.data, int32_t(view.length)) : String();
}

uint8_t RecordStream::u8() {
  uint8_t v = 0;
  return in_.u8(&v) ? v : 0;
}
uint16_t RecordStream::u16() {
  uint16_t v = 0;
  return in_.u16(&v) ? v : 0;
}
uint32_t RecordStream::u32() {
  uint32_t v = 0;
  return in_.u32(&v) ? v : 0;
}
uint64_t RecordStream::u64() {
  uint64_t v = 0;
  return in_.u64(&v) ? v : 0;
}
double RecordStream::f64() {
  double v = 0;
  return in_.f64(&v) ? v : 0;
}

String RecordStream::bytes(int32_t n) {
  ByteView view;
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  const bool ok = n >= 0 && in_.raw(uint32_t(n), &view);
  return view_bytes(ok, view);
}

// On failure out keeps what it held, so fill it beforehand.
void RecordStream::bytes_into(void* out, uint32_t n) {
  ByteView view;
  if (in_.raw(n, &view)) std::memcpy(out, view.data, n);
}

String RecordStream::counted() {
  ByteView view;
  const bool ok = in_.counted(&view);
  return view_bytes(ok, view);
}
String RecordStream::zwide() {
  ByteView view;
  const bool ok = in_.zwide(&view);
  return view_bytes(ok, view);
}
String RecordStream::znarrow() {
  ByteView view;
  const bool ok = in_.znarrow(&view);
  return view_bytes(ok, view);
}
String RecordStream::blob8() {
  ByteView view;
  const bool ok = in_.blob8(&view);
  return view_bytes(ok, view);
}
String RecordStream::blob16() {
  ByteView view;
  const bool ok = in_.blob16(&view);
  return view_bytes(ok, view);
}
String RecordStream::blob32() {
  ByteView view;
  const bool ok = in_.blob32(&view);
  return view_bytes(ok, view);
}

}  // namespace cavalon
