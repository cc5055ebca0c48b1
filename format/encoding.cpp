/*
 * Turns numbers, texts and byte runs into their stored form and back. The writing side appends to
 * one vector through u8 and raw, and an encoder that can refuse makes its check before the first
 * append. The reading side moves one cursor, pos_, through data it does not own: take hands out
 * fixed lengths, while zwide and znarrow search for their terminator. Failures end in fail, so
 * callers can chain reads and test the result once. Writer and reader must change together, since
 * nothing in the bytes says which encoding was used.
 */
#include "format/encoding.h"

#include <cstring>

#include "format/payload_format.h"

namespace cavalon {

void ByteWriter::u16(uint16_t v) {
  u8(uint8_t(v));
  u8(uint8_t(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) u8(uint8_t(v >> (8 * i)));
}

void ByteWriter::u64(uint64_t v) {
  for (int i = 0; i < 8; ++i) u8(uint8_t(v >> (8 * i)));
}

// Copying the bytes keeps the exact bit pattern, where a cast to uint64_t would convert the value:
// 1.5 becomes 0x3FF8000000000000, not 1.
void ByteWriter::f64(double v) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  u64(bits);
}

void ByteWriter::raw(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + length);
}

bool ByteWriter::counted(const void* data, size_t length) {
  if (length > kMaxCountedLength) return false;
  if (length < 255) {
    u8(uint8_t(length));
  } else if (length <= 0xFFFF && (length & 0xFF) != 0xFF) {
    // The two-byte form cannot start with 0xFF (that byte selects the u32 form).
    u8(255);
    u16(uint16_t(length));
  } else {
    // Reached from 65536 up and for 16-bit lengths whose low byte is 0xFF: 511 (0x01FF) is written
    // as FF FF FF 01 00 00.
    u8(255);
    u8(255);
    u32(uint32_t(length));
  }
  raw(data, length);
  return true;
}

bool ByteWriter::zwide(std::u16string_view text) {
  for (char16_t c : text)
    if (c == 0) return false;
  for (char16_t c : text) u16(uint16_t(c));
  u16(0);
  return true;
}

bool ByteWriter::znarrow(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  raw(text.data(), text.size());
  u8(0);
  return true;
}

bool ByteWriter::blob8(const void* data, size_t length) {
  if (length > 0xFF) return false;
  u8(uint8_t(length));
  raw(data, length);
  return true;
}

bool ByteWriter::blob16(const void* data, size_t length) {
  if (length > 0xFFFF) return false;
  u16(uint16_t(length));
  raw(data, length);
  return true;
}

bool ByteWriter::blob32(const void* data, size_t length) {
  // The reader takes this length as a signed i32 and refuses negatives, so the top bit must stay
  // clear.
  if (length > 0x7FFFFFFF) return false;
  u32(uint32_t(length));
  raw(data, length);
  return true;
}

// The four bytes must already have been written; at() throws std::out_of_range instead of growing
// the vector.
void ByteWriter::patch_u32(size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = uint8_t(v >> (8 * i));
}

bool ByteReader::fail() {
  pos_ = size_;
  return false;
}

bool ByteReader::take(size_t n, const uint8_t** at) {
  // Comparing with the bytes left avoids pos_ + n, which could wrap around for a huge n.
  if (n > size_ - pos_) return fail();
  *at = data_ + pos_;
  pos_ += n;
  return true;
}

bool ByteReader::u8(uint8_t* v) {
  *v = 0;
  const uint8_t* p;
  if (!take(1, &p)) return false;
  *v = p[0];
  return true;
}

bool ByteReader::u16(uint16_t* v) {
  *v = 0;
  const uint8_t* p;
  if (!take(2, &p)) return false;
  *v = uint16_t(p[0] | (p[1] << 8));
  return true;
}

bool ByteReader::u32(uint32_t* v) {
  *v = 0;
  const uint8_t* p;
  if (!take(4, &p)) return false;
  *v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return true;
}

bool ByteReader::i32(int32_t* v) {
  uint32_t u;
  const bool ok = u32(&u);
  *v = int32_t(u);
  return ok;
}

bool ByteReader::u64(uint64_t* v) {
  *v = 0;
  const uint8_t* p;
  if (!take(8, &p)) return false;
  // Starts at the highest byte, so that p[0] ends up in the lowest eight bits.
  for (int i = 7; i >= 0; --i) *v = (*v << 8) | p[i];
  return true;
}

bool ByteReader::f64(double* v) {
  *v = 0;
  uint64_t bits;
  if (!u64(&bits)) return false;
  std::memcpy(v, &bits, sizeof bits);
  return true;
}

bool ByteReader::raw(uint32_t length, ByteView* v) {
  *v = {};
  const uint8_t* p;
  if (!take(length, &p)) return false;
  *v = {p, length};
  return true;
}

// For FF 10 01, first is 255, second is 16 and high is 1, giving 16 + 256 * 1 = 272.
bool ByteReader::counted(ByteView* v) {
  *v = {};
  uint8_t first;
  if (!u8(&first)) return false;
  uint32_t length = first;
  if (first == 255) {
    uint8_t second;
    if (!u8(&second)) return false;
    if (second < 255) {
      uint8_t high;
      if (!u8(&high)) return false;
      length = second + 256u * high;
    } else if (!u32(&length)) {
      return false;
    }
  }
  if (length > kMaxCountedLength) return fail();
  return raw(length, v);
}

bool ByteReader::zwide(ByteView* v) {
  *v = {};
  // Steps in whole units from the cursor and compares single bytes, so the text may start at an
  // odd address. A lone last byte is never taken for a terminator.
  for (size_t at = pos_; at + 2 <= size_; at += 2) {
    if (data_[at] == 0 && data_[at + 1] == 0) {
      *v = {data_ + pos_, uint32_t(at - pos_)};
      pos_ = at + 2;
      return true;
    }
  }
  return fail();
}

bool ByteReader::znarrow(ByteView* v) {
  *v = {};
  const void* zero = std::memchr(data_ + pos_, 0, size_ - pos_);
  if (zero == nullptr) return fail();
  const size_t at = size_t(static_cast<const uint8_t*>(zero) - data_);
  *v = {data_ + pos_, uint32_t(at - pos_)};
  pos_ = at + 1;
  return true;
}

bool ByteReader::blob8(ByteView* v) {
  uint8_t length;
  // raw would clear the view, but it is not reached here, so the view is cleared by hand.
  if (!u8(&length)) return (*v = {}, false);
  return raw(length, v);
}

bool ByteReader::blob16(ByteView* v) {
  uint16_t length;
  if (!u16(&length)) return (*v = {}, false);
  return raw(length, v);
}

bool ByteReader::blob32(ByteView* v) {
  int32_t length;
  if (!i32(&length)) return (*v = {}, false);
  // Checked before the cast, which would turn -1 into 4294967295.
  if (length < 0) return (*v = {}, fail());
  return raw(uint32_t(length), v);
}

}  // namespace cavalon
