/*
 * Turns the text of a TOML project into a Project: a filled Configuration, the files to install
 * and the payload settings. load() parses the text, replaces the ${...} references, warns about
 * unknown variables and hands the tree to ProjectReader, which goes through it with the typed
 * reads of Table. Once the text has parsed, problems do not stop the reading; they gather in a
 * shared Context, and a project is returned only when none of them is an error. A Table remembers
 * which keys were read, so its finish() has to follow the last read. Several steps write to the
 * same flag words, which makes their order in ProjectReader::read() matter.
 */
#include "authoring/project.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <limits>
#include <cmath>
#include <cerrno>
#include <cstring>

// Has to stand before the include. It makes toml::parse throw a parse_error, which load() catches;
// without exceptions the function returns a result object instead, and load() would not compile as
// written.
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "authoring/build_values.h"
#include "authoring/built_in_languages.h"
#include "authoring/catalog.h"
#include "authoring/destination_names.h"
#include "authoring/nearest_name.h"
#include "authoring/variable_check.h"
#include "authoring/source_file_facts.h"
#include "authoring/source_glob.h"
#include "authoring/text_encoding.h"
#include "format/config_record.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

int line_of(const toml::node* node) { return node ? int(node->source().begin.line) : 0; }

// A built-in language is stored (and shown on the language page) under its
// own name: "German" becomes "Deutsch". Other names are stored as written.
std::string shown_language_name(const std::string& name) {
  const BuiltInLanguage* built_in = find_built_in_language(name);
  return built_in ? built_in->ownName : name;
}

// texts[n][language] from what the project gives (given[language][n]). A text
// the project does not give is the language's built-in translation; for a
// language without one, and for the texts that are empty in English (the
// project's own, such as a licence), it is the first language's text, and
// the first language's is the English built-in text.
void fill_texts(const std::vector<std::string>& languages, const std::vector<std::map<int, std::u16string>>& given,
                std::vector<std::vector<std::u16string>>& texts) {
  static constexpr auto text_of = [](const BuiltInLanguage* language, int number) -> const std::string* {
    if (!language) return nullptr;
    const auto it = language->texts.find(number);
    return it == language->texts.end() ? nullptr : &it->second;
  };
  const BuiltInLanguage* english = find_built_in_language("English");
  // Languages form the outer loop so that column 0 is complete before a later language copies from
  // it. `given` and each row of `texts` must already hold one element per language, since both are
  // indexed unchecked. With English, German and a home-made language, a text given only in the
  // English table also reaches the home-made one, while German keeps its built-in translation if
  // it has one.
  for (size_t lang = 0; lang < languages.size(); ++lang) {
    const BuiltInLanguage* built_in = find_built_in_language(languages[lang]);
    for (size_t n = 0; n < texts.size(); ++n) {
      const std::string* english_text = text_of(english, int(n));
      const std::string* translation = english_text && !english_text->empty() ? text_of(built_in, int(n)) : nullptr;
      if (auto it = given[lang].find(int(n)); it != given[lang].end())
        texts[n][lang] = it->second;
      else if (translation)
        texts[n][lang] = *utf8_to_utf16(*translation);
      else if (lang > 0)
        texts[n][lang] = texts[n][0];
      else if (english_text)
        texts[n][lang] = *utf8_to_utf16(*english_text);
    }
  }
}

// What the readers of one load share: diagnostics, names already hinted at, and files read. Tables
// hold a reference to it, so it must outlive them. load() moves the diagnostics and inputs out at
// the end, after which the object is spent.
class Context {
 public:
  Context(std::string file, fs::path base) : file_(std::move(file)), base_(std::move(base)) {}

  void error(int line, const std::string& key, const std::string& message, int column = 0) {
    diagnostics_.push_back({file_, line, key, message, Severity::kError, column});
  }
  void warning(int line, const std::string& key, const std::string& message, int column = 0) {
    diagnostics_.push_back({file_, line, key, message, Severity::kWarning, column});
  }
  const fs::path& base() const { return base_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  const std::string& file() const { return file_; }

  // Known names that an unknown key was taken for ("did you mean ...?"):
  // their own checks (a required key) would only repeat the same mistake.
  void hinted(std::string path) { hinted_.insert(std::move(path)); }
  bool was_hinted(const std::string& path) const { return hinted_.count(path) > 0; }

  // Every file the project reads, so that the output cannot replace one.
  void read_input(const fs::path& path) { inputs_.push_back(path); }
  std::vector<fs::path>& inputs() { return inputs_; }

 private:
  std::string file_;
  fs::path base_;
  Diagnostics diagnostics_;
  std::set<std::string> hinted_;
  std::vector<fs::path> inputs_;
};

// One TOML table of the project: typed reads that record problems instead of
// failing, and a final check that every key present was one we know.
class Table {
 public:
  // `table` is null when the project does not have the table, and reads then give their fallbacks.
  // `line` places messages about keys that are missing and so have no node of their own.
  Table(Context& cx, const toml::table* table, std::string path, int line)
      : cx_(cx), table_(table), path_(std::move(path)), line_(line) {}

  bool present() const { return table_ != nullptr; }
  int line() const { return line_; }
  // The full name used in messages: "name" in the table "product" becomes "product.name", while a
  // key of the root, whose path is empty, stays as it is.
  std::string key(std::string_view k) const { return path_.empty() ? std::string(k) : path_ + "." + std::string(k); }
  // With a null node the message falls back to the table's own line and no column.
  void error(std::string_view k, const toml::node* node, const std::string& message) {
    cx_.error(node ? line_of(node) : line_, key(k), message, node ? int(node->source().begin.column) : 0);
  }

  // Marks the key as read even when it is absent. finish() relies on this twice: a marked key is
  // not reported as unknown, and it may be offered as the right spelling of another key.
  const toml::node* get(std::string_view k) {
    used_.insert(std::string(k));
    return table_ ? table_->get(k) : nullptr;
  }
  // A key asked about is a known name too, for the hints of finish().
  bool has(std::string_view k) const {
    // Asking is not reading: a key that is only tested with has() and never fetched is still
    // reported by finish(). Callers that reject a key therefore fetch it as well, so that it is
    // not reported twice.
    asked_.insert(std::string(k));
    return table_ && table_->contains(k);
  }

  std::optional<std::string> utf8(std::string_view k) {
    const toml::node* n = get(k);
    if (!n) return std::nullopt;
    if (!n->is_string()) {
      error(k, n, "expected a text");
      return std::nullopt;
    }
    std::string value = n->as_string()->get();
    if (value.find('\0') != std::string::npos) {
      error(k, n, "a text may not contain the character U+0000");
      return std::nullopt;
    }
    return value;
  }

  // Gives no value both when the key is absent and when its text is blank; each case has been
  // reported by then, so the caller needs no message of its own.
  std::optional<std::string> required_utf8(std::string_view k) {
    if (!has(k)) {
      get(k);
      error(k, nullptr, "required");
      return std::nullopt;
    }
    std::optional<std::string> text = utf8(k);
    if (text && is_blank(*text)) {
      error(k, get(k), "may not be empty");
      return std::nullopt;
    }
    return text;
  }

  static bool is_blank(std::string_view text) {
    // An empty text counts as blank too, because the search finds nothing in it.
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  }

  std::u16string wide(std::string_view k, std::u16string_view fallback = {}) {
    const std::optional<std::string> text = utf8(k);
    if (!text) return std::u16string(fallback);
    return to_wide(k, *text);
  }

  // A failed conversion yields an empty text so that reading can continue. The recorded error
  // already keeps the project from being returned, so the empty text is not built into anything.
  std::u16string to_wide(std::string_view k, const std::string& text) {
    std::optional<std::u16string> w = utf8_to_utf16(text);
    if (!w) {
      error(k, get(k), "not valid UTF-8");
      return {};
    }
    return *w;
  }

  std::string cp1252(std::string_view k, std::string_view fallback = {}) {
    const std::optional<std::string> text = utf8(k);
    if (!text) return std::string(fallback);
    return to_cp1252(k, *text);
  }

  std::string to_cp1252(std::string_view k, const std::string& text) {
    std::optional<std::string> narrow = utf8_to_cp1252(text);
    if (!narrow) {
      error(k, get(k), "holds a character that code page 1252 cannot store");
      return {};
    }
    return *narrow;
  }

  std::string path_text(std::string_view k, std::string_view fallback = {}) {
    const std::optional<std::string> text = utf8(k);
    // Unlike wide() and cp1252(), this conversion has no failure to report: its result is used
    // directly.
    return utf8_to_path_text(text ? *text : std::string(fallback));
  }

  bool boolean(std::string_view k, bool fallback) {
    const toml::node* n = get(k);
    if (!n) return fallback;
    if (!n->is_boolean()) {
      error(k, n, "expected true or false");
      return fallback;
    }
    return n->as_boolean()->get();
  }

  // The bounds are inclusive. A value outside them is reported and replaced by the fallback, not
  // clamped: 13 for a range of 1 to 12 gives whatever the caller passed as its fallback.
  int64_t integer(std::string_view k, int64_t fallback, int64_t min, int64_t max) {
    const toml::node* n = get(k);
    if (!n) return fallback;
    if (!n->is_integer()) {
      error(k, n, "expected a whole number");
      return fallback;
    }
    const int64_t v = n->as_integer()->get();
    if (v < min || v > max) {
      error(k, n, "must be " + std::to_string(min) + " to " + std::to_string(max));
      return fallback;
    }
    return v;
  }

  double number(std::string_view k, double fallback) {
    const toml::node* n = get(k);
    if (!n) return fallback;
    // A whole number is accepted where a real one is expected, so 2 reads as 2.0.
    if (n->is_integer()) return double(n->as_integer()->get());
    if (!n->is_floating_point()) {
      error(k, n, "expected a number");
      return fallback;
    }
    const double v = n->as_floating_point()->get();
    // TOML has literals for nan and inf, so a value of the right type can still be unusable here.
    if (!std::isfinite(v)) {
      error(k, n, "expected a finite number (not nan or inf)");
      return fallback;
    }
    return v;
  }

  // Accepts a name from `choices` or, if allowed, a plain number that need not be one of the
  // listed values. After a reported error the result is the fallback's value, as for an absent
  // key.
  uint32_t choice(std::string_view k, Choices choices, std::string_view fallback, bool integers_allowed = false) {
    const toml::node* n = get(k);
    if (n && integers_allowed && n->is_integer()) {
      const int64_t v = n->as_integer()->get();
      if (v >= 0 && v <= 0xFFFFFFFF) return uint32_t(v);
      error(k, n, "must be 0 to 4294967295");
    } else if (n) {
      if (n->is_string()) {
        if (std::optional<uint32_t> v = choice_value(choices, n->as_string()->get())) return *v;
      }
      error(k, n, "expected one of " + names(choices) + (integers_allowed ? " or a number" : ""));
    }
    // The fallback must itself be a name in `choices`, because the result is dereferenced without
    // a test.
    return *choice_value(choices, fallback);
  }

  uint32_t color(std::string_view k, uint32_t fallback) {
    const toml::node* n = get(k);
    if (!n) return fallback;
    if (n->is_integer()) {
      const int64_t v = n->as_integer()->get();
      if (v >= 0 && v <= 0xFFFFFFFF) return uint32_t(v);
    } else if (n->is_string()) {
      const std::string& s = n->as_string()->get();
      // The length is checked first, so exactly six hexadecimal digits reach stoul and it can
      // neither throw nor overflow.
      if (s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), ::isxdigit)) {
        const uint32_t rgb = uint32_t(std::stoul(s.substr(1), nullptr, 16));
        // "#112233" is read as 0x112233 and returned as 0x332211. A colour written as a number is
        // taken as it is, without this swap.
        return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);  // Windows order: red low
      }
    }
    error(k, n, "expected a colour \"#RRGGBB\" or a number");
    return fallback;
  }

  std::optional<Bytes> file(std::string_view k) {
    const std::optional<std::string> name = utf8(k);
    if (!name) return std::nullopt;
    // Gives no value both for an absent key and for a file that could not be read; only the second
    // has been reported. Callers keep their present value in either case.
    return read_file(k, get(k), *name);
  }

  std::optional<Bytes> read_file(std::string_view k, const toml::node* n, const std::string& name) {
    // A relative name is resolved against the project's base folder. An absolute name replaces the
    // base, which is how the path operator works.
    const fs::path path = cx_.base() / fs::path(name);
    // Noted before the file is opened, so a file that turns out to be unreadable is on the list of
    // inputs as well.
    cx_.read_input(path);
    std::ifstream in(path, std::ios::binary);
    // On some systems a folder can be opened as a stream without an error, hence the separate
    // test. It also decides the wording, since errno would say nothing useful about a folder.
    if (!in || fs::is_directory(path)) {
      const std::string why = fs::is_directory(path) ? "it is a folder" : std::strerror(errno);
      error(k, n, "cannot read the file \"" + name + "\": " + why);
      return std::nullopt;
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // A list of texts; each element with its node for messages.
  std::vector<std::pair<std::string, const toml::node*>> text_list(std::string_view k) {
    std::vector<std::pair<std::string, const toml::node*>> out;
    const toml::node* n = get(k);
    if (!n) return out;
    const toml::array* a = n->as_array();
    if (!a) {
      error(k, n, "expected a list of texts");
      return out;
    }
    // An element of the wrong type is reported and left out while the others are kept, so one load
    // can show several mistakes. The result may therefore be shorter than the list in the project.
    for (const toml::node& e : *a) {
      if (!e.is_string()) {
        error(k, &e, "expected a list of texts");
        continue;
      }
      out.emplace_back(e.as_string()->get(), &e);
    }
    return out;
  }

  // Checks the type only, not the range. The caller has to test each number before using it, as
  // read_other_bits does before it shifts.
  std::vector<std::pair<int64_t, const toml::node*>> integer_list(std::string_view k) {
    std::vector<std::pair<int64_t, const toml::node*>> out;
    const toml::node* n = get(k);
    if (!n) return out;
    const toml::array* a = n->as_array();
    if (!a) {
      error(k, n, "expected a list of numbers");
      return out;
    }
    for (const toml::node& e : *a) {
      if (!e.is_integer()) {
        error(k, &e, "expected a list of numbers");
        continue;
      }
      out.emplace_back(e.as_integer()->get(), &e);
    }
    return out;
  }

  std::optional<TimeStamp> time_stamp(std::string_view k) {
    const toml::node* n = get(k);
    if (!n) return std::nullopt;
    TimeStamp t;
    const auto set_date = [&](const toml::date& d) {
      t.year = d.year;
      t.month = d.month;
      t.day = d.day;
    };
    const auto set_time = [&](const toml::time& tm) {
      t.hour = tm.hour;
      t.minute = tm.minute;
      t.second = tm.second;
    };
    // A plain date sets year, month and day only; the time of day keeps the initial value of
    // TimeStamp.
    if (const auto* d = n->as_date()) {
      set_date(d->get());
    } else if (const auto* dt = n->as_date_time()) {
      toml::date_time value = dt->get();
      // The installer stores the stamp as UTC: an offset is taken away, a
      // local date and time is taken as UTC already.
      if (value.offset && value.offset->minutes != 0) {
        using namespace std::chrono;
        // The calendar library carries across days, months and years. 2024-05-01T01:30:00+02:00
        // has an offset of 120 minutes and becomes 2024-04-30T23:30:00.
        const sys_seconds utc = sys_days{year(value.date.year) / value.date.month / value.date.day} +
                                hours(value.time.hour) + minutes(value.time.minute) + seconds(value.time.second) -
                                minutes(value.offset->minutes);
        // Rounds down, not towards zero. Before 1970 the count of seconds is negative, and
        // truncation would pick the following day and leave a negative time of day.
        const sys_days day = floor<days>(utc);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> clock{utc - day};
        value.date.year = uint16_t(int(ymd.year()));
        value.date.month = uint8_t(unsigned(ymd.month()));
        value.date.day = uint8_t(unsigned(ymd.day()));
        value.time.hour = uint8_t(clock.hours().count());
        value.time.minute = uint8_t(clock.minutes().count());
        value.time.second = uint8_t(clock.seconds().count());
      }
      set_date(value.date);
      set_time(value.time);
    } else {
      error(k, n, "expected a date (2024-05-01) or a date and time (2024-05-01T12:00:00)");
      return std::nullopt;
    }
    // Windows file times begin in 1601; the installer could not set an earlier stamp.
    if (t.year < 1601) {
      error(k, n, "years before 1601 cannot be stored as a file time");
      return std::nullopt;
    }
    return t;
  }

  Table subtable(std::string_view k) {
    const toml::node* n = get(k);
    // Something that is not a table is reported and then treated as an absent table, so the caller
    // can go on reading and gets fallbacks.
    if (n && !n->is_table()) {
      error(k, n, "expected a table");
      n = nullptr;
    }
    // An absent table takes over its parent's line, which gives messages about its missing keys a
    // place to point to.
    return Table(cx_, n ? n->as_table() : nullptr, key(k), n ? line_of(n) : line_);
  }

  // [[k]]: the tables of an array of tables, named "k[1]", "k[2]", ...
  std::vector<Table> table_array(std::string_view k, size_t limit) {
    std::vector<Table> out;
    const toml::node* n = get(k);
    if (!n) return out;
    const toml::array* a = n->as_array();
    if (!a || !a->is_array_of_tables()) {
      error(k, n, "expected a list of tables ([[" + key(k) + "]])");
      return out;
    }
    // Too many entries are an error, but all of them are still returned so that mistakes inside
    // them show up in the same run.
    if (a->size() > limit) error(k, n, std::to_string(a->size()) + " entries; at most " + std::to_string(limit) + " are allowed");
    // Entries are counted from 1 in messages, so the first [[file]] is "file[1]".
    size_t i = 0;
    for (const toml::node& e : *a)
      out.emplace_back(cx_, e.as_table(), key(k) + "[" + std::to_string(++i) + "]", line_of(&e));
    return out;
  }

  // Null when the table is absent; callers test present() before they loop over it.
  const toml::table* raw() const { return table_; }

  // Reports every key that no read asked for, with the known key it most
  // likely misspells.
  void finish() {
    // Must run after the last read of this table: a key that is read later would be reported as
    // unknown here. An absent table has nothing to check.
    if (!table_) return;
    // The views point into used_ and asked_. They stay valid because the loop below adds nothing
    // to either set.
    std::vector<std::string_view> known(used_.begin(), used_.end());
    for (const std::string& k : asked_)
      if (!used_.count(k)) known.push_back(k);
    for (auto&& [k, v] : *table_) {
      if (used_.count(std::string(k.str()))) continue;
      // The key's own position is preferred; the value's is the substitute when the key has no
      // recorded line.
      const int line = int(k.source().begin.line ? k.source().begin.line : v.source().begin.line);
      const bool is_table = v.is_table();
      const bool is_table_list = v.is_array() && v.as_array()->is_array_of_tables();
      std::string message = is_table ? "unknown table" : is_table_list ? "unknown list of tables" : "unknown key";
      if (std::optional<std::string_view> hint = nearest_name(k.str(), known)) {
        const std::string full = key(*hint);
        message += "; did you mean " +
                   (is_table ? "[" + full + "]" : is_table_list ? "[[" + full + "]]" : std::string(*hint)) + "?";
        // Stores the full name, such as "product" for a misspelt [prodct], so that
        // require_product_table does not also complain that the table is missing.
        cx_.hinted(full);
      }
      cx_.error(line, key(k.str()), message, int(k.source().begin.column));
    }
  }

 private:
  static std::string names(Choices choices) {
    std::string out;
    for (const Choice& c : choices) out += (out.empty() ? "\"" : ", \"") + std::string(c.name) + "\"";
    return out;
  }

  Context& cx_;
  const toml::table* table_;
  std::string path_;
  int line_;
  // Keys that were fetched, present or not. finish() accepts only these.
  std::set<std::string> used_;
  // Keys that were merely tested, kept for hints. Mutable because has() is const.
  mutable std::set<std::string> asked_;
};

// `bit` must be 0 to 63. The 64-bit constant matters: shifting a plain int by 32 or more would be
// undefined.
void set_bit(uint64_t& word, int bit, bool on) {
  if (on)
    word |= 1ull << bit;
  else
    word &= ~(1ull << bit);
}

// Writes the low byte first whatever the host's byte order: U+20AC becomes AC 20. No byte-order
// mark is added; page_text puts one in front itself.
Bytes utf16le(const std::u16string& text) {
  Bytes out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  return out;
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Brings CR, LF and CR LF to CR LF. The LF of an existing pair is skipped together with its CR, so
// text that already has Windows line ends comes out unchanged instead of with doubled breaks.
std::string crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Licence and read-me files: RTF and UTF-16 files as they are, UTF-8 text as UTF-16 with its mark.
std::optional<Bytes> page_text(Table& t, std::string_view k, const toml::node* n, Bytes file) {
  static const std::string kRtf = "{\\rtf";
  // An empty file is no text at all: no page, and no file written beside the product.
  if (file.empty()) return file;
  if (file.size() >= kRtf.size() && std::equal(kRtf.begin(), kRtf.end(), file.begin())) return file;
  if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE) return file;
  std::string text(file.begin(), file.end());
  // A UTF-8 mark is removed because it would be converted to U+FEFF and stand as a second mark
  // after the one written below.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // Only this branch changes line ends. RTF and UTF-16 files have returned above with their bytes
  // untouched.
  std::optional<std::u16string> wide = utf8_to_utf16(crlf(text));
  if (!wide) {
    t.error(k, n, "the file is neither RTF, UTF-16 with a byte-order mark, nor UTF-8 text");
    return std::nullopt;
  }
  Bytes out = {0xFF, 0xFE};
  const Bytes body = utf16le(*wide);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// One field of a comma-separated registry-entry line, quoted when needed.
std::string csv_field(const std::string& field) {
  // A leading blank or tab also calls for quotes, although it separates nothing.
  const bool quote = field.find_first_of(",\"") != std::string::npos || (!field.empty() && (field[0] == ' ' || field[0] == '\t'));
  if (!quote) return field;
  std::string out = "\"";
  // A quote inside the field is doubled: the field a"b,c is written as "a""b,c".
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Fills one Project from the parsed tree. It keeps pointers to nodes of that tree, so the tree
// must outlive it, and read() moves the project out, so an object serves for one call.
class ProjectReader {
 public:
  ProjectReader(Context& cx, const toml::table& root) : cx_(cx), root_(cx, &root, "", 1) {}

  // The steps depend on each other through members and flag words. read_values notes the languages
  // for read_texts and the icon's line for read_flags. read_payload sets the cipher bit that
  // read_flags keeps, and read_exit_codes must follow read_flags, which rebuilds the word it
  // writes to. The folder-rights warning needs the finished flags.
  Project read() {
    Configuration& c = project_.config;
    read_values(c);
    read_lists(c);
    read_registry_entries(c);
    read_firewall(c);
    read_files();
    read_payload(c);
    read_flags(c);  // after the tables whose presence sets a bit
    read_exit_codes(c);
    read_texts(c);
    read_version_from(c);
    warn_about_folder_rights(c);
    // These tables are shared between the steps, so they can only be checked for unknown keys once
    // all steps are done. Tables that one step opens for itself are finished there.
    for (auto& [path, table] : tables_) table.finish();
    // The root comes before require_product_table, because its finish() records the hints which
    // that check looks up.
    root_.finish();
    require_product_table();
    return std::move(project_);
  }

 private:
  // `version_from = "bin/app.exe"`: the product version is that file's own,
  // read as the installer reads a file version.
  void read_version_from(Configuration& c) {
    Table& t = table("product");
    const std::optional<std::string> name = t.utf8("version_from");
    if (!name) return;
    const toml::node* n = t.get("version_from");
    if (t.has("version")) {
      t.error("version_from", n, "give either version or version_from");
      return;
    }
    const std::optional<Bytes> file = t.read_file("version_from", n, *name);
    if (!file) return;
    const std::optional<std::string> version = file_version_of(*file);
    if (!version) {
      t.error("version_from", n, "the file \"" + *name + "\" has no version resource");
      return;
    }
    c.productVersion = *utf8_to_utf16(*version);
  }

  // The uninstaller and Uninstall.DAT lie below the installation folder, and
  // an administrator runs and trusts them later: full access for everyone
  // lets any user replace them.
  void warn_about_folder_rights(const Configuration& c) {
    const FlagName* rights = nullptr;
    for (const FlagName& f : flag_names())
      if (f.key == "grant_folder_rights") rights = &f;
    // Both flags have to be set, by the project or by default. If the flag list has no such key,
    // there is no warning.
    if (!rights || !(c.productFlags & (1ull << rights->bit)) || !(c.productFlags & flags::kUninstaller)) return;
    // Looked up directly: read_flags has checked the [flags] table already.
    const toml::node* n = root_.raw()->at_path("flags.grant_folder_rights").node();
    cx_.warning(line_of(n), "flags.grant_folder_rights",
                "every user gets full access to the installation folder, which holds the uninstaller and "
                "Uninstall.DAT: any user can replace what an administrator later runs and trusts");
  }

  // The product needs a name even when its table is missing, unless the
  // table is there under a misspelt name that was already reported.
  void require_product_table() {
    if (table("product").present() || cx_.was_hinted("product")) return;
    cx_.error(1, "product.name", "required (a [product] table with the product's name)");
  }

  // The project's table at `path` ("background.copyright"), opened from its parents.
  Table& table(std::string_view path) {
    if (auto it = tables_.find(std::string(path)); it != tables_.end()) return it->second;
    const std::string_view parent = key_table(path);
    Table opened = parent.empty() ? root_.subtable(path) : table(parent).subtable(key_name(path));
    // References returned earlier stay valid, because inserting into a std::map does not move its
    // elements.
    return tables_.emplace(std::string(path), std::move(opened)).first->second;
  }

  // The key of field `field`'s first value in format/config_record.h.
  static std::string_view field_key(int field) {
    for (const ConfigFieldInfo& f : kConfigFields)
      if (f.field == field) return f.key;
    return {};
  }

  // Every plain value of the record from its key; the project's defaults are
  // the members' initial values. Values that the project builds from tables
  // or lists of its own are read by their hooks.
  void read_values(Configuration& c) {
    // A copyright line is switched on by its table; its position then defaults to the bottom right.
    if (table(key_table(field_key(40))).present()) c.copyrightPos = uint8_t(*choice_value(position_choices(), "bottom_right"));
// Makes one value() call for each row of the record. The type of the member picks the overload,
// and the row's form picks the way it is read.
#define CAVALON_READ_PROJECT_VALUE(field, encoding, form, presence, stub, builder, key, step) \
  value(Form::form, #encoding, field, key, c.builder);
    CAVALON_CONFIG_RECORD(CAVALON_READ_PROJECT_VALUE)
#undef CAVALON_READ_PROJECT_VALUE

    // The product needs a name; a required product needs its registry location.
    for (int field : {11, 41}) {
      Table& t = table(key_table(field_key(field)));
      const std::string_view k = key_name(field_key(field));
      if (t.present() && !t.has(k)) t.error(k, nullptr, "required");
      const toml::node* n = t.present() ? t.get(k) : nullptr;
      if (n && n->is_string() && Table::is_blank(n->as_string()->get())) t.error(k, n, "may not be empty");
    }
    // The presence of the table is the switch itself. read_flags rebuilds the word afterwards and
    // takes care to keep this bit.
    if (table(key_table(field_key(41))).present()) c.productFlags |= flags::kRequiredProduct;
    const std::string_view icon_key = field_key(55);
    // Only the line is kept. Whether an icon is allowed depends on the uninstaller flag, which is
    // known once read_flags has run.
    if (const toml::node* n = table(key_table(icon_key)).get(key_name(icon_key)))
      uninstaller_icon_line_ = line_of(n);
  }

  static bool skipped(Form form) {
    // Not in the project, or built from the project's own tables and lists.
    return form == Form::reserved || form == Form::flag_words || form == Form::entries || form == Form::firewall ||
           form == Form::list;
  }

  template <class T>
    requires std::is_arithmetic_v<T>
  void value(Form form, std::string_view encoding, int field, std::string_view key, T& v) {
    if (skipped(form)) return;
    Table& t = table(key_table(key));
    const std::string_view k = key_name(key);
    // The member's initial value must be one of the form's choices, because its name is looked up
    // and dereferenced to serve as the fallback.
    if (const Choices choices = choices_of(form); !choices.empty()) {
      v = T(t.choice(k, choices, *choice_name(choices, uint32_t(v))));
      return;
    }
    switch (form) {
      case Form::flag: v = T(t.boolean(k, v != 0) ? 1 : 0); return;
      case Form::color: v = T(t.color(k, uint32_t(v))); return;
      case Form::real: v = T(t.number(k, double(v))); return;
      case Form::page_style: v = T(t.integer(k, int64_t(v), 0, 3)); return;
      case Form::systems: return refused_systems(t, k, v);
      case Form::placement: return placement(t, k, v);
      default: break;
    }
    // The stored type's range, narrowed by the record's limit; a u32 (the
    // bitmap's TPI) also takes -1.
    int64_t min = std::is_same_v<T, uint32_t> ? -1 : int64_t(std::numeric_limits<T>::min());
    // TOML integers are signed 64-bit, so INT64_MAX is the most that can be written even for an
    // unsigned 64-bit member.
    int64_t max = std::is_same_v<T, uint64_t> ? INT64_MAX : int64_t(std::numeric_limits<T>::max());
    // A limit of the field can only narrow the type's range, since the larger minimum and the
    // smaller maximum win.
    if (const FieldLimit* l = field_limit(field)) min = std::max(min, l->min), max = std::min(max, l->max);
    v = T(t.integer(k, int64_t(v), min, max));
  }
  void value(Form form, std::string_view, int, std::string_view key, std::u16string& v) {
    if (skipped(form)) return;
    Table& t = table(key_table(key));
    const std::string_view k = key_name(key);
    // A batch is converted only when the project gives one, so the default is left alone and the
    // key is not required.
    if (form != Form::batch) {
      v = t.wide(k, v);
    } else if (const std::optional<std::string> text = t.utf8(k)) {
      v = t.to_wide(k, crlf(*text));  // a batch runs with CR LF line ends
    }
  }
  void value(Form form, std::string_view, int, std::string_view key, std::string& v) {
    if (skipped(form)) return;
    Table& t = table(key_table(key));
    v = form == Form::path ? t.path_text(key_name(key), v) : t.cp1252(key_name(key), v);
  }
  void value(Form form, std::string_view encoding, int, std::string_view key, Bytes& v) {
    if (skipped(form)) return;
    Table& t = table(key_table(key));
    const std::string_view k = key_name(key);
    if (form == Form::ansi_bytes) {
      v = to_bytes(t.cp1252(k, std::string(v.begin(), v.end())));
      // The two encodings differ in how much they can hold: 255 bytes for blob8, 65535 otherwise.
      // A longer text is an error and is not cut.
      const size_t limit = encoding == "blob8" ? 0xFF : 0xFFFF;
      if (v.size() > limit) t.error(k, t.get(k), "at most " + std::to_string(limit) + " bytes");
    } else if (std::optional<Bytes> file = t.file(k)) {
      v = std::move(*file);
      // An empty bitmap would be stored as none at all.
      if (encoding == "bitmap" && v.empty()) t.error(k, t.get(k), "the file is empty");
    }
  }
  void value(Form, std::string_view, int, std::string_view key, TimeStamp& v) {
    if (std::optional<TimeStamp> stamp = table(key_table(key)).time_stamp(key_name(key))) v = *stamp;
  }
  // The field must have a limit in the format's table, as the result is dereferenced without a
  // test.
  void value(Form, std::string_view, int field, std::string_view key, std::vector<Bytes>& pages) {
    read_page_files(table(key_table(key)), key_name(key), uint32_t(field_limit(field)->max), pages);
  }
  void value(Form, std::string_view, int, std::string_view key, std::vector<std::u16string>&) {
    // The languages: read_texts makes the list from these names and the [texts] tables.
    Table& t = table(key_table(key));
    const std::string_view k = key_name(key);
    // Only noted here. The list is checked against the [texts] tables in read_texts, which also
    // needs to know whether the key was given at all, since an empty list differs from an absent
    // one.
    languages_ = t.text_list(k);
    languages_given_ = t.has(k);
    languages_line_ = line_of(t.get(k));
    languages_key_ = std::string(key);
  }
  template <class T>
    requires(!std::is_arithmetic_v<T>)
  void value(Form, std::string_view, int, std::string_view, T&) {}  // reserved, lists: not plain values

  // The entry lists, each an array of tables ([[shortcut]], [[uninstall.value]]).
  void read_lists(Configuration& c) {
#define CAVALON_READ_PROJECT_LIST(field, encoding, form, presence, stub, builder, key, step) \
  list(field, key, c.builder);
    CAVALON_CONFIG_RECORD(CAVALON_READ_PROJECT_LIST)
#undef CAVALON_READ_PROJECT_LIST
  }

  template <class Entry, class ReadEntry>
  void entries(int field, std::string_view key, std::vector<Entry>& list, ReadEntry read_entry) {
    // As with the page files, the field must have a limit.
    const size_t limit = size_t(field_limit(field)->max);
    const std::string_view parent = key_table(key);
    for (Table& t : parent.empty() ? root_.table_array(key, limit) : table(parent).table_array(key_name(key), limit)) {
      // A fresh entry starts with the type's initial values, which serve as the defaults for keys
      // the project leaves out.
      Entry e;
      read_entry(t, e);
      list.push_back(std::move(e));
      // Entry tables are not in tables_, so nothing else would check them for unknown keys.
      t.finish();
    }
  }
  // The end text of lists D and close-applications cannot be an entry.
  template <class Entry>
  static void not_the_end(Table& t, const Entry& e, const std::string Entry::*first, const char* end,
                          std::string_view key) {
    if (e.*first == end) t.error(key, t.get(key), "this text ends the list");
  }

// Expands to one item() call per field of an entry. The need column is turned into text and
// compared, so anything other than "required" makes the field optional.
#define CAVALON_READ_PROJECT_ITEM(encoding, form, need, stub, builder, key) \
  item(t, Form::form, std::string_view(#need) == "required", key, e.builder);
  void list(int field, std::string_view key, std::vector<FileDeletion>& list) {
    entries(field, key, list, [&](Table& t, FileDeletion& e) {
      CAVALON_FILE_DELETION_FIELDS(CAVALON_READ_PROJECT_ITEM)
      not_the_end(t, e, &FileDeletion::specification, kDeletionListEnd, first_item_key<FileDeletion>());
    });
  }
  void list(int field, std::string_view key, std::vector<FileAssociation>& list) {
    entries(field, key, list, [&](Table& t, FileAssociation& e) { CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_READ_PROJECT_ITEM) });
  }
  void list(int field, std::string_view key, std::vector<ShortcutRequest>& list) {
    entries(field, key, list, [&](Table& t, ShortcutRequest& e) { CAVALON_SHORTCUT_FIELDS(CAVALON_READ_PROJECT_ITEM) });
  }
  void list(int field, std::string_view key, std::vector<UninstallValue>& list) {
    entries(field, key, list, [&](Table& t, UninstallValue& e) { CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_READ_PROJECT_ITEM) });
  }
  void list(int field, std::string_view key, std::vector<CloseApplication>& list) {
    entries(field, key, list, [&](Table& t, CloseApplication& e) {
      CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_READ_PROJECT_ITEM)
      not_the_end(t, e, &CloseApplication::classPattern, kCloseApplicationsListEnd, first_item_key<CloseApplication>());
    });
  }
#undef CAVALON_READ_PROJECT_ITEM
  // Catches the rows of the record that are not entry lists, so the macro can call list() for each
  // row. The overloads above are preferred for their own types because they are not templates.
  template <class T>
  void list(int, std::string_view, T&) {}

  // The key of a marked list's first field, which holds its end text.
  template <class Entry>
  static std::string_view first_item_key() {
    // Collects the keys in the order of the format's field list and returns the first, so the key
    // in the message follows a change of that list.
    std::vector<std::string_view> keys;
#define CAVALON_ITEM_KEY(encoding, form, need, stub, builder, key) keys.push_back(key);
    if constexpr (std::is_same_v<Entry, FileDeletion>) {
      CAVALON_FILE_DELETION_FIELDS(CAVALON_ITEM_KEY)
    } else {
      CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_ITEM_KEY)
    }
#undef CAVALON_ITEM_KEY
    return keys.front();
  }

  // Required texts whose empty value the installer gives a meaning: a window
  // class pattern "" (any class, matched by its title) and the uninstall
  // key's default value.
  static bool empty_means_something(const Table& t, std::string_view k) {
    // The index is part of the name, as in "close_application[2].class", so the table is
    // recognised by the text before it and the key by its own name.
    const std::string key = t.key(k);
    return (key.rfind("close_application[", 0) == 0 && k == "class") ||
           (key.rfind("uninstall.value[", 0) == 0 && k == "name");
  }

  // One field of an entry; the entry's initial value is the project's default.
  static bool missing(Table& t, bool required, std::string_view k) {
    if (!required) return false;
    if (const toml::node* n = t.get(k)) {
      if (n->is_string() && Table::is_blank(n->as_string()->get()) && !empty_means_something(t, k))
        t.error(k, n, "may not be empty");
      return false;
    }
    t.error(k, nullptr, "required");
    return true;
  }
  void item(Table& t, Form form, bool required, std::string_view k, std::u16string& v) {
    if (missing(t, required, k)) return;
    v = form == Form::text_or_number ? text_or_number(t, k) : t.wide(k, v);
  }
  void item(Table& t, Form form, bool required, std::string_view k, std::string& v) {
    if (missing(t, required, k)) return;
    if (form == Form::path) {
      v = t.path_text(k, v);
    } else if (const toml::node* n = t.get(k); form == Form::ansi_or_number && n && n->is_integer()) {
      v = std::to_string(n->as_integer()->get());
    } else {
      v = t.cp1252(k, v);
    }
  }
  template <class T>
  void item(Table& t, Form form, bool, std::string_view k, T& v) {
    static_assert(std::is_integral_v<T>);
    if (form == Form::flag) {
      v = T(t.boolean(k, v != 0) ? 1 : 0);
    } else if (form == Form::deletion_flags || form == Form::pass_mask) {
      // Each bit is a bool of its own; the field's key is not in the project.
      T bits = 0;
#define CAVALON_READ_PROJECT_BIT(mask, name, by_default) \
  if (t.boolean(name, by_default)) bits |= T(mask);
      if (form == Form::deletion_flags) {
        CAVALON_DELETION_FLAG_BITS(CAVALON_READ_PROJECT_BIT)
      } else {
        CAVALON_PASS_MASK_BITS(CAVALON_READ_PROJECT_BIT)
      }
#undef CAVALON_READ_PROJECT_BIT
      v = bits;
    } else {
      const Choices choices = choices_of(form);
      v = T(t.choice(k, choices, *choice_name(choices, uint32_t(v))));
    }
  }

  // A text, or an integer written as its decimal text.
  std::u16string text_or_number(Table& t, std::string_view k) {
    const toml::node* n = t.get(k);
    if (n && n->is_integer()) return t.to_wide(k, std::to_string(n->as_integer()->get()));
    return t.wide(k);
  }

  void read_page_files(Table& t, std::string_view k, uint32_t limit, std::vector<Bytes>& out) {
    const auto names = t.text_list(k);
    if (names.size() > limit)
      t.error(k, t.get(k), std::to_string(names.size()) + " files; at most " + std::to_string(limit) + " are allowed");
    // A file that cannot be read or converted is reported and left out, so `out` can be shorter
    // than the list; the order of the rest is kept.
    for (const auto& [name, node] : names) {
      if (std::optional<Bytes> file = t.read_file(k, node, name))
        if (std::optional<Bytes> text = page_text(t, k, node, std::move(*file))) out.push_back(std::move(*text));
    }
  }

  void refused_systems(Table& t, std::string_view k, uint32_t& bits) {
    // Bits are added to the member's initial value; an unknown name is reported and adds nothing.
    for (const auto& [name, node] : t.text_list(k)) {
      if (std::optional<uint32_t> bit = choice_value(refused_system_choices(), name))
        bits |= *bit;
      else
        t.error(k, node, "unknown system \"" + name + "\"");
    }
  }
  // value() is compiled for each arithmetic type and its switch names this function in all of
  // them. Only the 32-bit overload does work; this one lets the others compile.
  template <class T>
  void refused_systems(Table&, std::string_view, T&) {}
  // Overwrites the member whatever it held: with no table or no key, both directions are read as
  // "centre". The two choices are added into one number.
  void placement(Table& t, std::string_view k, uint32_t& v) {
    Table placement = t.subtable(k);
    v = placement.choice(kHorizontalPlacementKey, horizontal_placement_choices(), "centre") +
        placement.choice(kVerticalPlacementKey, vertical_placement_choices(), "centre");
    placement.finish();
  }
  template <class T>
  void placement(Table&, std::string_view, T&) {}

  // [[registry.entry]] tables: one line each of the registry-entries text.
  void read_registry_entries(Configuration& c) {
    Table& t = table(key_table(field_key(21)));
    std::string lines;
    for (Table& e : t.table_array("entry", SIZE_MAX)) {
      std::vector<std::string> fields;
      const std::optional<std::string> key = e.required_utf8("key");
      fields.push_back(key.value_or(""));
      // Without any of these keys the entry is a line with the key alone; with at least one, the
      // line has all five fields, defaults included. The reads below are made in both cases, so
      // wrong types are reported and the names count as known.
      const bool value_line = e.has("value") || e.has("type") || e.has("data") || e.has("action");
      const std::string value = e.utf8("value").value_or("");
      const uint32_t type = e.choice("type", registry_type_choices(), "sz", true);
      std::string data;
      // A number is stored as its decimal text, as TOML distinguishes 5 from "5" but the line does
      // not.
      if (const toml::node* n = e.get("data"); n && n->is_integer())
        data = std::to_string(n->as_integer()->get());
      else
        data = e.utf8("data").value_or("");
      const uint32_t action = e.choice("action", registry_action_choices(), "write_remove_on_uninstall", true);
      if (value_line) {
        fields.push_back(value);
        fields.push_back(std::to_string(type));
        fields.push_back(data);
        fields.push_back(std::to_string(action));
      }
      std::string line;
      for (const std::string& f : fields) {
        // Each entry is one line of the text, so a line break inside a field would split it into
        // two entries.
        if (f.find_first_of("\r\n") != std::string::npos) e.error("key", nullptr, "a registry entry may not hold a line break");
        line += (line.empty() ? "" : ",") + csv_field(f);
      }
      lines += line + "\r\n";
      e.finish();
    }
    // The record's member stays at its initial value when there are no entries.
    if (!lines.empty()) c.registryEntries = utf16le(t.to_wide("entry", lines));
  }

  void read_firewall(Configuration& c) {
    std::string lines;
    for (Table& t : root_.table_array("firewall", SIZE_MAX)) {
      std::string first;
      std::string mask;
      const bool has_program = t.has("program"), has_port = t.has("port");
      // The comparison catches both mistakes, neither key and both keys. Reading goes on
      // afterwards; with both, the port replaces the program in the line.
      if (has_program == has_port) t.error("program", nullptr, "give exactly one of program and port");
      if (has_program) first = t.utf8("program").value_or("");
      if (has_port) {
        first = std::to_string(t.integer("port", 0, 1, 65535));
        uint32_t bits = 0;
        const auto protocols = t.text_list("protocols");
        // tcp is bit 1 and udp bit 2, so naming both gives the mask 3; naming one of them twice
        // changes nothing.
        for (const auto& [name, node] : protocols) {
          if (name == "tcp")
            bits |= 1;
          else if (name == "udp")
            bits |= 2;
          else
            t.error("protocols", node, "expected \"tcp\" or \"udp\"");
        }
        // A port without a protocols key means TCP.
        if (!t.has("protocols")) bits = 1;
        mask = std::to_string(bits);
      } else if (t.has("protocols")) {
        // Fetched although the value is unwanted; otherwise finish() would report the key a second
        // time, as unknown.
        t.text_list("protocols");
        t.error("protocols", t.get("protocols"), "protocols belong to a port");
      }
      const std::string name = t.utf8("name").value_or("");
      const bool keep = t.boolean("keep_after_uninstall", false);
      // The semicolon separates the fields of a line and CR LF ends it, so neither may occur
      // inside a field.
      for (const std::string* field : std::initializer_list<const std::string*>{&first, &name})
        if (field->find_first_of(";\r\n") != std::string::npos)
          t.error(field == &first ? (has_port ? "port" : "program") : "name", nullptr,
                  "may not hold \";\" or a line break");
      // Port 8080 for both protocols under the name Game gives "8080;Game;3;" and the line end;
      // with keep_after_uninstall a 1 follows the last semicolon. A program line leaves the mask
      // empty.
      lines += first + ";" + name + ";" + mask + ";" + (keep ? "1" : "") + "\r\n";
      t.finish();
    }
    if (!lines.empty()) c.firewallText = *utf8_to_utf16(lines);
  }

  // Reads each [[file]] into a template entry and then makes one FileSpec per source file from it.
  // Options are shared by all matches of a pattern; the name, the size, and the time and version
  // when taken from the source, belong to the single file.
  void read_files() {
    const std::vector<Table> entries = root_.table_array("file", SIZE_MAX);
    for (Table t : entries) {
      FileEntry e;
      e.kind = int32_t(t.choice("kind", file_kind_choices(), "application"));
      e.wide_destination = t.wide("destination");
      // The overwrite mode is a small number stored inside the flag word, so it is shifted into
      // place before the single bits are added.
      int32_t flags = int32_t(t.choice("overwrite", overwrite_choices(), "by_kind")) << file_flags::OverwriteModeShift;
      const std::pair<std::string_view, int32_t> bits[] = {{"desktop_shortcut", file_flags::DesktopShortcut},
                                                           {"start_menu_shortcut", file_flags::StartMenuShortcut},
                                                           {"permanent", file_flags::Permanent},
                                                           {"into_uninstall_folder", file_flags::IntoUninstallDataFolder},
                                                           {"remember_msi_package", file_flags::RememberMsiPackage}};
      for (const auto& [key, bit] : bits)
        if (t.boolean(key, false)) flags |= bit;
      e.flags = flags;
      if (t.has("attributes")) {
        // Giving the key replaces the default attributes: an empty list means none, while an
        // absent key keeps the entry's initial value.
        e.attributes = 0;
        for (const auto& [name, node] : t.text_list("attributes")) {
          if (std::optional<uint32_t> v = choice_value(attribute_choices(), name)) e.attributes |= int32_t(*v);
          else t.error("attributes", node, "unknown attribute \"" + name + "\"");
        }
      }
      // false: no time stamp at all; absent: the source's own.
      bool stamp_from_source = true;
      if (const toml::node* n = t.get("time_stamp"); n && n->is_boolean()) {
        // Only false has a meaning here, so true is an error. The source's time is not used in
        // either case.
        if (n->as_boolean()->get()) t.error("time_stamp", n, "expected a date, a date and time, or false");
        stamp_from_source = false;
      } else if (std::optional<TimeStamp> stamp = t.time_stamp("time_stamp")) {
        e.time = *stamp;
        stamp_from_source = false;
      }
      const bool versioned = kind_has_version(e.kind);
      const bool version_given = t.has("version");
      const std::string version = t.cp1252("version");
      if (version_given && !versioned)
        t.error("version", t.get("version"),
                "a version belongs to the kinds system_shared, system_com_server, system_type_library and versioned");
      const std::pair<std::string_view, bool> text_a_keys[] = {
          {"font_name", is_kind(e.kind, FileKind::Font)},
          {"shortcut_name", kind_has_shortcut(e.kind)},
          {"applet_name", is_kind(e.kind, FileKind::ControlPanelApplet)}};
      // One text slot serves four purposes, depending on the kind: version, font name, shortcut
      // name or applet name. A key that does not fit the kind is reported and not stored, so it
      // cannot displace the one that belongs there.
      e.text_a = version;
      for (const auto& [key, fits] : text_a_keys) {
        std::optional<std::string> text = t.utf8(key);
        if (!text) continue;
        if (!fits)
          t.error(key, t.get(key), "does not belong to this kind of file");
        else
          e.text_a = *text;
      }
      e.icon = t.path_text("icon");
      e.arguments = t.cp1252("arguments");
      // The key is read for all kinds, which supplies the default of 5; the table below reports it
      // where it was written for a kind that does not use it.
      e.ui_level = int32_t(t.integer("msi_ui_level", 5, INT32_MIN, INT32_MAX));
      // Text B and the UI level mean something for some kinds only, and the
      // icon is stored only with a shortcut flag: given elsewhere they would
      // vanish (or one text B would silently replace the other).
      const bool shortcut_flag = flags & (file_flags::DesktopShortcut | file_flags::StartMenuShortcut);
      const std::tuple<std::string_view, bool, const char*> kind_keys[] = {
          {"working_folder", kind_has_shortcut(e.kind), "belongs to kinds application and startup_application"},
          {"applet_clsid", is_kind(e.kind, FileKind::ControlPanelApplet), "belongs to kind control_panel_applet"},
          {"msi_ui_level", is_kind(e.kind, FileKind::MsiPackage), "belongs to kind msi_package"},
          {"icon", shortcut_flag, "is stored only with desktop_shortcut or start_menu_shortcut"}};
      for (const auto& [key, fits, why] : kind_keys)
        if (t.has(key) && !fits) t.error(key, t.get(key), std::string(why));
      e.text_b = is_kind(e.kind, FileKind::ControlPanelApplet) ? t.cp1252("applet_clsid") : t.path_text("working_folder");
      e.wide_destination = windows_name(e.wide_destination);
      if (!e.wide_destination.empty())
        if (std::optional<std::string> problem = destination_problem(e.wide_destination))
          t.error("destination", t.get("destination"), "\"" + utf16_to_utf8(e.wide_destination) + "\" " + *problem);
      const std::string folder = windows_name(t.utf8("folder").value_or(""));
      // Remembers that the folder itself was already refused, so the same fault is not repeated
      // for each file placed in it.
      bool folder_refused = false;
      if (!folder.empty())
        if (std::optional<std::string> problem = install_name_problem(strip_trailing_backslash(folder))) {
          t.error("folder", t.get("folder"), "\"" + folder + "\" " + *problem);
          folder_refused = true;
        }
      std::optional<std::string> given_name = t.utf8("name");
      if (given_name) *given_name = windows_name(*given_name);
      if (given_name && given_name->empty()) t.error("name", t.get("name"), "may not be empty");
      const bool overrides = t.boolean("override", false);
      const auto excludes = t.text_list("exclude");

      std::vector<FileSpec> found;
      if (std::optional<std::string> source = t.required_utf8("source")) {
        if (is_glob(*source)) {
          if (t.has("name")) t.error("name", t.get("name"), "a pattern names its files itself; use folder");
          for (const GlobMatch& m : expand_glob(cx_.base(), *source)) {
            std::string relative = m.relative;
            // Must see the path while its folders are still separated by "/", as the excludes are
            // written that way; windows_name is applied afterwards.
            if (excluded(excludes, relative)) continue;
            // The installer decodes a non-ASCII name as UTF-8; a host name in another encoding would arrive garbled.
            if (!utf8_to_utf16(relative)) {
              t.error("source", t.get("source"), "the file name \"" + relative + "\" is not valid UTF-8");
              continue;
            }
            relative = windows_name(relative);
            const std::string name = join_utf8(folder, relative);
            if (std::optional<std::string> problem = install_name_problem(name)) {
              if (!folder_refused) t.error("source", t.get("source"), "the match \"" + name + "\" " + *problem);
              continue;
            }
            // A copy of the template, so the changes made to one match do not reach the others.
            found.push_back({e, m.file, t.line()});
            found.back().entry.name = utf8_to_path_text(name);
          }
          if (found.empty())
            t.error("source", t.get("source"),
                    "the pattern \"" + *source + "\" matches no file" + (excludes.empty() ? "" : " that is not excluded") +
                        " (looked below \"" + glob_root(cx_.base(), *source).lexically_normal().string() + "\"" +
                        (fs::is_directory(glob_root(cx_.base(), *source)) ? "" : ", which is not a folder") + ")");
          check_pattern_destinations(t, e.wide_destination, found);
        } else {
          if (!excludes.empty()) t.error("exclude", t.get("exclude"), "excludes belong to a pattern source");
          const fs::path file = cx_.base() / fs::path(*source);
          if (!fs::is_regular_file(file)) {
            t.error("source", t.get("source"),
                    "cannot read the file \"" + *source + "\" (looked for \"" + file.lexically_normal().string() + "\")");
          } else {
            // Without a name the source's own file name is used: "bin/app.exe" with the folder
            // "tools" is installed as "tools\app.exe".
            const std::string name = join_utf8(folder, given_name.value_or(fs::path(*source).filename().string()));
            std::optional<std::string> problem = install_name_problem(name);
            // An empty name and a refused folder have been reported above, so their consequences
            // stay silent here. The file is left out all the same.
            if (problem && !folder_refused && !(given_name && given_name->empty()))
              t.error(given_name ? "name" : "source", t.get(given_name ? "name" : "source"),
                      "the installed name \"" + name + "\" " + *problem);
            if (!problem) found.push_back({e, file, t.line()});
            if (!problem) found.back().entry.name = utf8_to_path_text(name);
          }
        }
      }
      for (FileSpec& f : found) {
        // Passing an error code keeps these two calls from throwing if the file has gone since it
        // was found.
        std::error_code ignored;
        f.sourceSize = fs::file_size(f.source, ignored);
        f.sourceTime = fs::last_write_time(f.source, ignored);
        f.entryKey = t.key("");
        // key("") gives the path with a trailing dot, which is removed to leave the bare
        // "file[3]". All matches of one pattern share this text, and check_duplicate_destinations
        // uses it to tell entries apart.
        f.entryKey.pop_back();  // "file[3]"
        f.overrides = overrides;
        if (f.sourceSize > uintmax_t(kMaxPartSize))
          t.error("source", t.get("source"),
                  "the file \"" + f.source.lexically_relative(cx_.base()).generic_string() +
                      "\" is larger than the installer's limit of 0x40000000 bytes");
        if (stamp_from_source) {
          if (std::optional<FileTimeStamp> stamp = source_time_stamp(f.source)) f.entry.time = *stamp;
        }
        // A version written in the project wins, even an empty one, and the file is then not read
        // for it.
        if (versioned && !version_given) {
          std::ifstream in(f.source, std::ios::binary);
          const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          std::optional<std::string> file_version = file_version_of(bytes);
          // The kind exists to compare versions; without one the installer
          // falls back to comparing dates, which is seldom what was meant.
          if (!file_version && is_kind(e.kind, FileKind::Versioned)) {
            const toml::node* kind = t.get("kind");
            cx_.warning(line_of(kind), t.key("kind"),
                        "kind versioned compares file versions, but \"" +
                            f.source.lexically_relative(cx_.base()).generic_string() +
                            "\" has no version resource, so the installer compares dates; give version = \"...\" "
                            "or another kind");
          }
          f.entry.text_a = file_version.value_or("");
        }
        project_.files.push_back(std::move(f));
      }
      t.finish();
    }
    // Needs the complete list, in project order, since an override reaches back to earlier
    // entries.
    check_duplicate_destinations();
  }

  // Lets a folder be written as "docs" or "docs\"; the trailing backslash would otherwise be part
  // of the name that is checked. join_utf8 accepts both forms.
  static std::string strip_trailing_backslash(std::string text) {
    if (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
  }

  static std::string join_utf8(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
  }

  // An exclude with a "/" is matched against the whole path below the
  // pattern's fixed leading folders; one without, against the file's name
  // and each folder's name, in any folder ("*.pdb", ".git").
  static bool excluded(const std::vector<std::pair<std::string, const toml::node*>>& excludes,
                       const std::string& relative) {
    for (const auto& [pattern, node] : excludes) {
      if (pattern.find('/') != std::string::npos) {
        // The second pattern covers what lies below a matching folder, so "build/tmp" also
        // excludes "build/tmp/a.obj".
        if (glob_matches(pattern, relative) || glob_matches(pattern + "/**", relative)) return true;
        continue;
      }
      size_t start = 0;
      // Tests the parts one at a time: for "a/.git/config" these are "a", ".git" and "config", so
      // an exclude of ".git" drops everything below such a folder.
      for (;;) {
        const size_t slash = relative.find('/', start);
        if (glob_matches(pattern, relative.substr(start, slash == std::string::npos ? slash : slash - start)))
          return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    }
    return false;
  }

  // Two entries that reach one destination would store the file twice, and
  // the installer would write it twice with the second entry's options. A
  // later entry with override = true takes the place of the earlier ones.
  void check_duplicate_destinations() {
    std::map<std::u16string, size_t> taken;  // destination -> index of the file that holds it
    std::vector<bool> dropped(project_.files.size(), false);
    std::map<std::string, std::pair<int, size_t>> clashes;  // later entry -> (first line, count) of its reports
    std::set<std::string> overriding;
    for (size_t i = 0; i < project_.files.size(); ++i) {
      const FileSpec& f = project_.files[i];
      const std::string name = path_text_to_utf8(f.entry.name);
      const std::u16string key = destination_key(f.entry, name);
      auto [it, fresh] = taken.emplace(key, i);
      if (fresh) continue;
      const FileSpec& earlier = project_.files[it->second];
      // Stands before the override test: override replaces other entries' files, and does not let
      // matches of one pattern replace each other.
      if (earlier.entryKey == f.entryKey) {
        // Matches of one pattern: a destination already said so; else two
        // host names that differ only by case.
        if (f.entry.wide_destination.empty())
          report_clash(clashes, f, "the matches \"" + path_text_to_utf8(earlier.entry.name) + "\" and \"" + name +
                                       "\" are one file on Windows, which ignores case");
        continue;
      }
      if (f.overrides) {
        // The newest file becomes the holder. If three entries reach one destination and the last
        // two override, the first and the second are dropped and the third is kept; a fourth
        // without override then clashes with the third.
        dropped[it->second] = true;
        it->second = i;
        overriding.insert(f.entryKey);
        continue;
      }
      report_clash(clashes, f,
                   "\"" + name + "\" reaches the same destination as \"" + path_text_to_utf8(earlier.entry.name) +
                       "\" of " + earlier.entryKey + " (" + cx_.file() + ":" + std::to_string(earlier.line) +
                       "); give override = true in " + f.entryKey + " to replace it");
    }
    // A pattern can clash many times. Its first clash has been reported in full, and five clashes
    // end with one more message saying "and 4 more".
    for (auto& [entry, report] : clashes)
      if (report.second > 1)
        cx_.error(report.first, entry + ".source",
                  "and " + std::to_string(report.second - 1) + " more file(s) of this entry reach destinations taken before");
    std::set<std::string> with_override;
    // An override that replaced nothing is often a changed name. The set makes this one warning
    // per entry, however many files it matched.
    for (const FileSpec& f : project_.files)
      if (f.overrides && !overriding.count(f.entryKey) && with_override.insert(f.entryKey).second)
        cx_.warning(f.line, f.entryKey + ".override", "no earlier entry reaches a destination of this one");
    // The remaining files are copied in their old order. Dropping them during the first loop would
    // have shifted the indexes held in `taken`.
    std::vector<FileSpec> kept;
    for (size_t i = 0; i < project_.files.size(); ++i)
      if (!dropped[i]) kept.push_back(std::move(project_.files[i]));
    project_.files = std::move(kept);
  }

  void report_clash(std::map<std::string, std::pair<int, size_t>>& clashes, const FileSpec& f, const std::string& message) {
    // The first clash creates the count at 0 and raises it to 1, which triggers the message; later
    // ones are only counted, for the summary made by the caller.
    auto [it, fresh] = clashes.emplace(f.entryKey, std::pair<int, size_t>{f.line, 0});
    if (++it->second.second == 1) cx_.error(f.line, f.entryKey + ".source", message);
  }

  // A destination applies to every match of a pattern: without a backslash it
  // is the file name of each, and a folder ("bin\\") keeps only each file's
  // own name, not its sub-folders. Two matches that would land on the same
  // destination would overwrite each other in the installation.
  static void check_pattern_destinations(Table& t, const std::u16string& destination, const std::vector<FileSpec>& found) {
    // Without a destination each match keeps its own name, and clashes are left to
    // check_duplicate_destinations.
    if (destination.empty()) return;
    std::map<std::u16string, std::string> taken;  // destination, ASCII letters in small -> the match's name
    for (const FileSpec& f : found) {
      const std::string name = path_text_to_utf8(f.entry.name);
      std::u16string target = destination;
      // With "bin\" the matches "a\x.txt" and "b\x.txt" both become "bin\x.txt". A name without a
      // backslash is taken whole, because npos + 1 is 0.
      if (!target.empty() && target.back() == u'\\') target += *utf8_to_utf16(name.substr(name.find_last_of('\\') + 1));
      const std::string shown = utf16_to_utf8(target);
      // Windows ignores case, so the comparison is made in small letters, for ASCII only. The
      // message uses the spelling saved before.
      for (char16_t& c : target)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      const auto [it, fresh] = taken.emplace(target, name);
      if (fresh) continue;
      t.error("destination", t.get("destination"),
              "the matches \"" + it->second + "\" and \"" + name + "\" would both be installed as \"" + shown +
                  "\"; use folder instead, which keeps each name and sub-folder");
      // One report per entry is enough, since the cure is the same for all its matches.
      return;
    }
  }


  void read_payload(Configuration& c) {
    Table t = root_.subtable("payload");
    const uint32_t cipher = t.choice("cipher", Choices(kCiphers), "xor");
    // Set directly in the header word; read_flags, which runs later, keeps it.
    if (cipher == 1) c.productFlags2 |= kFlags2Blowfish;
    if (std::optional<std::string> key = t.utf8("cipher_key")) {
      // The length and digits are checked first, so the conversions below cannot fail. A missing
      // key leaves cipherKey unset.
      if (key->size() != 16 || !std::all_of(key->begin(), key->end(), ::isxdigit)) {
        t.error("cipher_key", t.get("cipher_key"), "expected 16 hexadecimal digits (8 bytes)");
      } else if (cipher != 1) {
        t.error("cipher_key", t.get("cipher_key"), "a key needs cipher = \"blowfish\"");
      } else {
        std::array<uint8_t, 8> bytes;
        // Two digits make a byte, in reading order: a key that begins "0123" begins with the bytes
        // 01 and 23.
        for (size_t i = 0; i < 8; ++i) bytes[i] = uint8_t(std::stoul(key->substr(2 * i, 2), nullptr, 16));
        project_.payload.cipherKey = bytes;
      }
    }
    project_.payload.compressionLevel = int(t.integer("compression_level", 12, 1, 12));
    project_.payload.archiveCompressionLevel = int(t.integer("archive_compression_level", 6, 1, 12));
    t.finish();
  }

  // [installer] exit_codes lives in the header's flag word, not in the record.
  void read_exit_codes(Configuration& c) {
    if (table("installer").choice("exit_codes", Choices(kExitCodeStyles), "fixed") == 1)
      c.productFlags2 |= flags::kAutomationExitCodes;
  }

  void read_flags(Configuration& c) {
    uint64_t product = 0, header = 0;
    // Starts from the defaults, so the loop below has to handle only the flags that were written,
    // and false can clear a flag that is on by default.
    for (const FlagName& f : flag_names()) set_bit(f.word == FlagWord::Product ? product : header, f.bit, f.byDefault);
    Table t = root_.subtable("flags");
    for (const FlagName& f : flag_names()) {
      if (!t.has(f.key)) continue;
      set_bit(f.word == FlagWord::Product ? product : header, f.bit, t.boolean(f.key, f.byDefault));
    }
    read_other_bits(t, "other_bits", 64, FlagWord::Product, product);
    read_other_bits(t, "other_header_bits", 32, FlagWord::Header, header);
    t.finish();
    // Both words are rebuilt, keeping one earlier bit each. Any other bit that an earlier step
    // sets in them is lost here, so a new one must be added to the mask or set after this step.
    c.productFlags = (c.productFlags & flags::kRequiredProduct) | product;
    c.productFlags2 = (c.productFlags2 & kFlags2Blowfish) | uint32_t(header);
    // The record has no place for the icon without an uninstaller: say so instead of dropping it.
    if (uninstaller_icon_line_ && !(c.productFlags & flags::kUninstaller))
      cx_.error(uninstaller_icon_line_, std::string(field_key(55)), "an uninstaller icon needs flags.uninstaller = true");
  }

  void read_other_bits(Table& t, std::string_view k, int width, FlagWord word, uint64_t& bits) {
    // A bit is set only if no named flag and no other setting controls it, so the project cannot
    // say two different things about one bit.
    for (const auto& [bit, node] : t.integer_list(k)) {
      const bool named = std::any_of(flag_names().begin(), flag_names().end(),
                                     [&](const FlagName& f) { return f.word == word && f.bit == bit; });
      const bool derived = (word == FlagWord::Product && bit == 16) || (word == FlagWord::Header && bit == 12);
      // The range is settled before the shift in the last branch, which would be undefined for a
      // negative number or for 64 and above.
      if (bit < 0 || bit >= width)
        t.error(k, node, "bit numbers are 0 to " + std::to_string(width - 1));
      else if (named || derived)
        t.error(k, node, "bit " + std::to_string(bit) + " has a name or follows another setting; use that");
      else
        bits |= 1ull << bit;
    }
  }

  // Settles the list of languages first and then reads the texts, because a text's column is the
  // position of its language in that list. At the end the table has one row per text number and
  // one column per language.
  void read_texts(Configuration& c) {
    Table texts = root_.subtable("texts");
    // The language tables in the order in which they appear in the file.
    std::vector<std::pair<int, std::string>> tables;
    if (texts.present()) {
      for (auto&& [k, v] : *texts.raw()) {
        // Marks the language as read, so that finish() does not call it an unknown table.
        texts.get(k.str());
        if (!v.is_table()) {
          texts.error(k.str(), &v, "expected a table of texts for the language \"" + std::string(k.str()) + "\"");
          continue;
        }
        tables.emplace_back(line_of(&v), std::string(k.str()));
      }
    }
    // toml++ goes through a table in the order of its keys, so the order of the file is restored
    // by line. Tables on one line fall back to the order of their names.
    std::sort(tables.begin(), tables.end());

    std::vector<std::string> languages;
    std::vector<int> language_lines;  // where each name is written, for messages
    if (languages_given_) {
      for (const auto& [name, node] : languages_) {
        languages.push_back(name);
        language_lines.push_back(line_of(node));
      }
      // With an explicit list, a table for a language outside it would have no column to go to, so
      // it is an error and not an addition.
      for (const auto& [line, name] : tables)
        if (std::find(languages.begin(), languages.end(), name) == languages.end())
          cx_.error(line, "texts." + name, "this language is not in " + languages_key_);
    } else {
      // Without a list, English is always first, with or without a table of its own; the other
      // tables follow in file order.
      languages.push_back("English");
      language_lines.push_back(0);
      for (const auto& [line, name] : tables) {
        if (name == "English") continue;
        languages.push_back(name);
        language_lines.push_back(line);
      }
    }
    if (languages.empty() || languages.size() > kMaxLanguages)
      cx_.error(languages_line_, languages_key_, "1 to 200 languages are needed");
    if (languages_given_) check_listed_languages(languages, language_lines, tables);
    std::set<std::string> seen;
    for (size_t i = 0; i < languages.size(); ++i) {
      // Uniqueness is tested on the names as shown, so listing both "German" and "Deutsch" is
      // refused.
      const std::string name = shown_language_name(languages[i]);
      if (name.empty() || name.find('\0') != std::string::npos || !seen.insert(name).second)
        cx_.error(language_lines[i], languages_given_ ? languages_key_ : "texts." + languages[i],
                  "language names must be unique, not empty and without U+0000: \"" + name + "\"");
      c.languages.push_back(*utf8_to_utf16(name));
    }

    std::map<std::string_view, int> numbers;
    std::map<int, std::string_view> formats;
    for (const TextName& t : text_names()) {
      numbers[t.key] = t.number;
      if (!t.arguments.empty()) formats[t.number] = t.arguments;
    }
    // given[language][number] = text
    std::vector<std::map<int, std::u16string>> given(languages.size());
    // The row count never falls below the built-in texts and grows to the highest number given
    // plus one; text numbers left out in between get rows as well.
    int count = kBuiltInTextCount;
    for (size_t lang = 0; lang < languages.size(); ++lang) {
      Table table = texts.subtable(languages[lang]);
      if (!table.present()) continue;
      // Which key filled each number. A text can be given by its name or as text_ and its number,
      // and this finds the same one given in both ways.
      std::map<int, std::string> slot_keys;
      for (auto&& [k, v] : *table.raw()) {
        const std::string key(k.str());
        std::optional<int> number;
        if (auto it = numbers.find(key); it != numbers.end()) {
          number = it->second;
        } else if (key.rfind("text_", 0) == 0 && key.size() > 5 && key.size() <= 9 &&
                   std::all_of(key.begin() + 5, key.end(), ::isdigit)) {
          // One to four digits have been checked, so stoi cannot overflow.
          number = std::stoi(key.substr(5));
        }
        if (!number || *number >= int(kMaxTexts)) continue;  // left for finish(): unknown key
        if (auto [it, fresh] = slot_keys.emplace(*number, key); !fresh) {
          // Fetched to mark it as read; otherwise finish() would add an "unknown key" to the
          // message below.
          table.get(key);
          table.error(key, &v, "text " + std::to_string(*number) + " is already given as " + it->second);
          continue;
        }
        if (std::optional<std::string> text = table.utf8(key)) {
          // A format that asks for more or other arguments than the installer
          // passes would make it read past them.
          if (auto f = formats.find(*number); f != formats.end())
            if (std::optional<std::string> problem = check_format(*text, f->second)) table.error(key, &v, *problem);
          given[lang][*number] = table.to_wide(key, *text);
        }
        count = std::max(count, *number + 1);
      }
      table.finish();
      warn_untranslated(table, languages, lang, given[lang]);
    }
    texts.finish();

    c.texts.assign(size_t(count), std::vector<std::u16string>(languages.size()));
    // Runs after all tables have been read, since a language may take texts from the first one.
    fill_texts(languages, given, c.texts);
  }

  // A language of the project's own whose table leaves out texts shows them
  // in another language: built, but named, so that a translation left
  // half done is seen.
  void warn_untranslated(Table& table, const std::vector<std::string>& languages, size_t lang,
                         const std::map<int, std::u16string>& given) {
    // Built-in languages are skipped, as their gaps are filled from their own translations.
    if (find_built_in_language(languages[lang])) return;
    std::vector<std::string_view> missing;
    // Texts without an English version are not counted, since they have no wording that a
    // translator could have missed.
    for (const TextName& t : text_names())
      if (!t.english.empty() && !given.count(t.number)) missing.push_back(t.key);
    if (missing.empty()) return;
    constexpr size_t kNamed = 8;
    std::string keys;
    for (size_t i = 0; i < std::min(missing.size(), kNamed); ++i) keys += (i ? ", " : "") + std::string(missing[i]);
    // With 11 missing texts, eight are named and the rest becomes "and 3 more", which keeps the
    // warning readable.
    if (missing.size() > kNamed) keys += " and " + std::to_string(missing.size() - kNamed) + " more";
    const std::string source = lang == 0 ? "the built-in English texts" : "\"" + languages[0] + "\"";
    cx_.warning(table.line(), "texts." + languages[lang],
                std::to_string(missing.size()) + " texts are not given and are taken from " + source + ": " + keys);
  }

  // A listed language that is neither built in nor given a table would show
  // the first language's texts under another name: most often a misspelt
  // built-in name, which the message then names.
  void check_listed_languages(const std::vector<std::string>& languages, const std::vector<int>& lines,
                              const std::vector<std::pair<int, std::string>>& tables) {
    static constexpr auto lower = [](std::string text) {
      for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
      return text;
    };
    for (size_t i = 0; i < languages.size(); ++i) {
      const std::string& name = languages[i];
      // An empty name is reported by the uniqueness check in read_texts, so it is passed over
      // here.
      if (name.empty() || find_built_in_language(name)) continue;
      if (std::any_of(tables.begin(), tables.end(), [&](const auto& table) { return table.second == name; })) continue;
      std::string message = "\"" + name + "\" is not a built-in language and has no [texts." + name + "] table";
      // Both the English and the native name are compared without regard to case, so a name such
      // as "deutsch" that the lookup did not accept draws the hint "German".
      for (const BuiltInLanguage& b : built_in_languages())
        if (lower(name) == lower(b.name) || lower(name) == lower(b.ownName)) message += "; did you mean \"" + b.name + "\"?";
      cx_.error(lines[i], languages_key_, message);
    }
  }

  // The numbers are compared directly in read_payload and read_exit_codes, so they must not be
  // changed on their own.
  static constexpr Choice kCiphers[] = {{"xor", 0}, {"blowfish", 1}};
  static constexpr Choice kExitCodeStyles[] = {{"fixed", 0}, {"msi", 1}};

  Context& cx_;
  Table root_;
  Project project_;
  // Names with their nodes, which belong to the parsed tree.
  std::vector<std::pair<std::string, const toml::node*>> languages_;
  // Tells an empty list, which is an error, from an absent one, which means English and the
  // languages that have tables.
  bool languages_given_ = false;
  int languages_line_ = 0;
  std::string languages_key_;  // "product.languages"
  // 0 means that the project gives no icon.
  int uninstaller_icon_line_ = 0;
  std::map<std::string, Table> tables_;  // the record's tables by path, see table()
};

// Calls `visit(key, node)` for every text of the tree, keys as in messages
// ("file[2].source", "wizard.license_files").
template <class Visit>
void for_each_text(toml::node& node, const std::string& key, Visit&& visit) {
  if (toml::table* t = node.as_table()) {
    for (auto&& [k, v] : *t) for_each_text(v, key.empty() ? std::string(k.str()) : key + "." + std::string(k.str()), visit);
  } else if (toml::array* a = node.as_array()) {
    size_t i = 0;
    // Only tables advance the index and show it in the key; the texts of a plain list share the
    // key of the list.
    for (toml::node& e : *a) for_each_text(e, e.is_table() ? key + "[" + std::to_string(++i) + "]" : key, visit);
  } else if (toml::value<std::string>* text = node.as_string()) {
    visit(key, *text);
  }
}

void substitute_project_values(Context& cx, toml::table& root, const ProjectOptions& options) {
  for_each_text(root, "", [&](const std::string& key, toml::value<std::string>& text) {
    // Most texts have no reference and are left untouched without a call.
    if (text.get().find("${") == std::string::npos) return;
    Substitution done = substitute_build_values(text.get(), options.values, options.environment);
    // On a problem the text stays as written. Otherwise it is changed in place, so the node keeps
    // its line and column for later messages. Keys are not visited, so references work in values
    // only.
    if (!done.problem.empty())
      cx.error(line_of(&text), key, done.problem);
    else
      text.get() = std::move(done.text);
  });
}

// Names of host files, which the installer never expands.
bool is_host_path_key(const std::string& key) {
  for (std::string_view end : {".source", ".exclude", ".version_from"})
    if (key.size() >= end.size() && key.compare(key.size() - end.size(), end.size(), end) == 0) return true;
  return false;
}

void warn_about_unknown_variables(Context& cx, toml::table& root) {
  for_each_text(root, "", [&](const std::string& key, toml::value<std::string>& text) {
    // A host path may hold the same characters for its own reasons, and a warning about a variable
    // would mislead there.
    if (is_host_path_key(key)) return;
    for (const UnknownVariable& v : unknown_variables(text.get()))
      cx.warning(line_of(&text), key, unknown_variable_message(v), int(text.source().begin.column));
  });
}

ProjectLoad load(Context& cx, std::string_view text, const std::string& name, const ProjectOptions& options) {
  ProjectLoad load;
  toml::table root;
  // A text that does not parse leaves no tree to read, so the parse error is returned as the only
  // diagnostic.
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    Diagnostic d{cx.file(), int(e.source().begin.line), "", std::string(e.description())};
    d.column = int(e.source().begin.column);
    cx.diagnostics().push_back(std::move(d));
    load.diagnostics = std::move(cx.diagnostics());
    return load;
  }
  // Comes first, so that the variable check and the reader both see the final texts.
  substitute_project_values(cx, root, options);
  warn_about_unknown_variables(cx, root);
  Project project = ProjectReader(cx, root).read();
  // Taken after read() has returned, when the list of files is complete. The sources of the file
  // entries are added separately, because read_files does not open them through read_file.
  project.inputs = std::move(cx.inputs());
  for (const FileSpec& f : project.files) project.inputs.push_back(f.source);
  // The steps report in their own order, so the messages are sorted into the order of the file.
  // The stable sort keeps those on one line in the order in which they were found.
  std::stable_sort(cx.diagnostics().begin(), cx.diagnostics().end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  load.diagnostics = std::move(cx.diagnostics());
  // Warnings do not hold the project back; with a single error the caller gets the diagnostics
  // alone.
  if (!has_errors(load.diagnostics)) load.project = std::move(project);
  return load;
}

}  // namespace

ProjectLoad load_project_text(std::string_view toml, const std::string& name, const std::filesystem::path& base,
                              const ProjectOptions& options) {
  // Nothing is read from disk for the project text itself, so the caller chooses the folder for
  // relative names, and no project file is added to the inputs.
  Context cx(name, base);
  return load(cx, toml, name, options);
}

ProjectLoad load_project(const std::filesystem::path& file, const ProjectOptions& options) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ProjectLoad load;
    load.diagnostics.push_back({file.string(), 0, "", std::string("cannot read the project file: ") + std::strerror(errno)});
    return load;
  }
  std::stringstream text;
  text << in.rdbuf();
  fs::path base = file.parent_path();
  // A bare file name has no parent path; "." stands for the current folder, so sources are still
  // looked up beside the project.
  if (base.empty()) base = ".";
  Context cx(file.string(), base);
  ProjectLoad loaded = load(cx, text.str(), file.string(), options);
  // The project file is an input as well, so the output must not replace it either.
  if (loaded.project) loaded.project->inputs.push_back(file);
  return loaded;
}

}  // namespace cavalon::authoring
