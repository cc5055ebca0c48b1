// Byte-level writers and readers of the payload encodings (all integers
// little-endian):
//   u8 u16 u32 i32 u64 f64   1, 2, 4, 4, 8 bytes; f64 is an IEEE double
//   counted   compact length, then the bytes. Length byte L < 255 is the
//             length; L = 255 then M < 255: length = M + 256 * next byte;
//             L = 255, M = 255: the length is the following u32.
//             Lengths above kMaxCountedLength are refused.
//   zwide     UTF-16LE text and a terminating 16-bit zero
//   znarrow   8-bit text and a terminating zero byte
//   blob8/16/32  u8/u16/u32 length, then the bytes (blob32: negative fails)
//
// Example: counted of 272 bytes starts {FF 10 01}; of 255 bytes {FF FF FF 00 00 00}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cavalon {

// Appends encoded values to a byte vector (the builder's side). Functions that
// can refuse a value return false and then write nothing.
class ByteWriter {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void i32(int32_t v) { u32(uint32_t(v)); }
  void u64(uint64_t v);
  void f64(double v);
  void raw(const void* data, size_t length);

  // false when length > kMaxCountedLength.
  [[nodiscard]] bool counted(const void* data, size_t length);
  [[nodiscard]] bool counted(std::u16string_view text) { return counted(text.data(), text.size() * 2); }
  // false when the text holds a zero unit (it would end the text early).
  [[nodiscard]] bool zwide(std::u16string_view text);
  // false when the text holds a zero byte.
  [[nodiscard]] bool znarrow(std::string_view text);
  // false when the length does not fit the length field (blob32: above INT32_MAX).
  [[nodiscard]] bool blob8(const void* data, size_t length);
  [[nodiscard]] bool blob16(const void* data, size_t length);
  [[nodiscard]] bool blob32(const void* data, size_t length);

  // Overwrites 4 bytes at `offset` (a field whose value is known only later).
  void patch_u32(size_t offset, uint32_t v);

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// A run of bytes inside the buffer being read; `length` counts bytes (also
// for UTF-16 text, whose data may start at an odd address).
struct ByteView {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// Reads encoded values from a buffer that it does not own (the stub's side;
// no allocation). Every read reports success. A failed read (too few bytes,
// a refused length, a missing terminator) gives an empty or zero value and
// moves the cursor to the end, so every later read fails as well: a damaged
// record is then caught by the count limits and the end marker.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  [[nodiscard]] bool u8(uint8_t* v);
  [[nodiscard]] bool u16(uint16_t* v);
  [[nodiscard]] bool u32(uint32_t* v);
  [[nodiscard]] bool i32(int32_t* v);
  [[nodiscard]] bool u64(uint64_t* v);
  [[nodiscard]] bool f64(double* v);
  [[nodiscard]] bool raw(uint32_t length, ByteView* v);
  [[nodiscard]] bool counted(ByteView* v);
  [[nodiscard]] bool zwide(ByteView* v);    // without the terminator
  [[nodiscard]] bool znarrow(ByteView* v);  // without the terminator
  [[nodiscard]] bool blob8(ByteView* v);
  [[nodiscard]] bool blob16(ByteView* v);
  [[nodiscard]] bool blob32(ByteView* v);

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  bool fail();
  bool take(size_t n, const uint8_t** at);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace cavalon
