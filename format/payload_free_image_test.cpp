/*
 * Checks the in-place header edit on a small synthetic image and the rounding of the certificate
 * table position. headers() builds 0x200 bytes with a three-entry section table, middle()
 * describes its second entry as the payload, and the tests compare the bytes after
 * drop_payload_section. Refused places must leave the bytes as they were.
 */
#include "format/payload_free_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The table starts at 312: 64, plus the 4-byte signature and 20-byte file header, plus a 224-byte
// PE32 optional header. Three 40-byte entries end at 432, inside the 512 bytes of headers().
constexpr uint32_t kLfanew = 64, kTable = 64 + 24 + 224;

// Headers with three sections of 0x200 raw bytes at 0x200, 0x400, 0x600;
// the payload is the middle one.
Bytes headers() {
  Bytes b(0x200);
  put32(b, 60, kLfanew);
  b[kLfanew + 6] = 3;
  put32(b, kLfanew + 32, 0x5000);
  put32(b, kLfanew + 80, 0x9000);
  const char* names[] = {".text", ".setup", ".rsrc"};
  for (uint32_t i = 0; i < 3; ++i) {
    std::memcpy(b.data() + kTable + 40 * i, names[i], std::strlen(names[i]));
    put32(b, kTable + 40 * i + 16, 0x200);
    put32(b, kTable + 40 * i + 20, 0x200 + 0x200 * i);
  }
  return b;
}

PayloadSectionPlace middle() { return {kLfanew, kTable, 3, 1, 0x400, 0x200}; }

TEST(PayloadFreeImage, DropsTheSectionFromTheHeaders) {
  Bytes b = headers();
  ASSERT_TRUE(drop_payload_section(b.data(), b.size(), middle()));
  EXPECT_EQ(b[kLfanew + 6], 2);
  EXPECT_EQ(get32(b, kLfanew + 32), 0x5000u - 0x200u);
  EXPECT_EQ(get32(b, kLfanew + 80), 0x9000u - 0x200u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + kTable + 40)), ".rsrc");
  // The payload ends at 0x400 + 0x200 = 0x600, exactly where .rsrc starts, so this covers the
  // boundary of "followed the payload".
  EXPECT_EQ(get32(b, kTable + 40 + 20), 0x400u);  // its raw data moved up with it
  EXPECT_EQ(Bytes(b.begin() + kTable + 80, b.begin() + kTable + 120), Bytes(40, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + kTable)), ".text");
  EXPECT_EQ(get32(b, kTable + 20), 0x200u);
}

TEST(PayloadFreeImage, RefusesPlacesOutsideTheImage) {
  struct Row {
    const char* what;
    PayloadSectionPlace place;
    size_t length;
  };
  const Row rows[] = {
      {"table beyond the bytes", middle(), kTable + 80},
      {"index past the count", {kLfanew, kTable, 3, 3, 0x400, 0x200}, 0x200},
      {"no sections", {kLfanew, kTable, 0, 0, 0x400, 0x200}, 0x200},
      {"PE header beyond the bytes", {0x1F0, kTable, 3, 1, 0x400, 0x200}, 0x200},
  };
  for (const Row& row : rows) {
    Bytes b = headers();
    const Bytes before = b;
    // row.length may be less than b.size(): the first row offers 392 bytes for a table ending at
    // 432, while the vector stays whole for the comparison below.
    EXPECT_FALSE(drop_payload_section(b.data(), row.length, row.place)) << row.what;
    EXPECT_EQ(b, before) << row.what;
  }
}

TEST(PayloadFreeImage, CertificateTableOffsetIsTheNextMultipleOfEight) {
  // 0x603 + 7 = 0x60A, and clearing the low three bits gives 0x608.
  for (const auto& [length, offset] : {std::pair{0u, 0u}, {1u, 8u}, {8u, 8u}, {0x600u, 0x600u}, {0x603u, 0x608u}})
    EXPECT_EQ(certificate_table_offset(length), offset) << length;
}

}  // namespace
}  // namespace cavalon
