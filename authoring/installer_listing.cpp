/*
 * Prints what was read from an installer as TOML-like text in the key names a project file uses.
 * The result object is walked from the section and payload header through the configuration to the
 * archive's files, and parts that were not reached are left out, so a damaged installer still gets
 * a partial listing with the error at the end. Configuration output is driven by the field-list
 * macros: each expansion calls an overloaded function, and the C++ type of the member together
 * with its form picks the notation. Values without a name are printed as numbers or put into
 * comments, and all lines go through one shared printer.
 */
#include "authoring/installer_listing.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <type_traits>

#include "authoring/catalog.h"
#include "authoring/text_encoding.h"
#include "format/config_record.h"
#include "format/file_entry.h"
#include "format/payload_format.h"
#include "format/text_ids.h"

namespace cavalon::authoring {
namespace {

std::string hex32(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

// Escapes text for a double-quoted string. Bytes from 0x80 up pass unchanged, so the input has to
// be UTF-8 already; text in other encodings goes through one of the converters below first.
std::string quoted(std::string_view utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
          out += buffer;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

// These helpers differ in the encoding they expect: UTF-16, Windows-1252, or the form used for
// paths. Choosing the wrong one garbles characters outside ASCII while plain names still look
// right.
std::string wide(const std::u16string& s) { return quoted(utf16_to_utf8(s)); }
std::string ansi(const std::string& s) { return quoted(cp1252_to_utf8(s)); }
std::string ansi(const Bytes& b) { return ansi(std::string(b.begin(), b.end())); }
std::string path(const std::string& s) { return quoted(path_text_to_utf8(s)); }
// Binary data is shown by its size, so 12 bytes print as "<12 bytes>", and an empty value stays an
// empty string.
std::string blob(const Bytes& b) { return b.empty() ? "\"\"" : "\"<" + std::to_string(b.size()) + " bytes>\""; }
std::string boolean(bool v) { return v ? "true" : "false"; }

// A value without a name is printed as a bare number, so an unexpected setting remains visible in
// the listing.
std::string named(Choices choices, uint32_t value) {
  if (std::optional<std::string_view> name = choice_name(choices, value)) return quoted(*name);
  return std::to_string(value);
}

// The lowest byte is red, as in a Windows COLORREF, so 0x00FF8040 prints as "#4080FF". A value
// with anything in the top byte is not a plain colour and is shown in hex.
std::string color(uint32_t v) {
  if (v > 0xFFFFFF) return hex32(v);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\"#%02X%02X%02X\"", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return buffer;
}

// The shortest text that reads back as the same double.
std::string number(double v) {
  std::string s;
  // 17 significant digits are enough to restore any finite double, so the loop ends with an exact
  // text at the latest there; 0.1 already matches at precision 6.
  for (int precision = 6; precision <= 17; ++precision) {
    std::ostringstream out;
    out.precision(precision);
    out << v;
    s = out.str();
    if (std::stod(s) == v) break;
  }
  // A whole number such as 3 becomes 3.0, so that it reads as a real and not as an integer. Text
  // with an exponent is left alone, and the n in the set does the same for inf and nan.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Month 0 means that no date is set, and a negative hour means a date without a time. Real dates
// are printed without quotes, as TOML date values; the text for a missing date is quoted.
std::string time_stamp(const TimeStamp& t) {
  if (t.month == 0) return "\"(no date)\"";
  char buffer[64];
  if (t.hour < 0)
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
  return buffer;
}

std::string text_of(const Bytes& page) {
  // FF FE is the UTF-16 little-endian byte order mark. The text after it is previewed up to 60
  // units, while the size given includes the mark.
  if (page.size() >= 2 && page[0] == 0xFF && page[1] == 0xFE) {
    std::u16string text;
    for (size_t i = 2; i + 1 < page.size(); i += 2) text += char16_t(page[i] | (page[i + 1] << 8));
    return "\"<" + std::to_string(page.size()) + " bytes, UTF-16 text>\"  # " + wide(text.substr(0, 60));
  }
  // The length is tested first, so building the five-character string cannot run past a short
  // page.
  if (page.size() >= 5 && std::string(page.begin(), page.begin() + 5) == "{\\rtf")
    return "\"<" + std::to_string(page.size()) + " bytes, RTF>\"";
  return blob(page);
}

// Collects the listing line by line. Keys belong to the table opened last, so a caller has to open
// its table before putting values. Each table starts with a blank line, and the one at the very
// top is removed when the listing is finished.
class Printer {
 public:
  void table(const std::string& name) { out_ << "\n[" << name << "]\n"; }
  void array_table(const std::string& name) { out_ << "\n[[" << name << "]]\n"; }
  void put(const std::string& key, const std::string& value) { out_ << key << " = " << value << "\n"; }
  void comment(const std::string& text) { out_ << "# " << text << "\n"; }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// A malformed signature also prints signed = false, followed by a comment with the reason; an
// unsigned file gets just the one line.
void print_signature(Printer& p, const Signature& s) {
  p.put("signed", boolean(s.state == SignatureState::kSigned));
  if (s.state == SignatureState::kSigned) {
    p.put("certificate_table_offset", hex32(s.tableOffset));
    p.put("certificate_table_size", std::to_string(s.tableSize));
  } else if (s.state == SignatureState::kMalformed) {
    p.comment(std::string("the security directory entry names no valid certificate table: ") + s.problem);
  }
}

// Needs a section in the result, which the caller checks. The payload may be missing, as when the
// section has no raw data, and the output then ends after the signature.
void print_header(Printer& p, const InstallerReadResult& r) {
  const PeSection& s = *r.section;
  p.table("section");
  p.put("name", quoted(s.name));
  p.put("file_offset", hex32(s.rawPointer));
  p.put("raw_size", std::to_string(s.rawSize));
  p.put("virtual_address", hex32(s.virtualAddress));
  p.put("virtual_size", std::to_string(s.virtualSize));
  p.put("pe_checksum", hex32(r.peChecksumStored) +
                           (r.peChecksumStored == r.peChecksumComputed ? "  # consistent"
                                                                       : "  # differs: computed " + hex32(r.peChecksumComputed)));
  print_signature(p, r.signature);
  if (!r.payload) return;
  const PayloadHeader& h = r.payload->header;
  p.table("header");
  p.put("magic", hex32(h.magic));
  // The header is printed as far as it was read: code 20 ends it after the magic, and -1 after the
  // version, since the later fields are not shown for either.
  if (r.payload->errorCode == 20) return;
  p.put("version", quoted(h.version));
  if (r.payload->errorCode == -1) return;
  p.put("product_flags2", hex32(h.productFlags2));
  p.put("config_stored_size", std::to_string(h.configStoredSize));
  p.put("config_check", hex32(h.configCheck));
  // The stored check is set against the one computed from the file, so a changed executable is
  // visible here even when no error code was raised.
  p.put("stub_check", hex32(h.stubCheck) + (h.stubCheck == r.stubCheckComputed
                                                ? "  # matches the executable"
                                                : "  # the executable gives " + hex32(r.stubCheckComputed)));
  p.put("payload_length", std::to_string(h.payloadLength));
  p.put("part_count", std::to_string(h.partCount));
  p.put("archive_length", std::to_string(h.archiveLength));
  p.put("archive_check", hex32(h.archiveCheck));
  std::string parts = "[";
  // The separator goes before each element but the first, giving [120, 64] for two parts and []
  // for none.
  for (size_t i = 0; i < h.partSizes.size(); ++i) parts += (i ? ", " : "") + std::to_string(h.partSizes[i]);
  p.put("part_sizes", parts + "]");
  p.put("cipher", h.productFlags2 & kFlags2Blowfish ? "\"blowfish\"" : "\"xor\"");
  p.put("exit_codes", h.productFlags2 & flags::kAutomationExitCodes ? "\"msi\"" : "\"fixed\"");
  if (h.cipherKey) {
    std::string key;
    for (uint8_t b : *h.cipherKey) {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%02X", b);
      key += buffer;
    }
    p.put("cipher_key", quoted(key));
  }
  // The end offset and the plain size depend on later steps of reading, so each has its own test.
  if (r.payload->headerComplete) p.put("config_end_offset", std::to_string(h.configEndOffset));
  if (r.payload->plainConfig) p.put("config_plain_size", std::to_string(r.payload->plainConfig->size()));
}

// The configuration in the project file's tables and keys, from the list
// of format/config_record.h: each table once, in the order of its first
// value in the record, its values in record order; then the entry lists,
// the flags and the texts.
class ConfigurationPrinter {
 public:
  // Keeps references to both arguments, which therefore have to outlive the object; it is used as
  // a temporary within a single call.
  ConfigurationPrinter(Printer& p, const Configuration& c) : p_(p), c_(c) {}

  void print() {
    // The whole field list is gone through once per table and filtered by table name. Fields of
    // one table may be scattered over the record, yet they come out together under a single
    // heading.
    for (std::string_view table : tables()) {
      if (!shown(table)) continue;
      p_.table(std::string(table));
#define CAVALON_PRINT_VALUE(field, encoding, form, presence, stub, builder, key, step)      \
  if (key_table(key) == table && present(Presence::presence)) value(Form::form, std::string(key_name(key)), c_.builder);
      CAVALON_CONFIG_RECORD(CAVALON_PRINT_VALUE)
#undef CAVALON_PRINT_VALUE
    }
// This runs over all fields, not just the lists; for the others the call lands on the empty list
// template below.
#define CAVALON_PRINT_LIST(field, encoding, form, presence, stub, builder, key, step) \
  list(key, c_.builder);
    CAVALON_CONFIG_RECORD(CAVALON_PRINT_LIST)
#undef CAVALON_PRINT_LIST
    print_flags();
    print_texts();
  }

 private:
  // The tables of the plain values (lists, flags and reserved values have their own).
  static std::vector<std::string_view> tables() {
    std::vector<std::string_view> out;
    for (const ConfigFieldInfo& f : kConfigFields) {
      const std::string_view table = key_table(f.key);
      // Three kinds of field open no table here: those without a table name, the reserved block,
      // and entry lists, which get [[key]] tables of their own.
      if (table.empty() || table == key_table(reserved_key()) || is_list_key(f.key)) continue;
      if (std::find(out.begin(), out.end(), table) == out.end()) out.push_back(table);
    }
    return out;
  }
  static std::string_view reserved_key() {
    // Field 46 is found by its number in the record; if the field list lacked it, the empty key
    // would be returned.
    for (const ConfigFieldInfo& f : kConfigFields)
      if (f.field == 46) return f.key;
    return {};
  }
  static bool is_list_key(std::string_view key) {
    for (std::string_view list : list_keys())
      if (key == list) return true;
    return false;
  }
  static std::vector<std::string_view> list_keys() {
    std::vector<std::string_view> out;
// The list fields are picked out by their form while the macro expands, so a new list field in the
// record is recognised without a second table to maintain.
#define CAVALON_LIST_KEY(field, encoding, form, presence, stub, builder, key, step) \
  if (Form::form == Form::list) out.push_back(key);
    CAVALON_CONFIG_RECORD(CAVALON_LIST_KEY)
#undef CAVALON_LIST_KEY
    return out;
  }

  bool present(Presence p) const {
    return is_present(p, c_.productFlags, !c_.backgroundBitmap.empty(), c_.copyrightPos);
  }

  // A table is shown when it holds a value that is present; the copyright's
  // table (field 40) only with a copyright line, which its position switches on.
  bool shown(std::string_view table) const {
    for (const ConfigFieldInfo& f : kConfigFields)
      if (f.field == 40 && key_table(f.key) == table && c_.copyrightPos == 0) return false;
    bool any = false;
#define CAVALON_ANY_PRESENT(field, encoding, form, presence, stub, builder, key, step) \
  any = any || (key_table(key) == table && present(Presence::presence));
    CAVALON_CONFIG_RECORD(CAVALON_ANY_PRESENT)
#undef CAVALON_ANY_PRESENT
    return any;
  }

  template <class T>
  void value(Form form, const std::string& key, T v) {
    // Types without an overload of their own end up here; one that is not a number stops the build
    // instead of being printed wrongly.
    static_assert(std::is_arithmetic_v<T>);
    // Named choices come before the switch, so a form that has a choice list prints a name, or the
    // number when the value has none.
    if (const Choices choices = choices_of(form); !choices.empty()) return p_.put(key, named(choices, uint32_t(v)));
    switch (form) {
      case Form::flag_words: return;  // [flags] below
      case Form::flag: return p_.put(key, boolean(v != 0));
      case Form::color: return p_.put(key, color(uint32_t(v)));
      case Form::real: return p_.put(key, number(double(v)));
      case Form::systems: return systems(key, uint32_t(v));
      case Form::placement: return placement(key, uint32_t(v));
      default: break;
    }
    // A u32 is shown as the project writes it, which allows -1 for the bitmap's TPI.
    if constexpr (std::is_same_v<T, uint32_t>)
      p_.put(key, std::to_string(int32_t(v)));
    else
      p_.put(key, std::to_string(v));
  }
  void value(Form form, const std::string& key, const std::u16string& v) { p_.put(key, wide(v)); }
  void value(Form form, const std::string& key, const std::string& v) {
    p_.put(key, form == Form::path ? path(v) : ansi(v));
  }
  void value(Form form, const std::string& key, const Bytes& v) {
    // An entries field holds UTF-16 units with the low byte first; they are joined into one
    // string, and an odd last byte is ignored.
    if (form == Form::entries) {
      std::u16string entries;
      for (size_t i = 0; i + 1 < v.size(); i += 2) entries += char16_t(v[i] | (v[i + 1] << 8));
      return p_.put(key, wide(entries));
    }
    p_.put(key, form == Form::ansi_bytes ? ansi(v) : blob(v));
  }
  // Prints nothing, but has to exist: the macro makes a call for each field in the record, the
  // reserved block included, even though its table is not shown.
  void value(Form, const std::string&, const std::array<uint8_t, kReservedBlockSize>&) {}
  void value(Form, const std::string& key, const TimeStamp& t) { p_.put(key, time_stamp(t)); }
  void value(Form, const std::string& key, const std::vector<Bytes>& pages) {
    std::string list = "[";
    // The array gives the sizes, and a comment line per page then tells what kind of page it is,
    // since a preview does not fit inside the array.
    for (size_t i = 0; i < pages.size(); ++i) list += std::string(i ? ", " : "") + blob(pages[i]);
    p_.put(key, list + "]");
    for (const Bytes& page : pages) p_.comment(key + ": " + text_of(page));
  }
  void value(Form, const std::string& key, const std::vector<std::u16string>& languages) {
    std::string list = "[";
    for (size_t i = 0; i < languages.size(); ++i) list += (i ? ", " : "") + wide(languages[i]);
    p_.put(key, list + "]");
  }
  // More specialised than the arithmetic template above, so entry lists are taken here and do not
  // trip its static_assert.
  template <class Entry>
  void value(Form, const std::string&, const std::vector<Entry>&) {}  // the lists follow the tables

  void systems(const std::string& key, uint32_t bits) {
    std::string list = "[";
    // The list begins with its bracket, so a size above 1 means that a name is already in it and a
    // comma is needed.
    for (const Choice& s : refused_system_choices())
      if (bits & s.value) list += (list.size() > 1 ? ", " : "") + quoted(s.name);
    p_.put(key, list + "]");
  }
  void placement(const std::string& key, uint32_t v) {
    // 0x1B is the two masks together, 0x3 for horizontal and 0x18 for vertical. The vertical value
    // is looked up without shifting: 0x0A splits into 2 and 8. For 0x4A the same two are printed,
    // after a comment with the whole value 0x0000004A.
    if (v & ~0x1Bu) p_.comment("other bits of the stored " + key + ": " + hex32(v));
    p_.put(key, "{ " + std::string(kHorizontalPlacementKey) + " = " + named(horizontal_placement_choices(), v & 0x3) +
                    ", " + std::string(kVerticalPlacementKey) + " = " + named(vertical_placement_choices(), v & 0x18) +
                    " }");
  }

  // The entry lists: one [[key]] table per entry; other values were shown in their tables.
  template <class T>
  void list(std::string_view, const T&) {}
// Expects the entry to be called `e` where the macro expands, which is why the lambdas below share
// that parameter name. The member's type selects the item overload.
#define CAVALON_PRINT_ITEM(encoding, form, need, stub, builder, key) item(Form::form, key, e.builder);
  template <class Entry, class PrintEntry>
  void entries(std::string_view key, const std::vector<Entry>& list, PrintEntry print_entry) {
    for (const Entry& e : list) {
      p_.array_table(std::string(key));
      print_entry(e);
    }
  }
  // For an entry vector this overload and the empty template match equally well, and the compiler
  // then prefers the one that is not a template. An entry type without such an overload would be
  // skipped silently.
  void list(std::string_view key, const std::vector<FileDeletion>& list) {
    entries(key, list, [&](const FileDeletion& e) { CAVALON_FILE_DELETION_FIELDS(CAVALON_PRINT_ITEM) });
  }
  void list(std::string_view key, const std::vector<FileAssociation>& list) {
    entries(key, list, [&](const FileAssociation& e) { CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_PRINT_ITEM) });
  }
  void list(std::string_view key, const std::vector<ShortcutRequest>& list) {
    entries(key, list, [&](const ShortcutRequest& e) { CAVALON_SHORTCUT_FIELDS(CAVALON_PRINT_ITEM) });
  }
  void list(std::string_view key, const std::vector<UninstallValue>& list) {
    entries(key, list, [&](const UninstallValue& e) { CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_PRINT_ITEM) });
  }
  void list(std::string_view key, const std::vector<CloseApplication>& list) {
    entries(key, list, [&](const CloseApplication& e) { CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_PRINT_ITEM) });
  }
#undef CAVALON_PRINT_ITEM
  void item(Form form, const char* key, const std::u16string& v) { p_.put(key, wide(v)); }
  void item(Form form, const char* key, const std::string& v) { p_.put(key, form == Form::path ? path(v) : ansi(v)); }
  void item(Form form, const char* key, uint32_t v) { p_.put(key, named(choices_of(form), v)); }
  void item(Form form, const char* key, uint8_t v) {
    // Gathers the bits printed under a name, so that the rest can be reported at the end. In the
    // two mask forms the bits get a line each and the byte's own key is not put.
    uint8_t known = 0;
#define CAVALON_PRINT_BIT(mask, name, by_default) \
  p_.put(name, boolean(v & mask));                \
  known |= mask;
    if (form == Form::deletion_flags) {
      CAVALON_DELETION_FLAG_BITS(CAVALON_PRINT_BIT)
    } else if (form == Form::pass_mask) {
      CAVALON_PASS_MASK_BITS(CAVALON_PRINT_BIT)
    } else if (form == Form::flag) {
      return p_.put(key, boolean(v));
    } else {
      return p_.put(key, named(choices_of(form), v));
    }
#undef CAVALON_PRINT_BIT
    // If the named bits were 0x07, a value of 12 would leave 8 over and the comment would show the
    // full 12.
    if (v & ~known) p_.comment(std::string(key) + " " + std::to_string(v));
  }

  void print_flags() {
    p_.table("flags");
    // Bits without a key follow another setting and are listed with it.
    uint64_t named_product = 0;
    uint32_t named_header = 0;
    for (const FlagBit& f : kFlagBits) {
      const bool on = f.word == FlagWord::Product ? (c_.productFlags >> f.bit) & 1 : (c_.productFlags2 >> f.bit) & 1;
      // Bits without a key are noted as known as well, so they do not turn up among the other bits
      // below.
      if (f.word == FlagWord::Product)
        named_product |= 1ull << f.bit;
      else
        named_header |= 1u << f.bit;
      if (!f.key.empty()) p_.put(std::string(f.key), boolean(on));
    }
    std::string other = "[";
    // Lists the set bits that have no row in the flag table by number: with bits 0 and 40 set and
    // just bit 0 in the table, the result is [40]. The product word has 64 bits, the header word
    // 32.
    for (int bit = 0; bit < 64; ++bit)
      if (((c_.productFlags & ~named_product) >> bit) & 1) other += (other.size() > 1 ? ", " : "") + std::to_string(bit);
    p_.put("other_bits", other + "]");
    other = "[";
    for (int bit = 0; bit < 32; ++bit)
      if (((c_.productFlags2 & ~named_header) >> bit) & 1) other += (other.size() > 1 ? ", " : "") + std::to_string(bit);
    p_.put("other_header_bits", other + "]");
    // The 64-bit word is printed as two halves with the low one first.
    p_.comment("ProductFlags " + hex32(uint32_t(c_.productFlags)) + " " + hex32(uint32_t(c_.productFlags >> 32)) +
               ", ProductFlags2 " + hex32(c_.productFlags2));
  }

  void print_texts() {
    for (size_t lang = 0; lang < c_.languages.size(); ++lang) {
      // The language name is quoted inside the heading, so spaces or dots in it do not split the
      // table name.
      p_.table("texts." + wide(c_.languages[lang]));
      for (size_t n = 0; n < c_.texts.size(); ++n) {
        // Texts are stored by identifier first and language second. A row with fewer languages is
        // skipped for the missing ones rather than read past its end.
        if (lang >= c_.texts[n].size()) continue;
        // The position in the list is the text's identifier; one without a key is printed as text_
        // and its number.
        const std::string_view key = text_id_key(int32_t(n));
        p_.put(!key.empty() ? std::string(key) : "text_" + std::to_string(n), wide(c_.texts[n][lang]));
      }
    }
  }

  Printer& p_;
  const Configuration& c_;
};

void print_configuration(Printer& p, const Configuration& c) { ConfigurationPrinter(p, c).print(); }

// One [[archive.file]] table per entry, in the project's [[file]] key names.
void print_files(Printer& p, const InstallerReadResult::ArchiveSummary& a) {
  for (const InstallerReadResult::ArchiveSummary::File& f : a.files) {
    const FileEntry& e = f.entry;
    p.array_table("archive.file");
    p.put("name", path(e.name));
    p.put("size", std::to_string(f.size));
    p.put("kind", named(file_kind_choices(), uint32_t(e.kind)));
    p.put("destination", wide(e.wide_destination));
    // The overwrite mode is a small number packed into the flag word, so it is masked and shifted
    // down before its name is looked up.
    p.put("overwrite", named(overwrite_choices(), uint32_t((e.flags & file_flags::OverwriteModeMask) >>
                                                              file_flags::OverwriteModeShift)));
    const std::pair<const char*, int32_t> bits[] = {{"desktop_shortcut", file_flags::DesktopShortcut},
                                                    {"start_menu_shortcut", file_flags::StartMenuShortcut},
                                                    {"permanent", file_flags::Permanent},
                                                    {"into_uninstall_folder", file_flags::IntoUninstallDataFolder},
                                                    {"remember_msi_package", file_flags::RememberMsiPackage}};
    // Flags that are off are left out, so a missing key means false.
    for (const auto& [key, bit] : bits)
      if (e.flags & bit) p.put(key, "true");
    // -1 has all bits set and must be caught first, or it would be listed as having each
    // attribute.
    if (e.attributes == -1) {
      p.comment("attributes: left as written");
    } else {
      std::string list;
      // Named attributes are cleared from this copy; whatever is left has no name and goes into a
      // comment, so no bit is lost.
      int32_t rest = e.attributes;
      for (const Choice& c : attribute_choices()) {
        if (!(e.attributes & int32_t(c.value))) continue;
        list += (list.empty() ? "" : ", ") + quoted(c.name);
        rest &= ~int32_t(c.value);
      }
      p.put("attributes", "[" + list + "]");
      if (rest) p.comment("further attribute bits: " + hex32(uint32_t(rest)));
    }
    // An entry without a date prints a bare false, not the quoted text time_stamp would give.
    // Further down, version numbers pass through the Windows-1252 conversion, while shortcut, font
    // and applet names are quoted as they are and so have to be UTF-8 already.
    p.put("time_stamp", e.time.has_date() ? time_stamp(e.time) : "false");
    // Text A and text B mean what the kind makes of them.
    if (kind_has_version(e.kind))
      p.put("version", ansi(e.text_a));
    else if (kind_has_shortcut(e.kind))
      p.put("shortcut_name", quoted(e.text_a));
    else if (is_kind(e.kind, FileKind::Font))
      p.put("font_name", quoted(e.text_a));
    else if (is_kind(e.kind, FileKind::ControlPanelApplet))
      p.put("applet_name", quoted(e.text_a));
    else if (!e.text_a.empty())
      p.put("text_a", ansi(e.text_a));
    // The icon is printed when the entry asks for a desktop or start menu shortcut; for other
    // entries a stored icon is not shown.
    if (e.flags & (file_flags::DesktopShortcut | file_flags::StartMenuShortcut)) p.put("icon", path(e.icon));
    p.put("arguments", ansi(e.arguments));
    if (is_kind(e.kind, FileKind::ControlPanelApplet))
      p.put("applet_clsid", ansi(e.text_b));
    else
      p.put("working_folder", path(e.text_b));
    if (is_kind(e.kind, FileKind::MsiPackage)) p.put("msi_ui_level", std::to_string(e.ui_level));
  }
}

}  // namespace

// Each part is tested on its own, because reading may have stopped after any of them. The error
// comment comes last, behind what could still be read.
std::string describe_installer(const InstallerReadResult& r) {
  Printer p;
  if (r.section) print_header(p, r);
  if (r.record) print_configuration(p, r.record->config);
  if (r.archive) {
    p.table("archive");
    p.put("in_file", r.archive->inFile ? "true" : "false");
    p.put("entries_checked", std::to_string(r.archive->entries));
    p.put("content_bytes", std::to_string(r.archive->contentBytes));
    print_files(p, *r.archive);
  }
  // -2 and -1 are not numbers the installer reports, so they get wording of their own. The note
  // about a short configuration stream appears when there was no error at all.
  if (r.errorCode == -2) {
    p.comment("no installation data: " + r.error);
  } else if (r.errorCode == -1) {
    p.comment("the installer would stop with its version message: " + r.error);
  } else if (r.errorCode != 0) {
    p.comment("the installer would stop with error code " + std::to_string(r.errorCode) + ": " + r.error);
  } else if (r.payload && !r.payload->inflateComplete) {
    p.comment("note: the configuration stream ends early");
  }
  std::string text = p.str();
  // The first table begins with a blank line, which is dropped here; a listing that starts with a
  // comment has none.
  if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  return text;
}

}  // namespace cavalon::authoring
