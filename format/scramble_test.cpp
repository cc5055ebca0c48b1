#include "format/scramble.h"

#include <gtest/gtest.h>

#include <vector>

namespace cavalon {
namespace {

TEST(XorScramble, WordsAndTailsUseTheKeyLittleEndian) {
  struct Row {
    std::vector<uint8_t> plain, scrambled;
  };
  const uint32_t key = 0x44332211;
  const Row rows[] = {
      {{}, {}},
      {{0x00}, {0x11}},
      {{0x00, 0x00}, {0x11, 0x22}},
      {{0x00, 0x00, 0x00}, {0x11, 0x22, 0x33}},
      {{0x00, 0x00, 0x00, 0x00}, {0x11, 0x22, 0x33, 0x44}},
      {{0xFF, 0x00, 0x0F, 0xF0, 0x01, 0x02, 0x03}, {0xEE, 0x22, 0x3C, 0xB4, 0x10, 0x20, 0x30}},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> data = row.plain;
    xorScramble(data.data(), data.size(), key);
    EXPECT_EQ(data, row.scrambled) << "length " << row.plain.size();
    xorScramble(data.data(), data.size(), key);
    EXPECT_EQ(data, row.plain) << "the scramble is its own inverse";
  }
}

}  // namespace
}  // namespace cavalon
