// The name tables of format/: every number named once, every name used once.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "format/corrupt_codes.h"
#include "format/file_kind.h"
#include "format/payload_format.h"
#include "format/product_flags.h"
#include "format/text_ids.h"

namespace cavalon {
namespace {

TEST(NameTables, TextNumbersAndKeysAreUnique) {
  std::set<int32_t> numbers;
  std::set<std::string_view> keys;
  for (const TextIdName& t : kTextIdNames) {
    // insert().second is false when the value is already in the set, which is how duplicates show
    // up.
    EXPECT_TRUE(numbers.insert(t.number).second) << t.number;
    EXPECT_TRUE(keys.insert(t.key).second) << t.key;
    EXPECT_GE(t.number, 0);
    // The limit is exclusive: with kMaxTexts at 10000 the highest number allowed is 9999.
    EXPECT_LT(uint32_t(t.number), kMaxTexts);
    EXPECT_EQ(text_id_key(t.number), t.key);
  }
  // Swapped numbers would still be unique, so a few are pinned to their values.
  EXPECT_EQ(TextId::kCorruptInstaller, 13);
  EXPECT_EQ(TextId::kWrongBitness, 81);
  EXPECT_EQ(text_id_key(TextId::kErrorCaption), "error_caption");
  EXPECT_EQ(text_id_key(27), "");  // no name: the project calls it text_27
}

TEST(NameTables, FlagBitsAreNamedOnceAndFitTheirWord) {
  // Word and bit form the key together, since the same bit position may be used in different
  // words.
  std::set<std::pair<int, int>> bits;
  std::set<std::string_view> keys;
  int without_key = 0;
  for (const FlagBit& f : kFlagBits) {
    EXPECT_TRUE(bits.insert({int(f.word), f.bit}).second) << f.key;
    EXPECT_GE(f.bit, 0);
    // The product word has 64 bits, the others 32.
    EXPECT_LT(f.bit, f.word == FlagWord::Product ? 64 : 32) << f.key;
    // Empty keys are counted instead of inserted, as the second one would look like a duplicate.
    if (f.key.empty())
      ++without_key;
    else
      EXPECT_TRUE(keys.insert(f.key).second) << f.key;
  }
  EXPECT_EQ(without_key, 3);  // required product, the cipher and the exit codes follow their own settings
  // The 1 is widened before the shift, because bit 40 does not fit a 32-bit int.
  EXPECT_EQ(flags::kMaximisedBackground, uint64_t(1) << 40);
  EXPECT_EQ(flags::kRequiredProduct, uint64_t(1) << 16);
  // 0x1000 is bit 12 and 0x20 is bit 5, the positions that payload_format.h states for the two
  // aliases.
  EXPECT_EQ(kFlags2Blowfish, 0x1000u);
  EXPECT_EQ(kFlags2PayloadFreeImage, 0x20u);
}

TEST(NameTables, CorruptCodesAreUniqueAndExplained) {
  std::set<int> numbers;
  std::set<std::string_view> names;
  for (const CorruptCodeInfo& c : kCorruptCodes) {
    EXPECT_TRUE(numbers.insert(c.number).second) << c.number;
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GT(c.number, 0);
    EXPECT_FALSE(c.meaning.empty()) << c.number;
    EXPECT_EQ(c.meaning.find('|'), std::string_view::npos) << "breaks the documentation's table: " << c.number;
    // The lookup by number must lead back to the same row.
    EXPECT_EQ(corrupt_code_meaning(c.number), c.meaning);
  }
  EXPECT_EQ(CorruptCode::kEndMarkerWrong, 32);
  EXPECT_EQ(kCorruptCodes[0].name, "NegativeWriteSize");
  // A number without a row gives an empty text.
  EXPECT_EQ(corrupt_code_meaning(1), "");
}

TEST(NameTables, FileKindsAndTheirTexts) {
  struct Row {
    int32_t kind;
    bool valid, version, shortcut;
  };
  // Runs from -1 to 13, one step past both ends, and includes the gaps 2 and 3. The answers are
  // written out by hand, so moving a kind into another group fails here.
  const Row rows[] = {{-1, false, false, false}, {0, true, false, true},   {1, true, false, false},
                      {2, false, false, false},  {3, false, false, false}, {4, true, false, false},
                      {5, true, false, true},    {6, true, true, false},   {7, true, true, false},
                      {8, true, true, false},    {9, true, true, false},   {10, true, false, false},
                      {11, true, false, false},  {12, true, false, false}, {13, false, false, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(is_valid_file_kind(r.kind), r.valid) << r.kind;
    EXPECT_EQ(kind_has_version(r.kind), r.version) << r.kind;
    EXPECT_EQ(kind_has_shortcut(r.kind), r.shortcut) << r.kind;
  }
  // The rows above go by number and would miss two kinds sharing a project key, which would make
  // that key ambiguous.
  std::set<std::string_view> keys;
  for (const FileKindName& k : kFileKindNames) EXPECT_TRUE(keys.insert(k.key).second) << k.key;
}

}  // namespace
}  // namespace cavalon
