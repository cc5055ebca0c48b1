/*
 * Checks the cipher and its stored buffer form against fixed answers. Single blocks are compared
 * with known ciphertexts, key lengths are tried one by one, and whole buffers go through
 * blowfishEncipher and back. The bounds test builds its buffers by hand with encipherBlock,
 * because blowfishEncipher cannot be made to store a false length.
 */
#include "format/blowfish.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cavalon {
namespace {

// An odd last digit is dropped, and a pair that does not start a hex number makes std::stoul
// throw.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

// EXPECT, not ASSERT, because gtest's fatal checks need a void function; after a refused key the
// test goes on with an unkeyed cipher.
Blowfish keyed(const std::vector<uint8_t>& key) {
  Blowfish cipher;
  EXPECT_TRUE(cipher.setKey(key.data(), key.size()));
  return cipher;
}

TEST(Blowfish, KnownBlocks) {
  // Keys are given as stored in the payload (little-endian words). Rows whose
  // key is symmetric, and the row that stores the published key 0123456789ABCDEF
  // as the words 0x01234567 0x89ABCDEF, are the cipher's published test vectors;
  // the others were computed with an independent implementation of the standard
  // cipher after turning each 4-byte key group around.
  struct Row {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  // Keys of 2, 3, 4 and 14 words, so both length limits are covered. With 14 words, P[14] to P[17]
  // take words 0 to 3 again.
  const Row rows[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"67452301EFCDAB89", "1111111111111111", "61F9C3802281B096"},
      {"0123456789ABCDEF", "1111111111111111", "3276BBA759273D8C"},
      {"031425364758697A8B9CADBE", "436176616C6F6E21", "58699D69F84A0DA0"},
      {"F0E9E2DBD4CDC6BFB8B1AAA39C958E87", "436176616C6F6E21", "0C9C5DEE90839814"},
      {"01060B10151A1F24292E33383D42474C51565B60656A6F74797E83888D92979CA1A6ABB0B5BABFC4C9CED3D8DDE2E7ECF1F6FB00050A0F14",
       "436176616C6F6E21", "F1B9D9D9EF4143FD"},
  };
  for (const Row& row : rows) {
    const Blowfish cipher = keyed(hex(row.key));
    std::vector<uint8_t> block = hex(row.plain);
    cipher.encipherBlock(block.data());
    EXPECT_EQ(block, hex(row.cipher)) << "key " << row.key;
    // Starts from the block just enciphered, so a wrong ciphertext above usually fails here too.
    cipher.decipherBlock(block.data());
    EXPECT_EQ(block, hex(row.plain)) << "key " << row.key;
  }
}

TEST(Blowfish, KeyLengthMustBe64To448BitsInStepsOf32) {
  // 60 bytes reach past the upper limit: 60 is a multiple of 4 and is refused only for exceeding
  // 56.
  const std::vector<uint8_t> key(60, 0x5A);
  for (size_t length = 0; length <= key.size(); ++length) {
    Blowfish cipher;
    const bool expected = length >= 8 && length <= 56 && length % 4 == 0;
    EXPECT_EQ(cipher.setKey(key.data(), length), expected) << length << " bytes";
  }
}

TEST(Blowfish, StoredFormRoundTripsAndCarriesTheLength) {
  const Blowfish cipher = keyed(hex("A1B2C3D4E5F60718"));
  for (size_t n = 0; n <= 25; ++n) {
    std::vector<uint8_t> plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 37 + 1);
    std::vector<uint8_t> stored = blowfishEncipher(cipher, plain.data(), plain.size());
    // Rounds data plus the 4-byte length up to whole blocks: n = 4 gives 8, n = 5 gives 16.
    ASSERT_EQ(stored.size(), (n + 4 + 7) / 8 * 8) << n;
    // 99 is no valid result here, so a length left unwritten shows up.
    uint32_t length = 99;
    ASSERT_TRUE(blowfishDecipher(cipher, stored.data(), uint32_t(stored.size()), &length)) << n;
    ASSERT_EQ(length, n);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + long(n)), plain);
  }
}

TEST(Blowfish, StoredLengthBounds) {
  const Blowfish cipher = keyed(hex("0011223344556677"));
  struct Row {
    uint32_t stored;   // buffer length
    int64_t trailer;   // plain length written into the last 4 bytes
    bool ok;
  };
  // 16 stored bytes accept 4 to 12; for 8 the lower bound would be -4, so 0 to 4 pass.
  const Row rows[] = {
      {8, 0, true},   {8, 4, true},   {8, 5, false},  {16, 3, false}, {16, 4, true},
      {16, 12, true}, {16, 13, false}, {24, 11, false}, {24, 12, true}, {16, 0xFFFFFFFF, false},
  };
  for (const Row& row : rows) {
    // Nonzero padding: the accepted rows show that padding content is not checked.
    std::vector<uint8_t> data(row.stored, 0xAB);
    const uint32_t t = uint32_t(row.trailer);
    data[row.stored - 4] = uint8_t(t);
    data[row.stored - 3] = uint8_t(t >> 8);
    data[row.stored - 2] = uint8_t(t >> 16);
    data[row.stored - 1] = uint8_t(t >> 24);
    for (uint32_t i = 0; i < row.stored; i += 8) cipher.encipherBlock(data.data() + i);
    uint32_t length = 99;
    EXPECT_EQ(blowfishDecipher(cipher, data.data(), row.stored, &length), row.ok)
        << row.stored << " bytes claiming " << row.trailer;
    EXPECT_EQ(length, row.ok ? uint32_t(row.trailer) : 0u);
  }
}

TEST(Blowfish, DecipherRefusesLengthsThatAreNotWholeBlocks) {
  const Blowfish cipher = keyed(hex("0011223344556677"));
  std::vector<uint8_t> data(24, 0);
  // 0 is a multiple of 8 and fails only for being below 8.
  for (uint32_t length : {0u, 1u, 7u, 9u, 15u, 23u}) {
    uint32_t plain = 99;
    EXPECT_FALSE(blowfishDecipher(cipher, data.data(), length, &plain)) << length;
    EXPECT_EQ(plain, 0u);
  }
}

}  // namespace
}  // namespace cavalon
