/*
 * Writes settings, payload facts and run events as "key = value" lines to the file that an
 * environment variable names. start_settings_dump_if_requested has to run first: it sets
 * g_dump_path, without which the other writers do nothing, and hooks the fatal and progress
 * observers. The settings text is built in memory, where SettingsDumper turns the record's field
 * macro into one overloaded call per field and DumpLines collects the results. Each append opens
 * the file anew, so the lines stand in the order of the calls.
 */
#include "installer/startup/settings_dump.h"

#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "core/handle.h"
#include "format/checksum.h"
#include "format/config_record.h"
#include "format/product_flags.h"
#include "installer/wizard/fatal_presenter.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

String g_dump_path;  // UTF-16; empty: no dump

// The length is passed along because wide_value hands over pieces from the middle of a text, which
// have no terminator of their own.
std::string utf8(const wchar_t* text, int32_t length) {
  String out;
  from_utf16(text, length, out, CP_UTF8);
  return std::string(out.bytes(), size_t(out.length()));
}

// Only the low byte is printed, so the result is four characters and fits the buffer: 1 gives
// \x01.
std::string escaped_code(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", value & 0xFFu);
  return buffer;
}

// The backslash is escaped too; otherwise a backslash followed by the letter n would look the same
// as an escaped line feed.
std::string escape_control(wchar_t c) {
  switch (c) {
    case L'\\': return "\\\\";
    case L'\r': return "\\r";
    case L'\n': return "\\n";
    case L'\t': return "\\t";
    default: return escaped_code(unsigned(c));
  }
}

// False when no dump is on, the file cannot be opened or the write falls short. The callers here
// ignore the result, so a failed append does not end the run.
bool append_to_dump(const std::string& text) {
  if (g_dump_path.empty()) return false;
  // FILE_APPEND_DATA without general write access makes Windows put each write at the end of the
  // file, so no seek is needed. OPEN_ALWAYS creates the file again if it has gone, and others may
  // read it meanwhile.
  FileHandle file(CreateFileW(g_dump_path.wide(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

// A null message is recorded as an empty value, so the line itself still shows that a fatal
// message came up.
void record_fatal(const wchar_t* message) {
  String text(message ? message : L"");
  append_to_dump("fatal = " + wide_value(text) + "\n");
}

// Collects "key = value" lines.
class DumpLines {
 public:
  void wide(const std::string& key, const String& value) { line(key, wide_value(value)); }
  void narrow(const std::string& key, const String& value) { line(key, narrow_value(value)); }
  void bytes(const std::string& key, const String& value) { line(key, hex_value(value)); }
  void number(const std::string& key, uint64_t value) { line(key, std::to_string(value)); }
  void signed_number(const std::string& key, int64_t value) { line(key, std::to_string(value)); }
  void boolean(const std::string& key, bool value) { line(key, value ? "true" : "false"); }
  void real(const std::string& key, double value) {
    char buffer[40];
    // Seventeen significant digits are enough to read the same double back: 0.1 comes out as
    // 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    line(key, buffer);
  }
  const std::string& text() const { return text_; }

  // Takes the value as it is. Texts must be escaped before they get here, because a raw line feed
  // would split the entry.
  void line(const std::string& key, const std::string& value) { text_ += key + " = " + value + "\n"; }

 private:
  std::string text_;
};

}  // namespace

// Copies stretches of plain characters whole and escapes what lies between them; run_start is the
// first unit not yet written. In L"a\tb" the tab at index 1 writes a, then its escape, and moves
// run_start to 2, and the b follows after the loop. Converting whole stretches keeps surrogate
// pairs together, which unit by unit would not survive as UTF-8.
std::string wide_value(const String& text) {
  std::string out;
  const wchar_t* p = text.wide();
  const int32_t n = text.wide_length();
  int32_t run_start = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] != L'\\' && p[i] != 0x7F) continue;
    out += utf8(p + run_start, i - run_start);
    out += escape_control(p[i]);
    run_start = i + 1;
  }
  out += utf8(p + run_start, n - run_start);
  return out;
}

// Bytes from 0x7F up are written as codes and not decoded, so the line stays ASCII whatever code
// page the text is in.
std::string narrow_value(const String& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const uint8_t c = text.byte_at(i);
    // Tested before the ranges: the backslash is printable and would pass unescaped, and the other
    // three would get a \xNN code in place of their short form.
    if (c == '\\' || c == '\r' || c == '\n' || c == '\t') out += escape_control(wchar_t(c));
    else if (c < 0x20 || c >= 0x7F) out += escaped_code(c);
    else out += char(c);
  }
  return out;
}

// Two digits per byte, high half first: 0xAB gives 10, the digit a, and then 11, the digit b.
std::string hex_value(const String& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size_t(bytes.length()) * 2);
  for (int32_t i = 0; i < bytes.length(); ++i) {
    const uint8_t b = bytes.byte_at(i);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

namespace {

// Every bit of a flag word: "flags.<key>" for a bit the project names, the
// other set bits in one list, except those that follow another setting
// (they have no key) and are dumped with it.
void dump_flags(DumpLines& d, uint64_t value, FlagWord word, int width, const char* other_key) {
  std::string other;
  for (int bit = 0; bit < width; ++bit) {
    const bool set = (value >> bit) & 1;
    const FlagBit* known = nullptr;
    // Word and bit must both match, because the same bit number exists in both flag words.
    for (const FlagBit& f : kFlagBits)
      if (f.word == word && f.bit == bit) known = &f;
    if (known && !known->key.empty()) {
      // A bit with a key is written even when clear, so both states can be read from the dump.
      d.boolean("flags." + std::string(known->key), set);
    } else if (set && !known) {
      if (!other.empty()) other += ",";
      other += std::to_string(bit);
    }
  }
  // Written even when the list is empty. Set bits 3 and 14 without a table entry give "3,14".
  d.line(other_key, other);
}

// Month 0 stands for no stamp at all, and a negative hour for a date without a time of day, which
// is then printed without the T part.
std::string time_stamp_text(const TimeStamp& t) {
  if (t.month == 0) return "none";
  char buffer[64];
  if (t.hour < 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", int(t.year), int(t.month), int(t.day));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", int(t.year), int(t.month), int(t.day),
                  int(t.hour), int(t.minute), int(t.second));
  }
  return buffer;
}

// The values of format/config_record.h in the dump's forms, in record order.
class SettingsDumper {
 public:
  // Both references must outlive the dumper; settings_dump_text uses it as a temporary that dumps
  // at once.
  SettingsDumper(DumpLines& d, const InstallationSettings& s) : d_(d), s_(s) {}

  // The record macro expands CAVALON_DUMP_VALUE once per field, into a presence test and a value
  // call whose overload follows from the member's type. The parameters must match the columns of
  // the record, including those not used here. A field added to the record is therefore dumped
  // without a change here, provided its type has an overload.
  void dump() {
#define CAVALON_DUMP_VALUE(field, encoding, form, presence, stub, builder, key, step) \
  if (dumped(Presence::presence)) value(Form::form, key, s_.stub);
    CAVALON_CONFIG_RECORD(CAVALON_DUMP_VALUE)
#undef CAVALON_DUMP_VALUE
  }

 private:
  // The dump shows every value, as read or as left before reading, except
  // the required product, which only a product that needs one has.
  bool dumped(Presence p) const {
    return p != Presence::required_product || (s_.ProductFlags & flags::kRequiredProduct);
  }

  // Values by their type; the form tells texts from bytes, and the flag words from a number.
  template <class T>
  void value(Form form, const std::string& key, T v) {
    // A member of a new type that is no integer, such as an enumeration, stops the build here
    // until it has an overload of its own.
    static_assert(std::is_integral_v<T>);
    if (form == Form::flag_words) {
      // One field brings out both flag words: its own 64 bits and the 32 header bits kept in
      // ProductFlags2.
      dump_flags(d_, v, FlagWord::Product, 64, (key + ".other_bits").c_str());
      dump_flags(d_, s_.ProductFlags2, FlagWord::Header, 32, (key + ".other_header_bits").c_str());
    } else if constexpr (std::is_signed_v<T>) {
      // Signed values need their own path: -1 passed to number would print as
      // 18446744073709551615.
      d_.signed_number(key, v);
    } else {
      d_.number(key, v);
    }
  }
  void value(Form, const std::string& key, double v) { d_.real(key, v); }
  // The same String type holds UTF-16, 8-bit text and raw bytes, so only the form tells how to
  // read it. A form without a case here is taken as UTF-16.
  void value(Form form, const std::string& key, const String& v) {
    switch (form) {
      case Form::ansi:
      case Form::path:
      case Form::ansi_bytes: d_.narrow(key, v); break;
      case Form::bytes: d_.bytes(key, v); break;
      default: d_.wide(key, v);
    }
  }
  // The array reference keeps the size in the type, so only a block of exactly kReservedBlockSize
  // bytes matches.
  void value(Form, const std::string& key, const uint8_t (&v)[kReservedBlockSize]) {
    d_.bytes(key, String::from_bytes(v, kReservedBlockSize));
  }
  void value(Form, const std::string& key, const TimeStamp& t) { d_.line(key, time_stamp_text(t)); }
  // Form::text_table marks the language names, which lead to the table of texts. Other lists are
  // written as a count and one hex line per element.
  void value(Form form, const std::string& key, const std::vector<String>& texts) {
    if (form == Form::text_table) return text_table(key, texts);
    d_.number(key + ".count", texts.size());
    for (size_t i = 0; i < texts.size(); ++i) d_.bytes(key + "." + std::to_string(i), texts[i]);
  }

  // The entry lists: "<list>.count", then "<list>.<index>.<key>" per field.
  template <class Entry, class DumpEntry>
  void entry_list(const std::string& key, const std::vector<Entry>& list, DumpEntry dump_entry) {
    d_.number(key + ".count", list.size());
    // The prefix already ends in a dot, "shortcut.0." for the first shortcut, so an item adds only
    // its field key.
    for (size_t i = 0; i < list.size(); ++i) dump_entry(key + "." + std::to_string(i) + ".", list[i]);
  }
// Relies on the names prefix and e, which each lambda below must therefore give its parameters.
#define CAVALON_DUMP_ITEM(encoding, form, need, stub, builder, key) item(Form::form, prefix + key, e.stub);
  void value(Form, const std::string& key, const std::vector<FileDeletion>& list) {
    entry_list(key, list, [&](const std::string& prefix, const FileDeletion& e) {
      CAVALON_FILE_DELETION_FIELDS(CAVALON_DUMP_ITEM)
    });
  }
  void value(Form, const std::string& key, const std::vector<FileAssociation>& list) {
    entry_list(key, list, [&](const std::string& prefix, const FileAssociation& e) {
      CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_DUMP_ITEM)
    });
  }
  void value(Form, const std::string& key, const std::vector<ShortcutRequest>& list) {
    entry_list(key, list, [&](const std::string& prefix, const ShortcutRequest& e) {
      CAVALON_SHORTCUT_FIELDS(CAVALON_DUMP_ITEM)
    });
  }
  void value(Form, const std::string& key, const std::vector<UninstallValue>& list) {
    entry_list(key, list, [&](const std::string& prefix, const UninstallValue& e) {
      CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_DUMP_ITEM)
    });
  }
  void value(Form, const std::string& key, const std::vector<CloseApplication>& list) {
    entry_list(key, list, [&](const std::string& prefix, const CloseApplication& e) {
      CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_DUMP_ITEM)
    });
  }
#undef CAVALON_DUMP_ITEM
  // The fallback is the reverse of value's: an entry's text counts as 8-bit unless its form says
  // otherwise.
  void item(Form form, const std::string& key, const String& v) {
    if (form == Form::text || form == Form::text_or_number)
      d_.wide(key, v);
    else
      d_.narrow(key, v);
  }
  void item(Form, const std::string& key, bool v) { d_.boolean(key, v); }
  void item(Form, const std::string& key, uint32_t v) { d_.number(key, v); }
  // A bit mask as its bools, "<list>.<index>.at_install"; other numbers as they are.
  void item(Form form, const std::string& key, uint8_t v) {
    const std::string prefix(key_table(key));
// The masked value becomes a bool, so any set bit counts: 6 & 4 is 4, which is written as true.
#define CAVALON_DUMP_BIT(mask, name, by_default) d_.boolean(prefix + "." + name, v & mask);
    if (form == Form::deletion_flags) {
      CAVALON_DELETION_FLAG_BITS(CAVALON_DUMP_BIT)
    } else if (form == Form::pass_mask) {
      CAVALON_PASS_MASK_BITS(CAVALON_DUMP_BIT)
    } else {
      d_.number(key, v);
    }
#undef CAVALON_DUMP_BIT
  }

  // Fields 63 to 66. Empty texts are left out: a project names only the texts it changes.
  void text_table(const std::string& key, const std::vector<String>& names) {
    std::string languages;
    for (size_t l = 0; l < names.size(); ++l) languages += (l ? "," : "") + wide_value(names[l]);
    d_.line(key, languages);
    d_.number("texts.count", s_.textCount);
    d_.signed_number("texts.current_language", s_.currentLanguage);
    for (size_t l = 0; l < names.size(); ++l) {
      const std::string table = "texts." + wide_value(names[l]) + ".text_";
      for (uint32_t n = 0; n < s_.textCount; ++n) {
        // The table is ordered by text number, then by language: with 2 languages, text 3 of
        // language 1 is at 3 * 2 + 1 = 7. The size test below covers a table that holds fewer
        // texts than the counts announce.
        const size_t index = size_t(n) * s_.languageCount + l;
        if (index < s_.texts.size() && !s_.texts[index].empty()) d_.wide(table + std::to_string(n), s_.texts[index]);
      }
    }
  }

  DumpLines& d_;
  const InstallationSettings& s_;
};

}  // namespace

// Needs neither the file nor the environment variable, so the text can be made and checked on its
// own.
std::string settings_dump_text(const InstallationSettings& s, const PayloadState& payload) {
  DumpLines d;
  d.line("payload.cipher", (s.ProductFlags2 & kFlags2Blowfish) ? "blowfish" : "xor");
  if (payload.hasCipherKey) d.bytes("payload.cipher_key", String::from_bytes(payload.cipherKey, kCipherKeySize));
  d.number("payload.part_count", payload.partSizes.size());
  d.signed_number("payload.archive_length", payload.archiveLength);
  d.number("payload.uninstaller_image_size", payload.uninstallerImageSize);
  if (!payload.uninstallerImage.empty())
    d.number("payload.uninstaller_image_checksum",
             payloadChecksum(payload.uninstallerImage.bytes(), payload.uninstallerImage.length()));
  SettingsDumper(d, s).dump();
  return d.text();
}

void start_settings_dump_if_requested() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(kSettingsDumpVariable, path, DWORD(sizeof path / sizeof path[0]));
  // 0 means unset or empty. A result of 520 or more is the size that would have been needed, and
  // path is then unusable. Either way the dump stays off.
  if (n == 0 || n >= sizeof path / sizeof path[0]) return;
  g_dump_path = String(path, int32_t(n));
  // CREATE_ALWAYS empties a file left by an earlier run. This handle shares reading only, so
  // appends can open the file only once it is closed on return.
  FileHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  // The observers come after the path is set, because their lines are dropped while it is empty.
  set_fatal_observer(record_fatal);
  set_progress_status_observer([](const wchar_t* text) { dump_event_if_requested("status", String(text)); });
}

void write_settings_dump_if_requested(const PayloadState& payload) {
  // Tested before the text is built, so a run without the dump does not pay for it.
  if (g_dump_path.empty()) return;
  // Takes the process-wide settings, so readConfiguration must have filled them by now.
  append_to_dump(settings_dump_text(installation_settings(), payload));
}

}  // namespace cavalon

namespace cavalon {

bool settings_dump_requested() { return !g_dump_path.empty(); }

// Only the text is escaped; the key goes in as given and must hold no line break.
void dump_event_if_requested(const char* key, const String& wide_text) {
  if (g_dump_path.empty()) return;
  append_to_dump("run." + std::string(key) + " = " + wide_value(wide_text) + "\n");
}

}  // namespace cavalon
