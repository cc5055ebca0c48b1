#include "installer/startup/settings_dump.h"

#include <windows.h>

#include <cstdio>

#include "core/handle.h"
#include "format/checksum.h"
#include "format/product_flags.h"
#include "installer/wizard/fatal_presenter.h"

namespace cavalon {
namespace {

String g_dump_path;  // UTF-16; empty: no dump

std::string utf8(const wchar_t* text, int32_t length) {
  String out;
  from_utf16(text, length, out, CP_UTF8);
  return std::string(out.bytes(), size_t(out.length()));
}

std::string escaped_code(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", value & 0xFFu);
  return buffer;
}

std::string escape_control(wchar_t c) {
  switch (c) {
    case L'\\': return "\\\\";
    case L'\r': return "\\r";
    case L'\n': return "\\n";
    case L'\t': return "\\t";
    default: return escaped_code(unsigned(c));
  }
}

bool append_to_dump(const std::string& text) {
  if (g_dump_path.empty()) return false;
  FileHandle file(CreateFileW(g_dump_path.wide(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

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
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    line(key, buffer);
  }
  const std::string& text() const { return text_; }

  void line(const std::string& key, const std::string& value) { text_ += key + " = " + value + "\n"; }

 private:
  std::string text_;
};

}  // namespace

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

std::string narrow_value(const String& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const uint8_t c = text.byte_at(i);
    if (c == '\\' || c == '\r' || c == '\n' || c == '\t') out += escape_control(wchar_t(c));
    else if (c < 0x20 || c >= 0x7F) out += escaped_code(c);
    else out += char(c);
  }
  return out;
}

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
    for (const FlagBit& f : kFlagBits)
      if (f.word == word && f.bit == bit) known = &f;
    if (known && !known->key.empty()) {
      d.boolean("flags." + std::string(known->key), set);
    } else if (set && !known) {
      if (!other.empty()) other += ",";
      other += std::to_string(bit);
    }
  }
  d.line(other_key, other);
}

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

std::string indexed(const char* list, size_t i, const char* key) {
  return std::string(list) + "." + std::to_string(i) + "." + key;
}

}  // namespace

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

  dump_flags(d, s.ProductFlags, FlagWord::Product, 64, "flags.other_bits");
  dump_flags(d, s.ProductFlags2, FlagWord::Header, 32, "flags.other_header_bits");
  d.number("installer.automatic_mode", s.automaticModeSetting);
  d.wide("background.taskbar_text", s.taskbarText);
  d.wide("background.title", s.displayTitle);
  d.real("background.title_size", s.titleSize);
  d.number("installer.progress_placement", s.progressPlacement);
  d.number("installer.min_step_display_time", s.minStepDisplayTime);
  d.number("installer.shortcut_mode", s.shortcutMode);
  d.line("product.time_stamp", time_stamp_text(s.programTimeStamp));
  d.wide("product.company", s.companyName);
  d.wide("product.name", s.productName);
  d.wide("product.description", s.productDescription);
  d.number("product.bitness", s.bitness);
  d.number("shared.base", s.sharedFolderBase);
  d.wide("shared.path", s.sharedPath);
  d.wide("shared.portable_subfolder", s.portableSharedSubfolder);
  d.wide("product.start_menu_folder", s.startMenuFolder);
  d.wide("product.version", s.productVersion);
  d.wide("product.install_folder", s.installFolder);
  d.wide("product.registry_key", s.productRegistry);
  d.wide("registry.entries", s.registryEntries);
  d.bytes("registry.merge_file", s.registryMerge);
  d.signed_number("background.bitmap_size", s.bitmapSize);
  d.number("background.stretch_mode", s.stretchMode);
  d.narrow("wizard.greeting_link", s.greetingLink);
  d.number("wizard.license_files.count", s.licenseTexts.size());
  for (size_t i = 0; i < s.licenseTexts.size(); ++i)
    d.bytes("wizard.license_files." + std::to_string(i), s.licenseTexts[i]);
  d.number("wizard.readme_files.count", s.readmeTexts.size());
  for (size_t i = 0; i < s.readmeTexts.size(); ++i)
    d.bytes("wizard.readme_files." + std::to_string(i), s.readmeTexts[i]);
  d.wide("uninstall.subdir", s.uninstallSubdir);
  d.narrow("uninstall.uninstaller_name", s.uninstallerName);
  d.wide("product.uninstall_key_name", s.uninstallKeyName);
  d.narrow("product.install_path_source", s.installPathSource);
  d.wide("wizard.caption", s.wizardCaption);
  d.number("wizard.picture_frame", s.pictureFrame);
  d.number("background.title_color", s.titleColor);
  d.number("background.title_shadow", s.titleShadow);
  d.number("background.title_position", s.titlePosition);
  d.narrow("background.title_font", s.titleFont);
  d.number("background.top_color", s.topColor);
  d.number("background.bottom_color", s.bottomColor);
  d.bytes("background.bitmap", s.backgroundBitmap);
  d.number("background.bitmap_tpi", s.bitmapTpi);
  d.number("background.copyright.position", s.copyrightPos);
  d.number("background.copyright.color", s.copyrightColor);
  d.real("background.copyright.size", s.copyrightSize);
  d.wide("background.copyright.text", s.copyrightText);
  d.wide("background.copyright.font", s.copyrightFont);
  if (s.ProductFlags & flags::kRequiredProduct) {
    d.wide("product.required.registry_location", s.requiredProductLocation);
    d.wide("product.required.display_name", s.requiredProductName);
    d.wide("product.required.min_version", s.requiredProductMinVersion);
  }
  d.bytes("installer.start_sound", s.startSound);
  d.wide("shortcuts.desktop_folder", s.desktopFolder);
  d.bytes("shortcuts.desktop_folder_icon", s.desktopIcon);
  const char* const batch_keys[kBatchCount] = {"pre_install",      "post_install", "install_exit", "uninstall_before",
                                               "uninstall_after", "upgrade",      "reinstall"};
  for (int i = 0; i < kBatchCount; ++i) d.wide(std::string("batches.") + batch_keys[i], s.batches[i]);
  d.bytes("reserved.block", String::from_bytes(s.reserved20, kReservedBlockSize));
  d.number("product.refused_systems", s.refusedSystems);
  d.number("installer.archive_in_file", s.archiveInFile);
  d.wide("finish.run", s.finishRun);
  d.wide("finish.open1", s.finishOpen1);
  d.wide("finish.open2", s.finishOpen2);
  d.wide("notify.start_url", s.startNotifyUrl);
  d.wide("notify.install_url", s.installNotifyUrl);
  d.wide("finish.completion_first_install", s.completionFirstInstall);
  d.wide("finish.completion_upgrade", s.completionUpgrade);
  d.wide("finish.completion_downgrade", s.completionDowngrade);
  d.wide("finish.completion_reinstall", s.completionReinstall);
  d.wide("notify.uninstall_url", s.uninstallNotifyUrl);
  d.wide("notify.link_url", s.linkNotifyUrl);
  d.narrow("product.min_upgrade_version", s.minUpgradeVersion);
  d.narrow("product.no_downgrade_below", s.noDowngradeBelow);
  d.wide("reserved.text", s.reservedText);
  d.wide("product.upgrade_in_place_version", s.upgradeInPlaceVersion);
  d.wide("firewall.text", s.firewallText);
  d.wide("installer.add_to_path_subfolder", s.addToPathSubfolder);
  d.number("product.extra_disk_space", s.extraDiskSpace);
  const char* const page_keys[kPageStyleCount] = {"greeting",    "language",   "license",  "readme",
                                                  "destination", "start_menu", "progress", "summary"};
  for (uint32_t i = 0; i < kPageStyleCount; ++i) d.number(std::string("wizard.page_styles.") + page_keys[i], s.pageStyles[i]);
  d.bytes("uninstall.icon", s.uninstallerIcon);

  d.number("file_deletion.count", s.fileDeletions.size());
  for (size_t i = 0; i < s.fileDeletions.size(); ++i) {
    const FileDeletion& e = s.fileDeletions[i];
    d.narrow(indexed("file_deletion", i, "path"), e.specification);
    d.number(indexed("file_deletion", i, "condition"), e.conditionKind);
    d.narrow(indexed("file_deletion", i, "value"), e.conditionValue);
    d.boolean(indexed("file_deletion", i, "at_restart_only"), e.flags & 0x1);
    d.boolean(indexed("file_deletion", i, "at_restart_if_locked"), e.flags & 0x2);
    d.boolean(indexed("file_deletion", i, "at_install"), e.flags & 0x4);
    d.boolean(indexed("file_deletion", i, "at_uninstall"), e.flags & 0x8);
  }
  d.number("association.count", s.fileAssociations.size());
  for (size_t i = 0; i < s.fileAssociations.size(); ++i) {
    const FileAssociation& e = s.fileAssociations[i];
    d.number(indexed("association", i, "type"), e.associationType);
    d.narrow(indexed("association", i, "extension"), e.extension);
    d.narrow(indexed("association", i, "file_type"), e.fileTypeName);
    d.narrow(indexed("association", i, "description"), e.description);
    d.narrow(indexed("association", i, "verb"), e.verb);
    d.narrow(indexed("association", i, "verb_label"), e.verbLabel);
    d.narrow(indexed("association", i, "command"), e.command);
    d.wide(indexed("association", i, "icon"), e.icon);
    d.narrow(indexed("association", i, "language"), e.language);
  }
  d.number("shortcut.count", s.shortcutRequests.size());
  for (size_t i = 0; i < s.shortcutRequests.size(); ++i) {
    const ShortcutRequest& e = s.shortcutRequests[i];
    d.wide(indexed("shortcut", i, "target"), e.target);
    d.wide(indexed("shortcut", i, "name"), e.name);
    d.narrow(indexed("shortcut", i, "icon"), e.icon);
    d.wide(indexed("shortcut", i, "arguments"), e.arguments);
    d.narrow(indexed("shortcut", i, "working_folder"), e.workingFolder);
    d.boolean(indexed("shortcut", i, "desktop"), e.desktop);
    d.boolean(indexed("shortcut", i, "start_menu"), e.startMenu);
    d.boolean(indexed("shortcut", i, "startup"), e.startup);
    d.narrow(indexed("shortcut", i, "other_folder"), e.otherFolder);
    d.boolean(indexed("shortcut", i, "permanent"), e.permanent);
    d.number(indexed("shortcut", i, "show"), e.show);
  }
  d.wide("shortcuts.root_command", s.rootShortcutCommand);
  d.wide("shortcuts.root_name", s.rootShortcutName);
  d.wide("shortcuts.pin_command", s.pinCommand);
  d.wide("shortcuts.pin_name", s.pinName);
  d.number("uninstall.value.count", s.uninstallValues.size());
  for (size_t i = 0; i < s.uninstallValues.size(); ++i) {
    const UninstallValue& e = s.uninstallValues[i];
    d.narrow(indexed("uninstall.value", i, "name"), e.valueName);
    d.number(indexed("uninstall.value", i, "type"), e.type);
    d.wide(indexed("uninstall.value", i, "data"), e.data);
  }
  d.narrow("uninstall.support_offer", s.supportOffer);
  d.bytes("uninstall.display_icon", s.displayIconData);
  d.number("close_application.count", s.closeApplications.size());
  for (size_t i = 0; i < s.closeApplications.size(); ++i) {
    const CloseApplication& e = s.closeApplications[i];
    d.narrow(indexed("close_application", i, "class"), e.windowClass);
    d.narrow(indexed("close_application", i, "title"), e.windowTitle);
    d.narrow(indexed("close_application", i, "name"), e.displayName);
    d.number(indexed("close_application", i, "action"), e.action);
    d.boolean(indexed("close_application", i, "at_install"), e.passMask & 0x1);
    d.boolean(indexed("close_application", i, "at_uninstall"), e.passMask & 0x2);
  }

  std::string languages;
  for (size_t l = 0; l < s.languageNames.size(); ++l) languages += (l ? "," : "") + wide_value(s.languageNames[l]);
  d.line("product.languages", languages);
  d.number("texts.count", s.textCount);
  d.signed_number("texts.current_language", s.currentLanguage);
  // Empty texts are left out: a project names only the texts it changes.
  for (size_t l = 0; l < s.languageNames.size(); ++l) {
    const std::string table = "texts." + wide_value(s.languageNames[l]) + ".text_";
    for (uint32_t n = 0; n < s.textCount; ++n) {
      const size_t index = size_t(n) * s.languageCount + l;
      if (index < s.texts.size() && !s.texts[index].empty()) d.wide(table + std::to_string(n), s.texts[index]);
    }
  }
  return d.text();
}

void start_settings_dump_if_requested() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(kSettingsDumpVariable, path, DWORD(sizeof path / sizeof path[0]));
  if (n == 0 || n >= sizeof path / sizeof path[0]) return;
  g_dump_path = String(path, int32_t(n));
  FileHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  set_fatal_observer(record_fatal);
}

void write_settings_dump_if_requested(const PayloadState& payload) {
  if (g_dump_path.empty()) return;
  append_to_dump(settings_dump_text(installation_settings(), payload));
}

}  // namespace cavalon

namespace cavalon {

bool settings_dump_requested() { return !g_dump_path.empty(); }

void dump_event_if_requested(const char* key, const String& wide_text) {
  if (g_dump_path.empty()) return;
  append_to_dump("run." + std::string(key) + " = " + wide_value(wide_text) + "\n");
}

}  // namespace cavalon
