// SHA-256 (FIPS 180-4) in portable C++: the digest the uninstall key keeps of
// "Uninstall.DAT", so the uninstaller can tell the file it was left from one
// changed since.
//   sha256_hex("abc", 3)
//     -> "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cavalon {

using Sha256Digest = std::array<uint8_t, 32>;

// The digest of data that arrives in pieces: the same value for the same
// bytes, however they are split.
//   Sha256 hash; hash.add("ab", 2); hash.add("c", 1); hash.finish() == sha256("abc", 3)
class Sha256 {
 public:
  Sha256() noexcept;
  void add(const void* bytes, size_t length) noexcept;
  // Ends the hash; add and finish may not be called afterwards.
  Sha256Digest finish() noexcept;

 private:
  void compress(const uint8_t* block) noexcept;

  uint32_t state_[8];
  uint8_t block_[64] = {};
  size_t blockLength_ = 0;
  uint64_t totalLength_ = 0;
};

Sha256Digest sha256(const void* bytes, size_t length) noexcept;
// Lower-case hexadecimal, 64 characters.
std::string to_hex(const Sha256Digest& digest);
std::string sha256_hex(const void* bytes, size_t length);

}  // namespace cavalon
