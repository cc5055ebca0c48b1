// What an Authenticode signature adds to an executable, for the stub's checks
// of itself and for `inspect`: the certificate table at the end of the file,
// the optional header's security directory entry (data directory 4, whose
// "virtual address" is a file offset) that names it, and the PE checksum
// (which no check here covers). A signer pads the file with up to 7 zero
// bytes so that the table starts at a multiple of 8.
//
// Only a table that is exactly what a signer writes counts as a signature;
// anything else in the directory entry is damage, and the checks then see the
// file as it is. Example: an installer of 100000 bytes signed by a tool that
// appends 5000 bytes of table at 100000 has the entry {100000, 5000}; its
// content still ends at 100000.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cavalon {

// The file under examination; false on a short or failed read.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  virtual uint64_t length() const = 0;
  virtual bool read_at(uint64_t offset, void* out, uint32_t length) = 0;
};

// FileBytes over bytes in memory (inspect, tests).
class MemoryFileBytes final : public FileBytes {
 public:
  MemoryFileBytes(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  uint64_t length() const override { return length_; }
  bool read_at(uint64_t offset, void* out, uint32_t length) override;

 private:
  const uint8_t* data_;
  size_t length_;
};

enum class SignatureState {
  kUnsigned,   // no security directory entry, or one that is all zero
  kSigned,     // a certificate table as a signer writes it
  kMalformed,  // an entry that names no valid table: the file is damaged
};

struct Signature {
  SignatureState state = SignatureState::kUnsigned;
  uint32_t directoryEntryOffset = 0;  // file offset of the 8-byte entry, when the header has one
  uint32_t tableOffset = 0;           // kSigned: where the table starts
  uint32_t tableSize = 0;             // kSigned: up to the end of the file
  const char* problem = "";           // kMalformed: what is wrong, in a few words
};

// Reads the PE headers and the certificate table. The table must start at a
// multiple of 8, after the headers and every section's raw data, reach
// exactly to the end of the file and be filled by certificate entries
// (length at least 8, revision 1.0 or 2.0, a known type, each padded to 8).
// A file that is no PE image at all is unsigned.
Signature find_signature(FileBytes& file);

// payloadChecksum of image[from, length), with the security directory entry
// read as zeros when the file is signed: the entry was zero when the builder
// made the checksum, and a signer fills it in afterwards. Unsigned and
// malformed files are summed as they are.
uint32_t executable_checksum(const uint8_t* image, uint32_t length, uint32_t from, const Signature& signature);

// Where the file's own content ends. Unsigned (or malformed): the file's
// length. Signed: the table's offset, or `expected_end` when only the zero
// bytes of the signer's padding (fewer than 8) lie between it and the table.
// Example: content expected to end at 1001, table at 1008, bytes 1001..1007
// zero -> 1001; one of them not zero -> 1008.
uint64_t content_end(FileBytes& file, const Signature& signature, uint64_t expected_end);

}  // namespace cavalon
