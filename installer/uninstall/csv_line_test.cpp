/*
 * Checks the CSV writer and reader against tables of rows. The first test compares the written
 * form of a field and then reads it back from between two neighbours; the second feeds the reader
 * lines directly, including some the writer does not produce, such as one with an unclosed quote.
 */
#include "installer/uninstall/csv_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cavalon {
namespace {

// Keeps the closing CR LF, which callers strip before reading the line back.
std::string csv_of(const std::vector<std::string>& fields) {
  std::vector<String> texts;
  for (const std::string& f : fields) texts.emplace_back(f.data(), int32_t(f.size()));
  String line;
  append_csv_line(line, texts.data(), int32_t(texts.size()));
  return std::string(line.bytes(), size_t(line.length()));
}

std::vector<std::string> split(const std::string& line) {
  Vector<String> fields;
  split_csv_line(line.data(), int32_t(line.size()), fields);
  std::vector<std::string> out;
  for (int32_t i = 0; i < fields.count(); ++i) out.emplace_back(fields.at(i).bytes(), size_t(fields.at(i).length()));
  return out;
}

TEST(CsvLine, QuotesExactlyTheFieldsThatNeedItAndSplitsThemBack) {
  struct Row {
    std::string field;
    std::string written;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {"", ""},
      {"inner space", "inner space"},
      {"a#b'c", "a#b'c"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"tab\there", "\"tab\there\""},
      {"cr\rlf\n", "\"cr\rlf\n\""},
      {"a;b", "\"a;b\""},
      {"a|b", "\"a|b\""},
      {" lead", "\" lead\""},
      {"'quote", "\"'quote\""},
      {"#hash", "\"#hash\""},
      {"trail ", "\"trail \""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(csv_of({row.field}), row.written + "\r\n") << row.field;
    if (row.field.find_first_of("\r\n") != std::string::npos) continue;  // a reader never sees a line break
    // Field in the middle of a line, so that both separators are exercised.
    const std::string line = csv_of({"x", row.field, "y"});
    // The neighbours show when a field swallows a separator or loses one. They also let the empty
    // field be read back, which alone would give a line without fields.
    EXPECT_EQ(split(line.substr(0, line.size() - 2)), (std::vector<std::string>{"x", row.field, "y"})) << line;
  }
}

TEST(CsvLine, ReaderAcceptsWhatOtherWritersProduce) {
  struct Row {
    std::string line;
    std::vector<std::string> fields;
  };
  // Spaces are skipped only before a field: "a ,b" keeps the one after the a, and in ` "x,y" ,z`
  // the space behind the closing quote joins the field as "x,y ".
  const Row rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"a,,b", {"a", "", "b"}},
      {"  a,   b", {"a", "b"}},
      {"a ,b", {"a ", "b"}},
      {" \"x,y\" ,z", {"x,y ", "z"}},
      {"\"unclosed,quote", {"unclosed,quote"}},
      {"\"a\"\"\",\"\"", {"a\"", ""}},
  };
  for (const Row& row : rows) EXPECT_EQ(split(row.line), row.fields) << row.line;
}

}  // namespace
}  // namespace cavalon
