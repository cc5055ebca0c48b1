#include "authoring/installer_listing.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "authoring/catalog.h"
#include "authoring/text_encoding.h"
#include "format/file_entry.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

std::string hex32(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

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

std::string wide(const std::u16string& s) { return quoted(utf16_to_utf8(s)); }
std::string ansi(const std::string& s) { return quoted(cp1252_to_utf8(s)); }
std::string ansi(const Bytes& b) { return ansi(std::string(b.begin(), b.end())); }
std::string path(const std::string& s) { return quoted(path_text_to_utf8(s)); }
std::string blob(const Bytes& b) { return b.empty() ? "\"\"" : "\"<" + std::to_string(b.size()) + " bytes>\""; }
std::string boolean(bool v) { return v ? "true" : "false"; }

std::string named(Choices choices, uint32_t value) {
  if (std::optional<std::string_view> name = choice_name(choices, value)) return quoted(*name);
  return std::to_string(value);
}

std::string color(uint32_t v) {
  if (v > 0xFFFFFF) return hex32(v);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\"#%02X%02X%02X\"", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return buffer;
}

// The shortest text that reads back as the same double.
std::string number(double v) {
  std::string s;
  for (int precision = 6; precision <= 17; ++precision) {
    std::ostringstream out;
    out.precision(precision);
    out << v;
    s = out.str();
    if (std::stod(s) == v) break;
  }
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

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
  if (page.size() >= 2 && page[0] == 0xFF && page[1] == 0xFE) {
    std::u16string text;
    for (size_t i = 2; i + 1 < page.size(); i += 2) text += char16_t(page[i] | (page[i + 1] << 8));
    return "\"<" + std::to_string(page.size()) + " bytes, UTF-16 text>\"  # " + wide(text.substr(0, 60));
  }
  if (page.size() >= 5 && std::string(page.begin(), page.begin() + 5) == "{\\rtf")
    return "\"<" + std::to_string(page.size()) + " bytes, RTF>\"";
  return blob(page);
}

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
  if (!r.payload) return;
  const PayloadHeader& h = r.payload->header;
  p.table("header");
  p.put("magic", hex32(h.magic));
  if (r.payload->errorCode == 20) return;
  p.put("version", quoted(h.version));
  if (r.payload->errorCode == -1) return;
  p.put("product_flags2", hex32(h.productFlags2));
  p.put("config_stored_size", std::to_string(h.configStoredSize));
  p.put("config_check", hex32(h.configCheck));
  p.put("stub_check", hex32(h.stubCheck) + (h.stubCheck == r.stubCheckComputed
                                                ? "  # matches the executable"
                                                : "  # the executable gives " + hex32(r.stubCheckComputed)));
  p.put("payload_length", std::to_string(h.payloadLength));
  p.put("part_count", std::to_string(h.partCount));
  p.put("archive_length", std::to_string(h.archiveLength));
  p.put("archive_check", hex32(h.archiveCheck));
  std::string parts = "[";
  for (size_t i = 0; i < h.partSizes.size(); ++i) parts += (i ? ", " : "") + std::to_string(h.partSizes[i]);
  p.put("part_sizes", parts + "]");
  p.put("cipher", h.productFlags2 & kFlags2Blowfish ? "\"blowfish\"" : "\"xor\"");
  if (h.cipherKey) {
    std::string key;
    for (uint8_t b : *h.cipherKey) {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%02X", b);
      key += buffer;
    }
    p.put("cipher_key", quoted(key));
  }
  if (r.payload->headerComplete) p.put("config_end_offset", std::to_string(h.configEndOffset));
  if (r.payload->plainConfig) p.put("config_plain_size", std::to_string(r.payload->plainConfig->size()));
}

void print_configuration(Printer& p, const Configuration& c) {
  p.table("product");
  p.put("name", wide(c.productName));
  p.put("company", wide(c.companyName));
  p.put("description", wide(c.productDescription));
  p.put("version", wide(c.productVersion));
  p.put("install_folder", wide(c.installFolder));
  p.put("start_menu_folder", wide(c.startMenuFolder));
  p.put("registry_key", wide(c.productRegistry));
  p.put("uninstall_key_name", wide(c.uninstallKeyName));
  p.put("bitness", named(bitness_choices(), c.bitness));
  p.put("time_stamp", time_stamp(c.programTimeStamp));
  p.put("install_path_source", ansi(c.installPathSource));
  p.put("min_upgrade_version", ansi(c.minUpgradeVersion));
  p.put("no_downgrade_below", ansi(c.noDowngradeBelow));
  p.put("upgrade_in_place_version", wide(c.upgradeInPlaceVersion));
  p.put("extra_disk_space", std::to_string(c.extraDiskSpace));
  std::string systems = "[";
  for (const Choice& s : refused_system_choices())
    if (c.refusedSystems & s.value) systems += (systems.size() > 1 ? ", " : "") + quoted(s.name);
  p.put("refused_systems", systems + "]");
  std::string languages = "[";
  for (size_t i = 0; i < c.languages.size(); ++i) languages += (i ? ", " : "") + wide(c.languages[i]);
  p.put("languages", languages + "]");
  if (c.productFlags & flags::kRequiredProduct) {
    p.table("product.required");
    p.put("registry_location", wide(c.requiredProduct.registryLocation));
    p.put("display_name", wide(c.requiredProduct.displayName));
    p.put("min_version", wide(c.requiredProduct.minVersion));
  }

  p.table("installer");
  p.put("automatic_mode", named(automatic_mode_choices(), c.automaticModeSetting));
  p.put("min_step_display_time", std::to_string(c.minStepDisplayTime));
  p.put("shortcut_mode", named(shortcut_mode_choices(), c.shortcutMode));
  p.put("archive_in_file", boolean(c.archiveInFile != 0));
  p.put("start_sound", blob(c.startSound));
  p.put("add_to_path_subfolder", wide(c.addToPathSubfolder));
  p.table("installer.progress_placement");
  p.put("horizontal", named(horizontal_placement_choices(), c.progressPlacement & 0x3));
  p.put("vertical", named(vertical_placement_choices(), c.progressPlacement & 0x18));
  if (c.progressPlacement & ~0x1Bu) p.comment("other bits of the stored value: " + hex32(c.progressPlacement));

  p.table("shared");
  p.put("base", named(shared_base_choices(), c.sharedFolderBase));
  p.put("path", wide(c.sharedPath));
  p.put("portable_subfolder", wide(c.portableSharedSubfolder));

  p.table("uninstall");
  p.put("subdir", wide(c.uninstallSubdir));
  p.put("uninstaller_name", path(c.uninstallerName));
  if (c.productFlags & flags::kUninstaller) p.put("icon", blob(c.uninstallerIcon));
  p.put("display_icon", blob(c.displayIconData));
  p.put("support_offer", ansi(c.supportOffer));
  for (const UninstallValue& v : c.uninstallValues) {
    p.array_table("uninstall.value");
    p.put("name", ansi(v.name));
    p.put("type", named(uninstall_value_type_choices(), v.type));
    p.put("data", wide(v.data));
  }

  p.table("wizard");
  p.put("caption", wide(c.wizardCaption));
  p.put("picture_frame", named(picture_frame_choices(), c.pictureFrame));
  p.put("greeting_link", ansi(c.greetingLink));
  std::string pages = "[";
  for (size_t i = 0; i < c.licenseTexts.size(); ++i) pages += std::string(i ? ", " : "") + blob(c.licenseTexts[i]);
  p.put("license_files", pages + "]");
  for (const Bytes& page : c.licenseTexts) p.comment("licence: " + text_of(page));
  pages = "[";
  for (size_t i = 0; i < c.readmeTexts.size(); ++i) pages += std::string(i ? ", " : "") + blob(c.readmeTexts[i]);
  p.put("readme_files", pages + "]");
  for (const Bytes& page : c.readmeTexts) p.comment("read-me: " + text_of(page));
  p.table("wizard.page_styles");
  for (size_t i = 0; i < std::size(kPageStyleKeys); ++i) p.put(std::string(kPageStyleKeys[i]), std::to_string(c.pageStyles[i]));

  p.table("background");
  p.put("taskbar_text", wide(c.taskbarText));
  p.put("title", wide(c.displayTitle));
  p.put("title_size", number(c.titleSize));
  p.put("title_color", color(c.titleColor));
  p.put("title_shadow", std::to_string(c.titleShadow));
  p.put("title_position", named(position_choices(), c.titlePosition));
  p.put("title_font", ansi(c.titleFont));
  p.put("top_color", color(c.topColor));
  p.put("bottom_color", color(c.bottomColor));
  p.put("bitmap", blob(c.backgroundBitmap));
  if (!c.backgroundBitmap.empty()) p.put("bitmap_tpi", std::to_string(int32_t(c.bitmapTpi)));
  p.put("bitmap_size", std::to_string(c.bitmapSize));
  p.put("stretch_mode", named(stretch_mode_choices(), c.stretchMode));
  if (c.copyrightPos != 0) {
    p.table("background.copyright");
    p.put("position", named(position_choices(), c.copyrightPos));
    p.put("color", color(c.copyrightColor));
    p.put("size", number(c.copyrightSize));
    p.put("text", wide(c.copyrightText));
    p.put("font", wide(c.copyrightFont));
  }

  p.table("shortcuts");
  p.put("desktop_folder", wide(c.desktopFolder));
  p.put("desktop_folder_icon", blob(c.desktopIcon));
  p.put("root_command", wide(c.rootShortcutCommand));
  p.put("root_name", wide(c.rootShortcutName));
  p.put("pin_command", wide(c.pinCommand));
  p.put("pin_name", wide(c.pinName));
  for (const ShortcutRequest& s : c.shortcuts) {
    p.array_table("shortcut");
    p.put("target", wide(s.target));
    p.put("name", wide(s.name));
    p.put("icon", path(s.icon));
    p.put("arguments", wide(s.arguments));
    p.put("working_folder", path(s.workingFolder));
    p.put("desktop", boolean(s.desktop));
    p.put("start_menu", boolean(s.startMenu));
    p.put("startup", boolean(s.startup));
    p.put("other_folder", path(s.otherFolder));
    p.put("permanent", boolean(s.permanent));
    p.put("show", named(shortcut_show_choices(), s.show));
  }

  p.table("batches");
  static constexpr const char* kBatchKeys[kBatchCount] = {"pre_install",     "post_install", "install_exit",
                                                          "uninstall_before", "uninstall_after", "upgrade", "reinstall"};
  for (int i = 0; i < kBatchCount; ++i) p.put(kBatchKeys[i], wide(c.batches[i]));

  p.table("finish");
  p.put("run", wide(c.finishRun));
  p.put("open1", wide(c.finishOpen1));
  p.put("open2", wide(c.finishOpen2));
  p.put("completion_first_install", wide(c.completionFirstInstall));
  p.put("completion_upgrade", wide(c.completionUpgrade));
  p.put("completion_downgrade", wide(c.completionDowngrade));
  p.put("completion_reinstall", wide(c.completionReinstall));
  p.table("notify");
  p.put("start_url", wide(c.startNotifyUrl));
  p.put("install_url", wide(c.installNotifyUrl));
  p.put("uninstall_url", wide(c.uninstallNotifyUrl));
  p.put("link_url", wide(c.linkNotifyUrl));

  p.table("registry");
  p.put("merge_file", blob(c.registryMerge));
  std::u16string entries;
  for (size_t i = 0; i + 1 < c.registryEntries.size(); i += 2)
    entries += char16_t(c.registryEntries[i] | (c.registryEntries[i + 1] << 8));
  p.put("entries", wide(entries));

  for (const FileAssociation& a : c.fileAssociations) {
    p.array_table("association");
    p.put("type", named(association_type_choices(), a.associationType));
    p.put("extension", ansi(a.extension));
    p.put("file_type", ansi(a.fileTypeName));
    p.put("description", ansi(a.description));
    p.put("verb", ansi(a.verb));
    p.put("verb_label", ansi(a.verbLabel));
    p.put("command", ansi(a.command));
    p.put("icon", wide(a.icon));
    p.put("language", ansi(a.language));
  }
  p.table("firewall");
  p.put("text", wide(c.firewallText));
  for (const CloseApplication& a : c.closeApplications) {
    p.array_table("close_application");
    p.put("class", ansi(a.classPattern));
    p.put("title", ansi(a.titlePattern));
    p.put("name", ansi(a.displayName));
    p.put("action", named(close_action_choices(), a.action));
    p.put("at_install", boolean(a.passMask & 1));
    p.put("at_uninstall", boolean(a.passMask & 2));
    if (a.passMask & ~3u) p.comment("pass mask " + std::to_string(a.passMask));
  }
  for (const FileDeletion& d : c.fileDeletions) {
    p.array_table("file_deletion");
    p.put("path", path(d.specification));
    p.put("condition", named(deletion_condition_choices(), d.conditionKind));
    p.put("value", ansi(d.conditionValue));
    p.put("at_restart_only", boolean(d.flags & 0x1));
    p.put("at_restart_if_locked", boolean(d.flags & 0x2));
    p.put("at_install", boolean(d.flags & 0x4));
    p.put("at_uninstall", boolean(d.flags & 0x8));
    if (d.flags & ~0xFu) p.comment("flags " + std::to_string(d.flags));
  }

  p.table("flags");
  // Bits without a key follow another setting and are listed with it.
  uint64_t named_product = 0;
  uint32_t named_header = 0;
  for (const FlagBit& f : kFlagBits) {
    const bool on = f.word == FlagWord::Product ? (c.productFlags >> f.bit) & 1 : (c.productFlags2 >> f.bit) & 1;
    if (f.word == FlagWord::Product)
      named_product |= 1ull << f.bit;
    else
      named_header |= 1u << f.bit;
    if (!f.key.empty()) p.put(std::string(f.key), boolean(on));
  }
  std::string other = "[";
  for (int bit = 0; bit < 64; ++bit)
    if (((c.productFlags & ~named_product) >> bit) & 1) other += (other.size() > 1 ? ", " : "") + std::to_string(bit);
  p.put("other_bits", other + "]");
  other = "[";
  for (int bit = 0; bit < 32; ++bit)
    if (((c.productFlags2 & ~named_header) >> bit) & 1) other += (other.size() > 1 ? ", " : "") + std::to_string(bit);
  p.put("other_header_bits", other + "]");
  p.comment("ProductFlags " + hex32(uint32_t(c.productFlags)) + " " + hex32(uint32_t(c.productFlags >> 32)) +
            ", ProductFlags2 " + hex32(c.productFlags2));

  std::map<int, std::string_view> names;
  for (const TextName& t : text_names()) names[t.number] = t.key;
  for (size_t lang = 0; lang < c.languages.size(); ++lang) {
    p.table("texts." + wide(c.languages[lang]));
    for (size_t n = 0; n < c.texts.size(); ++n) {
      if (lang >= c.texts[n].size()) continue;
      const auto it = names.find(int(n));
      p.put(it != names.end() ? std::string(it->second) : "text_" + std::to_string(n), wide(c.texts[n][lang]));
    }
  }
}

// One [[archive.file]] table per entry, in the project's [[file]] key names.
void print_files(Printer& p, const InstallerReadResult::ArchiveSummary& a) {
  for (const InstallerReadResult::ArchiveSummary::File& f : a.files) {
    const FileEntry& e = f.entry;
    p.array_table("archive.file");
    p.put("name", path(e.name));
    p.put("size", std::to_string(f.size));
    p.put("kind", named(file_kind_choices(), uint32_t(e.kind)));
    p.put("destination", wide(e.wide_destination));
    p.put("overwrite", named(overwrite_choices(), uint32_t((e.flags & file_flags::OverwriteModeMask) >>
                                                              file_flags::OverwriteModeShift)));
    const std::pair<const char*, int32_t> bits[] = {{"desktop_shortcut", file_flags::DesktopShortcut},
                                                    {"start_menu_shortcut", file_flags::StartMenuShortcut},
                                                    {"permanent", file_flags::Permanent},
                                                    {"into_uninstall_folder", file_flags::IntoUninstallDataFolder},
                                                    {"remember_msi_package", file_flags::RememberMsiPackage}};
    for (const auto& [key, bit] : bits)
      if (e.flags & bit) p.put(key, "true");
    if (e.attributes == -1) {
      p.comment("attributes: left as written");
    } else {
      std::string list;
      int32_t rest = e.attributes;
      for (const Choice& c : attribute_choices()) {
        if (!(e.attributes & int32_t(c.value))) continue;
        list += (list.empty() ? "" : ", ") + quoted(c.name);
        rest &= ~int32_t(c.value);
      }
      p.put("attributes", "[" + list + "]");
      if (rest) p.comment("further attribute bits: " + hex32(uint32_t(rest)));
    }
    p.put("time_stamp", e.time.has_date() ? time_stamp({e.time.year, e.time.month, e.time.day, e.time.hour,
                                                        e.time.minute, e.time.second})
                                          : "false");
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
  if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  return text;
}

}  // namespace cavalon::authoring
