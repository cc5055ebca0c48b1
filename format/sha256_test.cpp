#include "format/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace cavalon {
namespace {

// The examples of FIPS 180-4 and NIST's long messages; the lengths at the
// padding's edges (55, 56 and 64 bytes of "a") checked against Python's hashlib.
TEST(Sha256Test, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    EXPECT_EQ(sha256_hex(c.message.data(), c.message.size()), c.digest);
  }
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 300; ++i) message.push_back(char(i * 37 + 11));
  const Sha256Digest whole = sha256(message.data(), message.size());
  for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(65), size_t(200)}) {
    SCOPED_TRACE(piece);
    Sha256 hash;
    for (size_t at = 0; at < message.size(); at += piece)
      hash.add(message.data() + at, std::min(piece, message.size() - at));
    EXPECT_EQ(hash.finish(), whole);
  }
  // One byte more or less is another digest.
  EXPECT_NE(sha256(message.data(), message.size() - 1), whole);
}

}  // namespace
}  // namespace cavalon
