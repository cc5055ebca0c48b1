#include "authoring/project.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "authoring/catalog.h"
#include "authoring/source_file_facts.h"
#include "authoring/source_glob.h"
#include "authoring/text_encoding.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

int line_of(const toml::node* node) { return node ? int(node->source().begin.line) : 0; }

class Context {
 public:
  Context(std::string file, fs::path base) : file_(std::move(file)), base_(std::move(base)) {}

  void error(int line, const std::string& key, const std::string& message) {
    diagnostics_.push_back({file_, line, key, message});
  }
  const fs::path& base() const { return base_; }
  Diagnostics& diagnostics() { return diagnostics_; }

 private:
  std::string file_;
  fs::path base_;
  Diagnostics diagnostics_;
};

// One TOML table of the project: typed reads that record problems instead of
// failing, and a final check that every key present was one we know.
class Table {
 public:
  Table(Context& cx, const toml::table* table, std::string path, int line)
      : cx_(cx), table_(table), path_(std::move(path)), line_(line) {}

  bool present() const { return table_ != nullptr; }
  int line() const { return line_; }
  std::string key(std::string_view k) const { return path_.empty() ? std::string(k) : path_ + "." + std::string(k); }
  void error(std::string_view k, const toml::node* node, const std::string& message) {
    cx_.error(node ? line_of(node) : line_, key(k), message);
  }

  const toml::node* get(std::string_view k) {
    used_.insert(std::string(k));
    return table_ ? table_->get(k) : nullptr;
  }
  bool has(std::string_view k) const { return table_ && table_->contains(k); }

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

  std::optional<std::string> required_utf8(std::string_view k) {
    if (!has(k)) {
      get(k);
      error(k, nullptr, "required");
      return std::nullopt;
    }
    return utf8(k);
  }

  std::u16string wide(std::string_view k, std::u16string_view fallback = {}) {
    const std::optional<std::string> text = utf8(k);
    if (!text) return std::u16string(fallback);
    return to_wide(k, *text);
  }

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
    if (n->is_integer()) return double(n->as_integer()->get());
    if (!n->is_floating_point()) {
      error(k, n, "expected a number");
      return fallback;
    }
    return n->as_floating_point()->get();
  }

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
      if (s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), ::isxdigit)) {
        const uint32_t rgb = uint32_t(std::stoul(s.substr(1), nullptr, 16));
        return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);  // Windows order: red low
      }
    }
    error(k, n, "expected a colour \"#RRGGBB\" or a number");
    return fallback;
  }

  std::optional<Bytes> file(std::string_view k) {
    const std::optional<std::string> name = utf8(k);
    if (!name) return std::nullopt;
    return read_file(k, get(k), *name);
  }

  std::optional<Bytes> read_file(std::string_view k, const toml::node* n, const std::string& name) {
    const fs::path path = cx_.base() / fs::path(name);
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path)) {
      error(k, n, "cannot read the file \"" + name + "\"");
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
    for (const toml::node& e : *a) {
      if (!e.is_string()) {
        error(k, &e, "expected a list of texts");
        continue;
      }
      out.emplace_back(e.as_string()->get(), &e);
    }
    return out;
  }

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
    if (const auto* d = n->as_date()) {
      set_date(d->get());
    } else if (const auto* dt = n->as_date_time()) {
      toml::date_time value = dt->get();
      // The installer stores the stamp as UTC: an offset is taken away, a
      // local date and time is taken as UTC already.
      if (value.offset && value.offset->minutes != 0) {
        using namespace std::chrono;
        const sys_seconds utc = sys_days{year(value.date.year) / value.date.month / value.date.day} +
                                hours(value.time.hour) + minutes(value.time.minute) + seconds(value.time.second) -
                                minutes(value.offset->minutes);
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
    if (n && !n->is_table()) {
      error(k, n, "expected a table");
      n = nullptr;
    }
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
    if (a->size() > limit) error(k, n, std::to_string(a->size()) + " entries; at most " + std::to_string(limit) + " are allowed");
    size_t i = 0;
    for (const toml::node& e : *a)
      out.emplace_back(cx_, e.as_table(), key(k) + "[" + std::to_string(++i) + "]", line_of(&e));
    return out;
  }

  const toml::table* raw() const { return table_; }

  // Reports every key that no read asked for.
  void finish() {
    if (!table_) return;
    for (auto&& [k, v] : *table_) {
      if (used_.count(std::string(k.str()))) continue;
      cx_.error(int(k.source().begin.line ? k.source().begin.line : v.source().begin.line), key(k.str()), "unknown key");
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
  std::set<std::string> used_;
};

void set_bit(uint64_t& word, int bit, bool on) {
  if (on)
    word |= 1ull << bit;
  else
    word &= ~(1ull << bit);
}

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
  if (file.size() >= kRtf.size() && std::equal(kRtf.begin(), kRtf.end(), file.begin())) return file;
  if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE) return file;
  std::string text(file.begin(), file.end());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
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
  const bool quote = field.find_first_of(",\"") != std::string::npos || (!field.empty() && (field[0] == ' ' || field[0] == '\t'));
  if (!quote) return field;
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

class ProjectReader {
 public:
  ProjectReader(Context& cx, const toml::table& root) : cx_(cx), root_(cx, &root, "", 1) {}

  Project read() {
    Configuration& c = project_.config;
    read_product(c);
    read_installer(c);
    read_shared(c);
    read_uninstall(c);
    read_wizard(c);
    read_background(c);
    read_shortcuts(c);
    read_batches(c);
    read_finish_and_notify(c);
    read_registry(c);
    read_associations(c);
    read_firewall(c);
    read_close_applications(c);
    read_file_deletions(c);
    read_files();
    read_payload(c);
    read_flags(c);  // after the tables whose presence sets a bit
    read_texts(c);
    root_.finish();
    return std::move(project_);
  }

 private:
  void read_product(Configuration& c) {
    Table t = root_.subtable("product");
    if (std::optional<std::string> name = t.required_utf8("name")) c.productName = t.to_wide("name", *name);
    c.companyName = t.wide("company");
    c.productDescription = t.wide("description");
    c.productVersion = t.wide("version");
    c.installFolder = t.wide("install_folder");
    c.startMenuFolder = t.wide("start_menu_folder");
    c.productRegistry = t.wide("registry_key");
    c.uninstallKeyName = t.wide("uninstall_key_name");
    c.bitness = uint8_t(t.choice("bitness", bitness_choices(), "any"));
    if (std::optional<TimeStamp> stamp = t.time_stamp("time_stamp")) c.programTimeStamp = *stamp;
    c.installPathSource = t.cp1252("install_path_source");
    c.minUpgradeVersion = t.cp1252("min_upgrade_version");
    c.noDowngradeBelow = to_bytes(t.cp1252("no_downgrade_below"));
    if (c.noDowngradeBelow.size() > 255) t.error("no_downgrade_below", t.get("no_downgrade_below"), "at most 255 bytes");
    c.upgradeInPlaceVersion = t.wide("upgrade_in_place_version");
    c.extraDiskSpace = uint64_t(t.integer("extra_disk_space", 0, 0, INT64_MAX));
    for (const auto& [name, node] : t.text_list("refused_systems")) {
      if (std::optional<uint32_t> bit = choice_value(refused_system_choices(), name))
        c.refusedSystems |= *bit;
      else
        t.error("refused_systems", node, "unknown system \"" + name + "\"");
    }
    languages_ = t.text_list("languages");
    languages_given_ = t.has("languages");
    languages_line_ = line_of(t.get("languages"));

    Table required = t.subtable("required");
    if (required.present()) {
      c.productFlags |= flags::kRequiredProduct;
      if (std::optional<std::string> location = required.required_utf8("registry_location"))
        c.requiredProduct.registryLocation = required.to_wide("registry_location", *location);
      c.requiredProduct.displayName = required.wide("display_name");
      c.requiredProduct.minVersion = required.wide("min_version");
      required.finish();
    }
    t.finish();
  }

  void read_installer(Configuration& c) {
    Table t = root_.subtable("installer");
    c.automaticModeSetting = uint8_t(t.choice("automatic_mode", automatic_mode_choices(), "command_line"));
    c.minStepDisplayTime = uint16_t(t.integer("min_step_display_time", 0, 0, kMaxMinStepDisplayTime));
    c.shortcutMode = uint8_t(t.choice("shortcut_mode", shortcut_mode_choices(), "current_user"));
    c.archiveInFile = t.boolean("archive_in_file", false) ? 1 : 0;
    if (std::optional<Bytes> sound = t.file("start_sound")) c.startSound = *sound;
    c.addToPathSubfolder = t.wide("add_to_path_subfolder");
    Table placement = t.subtable("progress_placement");
    c.progressPlacement = placement.choice("horizontal", horizontal_placement_choices(), "centre") +
                          placement.choice("vertical", vertical_placement_choices(), "centre");
    placement.finish();
    t.finish();
  }

  void read_shared(Configuration& c) {
    Table t = root_.subtable("shared");
    c.sharedFolderBase = uint8_t(t.choice("base", shared_base_choices(), "product_bitness"));
    c.sharedPath = t.wide("path");
    c.portableSharedSubfolder = t.wide("portable_subfolder");
    t.finish();
  }

  void read_uninstall(Configuration& c) {
    Table t = root_.subtable("uninstall");
    c.uninstallSubdir = t.wide("subdir");
    c.uninstallerName = t.path_text("uninstaller_name", "Uninstall.exe");
    if (std::optional<Bytes> icon = t.file("icon")) {
      c.uninstallerIcon = *icon;
      uninstaller_icon_line_ = line_of(t.get("icon"));
    }
    if (std::optional<Bytes> icon = t.file("display_icon")) c.displayIconData = *icon;
    c.supportOffer = to_bytes(t.cp1252("support_offer"));
    if (c.supportOffer.size() > 0xFFFF) t.error("support_offer", t.get("support_offer"), "at most 65535 bytes");
    for (Table& v : t.table_array("value", kMaxListEntries)) {
      UninstallValue value;
      if (std::optional<std::string> name = v.required_utf8("name")) value.name = v.to_cp1252("name", *name);
      value.type = uint8_t(v.choice("type", uninstall_value_type_choices(), "text"));
      value.data = text_or_number(v, "data");
      c.uninstallValues.push_back(std::move(value));
      v.finish();
    }
    t.finish();
  }

  // A text, or an integer written as its decimal text.
  std::u16string text_or_number(Table& t, std::string_view k) {
    const toml::node* n = t.get(k);
    if (n && n->is_integer()) return t.to_wide(k, std::to_string(n->as_integer()->get()));
    return t.wide(k);
  }

  void read_wizard(Configuration& c) {
    Table t = root_.subtable("wizard");
    c.wizardCaption = t.wide("caption");
    c.pictureFrame = uint8_t(t.choice("picture_frame", picture_frame_choices(), "none"));
    c.greetingLink = to_bytes(t.cp1252("greeting_link"));
    if (c.greetingLink.size() > 0xFFFF) t.error("greeting_link", t.get("greeting_link"), "at most 65535 bytes");
    read_page_files(t, "license_files", kMaxLicenseTexts, c.licenseTexts);
    read_page_files(t, "readme_files", kMaxReadmeTexts, c.readmeTexts);
    Table styles = t.subtable("page_styles");
    for (size_t i = 0; i < std::size(kPageStyleKeys); ++i)
      c.pageStyles[i] = uint32_t(styles.integer(kPageStyleKeys[i], 1, 0, 3));
    styles.finish();
    t.finish();
  }

  void read_page_files(Table& t, std::string_view k, uint32_t limit, std::vector<Bytes>& out) {
    const auto names = t.text_list(k);
    if (names.size() > limit)
      t.error(k, t.get(k), std::to_string(names.size()) + " files; at most " + std::to_string(limit) + " are allowed");
    for (const auto& [name, node] : names) {
      if (std::optional<Bytes> file = t.read_file(k, node, name))
        if (std::optional<Bytes> text = page_text(t, k, node, std::move(*file))) out.push_back(std::move(*text));
    }
  }

  void read_background(Configuration& c) {
    Table t = root_.subtable("background");
    c.taskbarText = t.wide("taskbar_text");
    c.displayTitle = t.wide("title");
    c.titleSize = t.number("title_size", 1.0);
    c.titleColor = t.color("title_color", 0xFFFFFF);
    c.titleShadow = uint8_t(t.integer("title_shadow", 1, 0, 255));
    c.titlePosition = uint8_t(t.choice("title_position", position_choices(), "top_left"));
    c.titleFont = t.cp1252("title_font", "Times New Roman");
    c.topColor = t.color("top_color", 0xFF0000);  // "#0000FF"
    c.bottomColor = t.color("bottom_color", 0);
    if (std::optional<Bytes> bitmap = t.file("bitmap")) {
      c.backgroundBitmap = *bitmap;
      if (c.backgroundBitmap.empty()) t.error("bitmap", t.get("bitmap"), "the file is empty");
    }
    c.bitmapTpi = uint32_t(t.integer("bitmap_tpi", 0, -1, 0xFFFFFFFF));
    c.bitmapSize = int32_t(t.integer("bitmap_size", 50, 0, kMaxBitmapSize));
    c.stretchMode = t.choice("stretch_mode", stretch_mode_choices(), "fit");
    Table copyright = t.subtable("copyright");
    if (copyright.present()) {
      c.copyrightPos = uint8_t(copyright.choice("position", position_choices(), "bottom_right"));
      c.copyrightColor = copyright.color("color", 0xFFFFFF);
      c.copyrightSize = copyright.number("size", 1.0);
      c.copyrightText = copyright.wide("text");
      c.copyrightFont = copyright.wide("font", u"Arial");
      copyright.finish();
    }
    t.finish();
  }

  void read_shortcuts(Configuration& c) {
    Table t = root_.subtable("shortcuts");
    c.desktopFolder = t.wide("desktop_folder");
    if (std::optional<Bytes> icon = t.file("desktop_folder_icon")) c.desktopIcon = *icon;
    c.rootShortcutCommand = t.wide("root_command");
    c.rootShortcutName = t.wide("root_name");
    c.pinCommand = t.wide("pin_command");
    c.pinName = t.wide("pin_name");
    t.finish();

    for (Table& s : root_.table_array("shortcut", kMaxListEntries)) {
      ShortcutRequest r;
      if (std::optional<std::string> target = s.required_utf8("target")) r.target = s.to_wide("target", *target);
      r.name = s.wide("name");
      r.icon = s.path_text("icon");
      r.arguments = s.wide("arguments");
      r.workingFolder = s.path_text("working_folder");
      r.desktop = s.boolean("desktop", false);
      r.startMenu = s.boolean("start_menu", false);
      r.startup = s.boolean("startup", false);
      r.otherFolder = s.path_text("other_folder");
      r.permanent = s.boolean("permanent", false);
      r.show = uint8_t(s.choice("show", shortcut_show_choices(), "normal"));
      c.shortcuts.push_back(std::move(r));
      s.finish();
    }
  }

  void read_batches(Configuration& c) {
    Table t = root_.subtable("batches");
    static constexpr std::string_view kKeys[kBatchCount] = {"pre_install",     "post_install", "install_exit",
                                                            "uninstall_before", "uninstall_after", "upgrade",
                                                            "reinstall"};
    for (int i = 0; i < kBatchCount; ++i) {
      const std::optional<std::string> text = t.utf8(kKeys[i]);
      if (text) c.batches[i] = t.to_wide(kKeys[i], crlf(*text));
    }
    t.finish();
  }

  void read_finish_and_notify(Configuration& c) {
    Table finish = root_.subtable("finish");
    c.finishRun = finish.wide("run");
    c.finishOpen1 = finish.wide("open1");
    c.finishOpen2 = finish.wide("open2");
    c.completionFirstInstall = finish.wide("completion_first_install");
    c.completionUpgrade = finish.wide("completion_upgrade");
    c.completionDowngrade = finish.wide("completion_downgrade");
    c.completionReinstall = finish.wide("completion_reinstall");
    finish.finish();
    Table notify = root_.subtable("notify");
    c.startNotifyUrl = notify.wide("start_url");
    c.installNotifyUrl = notify.wide("install_url");
    c.uninstallNotifyUrl = notify.wide("uninstall_url");
    c.linkNotifyUrl = notify.wide("link_url");
    notify.finish();
  }

  void read_registry(Configuration& c) {
    Table t = root_.subtable("registry");
    if (std::optional<Bytes> merge = t.file("merge_file")) c.registryMerge = *merge;
    std::string lines;
    for (Table& e : t.table_array("entry", SIZE_MAX)) {
      std::vector<std::string> fields;
      const std::optional<std::string> key = e.required_utf8("key");
      fields.push_back(key.value_or(""));
      const bool value_line = e.has("value") || e.has("type") || e.has("data") || e.has("action");
      const std::string value = e.utf8("value").value_or("");
      const uint32_t type = e.choice("type", registry_type_choices(), "sz", true);
      std::string data;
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
        if (f.find_first_of("\r\n") != std::string::npos) e.error("key", nullptr, "a registry entry may not hold a line break");
        line += (line.empty() ? "" : ",") + csv_field(f);
      }
      lines += line + "\r\n";
      e.finish();
    }
    if (!lines.empty()) c.registryEntries = utf16le(t.to_wide("entry", lines));
    t.finish();
  }

  void read_associations(Configuration& c) {
    for (Table& t : root_.table_array("association", kMaxListEntries)) {
      FileAssociation a;
      a.associationType = t.choice("type", association_type_choices(), "normal");
      if (std::optional<std::string> ext = t.required_utf8("extension")) a.extension = t.to_cp1252("extension", *ext);
      a.fileTypeName = t.cp1252("file_type");
      a.description = t.cp1252("description");
      a.verb = t.cp1252("verb", "open");
      a.verbLabel = t.cp1252("verb_label");
      a.command = t.cp1252("command");
      a.icon = t.wide("icon");
      a.language = t.cp1252("language");
      c.fileAssociations.push_back(std::move(a));
      t.finish();
    }
  }

  void read_firewall(Configuration& c) {
    std::string lines;
    for (Table& t : root_.table_array("firewall", SIZE_MAX)) {
      std::string first;
      std::string mask;
      const bool has_program = t.has("program"), has_port = t.has("port");
      if (has_program == has_port) t.error("program", nullptr, "give exactly one of program and port");
      if (has_program) first = t.utf8("program").value_or("");
      if (has_port) {
        first = std::to_string(t.integer("port", 0, 1, 65535));
        uint32_t bits = 0;
        const auto protocols = t.text_list("protocols");
        for (const auto& [name, node] : protocols) {
          if (name == "tcp")
            bits |= 1;
          else if (name == "udp")
            bits |= 2;
          else
            t.error("protocols", node, "expected \"tcp\" or \"udp\"");
        }
        if (!t.has("protocols")) bits = 1;
        mask = std::to_string(bits);
      } else if (t.has("protocols")) {
        t.text_list("protocols");
        t.error("protocols", t.get("protocols"), "protocols belong to a port");
      }
      const std::string name = t.utf8("name").value_or("");
      const bool keep = t.boolean("keep_after_uninstall", false);
      for (const std::string* field : std::initializer_list<const std::string*>{&first, &name})
        if (field->find_first_of(";\r\n") != std::string::npos)
          t.error(field == &first ? (has_port ? "port" : "program") : "name", nullptr,
                  "may not hold \";\" or a line break");
      lines += first + ";" + name + ";" + mask + ";" + (keep ? "1" : "") + "\r\n";
      t.finish();
    }
    if (!lines.empty()) c.firewallText = *utf8_to_utf16(lines);
  }

  void read_close_applications(Configuration& c) {
    for (Table& t : root_.table_array("close_application", kMaxListEntries)) {
      CloseApplication a;
      if (std::optional<std::string> cls = t.required_utf8("class")) a.classPattern = t.to_cp1252("class", *cls);
      if (a.classPattern == kCloseApplicationsListEnd) t.error("class", t.get("class"), "this text ends the list");
      a.titlePattern = t.cp1252("title");
      a.displayName = t.cp1252("name");
      a.action = uint8_t(t.choice("action", close_action_choices(), "close"));
      a.passMask = uint8_t((t.boolean("at_install", true) ? 1 : 0) | (t.boolean("at_uninstall", true) ? 2 : 0));
      c.closeApplications.push_back(std::move(a));
      t.finish();
    }
  }

  void read_file_deletions(Configuration& c) {
    for (Table& t : root_.table_array("file_deletion", kMaxListEntries)) {
      FileDeletion d;
      if (std::optional<std::string> path = t.required_utf8("path")) d.specification = utf8_to_path_text(*path);
      if (d.specification == kDeletionListEnd) t.error("path", t.get("path"), "this text ends the list");
      d.conditionKind = uint8_t(t.choice("condition", deletion_condition_choices(), "none"));
      if (const toml::node* n = t.get("value"); n && n->is_integer())
        d.conditionValue = std::to_string(n->as_integer()->get());
      else
        d.conditionValue = t.cp1252("value");
      d.flags = uint8_t((t.boolean("at_restart_only", false) ? 0x1 : 0) | (t.boolean("at_restart_if_locked", false) ? 0x2 : 0) |
                        (t.boolean("at_install", true) ? 0x4 : 0) | (t.boolean("at_uninstall", false) ? 0x8 : 0));
      c.fileDeletions.push_back(std::move(d));
      t.finish();
    }
  }

  void read_files() {
    const std::vector<Table> entries = root_.table_array("file", SIZE_MAX);
    for (Table t : entries) {
      FileEntry e;
      e.kind = int32_t(t.choice("kind", file_kind_choices(), "application"));
      e.wide_destination = t.wide("destination");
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
        e.attributes = 0;
        for (const auto& [name, node] : t.text_list("attributes")) {
          if (std::optional<uint32_t> v = choice_value(attribute_choices(), name)) e.attributes |= int32_t(*v);
          else t.error("attributes", node, "unknown attribute \"" + name + "\"");
        }
      }
      // false: no time stamp at all; absent: the source's own.
      bool stamp_from_source = true;
      if (const toml::node* n = t.get("time_stamp"); n && n->is_boolean()) {
        if (n->as_boolean()->get()) t.error("time_stamp", n, "expected a date, a date and time, or false");
        stamp_from_source = false;
      } else if (std::optional<TimeStamp> stamp = t.time_stamp("time_stamp")) {
        e.time = {stamp->year, stamp->month, stamp->day, stamp->hour, stamp->minute, stamp->second};
        stamp_from_source = false;
      }
      const bool versioned = kind_has_version(e.kind);
      const bool version_given = t.has("version");
      const std::string version = t.cp1252("version");
      if (version_given && !versioned) t.error("version", t.get("version"), "a version belongs to kinds 6 to 9");
      const std::pair<std::string_view, bool> text_a_keys[] = {
          {"font_name", is_kind(e.kind, FileKind::Font)},
          {"shortcut_name", kind_has_shortcut(e.kind)},
          {"applet_name", is_kind(e.kind, FileKind::ControlPanelApplet)}};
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
      const std::string folder = t.path_text("folder");
      const std::optional<std::string> given_name = t.utf8("name");
      if (given_name && given_name->empty()) t.error("name", t.get("name"), "may not be empty");

      std::vector<FileSpec> found;
      if (std::optional<std::string> source = t.required_utf8("source")) {
        if (is_glob(*source)) {
          if (t.has("name")) t.error("name", t.get("name"), "a pattern names its files itself; use folder");
          for (const GlobMatch& m : expand_glob(cx_.base(), *source)) {
            std::string relative = m.relative;
            // The installer decodes a non-ASCII name as UTF-8; a host name in another encoding would arrive garbled.
            if (!utf8_to_utf16(relative)) {
              t.error("source", t.get("source"), "the file name \"" + relative + "\" is not valid UTF-8");
              continue;
            }
            std::replace(relative.begin(), relative.end(), '/', '\\');
            found.push_back({e, m.file, t.line()});
            found.back().entry.name = join_name(folder, utf8_to_path_text(relative));
          }
          if (found.empty()) t.error("source", t.get("source"), "the pattern \"" + *source + "\" matches no file");
          check_pattern_destinations(t, e.wide_destination, found);
        } else {
          const fs::path file = cx_.base() / fs::path(*source);
          if (!fs::is_regular_file(file)) {
            t.error("source", t.get("source"), "cannot read the file \"" + *source + "\"");
          } else {
            found.push_back({e, file, t.line()});
            found.back().entry.name =
                join_name(folder, utf8_to_path_text(given_name.value_or(fs::path(*source).filename().string())));
          }
        }
      }
      for (FileSpec& f : found) {
        std::error_code ignored;
        if (fs::file_size(f.source, ignored) > uintmax_t(kMaxPartSize))
          t.error("source", t.get("source"),
                  "the file \"" + f.source.lexically_relative(cx_.base()).generic_string() +
                      "\" is larger than the installer's limit of 0x40000000 bytes");
        if (stamp_from_source) {
          if (std::optional<FileTimeStamp> stamp = source_time_stamp(f.source)) f.entry.time = *stamp;
        }
        if (versioned && !version_given) {
          std::ifstream in(f.source, std::ios::binary);
          const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          f.entry.text_a = file_version_of(bytes).value_or("");
        }
        project_.files.push_back(std::move(f));
      }
      t.finish();
    }
  }

  // A destination applies to every match of a pattern: without a backslash it
  // is the file name of each, and a folder ("bin\\") keeps only each file's
  // own name, not its sub-folders. Two matches that would land on the same
  // destination would overwrite each other in the installation.
  static void check_pattern_destinations(Table& t, const std::u16string& destination, const std::vector<FileSpec>& found) {
    if (destination.empty()) return;
    std::map<std::u16string, std::string> taken;  // destination, ASCII letters in small -> the match's name
    for (const FileSpec& f : found) {
      const std::string name = path_text_to_utf8(f.entry.name);
      std::u16string target = destination;
      if (!target.empty() && target.back() == u'\\') target += *utf8_to_utf16(name.substr(name.find_last_of('\\') + 1));
      const std::string shown = utf16_to_utf8(target);
      for (char16_t& c : target)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      const auto [it, fresh] = taken.emplace(target, name);
      if (fresh) continue;
      t.error("destination", t.get("destination"),
              "the matches \"" + it->second + "\" and \"" + name + "\" would both be installed as \"" + shown +
                  "\"; use folder instead, which keeps each name and sub-folder");
      return;
    }
  }

  static std::string join_name(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // Both are path texts: a "|" (UTF-8) form on either side makes the whole name UTF-8.
    const std::string a = path_text_to_utf8(folder), b = path_text_to_utf8(name);
    return utf8_to_path_text(a.back() == '\\' ? a + b : a + "\\" + b);
  }

  void read_payload(Configuration& c) {
    Table t = root_.subtable("payload");
    const uint32_t cipher = t.choice("cipher", Choices(kCiphers), "xor");
    if (cipher == 1) c.productFlags2 |= kFlags2Blowfish;
    if (std::optional<std::string> key = t.utf8("cipher_key")) {
      if (key->size() != 16 || !std::all_of(key->begin(), key->end(), ::isxdigit)) {
        t.error("cipher_key", t.get("cipher_key"), "expected 16 hexadecimal digits (8 bytes)");
      } else if (cipher != 1) {
        t.error("cipher_key", t.get("cipher_key"), "a key needs cipher = \"blowfish\"");
      } else {
        std::array<uint8_t, 8> bytes;
        for (size_t i = 0; i < 8; ++i) bytes[i] = uint8_t(std::stoul(key->substr(2 * i, 2), nullptr, 16));
        project_.payload.cipherKey = bytes;
      }
    }
    project_.payload.compressionLevel = int(t.integer("compression_level", 12, 1, 12));
    project_.payload.archiveCompressionLevel = int(t.integer("archive_compression_level", 6, 1, 12));
    t.finish();
  }

  void read_flags(Configuration& c) {
    uint64_t product = 0, header = 0;
    for (const FlagName& f : flag_names()) set_bit(f.word == FlagWord::Product ? product : header, f.bit, f.byDefault);
    Table t = root_.subtable("flags");
    for (const FlagName& f : flag_names()) {
      if (!t.has(f.key)) continue;
      set_bit(f.word == FlagWord::Product ? product : header, f.bit, t.boolean(f.key, f.byDefault));
    }
    read_other_bits(t, "other_bits", 64, FlagWord::Product, product);
    read_other_bits(t, "other_header_bits", 32, FlagWord::Header, header);
    t.finish();
    c.productFlags = (c.productFlags & flags::kRequiredProduct) | product;
    c.productFlags2 = (c.productFlags2 & kFlags2Blowfish) | uint32_t(header);
    // The record has no place for the icon without an uninstaller: say so instead of dropping it.
    if (uninstaller_icon_line_ && !(c.productFlags & flags::kUninstaller))
      cx_.error(uninstaller_icon_line_, "uninstall.icon", "an uninstaller icon needs flags.uninstaller = true");
  }

  void read_other_bits(Table& t, std::string_view k, int width, FlagWord word, uint64_t& bits) {
    for (const auto& [bit, node] : t.integer_list(k)) {
      const bool named = std::any_of(flag_names().begin(), flag_names().end(),
                                     [&](const FlagName& f) { return f.word == word && f.bit == bit; });
      const bool derived = (word == FlagWord::Product && bit == 16) || (word == FlagWord::Header && bit == 12);
      if (bit < 0 || bit >= width)
        t.error(k, node, "bit numbers are 0 to " + std::to_string(width - 1));
      else if (named || derived)
        t.error(k, node, "bit " + std::to_string(bit) + " has a name or follows another setting; use that");
      else
        bits |= 1ull << bit;
    }
  }

  void read_texts(Configuration& c) {
    Table texts = root_.subtable("texts");
    // The language tables in the order in which they appear in the file.
    std::vector<std::pair<int, std::string>> tables;
    if (texts.present()) {
      for (auto&& [k, v] : *texts.raw()) {
        texts.get(k.str());
        if (!v.is_table()) {
          texts.error(k.str(), &v, "expected a table of texts for the language \"" + std::string(k.str()) + "\"");
          continue;
        }
        tables.emplace_back(line_of(&v), std::string(k.str()));
      }
    }
    std::sort(tables.begin(), tables.end());

    std::vector<std::string> languages;
    std::vector<int> language_lines;  // where each name is written, for messages
    if (languages_given_) {
      for (const auto& [name, node] : languages_) {
        languages.push_back(name);
        language_lines.push_back(line_of(node));
      }
      for (const auto& [line, name] : tables)
        if (std::find(languages.begin(), languages.end(), name) == languages.end())
          cx_.error(line, "texts." + name, "this language is not in product.languages");
    } else {
      languages.push_back("English");
      language_lines.push_back(0);
      for (const auto& [line, name] : tables) {
        if (name == "English") continue;
        languages.push_back(name);
        language_lines.push_back(line);
      }
    }
    if (languages.empty() || languages.size() > kMaxLanguages)
      cx_.error(languages_line_, "product.languages", "1 to 200 languages are needed");
    std::set<std::string> seen;
    for (size_t i = 0; i < languages.size(); ++i) {
      const std::string& name = languages[i];
      if (name.empty() || name.find('\0') != std::string::npos || !seen.insert(name).second)
        cx_.error(language_lines[i], languages_given_ ? "product.languages" : "texts." + name,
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
    int count = kBuiltInTextCount;
    for (size_t lang = 0; lang < languages.size(); ++lang) {
      Table table = texts.subtable(languages[lang]);
      if (!table.present()) continue;
      std::map<int, std::string> slot_keys;
      for (auto&& [k, v] : *table.raw()) {
        const std::string key(k.str());
        std::optional<int> number;
        if (auto it = numbers.find(key); it != numbers.end()) {
          number = it->second;
        } else if (key.rfind("text_", 0) == 0 && key.size() > 5 && key.size() <= 9 &&
                   std::all_of(key.begin() + 5, key.end(), ::isdigit)) {
          number = std::stoi(key.substr(5));
        }
        if (!number || *number >= int(kMaxTexts)) continue;  // left for finish(): unknown key
        if (auto [it, fresh] = slot_keys.emplace(*number, key); !fresh) {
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
    }
    texts.finish();

    std::map<int, std::u16string> built_in;
    for (const TextName& t : text_names()) built_in[t.number] = *utf8_to_utf16(t.english);
    c.texts.assign(size_t(count), std::vector<std::u16string>(languages.size()));
    for (int n = 0; n < count; ++n) {
      for (size_t lang = 0; lang < languages.size(); ++lang) {
        if (auto it = given[lang].find(n); it != given[lang].end())
          c.texts[n][lang] = it->second;
        else if (lang > 0)
          c.texts[n][lang] = c.texts[n][0];
        else if (auto b = built_in.find(n); b != built_in.end())
          c.texts[n][lang] = b->second;
      }
    }
  }

  static constexpr Choice kCiphers[] = {{"xor", 0}, {"blowfish", 1}};

  Context& cx_;
  Table root_;
  Project project_;
  std::vector<std::pair<std::string, const toml::node*>> languages_;
  bool languages_given_ = false;
  int languages_line_ = 0;
  int uninstaller_icon_line_ = 0;
};

ProjectLoad load(Context& cx, std::string_view text, const std::string& name) {
  ProjectLoad load;
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    cx.error(int(e.source().begin.line), "", std::string(e.description()));
    load.diagnostics = std::move(cx.diagnostics());
    return load;
  }
  Project project = ProjectReader(cx, root).read();
  std::stable_sort(cx.diagnostics().begin(), cx.diagnostics().end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  load.diagnostics = std::move(cx.diagnostics());
  if (load.diagnostics.empty()) load.project = std::move(project);
  return load;
}

}  // namespace

ProjectLoad load_project_text(std::string_view toml, const std::string& name, const std::filesystem::path& base) {
  Context cx(name, base);
  return load(cx, toml, name);
}

ProjectLoad load_project(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ProjectLoad load;
    load.diagnostics.push_back({file.string(), 0, "", "cannot read the project file"});
    return load;
  }
  std::stringstream text;
  text << in.rdbuf();
  fs::path base = file.parent_path();
  if (base.empty()) base = ".";
  Context cx(file.string(), base);
  return load(cx, text.str(), file.string());
}

}  // namespace cavalon::authoring
