/*
 * Checks the name tables, the format checker and a documentation page against each other. One test
 * runs check_format over sample texts; the next uses it on the English default of each text that
 * declares arguments, so it relies on what the first one proves. The last test reads its page from
 * the source tree, which must be present under CAVALON_SOURCE_DIR when the test runs. The tests
 * share no state.
 */
#include "authoring/catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "format/corrupt_codes.h"

namespace cavalon::authoring {
namespace {

TEST(Catalog, FormatTextsMustMatchTheInstallersArguments) {
  struct Row {
    const char* text;
    const char* arguments;
    bool ok;
  };
  const Row rows[] = {
      {"no conversion", "ss", true},
      {"%s and %s", "ss", true},
      {"only %s", "ss", true},  // fewer is allowed
      {"100%% sure: %d", "d", true},
      {"%-10s|%5.2d|%lc", "sdc", true},
      {"%s %s %s", "ss", false},  // one more than passed: would read past the arguments
      {"%d", "s", false},
      {"%s", "c", false},
      {"%n", "s", false},
      {"%p", "s", false},
      {"50%", "s", false},
      {"50% off", "s", false},  // "% o" would take a number
  };
  for (const Row& row : rows) EXPECT_EQ(!check_format(row.text, row.arguments).has_value(), row.ok) << row.text;
}

TEST(Catalog, BuiltInTextsAreSoundAndNamesAreUnique) {
  std::set<std::string_view> keys;
  std::set<int> numbers;
  for (const TextName& t : text_names()) {
    EXPECT_TRUE(keys.insert(t.key).second) << t.key;
    EXPECT_TRUE(numbers.insert(t.number).second) << t.number;
    EXPECT_LT(t.number, kBuiltInTextCount);
    if (!t.arguments.empty()) {
      EXPECT_FALSE(check_format(t.english, t.arguments)) << t.key;
    }
  }
  // A bit is identified by word and number together, so the same number may occur once in each
  // word.
  std::set<std::pair<int, int>> bits;
  for (const FlagName& f : flag_names()) {
    // `keys` still holds the text keys here, so a flag named like a text fails as well.
    EXPECT_TRUE(keys.insert(f.key).second) << f.key;
    EXPECT_TRUE(bits.insert({int(f.word), f.bit}).second) << f.key;
    EXPECT_FALSE(f.word == FlagWord::Product && f.bit == 16) << "bit 16 follows [product.required]";
    EXPECT_FALSE(f.word == FlagWord::Header && f.bit == 12) << "header bit 12 follows [payload] cipher";
  }
}

// The documentation's table of corrupt-installer codes is the list, row for
// row: a code added, renumbered or reworded in one place only fails here.
TEST(Catalog, CorruptCodesPageMatchesTheList) {
  std::ifstream in(std::string(CAVALON_SOURCE_DIR) + "/docs/corrupt-installer-codes.md");
  ASSERT_TRUE(in) << "docs/corrupt-installer-codes.md";
  std::vector<std::string> rows;
  // Only lines whose third character is a digit count, as in "| 47 | ...", which leaves out prose,
  // headings and rule lines.
  for (std::string line; std::getline(in, line);)
    if (line.size() > 2 && line[0] == '|' && line[2] >= '0' && line[2] <= '9') rows.push_back(line);
  std::vector<std::string> expected;
  for (const CorruptCodeInfo& c : kCorruptCodes)
    expected.push_back("| " + std::to_string(c.number) + " | `" + std::string(c.name) + "` | " + std::string(c.meaning) +
                       " |");
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace cavalon::authoring
