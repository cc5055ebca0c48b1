// The XOR scramble of the configuration block (used when the header does not
// ask for Blowfish). It is its own inverse: the builder and the stub call the same function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cavalon {

// Byte i is XORed with byte (i mod 4) of `key` taken little-endian, so whole
// words are XORed with the key and a 1- to 3-byte tail with its low bytes.
// Example: key 0x44332211 turns {00 00 00 00 00} into {11 22 33 44 11}.
void xorScramble(uint8_t* data, size_t length, uint32_t key) noexcept;

}  // namespace cavalon
