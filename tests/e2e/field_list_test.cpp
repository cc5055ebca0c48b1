// The list of format/config_record.h against its readers and writer: every
// value of the list gets a value of its own, the builder writes it, and the
// stub (under Wine, through its settings dump) and `inspect`'s reader must
// each give every value back under the list's key. A value written in
// another place or encoding than a reader expects shows up by its key.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <type_traits>

#include "authoring/builder.h"
#include "authoring/installer_image.h"
#include "format/config_record.h"
#include "format/product_flags.h"
#include "tests/fixtures/installer_fixture.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;
using authoring::Bytes;
using authoring::Configuration;

// A value of its own for the n-th value of the list, of the member's type.
// Texts are absolute folders, so that the stub's defaults (which make a
// relative folder absolute) leave them as they are; notification addresses
// are addresses that lead nowhere.
struct Distinct {
  int n;
  std::string_view key;
  // Matters only for Bytes members, where the type alone does not tell 8-bit text from UTF-16.
  Form form = Form::text;

  std::string ascii() const {
    // rfind with position 0 tests whether the key starts with the prefix.
    if (key.rfind("notify.", 0) == 0) return "http://v" + std::to_string(n) + ".invalid";
    return "C:\\v" + std::to_string(n);
  }
  void operator()(std::u16string& v) const {
    const std::string text = ascii();
    // Copying char by char widens the text correctly only because it is pure ASCII.
    v.assign(text.begin(), text.end());
  }
  void operator()(std::string& v) const { v = ascii(); }
  void operator()(Bytes& v) const {
    const std::string text = ascii();
    v.clear();
    for (char c : text) {
      v.push_back(uint8_t(c));
      // Texts that the stub keeps as UTF-16: the registry entries and the reserved text.
      if (form == Form::entries || form == Form::reserved) v.push_back(0);
    }
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  void operator()(T& v) const {
    // Small enough for every limit (a bitmap size up to 100, at most 9999 ms),
    // never 0 (which would switch a conditional value off) and never 1 for
    // the bitness (which asks the system to switch redirection off).
    v = T(n + 2);
  }
  // Being no template, this overload wins over the arithmetic one above for a double. The quarter
  // has an exact binary form, so 7.25 can be compared and printed without rounding.
  void operator()(double& v) const { v = n + 0.25; }
  // The remainders keep every part in range: months 1 to 12, and days 13 to 27, which exist in
  // every month and can't pass for a month if the two are swapped. For n = 40 the result is
  // 2040-05-23 16:40:07.
  void operator()(authoring::TimeStamp& t) const { t = {2000 + n, 1 + n % 12, 13 + n % 15, n % 24, 30 + n % 30, 7}; }
  void operator()(std::vector<Bytes>& pages) const {
    pages.assign(2, Bytes());
    // The second byte is the page's index, so pages in the wrong order are noticed too.
    for (size_t i = 0; i < pages.size(); ++i) pages[i] = {uint8_t(n), uint8_t(i), 0xFE};
  }
  void operator()(std::array<uint8_t, kReservedBlockSize>& block) const {
    // Neighbouring bytes differ by one, wrapping at 256, so a block read one byte off does not
    // match.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(n + i);
  }
  // The order here is the column order of the texts in distinct_configuration.
  void operator()(std::vector<std::u16string>& languages) const { languages = {u"English", u"Deutsch"}; }
  template <class Entry>
  void operator()(std::vector<Entry>& list) const {
    list.assign(2, Entry());
    for (size_t i = 0; i < list.size(); ++i) {
      Entry& e = list[i];
      int item = 0;
// Numbers for items leave 100 per list and 20 per entry: for n = 5, the third item of the second
// entry gets 500 + 20 + 2 = 522. They stay apart within a list as long as an entry has no more
// than 20 items.
#define CAVALON_DISTINCT_ITEM(encoding, form, need, stub, builder, key) \
  Distinct{n * 100 + int(i) * 20 + item++, key, Form::form}(e.builder);
      // In a template, the branches not taken are not instantiated, so a field list may name
      // members that other entry types lack. The last else takes whatever type is left; a new
      // entry type needs a branch of its own before it, here and in ExpectedDump.
      if constexpr (std::is_same_v<Entry, authoring::FileDeletion>) {
        CAVALON_FILE_DELETION_FIELDS(CAVALON_DISTINCT_ITEM)
      } else if constexpr (std::is_same_v<Entry, authoring::FileAssociation>) {
        CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_DISTINCT_ITEM)
      } else if constexpr (std::is_same_v<Entry, authoring::ShortcutRequest>) {
        CAVALON_SHORTCUT_FIELDS(CAVALON_DISTINCT_ITEM)
      } else if constexpr (std::is_same_v<Entry, authoring::UninstallValue>) {
        CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_DISTINCT_ITEM)
      } else {
        CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_DISTINCT_ITEM)
      }
#undef CAVALON_DISTINCT_ITEM
    }
  }
};

// Values depend on the position in the list, as n goes up by one per value. The assignments after
// the expansion must stay there, because they replace whatever it put in the same members.
Configuration distinct_configuration() {
  Configuration c;
  int n = 0;
#define CAVALON_DISTINCT_VALUE(field, encoding, form, presence, stub, builder, key, step) \
  Distinct{n++, key, Form::form}(c.builder);
  CAVALON_CONFIG_RECORD(CAVALON_DISTINCT_VALUE)
#undef CAVALON_DISTINCT_VALUE
  // Flags that keep every conditional value in the record, and no window.
  c.productFlags = flags::kRequiredProduct | flags::kUninstaller | flags::kNoBackgroundWindow | flags::bit(63);
  c.archiveInFile = 1;
  // One row per text, one column per language: "eins" is text 1 in Deutsch, which the test looks
  // up by name at its end.
  c.texts = {{u"zero", u"null"}, {u"one", u"eins"}};
  return c;
}

// The dump's forms of a value (docs/settings-dump.md), written out again
// here as the test's own expectation.
std::string escaped(const std::string& bytes) {
  std::string out;
  // The unsigned type matters for bytes from 0x80 up: a negative char would reach %02x as a large
  // int and print as ffffffe4 instead of e4.
  for (unsigned char c : bytes) {
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out;
}
// Two lower-case digits per byte and no separator, so 7, 0, 0xFE becomes 0700fe.
std::string hex(const uint8_t* data, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
    out += buffer;
  }
  return out;
}

// Collects the lines the stub should write, keyed like its dump. The member's type picks the
// overload, as in Distinct, and the form decides where one type has several notations.
class ExpectedDump {
 public:
  std::map<std::string, std::string> lines;

  // Narrowing to char loses nothing here, since the values are ASCII.
  void value(Form form, const std::string& key, const std::u16string& v) { lines[key] = escaped(std::string(v.begin(), v.end())); }
  void value(Form form, const std::string& key, const std::string& v) { lines[key] = escaped(v); }
  void value(Form form, const std::string& key, const Bytes& v) {
    if (form == Form::bytes)
      lines[key] = hex(v.data(), v.size());
    else if (form == Form::entries || form == Form::reserved)  // UTF-16LE bytes of ASCII
      for (size_t i = 0; i < v.size(); i += 2) lines[key] += escaped(std::string(1, char(v[i])));
    else
      lines[key] = escaped(std::string(v.begin(), v.end()));
  }
  template <class T>
    requires std::is_integral_v<T>
  void value(Form form, const std::string& key, T v) {
    // Flag words get no line of their own; the test checks the product flags bit by bit instead.
    // to_string promotes a uint8_t to int, so it prints as a number and not as a character.
    if (form != Form::flag_words) lines[key] = std::to_string(v);
  }
  void value(Form, const std::string& key, double v) {
    char buffer[40];
    // 17 significant digits are enough to tell any two doubles apart, and 7.25 still prints as
    // 7.25.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    lines[key] = buffer;
  }
  void value(Form, const std::string& key, const authoring::TimeStamp& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    lines[key] = buffer;
  }
  void value(Form, const std::string& key, const std::vector<Bytes>& pages) {
    // A list becomes a count and one line per element, numbered from 0: for n = 9 the lines are
    // count 2, then 0900fe and 0901fe.
    lines[key + ".count"] = std::to_string(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) lines[key + "." + std::to_string(i)] = hex(pages[i].data(), pages[i].size());
  }
  void value(Form, const std::string& key, const std::array<uint8_t, kReservedBlockSize>& block) {
    lines[key] = hex(block.data(), block.size());
  }
  void value(Form, const std::string& key, const std::vector<std::u16string>& languages) {
    std::string joined;
    for (const std::u16string& l : languages) joined += (joined.empty() ? "" : ",") + std::string(l.begin(), l.end());
    lines[key] = joined;
  }
  template <class Entry>
  void value(Form, const std::string& key, const std::vector<Entry>& list) {
    lines[key + ".count"] = std::to_string(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const Entry& e = list[i];
      // Inside the macro, key means the item's own key, which hides the list's key. The list's key
      // therefore has to be put into the prefix beforehand.
      const std::string prefix = key + "." + std::to_string(i) + ".";
#define CAVALON_EXPECTED_ITEM(encoding, form, need, stub, builder, key) item(Form::form, prefix, key, e.builder);
      if constexpr (std::is_same_v<Entry, authoring::FileDeletion>) {
        CAVALON_FILE_DELETION_FIELDS(CAVALON_EXPECTED_ITEM)
      } else if constexpr (std::is_same_v<Entry, authoring::FileAssociation>) {
        CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_EXPECTED_ITEM)
      } else if constexpr (std::is_same_v<Entry, authoring::ShortcutRequest>) {
        CAVALON_SHORTCUT_FIELDS(CAVALON_EXPECTED_ITEM)
      } else if constexpr (std::is_same_v<Entry, authoring::UninstallValue>) {
        CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_EXPECTED_ITEM)
      } else {
        CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_EXPECTED_ITEM)
      }
#undef CAVALON_EXPECTED_ITEM
    }
  }

 private:
  void item(Form, const std::string& prefix, const char* key, const std::u16string& v) {
    lines[prefix + key] = escaped(std::string(v.begin(), v.end()));
  }
  void item(Form, const std::string& prefix, const char* key, const std::string& v) { lines[prefix + key] = escaped(v); }
  template <class T>
  void item(Form form, const std::string& prefix, const char* key, T v) {
// A mask becomes one true or false line per named bit, and the item's own key is not used. With
// 522, which is 512 + 8 + 2, a mask of 0x2 gives true and 0x1 gives false.
#define CAVALON_EXPECTED_BIT(mask, name, by_default) lines[prefix + name] = (v & mask) ? "true" : "false";
    if (form == Form::deletion_flags) {
      CAVALON_DELETION_FLAG_BITS(CAVALON_EXPECTED_BIT)
    } else if (form == Form::pass_mask) {
      CAVALON_PASS_MASK_BITS(CAVALON_EXPECTED_BIT)
    } else if (form == Form::flag) {
      lines[prefix + key] = v ? "true" : "false";
    } else {
      lines[prefix + key] = std::to_string(v);
    }
#undef CAVALON_EXPECTED_BIT
  }
};

std::map<std::string, std::string> parse_dump(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first separator only, so a value may itself contain " = ". Lines without one
    // are dropped, and a repeated key keeps its last value.
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

TEST(FieldList, EveryValueComesBackUnderItsKey) {
  authoring::Project project;
  project.config = distinct_configuration();
  const Configuration& written = project.config;
  const fs::path dir = scratch_dir() / "field-list";
  fs::create_directories(dir);
  // The configuration goes straight to the image writer, with no project file in between, so both
  // readers are compared with exactly the values set above.
  const Bytes image = authoring::build_installer_image(project, fixture::read_file(stub_path()));
  {
    // The inner block closes the stream, so the setup is completely written before Wine starts it.
    std::ofstream out(dir / "setup.exe", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  }

  // inspect's reader: every member as written.
  const authoring::InstallerReadResult inspected = authoring::read_installer(image);
  // Both assertions guard what follows: without a record there is nothing to dereference, and a
  // record with an error has no values worth comparing.
  ASSERT_TRUE(inspected.record) << inspected.error;
  ASSERT_EQ(inspected.record->errorCode, 0) << inspected.record->error;
  const Configuration& read = inspected.record->config;
// Each member is compared as a whole with its own operator==, and the field number and key in the
// message tell which value went astray.
#define CAVALON_COMPARE_VALUE(field, encoding, form, presence, stub, builder, key, step) \
  EXPECT_TRUE(read.builder == written.builder) << "field " << field << ", " << key;
  CAVALON_CONFIG_RECORD(CAVALON_COMPARE_VALUE)
#undef CAVALON_COMPARE_VALUE
  EXPECT_EQ(read.texts, written.texts);

  // The stub: its dump of every value under the same key.
  WinePrefix prefix("field-list");
  const fs::path dump = dir / "dump.txt";
  setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
  setenv("CAVALON_STOP_BEFORE", "language", 1);  // the settings are dumped by then
  const RunResult run = prefix.run(dir / "setup.exe", {});
  unsetenv("CAVALON_STOP_BEFORE");
  unsetenv("CAVALON_DUMP_SETTINGS");
  // A run stopped on purpose still ends with a code, and here that is 1, not 0.
  EXPECT_EQ(run.exitCode, 1);
  std::ifstream in(dump, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::map<std::string, std::string> got = parse_dump(text.str());
  // The message is evaluated only when the assertion fails, that is, when the key exists;
  // otherwise at would throw.
  ASSERT_EQ(got.count("fatal"), 0u) << got.at("fatal");

  ExpectedDump expected;
#define CAVALON_EXPECT_DUMP(field, encoding, form, presence, stub, builder, key, step) \
  expected.value(Form::form, key, written.builder);
  CAVALON_CONFIG_RECORD(CAVALON_EXPECT_DUMP)
#undef CAVALON_EXPECT_DUMP
  ASSERT_GT(expected.lines.size(), 150u);
  // The comparison goes one way: lines that only the dump has are not reported.
  for (const auto& [key, value] : expected.lines) {
    const auto it = got.find(key);
    if (it == got.end()) {
      ADD_FAILURE() << "missing in the dump: " << key;
      continue;
    }
    EXPECT_EQ(it->second, value) << key;
  }
  for (const FlagBit& f : kFlagBits) {
    // Bits without a key have no line under a name, and those of other words are not held in
    // productFlags.
    if (f.key.empty() || f.word != FlagWord::Product) continue;
    // at throws for a missing flag, which fails the test at once instead of going on to the next
    // flag.
    EXPECT_EQ(got.at("flags." + std::string(f.key)), (written.productFlags >> f.bit) & 1 ? "true" : "false") << f.key;
  }
  // Bit 63, set in distinct_configuration, is expected by its number here and not under a key.
  EXPECT_EQ(got.at("flags.other_bits"), "63");
  EXPECT_EQ(got.at("texts.Deutsch.text_1"), "eins");
  // Reached only if no assertion ended the test early; after such a failure the setup and its dump
  // stay in the folder.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cavalon::test
