// Bytes that are read front to back, possibly more than once: the content
// of a file being installed, whether it lies in memory or is inflated from
// the archive as it is written.
//
//   MemoryByteSource source(data, size);
//   uint8_t buffer[65536];
//   for (int32_t n; (n = source.read(buffer, sizeof buffer)) > 0;) write(buffer, n);
#pragma once

#include <cstdint>
#include <cstring>

namespace cavalon {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Every byte there will be.
  virtual int64_t size() const = 0;
  // Back to the first byte (a retried write starts again). False when the
  // bytes cannot be had again.
  [[nodiscard]] virtual bool rewind() = 0;
  // Up to `capacity` bytes; 0 at the end; -1 when the bytes are damaged
  // (damaged() then says so for good).
  virtual int32_t read(uint8_t* out, int32_t capacity) = 0;
  virtual bool damaged() const { return false; }
  // Reads what has not been checked yet: true when every byte arrived whole.
  [[nodiscard]] virtual bool verify() { return true; }
  // All bytes at one place, when the source has them so (no copy needed).
  virtual const uint8_t* contiguous() const { return nullptr; }
};

// Bytes that are all in memory already.
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const void* data, int64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  int64_t size() const override { return size_; }
  bool rewind() override {
    at_ = 0;
    return true;
  }
  int32_t read(uint8_t* out, int32_t capacity) override {
    const int64_t left = size_ - at_;
    const int32_t n = left < capacity ? int32_t(left) : capacity;
    if (n > 0) std::memcpy(out, data_ + at_, size_t(n));
    at_ += n;
    return n;
  }
  const uint8_t* contiguous() const override { return data_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t at_ = 0;
};

}  // namespace cavalon
