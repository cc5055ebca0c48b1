#include "format/archive_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/checksum.h"
#include "format/encoding.h"

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

// One block: storedLength, blockCheck of the bytes, the bytes.
Bytes block(const Bytes& stored, int32_t storedLength, bool goodCheck = true) {
  ByteWriter w;
  w.i32(storedLength);
  const uint32_t check = payloadChecksum(stored.data(), int32_t(stored.size()));
  w.u32(goodCheck ? check : check + 1);
  w.raw(stored.data(), stored.size());
  return w.take();
}

TEST(ArchiveBlock, ChecksInTheInstallersOrder) {
  const Bytes abc = {'a', 'b', 'c'};
  Bytes cut = block(abc, 3, false);
  cut.pop_back();
  struct Row {
    const char* what;
    Bytes archive;
    int expected;
  };
  const Row rows[] = {
      {"good", block(abc, 3), 0},
      {"storedLength 0", block({}, 0), 61},
      {"storedLength negative", block(abc, -1), 61},
      // Its four bytes are enough to judge storedLength, even with blockCheck missing.
      {"storedLength 0, blockCheck cut off", {0, 0, 0, 0, 0x11}, 61},
      {"storedLength 1, blockCheck cut off", {1, 0, 0, 0, 0x11}, 63},
      {"storedLength itself cut off", {1, 0, 0}, 63},
      {"nothing left", {}, 63},
      // A block cut short is 63 although its checksum is wrong too: it is never computed.
      {"block cut short", cut, 63},
      {"storedLength beyond the end", block(abc, 4), 63},
      {"blockCheck", block(abc, 3, false), 62},
  };
  for (const Row& row : rows) {
    ArchiveBlockView view;
    EXPECT_EQ(check_archive_block(row.archive.data(), uint32_t(row.archive.size()), 0, &view), row.expected)
        << row.what;
    if (row.expected != 0) {
      EXPECT_EQ(view.stored, nullptr) << row.what;
    }
  }
}

TEST(ArchiveBlock, SecondBlockIsFoundAfterTheFirst) {
  Bytes archive = block({'x'}, 1);
  const Bytes second = block({'y', 'z'}, 2);
  archive.insert(archive.end(), second.begin(), second.end());
  ArchiveBlockView first;
  ASSERT_EQ(check_archive_block(archive.data(), uint32_t(archive.size()), 0, &first), 0);
  EXPECT_EQ(first.storedLength, 1);
  EXPECT_EQ(first.stored, archive.data() + 8);
  EXPECT_EQ(first.next, 9u);
  ArchiveBlockView next;
  ASSERT_EQ(check_archive_block(archive.data(), uint32_t(archive.size()), first.next, &next), 0);
  EXPECT_EQ(next.storedLength, 2);
  EXPECT_EQ(next.stored[1], 'z');
  EXPECT_EQ(next.next, uint32_t(archive.size()));
  // At the end, and beyond it, there is no block.
  EXPECT_EQ(check_archive_block(archive.data(), uint32_t(archive.size()), next.next, &next), 63);
  EXPECT_EQ(check_archive_block(archive.data(), uint32_t(archive.size()), next.next + 4, &next), 63);
}

}  // namespace
}  // namespace cavalon
