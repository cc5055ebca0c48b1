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
  // The stub's resource script says FILEVERSION 37,0,5,0 and "FileVersion"
  // "37.0.5": the installer compares the string, so the builder takes it.
  std::ifstream in(CAVALON_STUB, std::ios::binary);
  const Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(stub.empty());
  EXPECT_EQ(file_version_of(stub), "37.0.5");
}

// A version resource node: u16 length, u16 value length, u16 type, key,
// padding, value, padding, children. Padding aligns from the node's start;
// every child starts 4-aligned, so that is the same as aligning from the
// resource's start.
Bytes version_node(const std::u16string& key, bool text, const Bytes& value, const std::vector<Bytes>& children) {
  Bytes n(6, 0);
  const auto u16 = [&](char16_t c) {
    n.push_back(uint8_t(c));
    n.push_back(uint8_t(c >> 8));
  };
  for (char16_t c : key) u16(c);
  u16(0);
  while (n.size() % 4) n.push_back(0);
  n.insert(n.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    while (n.size() % 4) n.push_back(0);
    n.insert(n.end(), child.begin(), child.end());
  }
  const size_t value_length = text ? value.size() / 2 : value.size();
  n[0] = uint8_t(n.size()), n[1] = uint8_t(n.size() >> 8);
  n[2] = uint8_t(value_length), n[3] = uint8_t(value_length >> 8);
  n[4] = text ? 1 : 0;
  return n;
}
Bytes wide_value(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s + u'\0') b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8));
  return b;
}

// An "executable" whose version resource has FILEVERSION 1,2,3,4, the given
// string tables (table key -> "FileVersion") and an optional translation.
Bytes version_info_file(const std::vector<std::pair<std::u16string, std::u16string>>& tables,
                        std::optional<std::pair<uint16_t, uint16_t>> translation) {
  std::vector<Bytes> string_tables;
  for (const auto& [key, version] : tables)
    string_tables.push_back(version_node(key, false, {}, {version_node(u"FileVersion", true, wide_value(version), {})}));
  std::vector<Bytes> children = {version_node(u"StringFileInfo", false, {}, string_tables)};
  if (translation) {
    const Bytes pair = {uint8_t(translation->first), uint8_t(translation->first >> 8), uint8_t(translation->second),
                        uint8_t(translation->second >> 8)};
    children.push_back(version_node(u"VarFileInfo", false, {}, {version_node(u"Translation", false, pair, {})}));
  }
  Bytes fixed(52, 0);
  for (int i = 0; i < 4; ++i) {
    fixed[i] = uint8_t(0xFEEF04BDu >> (8 * i));
    fixed[8 + i] = uint8_t(0x00010002u >> (8 * i));
    fixed[12 + i] = uint8_t(0x00030004u >> (8 * i));
  }
  Bytes file(64, 0);
  file[0] = 'M', file[1] = 'Z';
  const Bytes root = version_node(u"VS_VERSION_INFO", false, fixed, children);
  file.insert(file.end(), root.begin(), root.end());
  file.resize(file.size() + 16, 0);
  return file;
}

TEST(SourceFileFacts, FileVersionIsTheStringTheInstallerCompares) {
  struct Row {
    std::vector<std::pair<std::u16string, std::u16string>> tables;
    std::optional<std::pair<uint16_t, uint16_t>> translation;
    std::string expected;
  };
  const Row rows[] = {
      // The first translation's table wins; commas become points, the ends are trimmed.
      {{{u"040904b0", u"9.9"}, {u"040704E4", u" 2, 5, 0, 1 "}}, {{0x0407, 1252}}, "2. 5. 0. 1"},
      // No translation: 040904b0, then 040904e4 (table keys in any case).
      {{{u"040904E4", u"3.1 beta"}}, std::nullopt, "3.1 beta"},
      {{{u"040904e4", u"3.2"}, {u"040904B0", u"3.3"}}, std::nullopt, "3.3"},
      // A translation without its table falls back to the usual ones.
      {{{u"040904b0", u"4.0"}}, {{0x0411, 932}}, "4.0"},
      // No string the installer would find: the fixed file information.
      {{{u"041104b0", u"5.0"}}, std::nullopt, "1.2.3.4"},
      {{}, std::nullopt, "1.2.3.4"},
      {{{u"040904b0", u""}}, std::nullopt, "1.2.3.4"},
      // Not storable as an 8-bit text: the fixed file information.
      {{{u"040904b0", u"6.0 \u4e2d"}}, std::nullopt, "1.2.3.4"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(file_version_of(version_info_file(row.tables, row.translation)), row.expected) << row.expected;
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
