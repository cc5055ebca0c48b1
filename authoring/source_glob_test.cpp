#include "authoring/source_glob.h"

#include <gtest/gtest.h>

#include <fstream>

#include "authoring/source_file_facts.h"
#include "authoring/test_fixtures.h"

namespace cavalon::authoring {
namespace {

TEST(SourceGlob, Matching) {
  struct Row {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Row rows[] = {
      {"*.txt", "a.txt", true},         {"*.txt", "sub/a.txt", false},   {"**/*.txt", "a.txt", true},
      {"**/*.txt", "x/y/a.txt", true},  {"a/**/b/*", "a/b/c", true},     {"a/**/b/*", "a/x/y/b/c", true},
      {"a/**/b/*", "a/x/c", false},     {"?.dll", "ab.dll", false},      {"?.dll", "a.dll", true},
      {"f*l*e", "file", true},          {"f*l*e", "flex", false},        {"**", "any/depth/at/all", true},
      {"lib/*", "lib/a/b", false},      {"*", "", false},
  };
  for (const Row& r : rows) EXPECT_EQ(glob_matches(r.pattern, r.path), r.matches) << r.pattern << " " << r.path;
}

TEST(SourceGlob, ExpandsBelowTheFixedFoldersInByteOrder) {
  testing::ScratchDir dir("glob");
  for (const char* name : {"data/b.txt", "data/a.txt", "data/s/Z.txt", "data/s/c.bin", "other/d.txt"}) dir.write(name, "x");
  std::vector<std::string> got;
  for (const GlobMatch& m : expand_glob(dir.path(), "data/**/*.txt")) {
    got.push_back(m.relative);
    EXPECT_EQ(m.file, dir.path() / "data" / m.relative);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "b.txt", "s/Z.txt"}));
  EXPECT_TRUE(expand_glob(dir.path(), "missing/*.txt").empty());
}

Bytes version_resource_file(uint32_t ms, uint32_t ls, size_t key_offset) {
  Bytes file(key_offset, 0);
  file[0] = 'M';
  file[1] = 'Z';
  for (char c : std::string("VS_VERSION_INFO")) {
    file.push_back(uint8_t(c));
    file.push_back(0);
  }
  file.push_back(0);
  file.push_back(0);
  while (file.size() % 4) file.push_back(0);
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, ms, ls})
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
  file.resize(file.size() + 64, 0);
  return file;
}

TEST(SourceFileFacts, FileVersionOfARealProgram) {
  // The stub's resource script says FILEVERSION 37,0,5,0.
  std::ifstream in(CAVALON_STUB, std::ios::binary);
  const Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(stub.empty());
  EXPECT_EQ(file_version_of(stub), "37.0.5.0");
}

TEST(SourceFileFacts, FileVersionFromTheVersionResource) {
  EXPECT_EQ(file_version_of(version_resource_file(0x00010002, 0x00030004, 100)), "1.2.3.4");
  EXPECT_EQ(file_version_of(version_resource_file(0x000A0000, 0xFFFF0001, 102)), "10.0.65535.1");
  Bytes no_signature = version_resource_file(1, 2, 100);
  no_signature[100 + 32 + 2] ^= 1;  // first signature byte
  EXPECT_EQ(file_version_of(no_signature), std::nullopt);
  EXPECT_EQ(file_version_of(Bytes{'M', 'Z'}), std::nullopt);
  Bytes not_pe = version_resource_file(1, 2, 100);
  not_pe[0] = 'X';
  EXPECT_EQ(file_version_of(not_pe), std::nullopt);
}

}  // namespace
}  // namespace cavalon::authoring
