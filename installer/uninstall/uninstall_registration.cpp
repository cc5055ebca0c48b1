/*
 * Turns what an installation knows into the values of its uninstall key, writes them, and reads
 * them back for the uninstaller. One function gathers a record, registration_values turns it into
 * an ordered plan of writes and deletions without touching the registry, and
 * write_uninstall_registration saves the icon, builds the plan and carries it out value by value.
 * The reader fills the same kind of record, so its names, text forms and defaults must agree with
 * the plan. Success is judged by reading UninstallString back, not by the result of each write.
 */
#include "installer/uninstall/uninstall_registration.h"

#include <cstdlib>

#include "core/error_text.h"
#include "core/file_queries.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "installer/state/corrupt_installer.h"
#include "installer/uninstall/uninstall_key.h"

namespace cavalon {
namespace {

using Kind = RegistrationValueKind;

// Texts of the system code page, as the 8-bit registry values hold them.
String narrow(const String& wide) {
  String text;
  from_utf16(wide.wide(), wide.wide_length(), text, -1, "?");
  return text;
}
String widened(const String& text8) {
  String text;
  to_utf16(text8.bytes(), text8.length(), text, -1);
  return text;
}

// "2.5.1": the number at the start and the one right after the first ".".
uint32_t leading_number(const char* text) { return uint32_t(std::strtoul(text, nullptr, 10)); }

// Appends decisions to a RegistrationPlan. The plain methods plan a write even for an empty text
// or 0; the _or_delete ones then plan a deletion, so that a value left by an earlier installation
// goes away.
class Plan {
 public:
  explicit Plan(RegistrationPlan& plan) : plan_(plan) {}

  void wide(const wchar_t* name, const String& text) { add(name, Kind::kWideText, text); }
  void wide_or_delete(const wchar_t* name, const String& text) {
    add(name, text.empty() ? Kind::kDeleted : Kind::kWideText, text);
  }
  void text(const wchar_t* name, const String& text8) { add(name, Kind::kText, text8); }
  void text_or_delete(const wchar_t* name, const String& text8) {
    add(name, text8.empty() ? Kind::kDeleted : Kind::kText, text8);
  }
  void number(const wchar_t* name, uint32_t value) { add(name, Kind::kNumber, String(), value); }
  // Zero means absent here, which suits ShortcutMode, because its reader takes 0 for a missing
  // value. A 0 that must be stored, like that of MonoColor, whose reader falls back to 1, needs
  // number().
  void number_or_delete(const wchar_t* name, uint32_t value) {
    add(name, value ? Kind::kNumber : Kind::kDeleted, String(), value);
  }
  void real(const wchar_t* name, double value) {
    // add has no parameter for a double, so the entry just appended is completed through back();
    // nothing may be appended between the two lines.
    add(name, Kind::kReal, String());
    plan_.values.back().real = value;
  }
  void deleted(const wchar_t* name) { add(name, Kind::kDeleted, String()); }
  void add(const wchar_t* name, Kind kind, const String& text, uint32_t number = 0, const String& subkey = String(),
           bool configured = false) {
    RegistrationValue value;
    value.configured = configured;
    value.subkey = subkey;
    value.name = String(name);
    value.kind = kind;
    value.text = text;
    value.number = number;
    plan_.values.push_back(std::move(value));
  }

 private:
  RegistrationPlan& plan_;
};

// A configured value: "Sub\Key\Name" names the value "Name" of the subkey "Sub\Key".
void plan_extra_value(Plan& plan, const UninstallValue& entry, RegistrationPlan& result) {
  String name = widened(entry.valueName);
  String subkey;
  // The last backslash parts key and value, so subkeys may nest: in "Support\Line\Phone" it is at
  // index 12, which leaves the subkey "Support\Line" and the name "Phone". Without one the value
  // belongs to the uninstall key itself.
  const int32_t slash = name.find_last_char(L'\\');
  if (slash >= 0) {
    subkey = name;
    subkey.truncate_w(slash);
    name.substring_w(slash + 1);
  }
  switch (entry.type) {
    case 1:
      plan.add(name.wide(), entry.data.empty() ? Kind::kDeleted : Kind::kWideText, entry.data, 0, subkey, true);
      break;
    case 2:
      plan.add(name.wide(), entry.data.empty() ? Kind::kDeleted : Kind::kExpandableText, entry.data, 0, subkey, true);
      break;
    case 4: {
      // wcstoul gives 0 when it finds no number, so "1234" is stored as 1234, while "0", an empty
      // text and "abc" plan a deletion.
      const uint32_t number = uint32_t(std::wcstoul(entry.data.wide(), nullptr, 10));
      plan.add(name.wide(), number ? Kind::kNumber : Kind::kDeleted, String(), number, subkey, true);
      break;
    }
    default:
      // No value is planned for an unknown type; the flag alone tells the writer.
      result.damagedConfiguration = true;
  }
}

// Path and name are quoted because they may hold spaces. For C:\P\Un.exe and the name Demo the
// quiet form is "C:\P\Un.exe" /a /u:"Demo"; the other form lacks the /a.
String uninstall_command(const ProductRegistration& r, bool quiet) {
  String command(L"\"");
  command.append(r.uninstallerPath.wide()).append(L"\" ");
  if (quiet) command.append(L"/a ");
  return command.append(L"/u:\"").append(r.registrationName.wide()).append(L"\"");
}

// Writes one planned value into the key (or its subkey); false with the
// Windows error as the last error.
bool write_value(RegistryKey& key, const RegistrationValue& value) {
  if (!value.subkey.empty()) {
    // The same key object serves the subkey for a while: after open_below the write goes there,
    // and after close() the caller goes on writing to the uninstall key with it.
    if (key.open_below(value.subkey.wide(), 0, kRegistryReadWrite | kRegistrationView) == 0) return false;
    // The copy without a subkey takes the switch below, so the recursion goes one level deep
    // however many backslashes the subkey holds.
    RegistrationValue own = value;
    own.subkey = String();
    const bool written = write_value(key, own);
    // The caller builds its report line from the last error, which close() could replace.
    const DWORD error = GetLastError();
    key.close();
    SetLastError(error);
    return written;
  }
  const wchar_t* name = value.name.wide();
  switch (value.kind) {
    case Kind::kWideText: return key.write_text(name, value.text.wide(), 0);
    case Kind::kExpandableText: return key.write_text(name, value.text.wide(), RegistryValueFlags::Expandable);
    case Kind::kText: return key.write_text(narrow(value.name).bytes(), value.text.bytes(), 0);
    case Kind::kNumber: return key.write_number(name, value.number, 0);
    case Kind::kReal: return key.write_double(name, value.real);
    case Kind::kDeleted: return key.delete_value(name) != 3;
  }
  return false;
}

// The product icon beside the uninstaller; the uninstaller removes it.
String write_product_icon(const String& icon_data, const String& uninstall_folder, UninstallJournal& journal) {
  // An empty result means no icon, whether none is configured or the file could not be written.
  // Both leave displayIcon empty, and registration_values then plans the deletion of DisplayIcon.
  if (icon_data.empty()) return String();
  const String path = path::join(uninstall_folder.wide(), kProductIconName);
  if (write_file(path.wide(), icon_data) != FileError::Success) return String();
  // Recorded after the write succeeded, so a failed icon gets no journal entry.
  journal.record(JournalRecord::file(path.wide()));
  return path;
}

// The configured registry value that remembers the installation folder
// ("HKLM\Software\Vendor\Product\Path"), in the view of the product, where
// the sequence looks for it.
void write_install_path_source(const InstallationSettings& settings, const String& folder) {
  if (settings.installPathSource.empty()) return;
  String path = widened(settings.installPathSource);
  // The setting may come with or without the leading backslash: "HKLM\Software\X" becomes
  // "\HKLM\Software\X" before it goes to write_text_at.
  if (path.char_at(0) != L'\\') path.insert(0, L"\\", 1);
  (void)write_text_at(path.wide(), folder.wide(), 0, settings.bitness == 1 ? KEY_WOW64_64KEY : 0);
}

}  // namespace

// The settings give what the configuration fixes, the run state the folders and flag words decided
// while installing. displayIcon stays empty here, as its file is not written yet.
ProductRegistration registration_of_installation(const InstallationSettings& s, const RunState& state,
                                                 const RegistrationFacts& facts) {
  ProductRegistration r;
  r.registrationName = s.uninstallKeyName;
  r.uninstallerPath = facts.uninstallerPath;
  r.installerPath = facts.installerPath;
  r.displayName = s.productName;
  r.publisher = s.companyName;
  r.bitness = s.bitness;
  r.displayVersion = s.productVersionNarrow;
  r.noDowngradeBelow = s.noDowngradeBelow;
  r.productRegistry = s.productRegistry;
  r.startMenuFolder = state.startMenuFolder;
  r.sharedPath = state.sharedFolder;
  r.productFonts = facts.productFonts;
  r.productFlags = state.productFlags;
  r.productFlags2 = state.productFlags2;
  r.uninstallBatch1 = narrow(s.batches[kUninstallBatch1]);
  r.uninstallBatch2 = narrow(s.batches[kUninstallBatch2]);
  r.sharedFiles = facts.sharedFiles;
  r.uninstallSubdir = s.uninstallSubdir;
  r.addToPathSubfolder = s.addToPathSubfolder;
  r.shortcutMode = s.shortcutMode == 1 ? 1u : 0u;
  r.notifyUrl = narrow(s.uninstallNotifyUrl);
  r.supportOffer = s.supportOffer;
  r.desktopFolder = s.desktopFolder;
  r.installedBytes = facts.installedBytes;
  r.displayTitle = s.displayTitle;
  r.titleColor = s.titleColor;
  r.titleSize = s.titleSize;
  r.topColor = s.topColor;
  r.bottomColor = s.bottomColor;
  r.monoColor = s.topColor == s.bottomColor;
  r.titleShadow = s.titleShadow;
  r.titlePosition = s.titlePosition;
  r.titleFont = s.titleFont;
  r.taskbarText = s.taskbarText;
  r.copyrightText = s.copyrightText;
  r.copyrightFont = narrow(s.copyrightFont);
  r.copyrightSize = s.copyrightSize;
  r.copyrightColor = String::format("%u", unsigned(s.copyrightColor));
  r.copyrightPos = s.copyrightPos;
  // The flag without a size, or a size without the flag, counts as no bitmap, and the plan then
  // deletes the three bitmap values.
  r.hasBitmap = (state.productFlags & flags::kUninstallerBackgroundBitmap) && s.bitmapSize >= 1;
  r.bitmapSize = s.bitmapSize;
  // The setting is unsigned; 0xFFFFFFFF becomes -1, the mark for none that the plan tests.
  r.bitmapTpi = int32_t(s.bitmapTpi);
  r.stretchMode = s.stretchMode;
  r.extraValues = s.uninstallValues;
  r.installLocation = state.installPath;
  r.installDate = String::format("%04u%02u%02u", unsigned(facts.today.wYear), unsigned(facts.today.wMonth),
                                 unsigned(facts.today.wDay));
  return r;
}

// Each fixed value gets an entry on every path, as a write or as a deletion, because an update has
// to clear what an earlier one stored.
RegistrationPlan registration_values(const ProductRegistration& r) {
  RegistrationPlan result;
  Plan plan(result);
  // Must stay first: the writer takes values.front() as the command to read back, and as the write
  // whose failure supplies the system's reason.
  plan.wide(L"UninstallString", uninstall_command(r, false));
  plan.wide(L"QuietUninstallString", uninstall_command(r, true));
  plan.wide(L"DisplayName", r.displayName);
  plan.wide(L"InstallSource", r.installerPath);
  plan.wide_or_delete(L"Publisher", r.publisher);
  plan.number(L"Bitness", r.bitness == 1 ? 1u : 0u);
  plan.text_or_delete(L"DisplayVersion", r.displayVersion);
  plan.text_or_delete(L"NoDowngradeBelow", r.noDowngradeBelow);
  plan.wide_or_delete(L"DisplayIcon", r.displayIcon);
  if (r.displayVersion.find_char('.') >= 0) {
    // strtoul stops at the first dot, then starts again right behind it: "2.5.1" gives 2 and 5.
    // "3." gives 3 and 0, since the second call meets the terminator.
    plan.number(L"VersionMajor", leading_number(r.displayVersion.bytes()));
    plan.number(L"VersionMinor", leading_number(r.displayVersion.bytes() + r.displayVersion.find_char('.') + 1));
  } else {
    plan.deleted(L"VersionMajor");
    plan.deleted(L"VersionMinor");
  }
  plan.wide_or_delete(L"ProductRegistry", r.productRegistry);
  plan.wide_or_delete(L"ProductStartMenu", r.startMenuFolder);
  plan.wide_or_delete(L"SharedPath", r.sharedPath);
  plan.text_or_delete(L"ProductFonts", r.productFonts);
  // Decimal text, since a planned number has 32 bits and this word has 64; the reader parses it
  // with strtoull.
  plan.text(L"ProductFlags", String::format("%llu", static_cast<unsigned long long>(r.productFlags)));
  plan.text(L"ProductFlags2", String::format("%u", unsigned(r.productFlags2)));
  plan.text_or_delete(L"UninstallBatch1", r.uninstallBatch1);
  plan.text_or_delete(L"UninstallBatch2", r.uninstallBatch2);
  plan.text_or_delete(L"SharedFiles", r.sharedFiles);
  plan.wide_or_delete(L"UninstallSubdir", r.uninstallSubdir);
  plan.wide_or_delete(L"AddToPathSubfolder", r.addToPathSubfolder);
  plan.number_or_delete(L"ShortcutMode", r.shortcutMode);
  plan.text_or_delete(L"NotifyURL", r.notifyUrl);
  plan.text_or_delete(L"SupportOffer", r.supportOffer);
  plan.wide_or_delete(L"DesktopFolder", r.desktopFolder);
  // Rounded down: 5,127 bytes give 5, and 1,023 give 0, which is deleted. The upper bound keeps
  // the cast from cutting off high bits.
  const uint64_t kilobytes = r.installedBytes / 1024;
  if (kilobytes >= 1 && kilobytes <= 0xFFFFFFFFull)
    plan.number(L"EstimatedSize", uint32_t(kilobytes));
  else
    plan.deleted(L"EstimatedSize");
  plan.wide(L"DisplayTitle", r.displayTitle);
  plan.number(L"TitleColor", r.titleColor);
  plan.real(L"TitleSize", r.titleSize);
  plan.number(L"TopColor", r.topColor);
  // A deleted BottomColor reads back as 0, so MonoColor is written either way to tell a plain
  // background from one whose second colour is 0.
  if (r.monoColor)
    plan.deleted(L"BottomColor");
  else
    plan.number(L"BottomColor", r.bottomColor);
  plan.number(L"MonoColor", r.monoColor ? 1u : 0u);
  plan.number(L"TitleShadow", r.titleShadow);
  plan.number(L"TitlePosition", r.titlePosition);
  plan.text(L"TitleFont", r.titleFont);
  plan.wide(L"TaskbarText", r.taskbarText);
  plan.wide(L"CopyrightText", r.copyrightText);
  plan.text(L"CopyrightFont", r.copyrightFont);
  plan.real(L"CopyrightSize", r.copyrightSize);
  plan.text(L"CopyrightColor", r.copyrightColor);
  plan.number(L"CopyrightPos", r.copyrightPos);
  if (r.hasBitmap) {
    plan.number(L"BitmapSize", uint32_t(r.bitmapSize));
    // The reader returns -1 for a missing BitmapTPI, so the deletion survives the round trip.
    if (r.bitmapTpi == -1)
      plan.deleted(L"BitmapTPI");
    else
      plan.number(L"BitmapTPI", uint32_t(r.bitmapTpi));
    plan.number(L"StretchMode", r.stretchMode);
  } else {
    plan.deleted(L"BitmapSize");
    plan.deleted(L"BitmapTPI");
    plan.deleted(L"StretchMode");
  }
  // Planned after the values above, so an entry that repeats one of their names in the key itself
  // wins, while InstallLocation and InstallDate below are written last and hold against it.
  for (const UninstallValue& entry : r.extraValues) plan_extra_value(plan, entry, result);
  plan.wide(L"InstallLocation", r.installLocation);
  plan.text(L"InstallDate", r.installDate);
  return result;
}

bool write_uninstall_registration(ProductRegistration registration, const InstallationSettings& settings,
                                  const String& uninstall_folder, UninstallJournal& journal, String& error_report) {
  // Has to run before the plan is built, because DisplayIcon is planned from the path returned
  // here.
  registration.displayIcon = write_product_icon(settings.displayIconData, uninstall_folder, journal);
  const RegistrationPlan plan = registration_values(registration);
  if (plan.damagedConfiguration) corruptInstaller(CorruptCode::kUninstallValueTypeInvalid);

  String error;  // the system's reason, when it gave one
  bool registered = false;
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path(registration.registrationName).wide(), 0,
               kRegistryReadWrite | kRegistrationView) == 0) {
    error = last_error_text_narrow();
  } else {
    const String& command = plan.values.front().text;
    for (const RegistrationValue& value : plan.values) {
      if (write_value(key, value)) continue;
      // Compared by address, so a further value of the same name is not taken for the first. A
      // failure does not stop the loop, and that of another fixed value adds no line to the
      // report.
      if (&value == &plan.values.front()) {
        error = last_error_text_narrow();
      } else if (value.configured) {
        // Fetched before the name is put together, as the conversions in between could change the
        // last error.
        const String reason = last_error_text_narrow();
        String name = narrow(value.subkey);
        if (!name.empty()) name.append("\\");
        name.append(narrow(value.name).bytes());
        error_report.append_format("Failed to save data in registry key \"%s\": %s\r\n", name.bytes(), reason.bytes());
      }
    }
    // This comparison alone decides the result, so a further value that failed is reported and the
    // function can still return true.
    registered = key.read_text(L"UninstallString").equals(command.wide());
  }
  if (!registered) {
    // There is no reason to give when the key opened and the first write succeeded but the text
    // read back differs.
    if (!error.empty()) error_report.append("System error: ").append(error.bytes()).append("\r\n\r\n");
    error_report.append("Unable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n");
  }
  write_install_path_source(settings, registration.installLocation);
  return registered;
}

RegistrationRead read_uninstall_registration(const String& registration_name) {
  RegistrationRead read;
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, uninstall_key_path(registration_name).wide(), RegistryOpenFlags::OpenOnly,
               kRegistryRead | kRegistrationView) == 0)
    return read;
  ProductRegistration& r = read.values;
  r.registrationName = registration_name;
  r.displayName = key.read_text(L"DisplayName", registration_name.wide());
  r.installLocation = key.read_text(L"InstallLocation");
  // A missing folder does not end the reading; the other values are filled in all the same.
  read.result = r.installLocation.empty() ? RegistrationReadResult::kInstallLocationMissing
                                          : RegistrationReadResult::kFound;
  // Must precede the bitmap test below. The literal's type selects the form read: a plain name
  // gives 8-bit text, an L name UTF-16, and it has to match the form of the field.
  r.productFlags = std::strtoull(key.read_text("ProductFlags", "0").bytes(), nullptr, 10);
  r.productFlags2 = uint32_t(std::strtoul(key.read_text("ProductFlags2", "0").bytes(), nullptr, 10));
  r.bitness = uint8_t(key.read_int(L"Bitness", 0));
  r.displayTitle = key.read_text(L"DisplayTitle");
  r.titleSize = key.read_double(L"TitleSize", 1.0);
  // read_int works with signed numbers; the casts there and back keep the 32 bits of a colour.
  r.titleColor = uint32_t(key.read_int(L"TitleColor", int32_t(GetSysColor(COLOR_WINDOWTEXT))));
  r.titleShadow = uint32_t(key.read_int(L"TitleShadow", 1));
  r.topColor = uint32_t(key.read_int(L"TopColor", int32_t(GetSysColor(COLOR_WINDOW))));
  r.bottomColor = uint32_t(key.read_int(L"BottomColor", 0));
  r.monoColor = key.read_int(L"MonoColor", 1) != 0;
  r.titlePosition = uint32_t(key.read_int(L"TitlePosition", 0));
  r.titleFont = key.read_text("TitleFont");
  r.taskbarText = key.read_text(L"TaskbarText", L"Setup");
  r.copyrightText = key.read_text(L"CopyrightText");
  r.copyrightFont = key.read_text("CopyrightFont");
  r.copyrightSize = key.read_double(L"CopyrightSize", 0.0);
  r.copyrightColor = key.read_text("CopyrightColor");
  r.copyrightPos = uint32_t(key.read_int(L"CopyrightPos", 0));
  r.displayVersion = key.read_text("DisplayVersion");
  r.uninstallSubdir = key.read_text(L"UninstallSubdir");
  r.addToPathSubfolder = key.read_text(L"AddToPathSubfolder");
  r.productFonts = key.read_text("ProductFonts");
  r.shortcutMode = uint32_t(key.read_int(L"ShortcutMode", 0));
  r.notifyUrl = key.read_text("NotifyURL");
  r.desktopFolder = key.read_text(L"DesktopFolder");
  // Without the flag the record keeps its own defaults, whatever bitmap values the key still
  // holds.
  if (r.productFlags & flags::kUninstallerBackgroundBitmap) {
    r.bitmapTpi = key.read_int(L"BitmapTPI", -1);
    r.stretchMode = uint32_t(key.read_int(L"StretchMode", 0));
    r.bitmapSize = key.read_int(L"BitmapSize", 0);
    r.hasBitmap = r.bitmapSize >= 1;
  }
  r.supportOffer = key.read_text("SupportOffer");
  r.sharedPath = key.read_text(L"SharedPath");
  r.startMenuFolder = key.read_text(L"ProductStartMenu");
  r.uninstallBatch1 = key.read_text("UninstallBatch1");
  r.sharedFiles = key.read_text("SharedFiles");
  r.productRegistry = key.read_text(L"ProductRegistry");
  r.uninstallBatch2 = key.read_text("UninstallBatch2");
  return read;
}

}  // namespace cavalon
