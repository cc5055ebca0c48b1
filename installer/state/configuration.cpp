/*
 * Turns the configuration block of the payload into InstallationSettings and later serves the
 * interface texts from it. RecordReader walks the record once, driven by the field list in
 * CAVALON_CONFIG_RECORD: each present value is read, checked against its limit and followed by its
 * step, which may fill defaults or call the host. Later fields depend on earlier ones, both for
 * their presence and for their defaults, so the order of the list matters. The first error number
 * ends the reading. Afterwards config_text picks a text by number and current language and fills
 * in its placeholders.
 */
#include "installer/state/configuration.h"

#include "format/checksum.h"
#include "format/config_record.h"
#include "format/corrupt_codes.h"
#include "format/payload_format.h"
#include "format/product_flags.h"
#include "installer/state/record_stream.h"

namespace cavalon {
namespace {

// Empty for the defaults of fields 15 and 30: nothing but blanks.
bool blank(const String& wide_text) { return wide_text.is_blank_w(); }

// A leading slash or backslash is enough, and so is a letter with a colon, so "\Demo",
// "\\server\share" and "C:" all count as absolute and get no base folder in front.
bool is_absolute_folder(const String& path) {
  const wchar_t first = path.char_at(0);
  if (first == L'\\' || first == L'/') return true;
  return path.wide_length() >= 2 && is_letter(first) && path.char_at(1) == L':';
}

// An empty base adds no backslash, which would otherwise turn the relative path into one from the
// root of the drive.
String joined(const String& base, const String& relative) {
  String path = base;
  if (!path.empty()) path.ensure_trailing(L'\\');
  return path.append(relative.wide(), relative.wide_length());
}

// One pass over the record in the order of format/config_record.h. Each
// encoding reads into its member and returns 0 or the corrupt-installer
// number of a limit it breaks; each step is what the run does right after
// a value.
class RecordReader {
 public:
  // The block, the settings and the host are kept as references, so they must outlive the reader.
  RecordReader(const ConfigurationBlock& block, RunSettings& run, ConfigurationHost& host, InstallationSettings& s)
      : in_(block.data, block.length), block_(block), run_(run), host_(host), s_(s) {}

  int read() {
// Expands to one guarded read per field. A field that is absent consumes no bytes and also skips
// its step, so its defaults are not applied either. Both the encoding and the step can end read()
// with their error number.
#define CAVALON_READ_VALUE(field, encoding, form, presence, stub, builder, key, step)      \
  if (present(Presence::presence)) {                                                       \
    if (int error = encoding(s_.stub, field)) return error;                                \
    if (int error = after(StubStep::step)) return error;                                   \
  }
    CAVALON_CONFIG_RECORD(CAVALON_READ_VALUE)
#undef CAVALON_READ_VALUE
    if (in_.u32() != kConfigEndMarker) return CorruptCode::kEndMarkerWrong;
    // Reached only when the end marker follows the last field directly, which shows that reading
    // has kept in step with the record.
    return 0;
  }

 private:
  bool present(Presence p) const {
    return is_present(p, s_.ProductFlags, !s_.backgroundBitmap.empty(), s_.copyrightPos);
  }

  // Encodings.
  int u8(uint8_t& v, int field) { v = in_.u8(); return limit_error(field, v); }
  // Any byte other than 0 counts as true, so this encoding has no limit to check.
  int u8(bool& v, int) { v = in_.u8() != 0; return 0; }
  int u8(uint32_t& v, int) { v = in_.u8(); return 0; }  // kept wider than stored
  int u16(uint16_t& v, int field) { v = in_.u16(); return limit_error(field, v); }
  int u32(uint32_t& v, int field) { v = in_.u32(); return limit_error(field, v); }
  int i32(int32_t& v, int field) { v = in_.i32(); return limit_error(field, v); }
  int u64(uint64_t& v, int) { v = in_.u64(); return 0; }
  int f64(double& v, int) { v = in_.f64(); return 0; }
  int counted(String& v, int) { v = in_.counted(); return 0; }
  int zwide(String& v, int) { v = in_.zwide(); return 0; }
  int znarrow(String& v, int) { v = in_.znarrow(); return 0; }
  int blob8(String& v, int) { v = in_.blob8(); return 0; }
  int blob16(String& v, int) { v = in_.blob16(); return 0; }
  int blob32(String& v, int) { v = in_.blob32(); return 0; }
  int raw20(uint8_t (&v)[kReservedBlockSize], int) { in_.bytes_into(v, kReservedBlockSize); return 0; }

  int flags64(uint64_t& v, int) {
    // The low half is stored first: the words 1 and 2 give 0x0000000200000001. Separate statements
    // fix the order of the two reads, which a single expression would leave open.
    const uint32_t first_word = in_.u32();
    const uint32_t second_word = in_.u32();
    v = (uint64_t(second_word) << 32) | first_word;
    return 0;
  }

  int stamp(TimeStamp& t, int) {
    // Six 32-bit values are read in exactly this order, and none is checked for a sensible range.
    for (int32_t* part : {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second}) *part = in_.i32();
    return 0;
  }

  int bitmap(String& v, int) {
    const int32_t length = in_.i32();
    // A length of zero or less reads no further bytes and leaves the member as it was.
    if (length > 0) v = in_.bytes(length);
    return 0;
  }

  int pages(std::vector<String>& texts, int field) {
    const uint32_t count = in_.u32();
    // The count is checked before the loop, so a damaged one ends with an error instead of driving
    // the reads.
    if (int error = limit_error(field, count)) return error;
    texts.clear();
    for (uint32_t i = 0; i < count; ++i) texts.push_back(in_.blob32());
    return 0;
  }

  // Lists D and close-applications: entries until the end text, which is
  // each list's own spelling.
  template <class Entry, class ReadRest>
  int marked_list(std::vector<Entry>& list, int field, const char* end, String Entry::*first, ReadRest read_rest) {
    list.clear();
    // n is the number of entries already stored. The end text is tested before the limit, so a
    // list of exactly the allowed length passes: with a limit of 3, a fourth text is checked as 4
    // and refused unless it is the end text.
    for (uint32_t n = 0;; ++n) {
      String text = in_.znarrow();
      if (text.equals(end)) return 0;
      if (int error = limit_error(field, int64_t(n) + 1)) return error;
      Entry entry;
      // The text that was tested against the end text is already the entry's first field, so it is
      // moved in here and read_rest must not read it again.
      entry.*first = std::move(text);
      read_rest(entry);
      list.push_back(std::move(entry));
    }
  }

  // Reads a count and then that many entries, so unlike marked_list it needs no end text, and
  // read_entry reads every field including the first.
  template <class Entry, class ReadEntry>
  int counted_list(std::vector<Entry>& list, int field, ReadEntry read_entry) {
    const uint32_t count = in_.u32();
    if (int error = limit_error(field, count)) return error;
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
      Entry entry;
      read_entry(entry);
      list.push_back(std::move(entry));
    }
    return 0;
  }

// An entry's fields in list order; the first one of a marked list is read by marked_list.
#define CAVALON_READ_ITEM(encoding, form, need, stub, builder, key) (void)encoding(e.stub, 0);
// Skips the field that marked_list has already read. The fields differ in type, so their addresses
// are compared as untyped pointers; reading the first one twice would shift all that follows.
#define CAVALON_READ_ITEM_AFTER_FIRST(encoding, form, need, stub, builder, key) \
  if (static_cast<const void*>(&e.stub) != &(e.*first)) (void)encoding(e.stub, 0);

  int deletions(std::vector<FileDeletion>& list, int field) {
    // Must name the field that comes first in the record, since its text is also the one compared
    // with the end text.
    String FileDeletion::*first = &FileDeletion::specification;
    return marked_list(list, field, kDeletionListEnd, first, [&](FileDeletion& e) {
      CAVALON_FILE_DELETION_FIELDS(CAVALON_READ_ITEM_AFTER_FIRST)
    });
  }
  int close_apps(std::vector<CloseApplication>& list, int field) {
    String CloseApplication::*first = &CloseApplication::windowClass;
    return marked_list(list, field, kCloseApplicationsListEnd, first, [&](CloseApplication& e) {
      CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_READ_ITEM_AFTER_FIRST)
    });
  }
  int associations(std::vector<FileAssociation>& list, int field) {
    return counted_list(list, field, [&](FileAssociation& e) { CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_READ_ITEM) });
  }
  int shortcuts(std::vector<ShortcutRequest>& list, int field) {
    return counted_list(list, field, [&](ShortcutRequest& e) {
      CAVALON_SHORTCUT_FIELDS(CAVALON_READ_ITEM)
      e.expandTarget = true;  // configured targets hold installation variables
    });
  }
  int uninstall_values(std::vector<UninstallValue>& list, int field) {
    return counted_list(list, field, [&](UninstallValue& e) { CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_READ_ITEM) });
  }
#undef CAVALON_READ_ITEM
#undef CAVALON_READ_ITEM_AFTER_FIRST

  // Fields 63 to 66.
  int text_table(std::vector<String>& names, int) {
    // One call reads four fields, so the limits are checked under the literal numbers 63 and 64
    // instead of the number passed in.
    s_.languageCount = in_.u8();
    if (int error = limit_error(63, s_.languageCount)) return error;
    s_.textCount = in_.u32();
    if (int error = limit_error(64, s_.textCount)) return error;
    names.clear();
    for (uint32_t l = 0; l < s_.languageCount; ++l) names.push_back(in_.zwide());
    s_.texts.clear();
    // Both counts have passed their limits before their product sizes this reservation and the
    // loop below.
    s_.texts.reserve(size_t(s_.textCount) * s_.languageCount);
    // All languages of one text lie side by side: with 3 languages, entries 0 to 2 are text 0 and
    // entries 3 to 5 are text 1. config_text relies on this layout.
    for (uint32_t i = 0; i < s_.textCount * s_.languageCount; ++i)
      s_.texts.push_back(normalise_line_breaks(in_.zwide()));
    return 0;
  }

  // Steps right after a value; settings with a default get it here, from
  // what was read so far.
  int after(StubStep step) {
    InstallationSettings& s = s_;
    switch (step) {
      case StubStep::none: break;
      case StubStep::silent_flags:
        // The flags are changed in place, so later presence tests and steps work with the silent
        // version.
        if (run_.silentMode) s.ProductFlags = silent_product_flags(s.ProductFlags);
        break;
      case StubStep::automatic_mode:
        // 1 turns automatic mode on in any run, 2 turns it off unless the run is silent, and other
        // values keep what the run settings already say.
        if (s.automaticModeSetting == 1) run_.automaticMode = true;
        if (s.automaticModeSetting == 2 && !run_.silentMode) run_.automaticMode = false;
        break;
      case StubStep::check_block:
        // The block is checked only here, after the first fields, where the
        // background window needs them; reading on from a damaged block
        // would act on garbage.
        if (payloadChecksum(block_.data, block_.length) != block_.configCheck)
          return CorruptCode::kConfigurationChecksumMismatch;
        // The host gets settings that are only partly filled, so it can rely only on fields that
        // come before this step.
        if (!(s.ProductFlags & flags::kNoBackgroundWindow)) host_.create_background_window(s);
        break;
      case StubStep::product_name:
        // Replaces the stored name at once, so that defaults copied from productName in later
        // steps take the override as well.
        if (!run_.productNameOverride.empty()) s.productName = run_.productNameOverride;
        break;
      case StubStep::description_default:
        if (s.productDescription.empty()) s.productDescription = s.productName;
        break;
      case StubStep::redirection:
        // A failure does not stop the reading; it is only recorded in the settings. Products with
        // another bitness leave redirection alone.
        if (s.bitness == 1 && !host_.disable_file_system_redirection()) s.fileSystemRedirectionFailed = true;
        break;
      case StubStep::shared_path_default:
        // The folder is named after the company, or after the product if the company name is
        // blank. A relative result goes below the shared base: "Demo" with the base "C:\Base"
        // gives "C:\Base\Demo".
        if (s.sharedPath.empty()) s.sharedPath = blank(s.companyName) ? s.productName : s.companyName;
        if (!is_absolute_folder(s.sharedPath))
          s.sharedPath = joined(host_.shared_folder_base(s.sharedFolderBase, s.bitness), s.sharedPath);
        break;
      case StubStep::start_menu_default:
        if (s.startMenuFolder.empty()) s.startMenuFolder = s.productName;
        break;
      case StubStep::version_narrow:
        // Keeps a narrow copy beside the wide version text, made from the value just read.
        from_utf16(s.productVersion.wide(), s.productVersion.wide_length(), s.productVersionNarrow);
        break;
      case StubStep::install_folder: {
        // The expansion uses the names and folders read so far (fields 10 to 18).
        if (s.installFolder.empty()) s.installFolder = s.productName;
        s.installFolder.replace_all(L"<os>", host_.operating_system_name().wide(), 0);
        host_.expand_variables(s.installFolder, s);
        // Tested after the expansion, since variables can change how the text begins. These forms
        // name a place to look up and not a folder, so no program folder may be put in front of
        // them.
        const bool registry_location = s.installFolder.equals(L"<master>") ||
                                       s.installFolder.starts_with(L"HKLM\\") ||
                                       s.installFolder.starts_with(L"HKCU\\");
        if (!registry_location && !is_absolute_folder(s.installFolder))
          s.installFolder = joined(host_.program_files_folder(s.bitness), s.installFolder);
        break;
      }
      case StubStep::uninstall_key_default:
        // Blank and not just empty, so a name of spaces is replaced too.
        if (blank(s.uninstallKeyName)) s.uninstallKeyName = s.productName;
        break;
      case StubStep::desktop_folder_default:
        // An empty folder stays empty unless the flag asks for the product name, unlike the start
        // menu folder, which always gets it.
        if (s.desktopFolder.empty() && (s.ProductFlags & flags::kDesktopFolderIsProduct))
          s.desktopFolder = s.productName;
        break;
      case StubStep::language:
        // Needs the language names already read, because the result is an index into them.
        s.currentLanguage = choose_language(s.languageNames);
        break;
    }
    return 0;
  }

  RecordStream in_;
  const ConfigurationBlock& block_;
  RunSettings& run_;
  ConfigurationHost& host_;
  InstallationSettings& s_;
};

}  // namespace

// Clears bits 7 and 31 of the low word and sets bits 21, 22, 28 and 29; in the high word it clears
// bits 2, 3, 4, 9, 12 and 19 and sets bit 11. An input of 0 gives 0x0000080030600000. No bit is
// both cleared and set, so applying it twice changes nothing more.
uint64_t silent_product_flags(uint64_t flags) {
  uint32_t first = uint32_t(flags);
  uint32_t second = uint32_t(flags >> 32);
  first = (first & 0x7FFFFF7Fu) | 0x30600000u;
  second = (second & ~0x8121Cu) | 0x800u;
  return (uint64_t(second) << 32) | first;
}

uint32_t product_flags2_for_system(uint32_t flags2, const OsVersionRecord& system) {
  // Version 5.2 is shared with a workstation release, so the product type has to tell them apart.
  // That workstation loses kButtonImages like older systems, while the server and everything from
  // Vista on keep their flags unchanged.
  const bool server_2003 =
      is_nt(system) && system.major == 5 && system.minor == 2 && system.product_type != kProductWorkstation;
  return server_2003 || is_vista_or_later(system) ? flags2 : flags2 & ~flags::kButtonImages;
}

// The settings are filled while reading, so after a non-zero result they hold the values up to the
// failing field, and calls already made to the host have taken effect.
int read_configuration_record(const ConfigurationBlock& block, RunSettings& run, ConfigurationHost& host,
                              InstallationSettings& s) {
  return RecordReader(block, run, host, s).read();
}

// Makes every break CR LF: "a\n\nb" becomes "a\r\n\r\nb", and "\n\r" becomes a single break.
String normalise_line_breaks(const String& text) {
  String out;
  const int32_t n = text.wide_length();
  const wchar_t* p = text.wide();
  // Only a starting size; each lone CR or LF adds a character, so the result can be longer than
  // the input.
  out.reserve(text.length() + 16);
  for (int32_t i = 0; i < n; ++i) {
    const wchar_t c = p[i];
    if (c != L'\r' && c != L'\n') {
      out.append(c);
      continue;
    }
    // A pair in either order is one break; a lone CR or LF is one too.
    const wchar_t partner = c == L'\r' ? L'\n' : L'\r';
    // Two equal characters are not partners, so "\n\n" stays two breaks. The bound keeps the
    // look-ahead inside the text.
    if (i + 1 < n && p[i + 1] == partner) ++i;
    out.append(L"\r\n", 2);
  }
  return out;
}

// Falls back to index 0 when no name matches, also for an empty list. If several match, the last
// one wins, since the loop does not stop.
int32_t choose_language(const std::vector<String>& names) {
  int32_t chosen = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].equals(L"English")) chosen = int32_t(i);
  return chosen;
}

String config_text(const InstallationSettings& s, int32_t n, const String& os_name) {
  if (n < 0 || uint32_t(n) >= s.textCount || s.languageCount == 0) return String();
  // Follows the layout that text_table stores: with 3 languages and current language 1, text 2 is
  // at 2 * 3 + 1 = 7.
  const size_t index = size_t(n) * s.languageCount + size_t(s.currentLanguage);
  // The counts and the vector are separate members, so the index is also checked against the texts
  // actually stored.
  if (index >= s.texts.size()) return String();
  return replace_text_placeholders(s, s.texts[index], os_name);
}

// Goes through the text once and appends values straight to the output, so a value is not searched
// again: a product named "<os>" appears as it is.
String replace_text_placeholders(const InstallationSettings& s, const String& text, const String& os_name) {
  struct Placeholder {
    const wchar_t* name;
    int32_t length;
    const String* value;
  };
  // The lengths are written by hand and must match the names, since they decide both how much is
  // compared and how much is skipped.
  const Placeholder placeholders[] = {
      {L"<product>", 9, &s.productName}, {L"<description>", 13, &s.productDescription}, {L"<os>", 4, &os_name}};
  String out;
  const wchar_t* p = text.wide();
  const int32_t length = text.wide_length();
  for (int32_t i = 0; i < length;) {
    bool replaced = false;
    if (p[i] == L'<') {
      for (const Placeholder& ph : placeholders) {
        // The length test comes first, so that a "<" near the end does not read past the text.
        if (i + ph.length <= length && String(p + i, ph.length).equals(ph.name)) {
          out.append(ph.value->wide(), ph.value->wide_length());
          i += ph.length;
          replaced = true;
          break;
        }
      }
    }
    // A "<" that starts no known placeholder is copied like any other character, so unknown names
    // stay visible in the text.
    if (!replaced) out.append(p[i++]);
  }
  return out;
}

}  // namespace cavalon
