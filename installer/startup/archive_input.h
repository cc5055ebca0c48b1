// Where the archive's bytes come from: read at an offset, piece by piece, so
// that neither placement brings the whole archive into memory. Pages of the
// loader's mapping that are touched stay in the process for its lifetime;
// bytes read from the file into a reused buffer do not.
//
//   FileArchiveInput input(file, archive_file_offset, archive_length);
//   uint8_t fields[8];
//   if (!input.read_at(0, fields, 8)) ...   // the archive's first block fields
#pragma once

#include <cstdint>
#include <cstring>

#include "core/handle.h"

namespace cavalon {

class ArchiveInput {
 public:
  virtual ~ArchiveInput() = default;
  virtual uint32_t length() const = 0;
  // Exactly `count` bytes at `offset` of the archive; false when they are
  // not all there or cannot be read.
  [[nodiscard]] virtual bool read_at(uint32_t offset, void* out, uint32_t count) = 0;
};

// An archive that is in memory already (fixtures, and a payload the file
// cannot give back).
class MemoryArchiveInput final : public ArchiveInput {
 public:
  MemoryArchiveInput(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
  uint32_t length() const override { return length_; }
  bool read_at(uint32_t offset, void* out, uint32_t count) override {
    if (offset > length_ || count > length_ - offset) return false;
    if (count) std::memcpy(out, data_ + offset, count);
    return true;
  }

 private:
  const uint8_t* data_;
  uint32_t length_;
};

// The archive as it lies in the program's own file, from `start` on. A read
// that fails ends the run with "Error code 2: failed to read archive data".
class FileArchiveInput final : public ArchiveInput {
 public:
  FileArchiveInput(FileHandle file, uint32_t start, uint32_t length)
      : file_(static_cast<FileHandle&&>(file)), start_(start), length_(length) {}
  uint32_t length() const override { return length_; }
  bool read_at(uint32_t offset, void* out, uint32_t count) override;

 private:
  FileHandle file_;
  uint32_t start_;
  uint32_t length_;
  // Where the file's own position stands; none known at first.
  uint64_t position_ = UINT64_MAX;
};

// The whole-archive checksum (format/checksum.h), read front to back in
// pieces of one bounded buffer. False when a piece is not there.
[[nodiscard]] bool archive_checksum(ArchiveInput& input, uint32_t* sum);

}  // namespace cavalon
