#include "installer/state/configuration.h"

#include "format/checksum.h"
#include "format/corrupt_codes.h"
#include "format/payload_format.h"
#include "format/product_flags.h"
#include "installer/state/record_stream.h"

namespace cavalon {
namespace {

// Empty for the defaults of fields 15 and 30: nothing but blanks.
bool blank(const String& wide_text) { return wide_text.is_blank_w(); }

bool is_absolute_folder(const String& path) {
  const wchar_t first = path.char_at(0);
  if (first == L'\\' || first == L'/') return true;
  return path.wide_length() >= 2 && is_letter(first) && path.char_at(1) == L':';
}

String joined(const String& base, const String& relative) {
  String path = base;
  if (!path.empty()) path.ensure_trailing(L'\\');
  return path.append(relative.wide(), relative.wide_length());
}

// A count read as u32 and checked against its limit.
bool read_count(RecordStream& in, uint32_t limit, uint32_t* count) {
  *count = in.u32();
  return *count <= limit;
}

int read_page_texts(RecordStream& in, std::vector<String>& texts, uint32_t limit, int error) {
  uint32_t count = 0;
  if (!read_count(in, limit, &count)) return error;
  texts.clear();
  for (uint32_t i = 0; i < count; ++i) texts.push_back(in.blob32());
  return 0;
}

int read_file_deletions(RecordStream& in, std::vector<FileDeletion>& list) {
  list.clear();
  for (uint32_t n = 0;; ++n) {
    String specification = in.znarrow();
    if (specification.equals(kDeletionListEnd)) return 0;
    if (n >= kMaxListEntries) return CorruptCode::kDeletionListTooLong;
    FileDeletion entry;
    entry.specification = std::move(specification);
    entry.conditionKind = in.u8();
    entry.conditionValue = in.znarrow();
    entry.flags = in.u8();
    list.push_back(std::move(entry));
  }
}

int read_file_associations(RecordStream& in, std::vector<FileAssociation>& list) {
  uint32_t count = 0;
  if (!read_count(in, kMaxListEntries, &count)) return CorruptCode::kAssociationCountOutOfRange;
  list.clear();
  for (uint32_t i = 0; i < count; ++i) {
    FileAssociation entry;
    entry.associationType = in.u32();
    entry.extension = in.znarrow();
    entry.fileTypeName = in.znarrow();
    entry.description = in.znarrow();
    entry.verb = in.znarrow();
    entry.verbLabel = in.znarrow();
    entry.command = in.znarrow();
    entry.icon = in.zwide();
    entry.language = in.znarrow();
    list.push_back(std::move(entry));
  }
  return 0;
}

int read_shortcut_requests(RecordStream& in, std::vector<ShortcutRequest>& list) {
  uint32_t count = 0;
  if (!read_count(in, kMaxListEntries, &count)) return CorruptCode::kShortcutCountOutOfRange;
  list.clear();
  for (uint32_t i = 0; i < count; ++i) {
    ShortcutRequest entry;
    entry.target = in.counted();
    entry.name = in.counted();
    entry.icon = in.znarrow();
    entry.arguments = in.counted();
    entry.workingFolder = in.znarrow();
    entry.desktop = in.u8() != 0;
    entry.startMenu = in.u8() != 0;
    entry.startup = in.u8() != 0;
    entry.otherFolder = in.znarrow();
    entry.permanent = in.u8() != 0;
    entry.show = in.u8();
    entry.expandTarget = true;
    list.push_back(std::move(entry));
  }
  return 0;
}

int read_uninstall_values(RecordStream& in, std::vector<UninstallValue>& list) {
  uint32_t count = 0;
  if (!read_count(in, kMaxListEntries, &count)) return CorruptCode::kUninstallValueCountOutOfRange;
  list.clear();
  for (uint32_t i = 0; i < count; ++i) {
    UninstallValue entry;
    entry.valueName = in.znarrow();
    entry.type = in.u8();
    entry.data = in.counted();
    list.push_back(std::move(entry));
  }
  return 0;
}

int read_close_applications(RecordStream& in, std::vector<CloseApplication>& list) {
  list.clear();
  for (uint32_t n = 0;; ++n) {
    String window_class = in.znarrow();
    // Not the deletion list's marker: this list has its own spelling.
    if (window_class.equals(kCloseApplicationsListEnd)) return 0;
    if (n >= kMaxListEntries) return CorruptCode::kCloseListTooLong;
    CloseApplication entry;
    entry.windowClass = std::move(window_class);
    entry.windowTitle = in.znarrow();
    entry.displayName = in.znarrow();
    entry.action = in.u8();
    entry.passMask = in.u8();
    list.push_back(std::move(entry));
  }
}

void read_time_stamp(RecordStream& in, TimeStamp& stamp) {
  stamp.year = in.i32();
  stamp.month = in.i32();
  stamp.day = in.i32();
  stamp.hour = in.i32();
  stamp.minute = in.i32();
  stamp.second = in.i32();
}

void apply_automatic_mode_setting(uint8_t setting, RunSettings& run) {
  if (setting == 1) run.automaticMode = true;
  if (setting == 2 && !run.silentMode) run.automaticMode = false;
}

// Fields 10 to 19: the names and folders, each default right after its read.
void read_names_and_folders(RecordStream& in, const RunSettings& run, ConfigurationHost& host,
                            InstallationSettings& s) {
  s.companyName = in.counted();
  String product_name = in.counted();
  s.productName = run.productNameOverride.empty() ? std::move(product_name) : run.productNameOverride;
  s.productDescription = in.counted();
  if (s.productDescription.empty()) s.productDescription = s.productName;
  s.bitness = in.u8();
  if (s.bitness == 1 && !host.disable_file_system_redirection()) s.fileSystemRedirectionFailed = true;
  s.sharedFolderBase = in.u8();
  s.sharedPath = in.counted();
  if (s.sharedPath.empty()) s.sharedPath = blank(s.companyName) ? s.productName : s.companyName;
  if (!is_absolute_folder(s.sharedPath))
    s.sharedPath = joined(host.shared_folder_base(s.sharedFolderBase, s.bitness), s.sharedPath);
  s.portableSharedSubfolder = in.counted();
  s.startMenuFolder = in.zwide();
  if (s.startMenuFolder.empty()) s.startMenuFolder = s.productName;
  s.productVersion = in.counted();
  from_utf16(s.productVersion.wide(), s.productVersion.wide_length(), s.productVersionNarrow);

  s.installFolder = in.zwide();
  if (s.installFolder.empty()) s.installFolder = s.productName;
  s.installFolder.replace_all(L"<os>", host.operating_system_name().wide(), 0);
  host.expand_variables(s.installFolder, s);
  const bool registry_location =
      s.installFolder.equals(L"<master>") || s.installFolder.starts_with(L"HKLM\\") ||
      s.installFolder.starts_with(L"HKCU\\");
  if (!registry_location && !is_absolute_folder(s.installFolder))
    s.installFolder = joined(host.program_files_folder(s.bitness), s.installFolder);
}

void read_background_look(RecordStream& in, InstallationSettings& s) {
  s.pictureFrame = in.u8();
  s.titleColor = in.u32();
  s.titleShadow = in.u8();
  s.titlePosition = in.u8();
  s.titleFont = in.znarrow();
  s.topColor = in.u32();
  s.bottomColor = in.u32();
  const int32_t bitmap_length = in.i32();
  if (bitmap_length > 0) {
    s.backgroundBitmap = in.bytes(bitmap_length);
    s.bitmapTpi = in.u32();
  }
  s.copyrightPos = in.u8();
  if (s.copyrightPos != 0) {
    s.copyrightColor = in.u32();
    s.copyrightSize = in.f64();
    s.copyrightText = in.counted();
    s.copyrightFont = in.counted();
  }
}

void read_finishing_texts(RecordStream& in, InstallationSettings& s) {
  String* const texts[] = {&s.finishRun,          &s.finishOpen1,         &s.finishOpen2,
                           &s.startNotifyUrl,     &s.installNotifyUrl,    &s.completionFirstInstall,
                           &s.completionUpgrade,  &s.completionDowngrade, &s.completionReinstall,
                           &s.uninstallNotifyUrl, &s.linkNotifyUrl};
  for (String* text : texts) *text = in.counted();
}

int read_text_table(RecordStream& in, InstallationSettings& s) {
  s.languageCount = in.u8();
  if (s.languageCount < kMinLanguages || s.languageCount > kMaxLanguages) return CorruptCode::kLanguageCountOutOfRange;
  s.textCount = in.u32();
  if (s.textCount < kMinTexts || s.textCount > kMaxTexts) return CorruptCode::kTextCountOutOfRange;
  s.languageNames.clear();
  for (uint32_t l = 0; l < s.languageCount; ++l) s.languageNames.push_back(in.zwide());
  s.currentLanguage = choose_language(s.languageNames);
  s.texts.clear();
  s.texts.reserve(size_t(s.textCount) * s.languageCount);
  for (uint32_t i = 0; i < s.textCount * s.languageCount; ++i) s.texts.push_back(normalise_line_breaks(in.zwide()));
  return 0;
}

}  // namespace

uint64_t silent_product_flags(uint64_t flags) {
  uint32_t first = uint32_t(flags);
  uint32_t second = uint32_t(flags >> 32);
  first = (first & 0x7FFFFF7Fu) | 0x30600000u;
  second = (second & ~0x8121Cu) | 0x800u;
  return (uint64_t(second) << 32) | first;
}

uint32_t product_flags2_for_system(uint32_t flags2, const OsVersionRecord& system) {
  const bool server_2003 =
      is_nt(system) && system.major == 5 && system.minor == 2 && system.product_type != kProductWorkstation;
  return server_2003 || is_vista_or_later(system) ? flags2 : flags2 & ~flags::kButtonImages;
}

int read_configuration_record(const ConfigurationBlock& block, RunSettings& run, ConfigurationHost& host,
                              InstallationSettings& s) {
  RecordStream in(block.data, block.length);

  const uint32_t first_word = in.u32();
  const uint32_t second_word = in.u32();
  s.ProductFlags = (uint64_t(second_word) << 32) | first_word;
  if (run.silentMode) s.ProductFlags = silent_product_flags(s.ProductFlags);
  s.automaticModeSetting = in.u8();
  apply_automatic_mode_setting(s.automaticModeSetting, run);
  s.taskbarText = in.counted();
  s.displayTitle = in.counted();
  s.titleSize = in.f64();
  s.progressPlacement = in.u32();

  // The block is checked only here, after the first fields, where the
  // background window needs them; reading on from a damaged block would
  // act on garbage.
  if (payloadChecksum(block.data, block.length) != block.configCheck) return CorruptCode::kConfigurationChecksumMismatch;
  if (!(s.ProductFlags & flags::kNoBackgroundWindow)) host.create_background_window(s);

  s.minStepDisplayTime = in.u16();
  if (s.minStepDisplayTime > kMaxMinStepDisplayTime) return CorruptCode::kStepDisplayTimeTooLong;
  s.shortcutMode = in.u8();
  read_time_stamp(in, s.programTimeStamp);
  read_names_and_folders(in, run, host, s);
  s.productRegistry = in.zwide();
  s.registryEntries = in.blob32();
  s.registryMerge = in.counted();
  s.bitmapSize = in.i32();
  if (s.bitmapSize < 0 || s.bitmapSize > kMaxBitmapSize) return CorruptCode::kBitmapSizeOutOfRange;
  s.stretchMode = in.u32();
  s.greetingLink = in.blob16();
  if (int error = read_page_texts(in, s.licenseTexts, kMaxLicenseTexts, CorruptCode::kLicenseCountOutOfRange)) return error;
  if (int error = read_page_texts(in, s.readmeTexts, kMaxReadmeTexts, CorruptCode::kReadmeCountOutOfRange)) return error;
  s.uninstallSubdir = in.counted();
  s.uninstallerName = in.znarrow();
  s.uninstallKeyName = in.counted();
  if (blank(s.uninstallKeyName)) s.uninstallKeyName = s.productName;
  s.installPathSource = in.znarrow();
  s.wizardCaption = in.counted();
  read_background_look(in, s);
  if (s.ProductFlags & flags::kRequiredProduct) {
    s.requiredProductLocation = in.counted();
    s.requiredProductName = in.counted();
    s.requiredProductMinVersion = in.counted();
  }
  s.startSound = in.counted();
  s.desktopFolder = in.counted();
  if (s.desktopFolder.empty() && (s.ProductFlags & flags::kDesktopFolderIsProduct)) s.desktopFolder = s.productName;
  s.desktopIcon = in.blob32();
  for (String& batch : s.batches) batch = in.counted();
  in.bytes_into(s.reserved20, kReservedBlockSize);
  s.refusedSystems = in.u32();
  s.archiveInFile = in.u8();
  read_finishing_texts(in, s);
  s.minUpgradeVersion = in.znarrow();
  s.noDowngradeBelow = in.blob8();
  s.reservedText = in.counted();
  s.upgradeInPlaceVersion = in.counted();
  s.firewallText = in.counted();
  s.addToPathSubfolder = in.counted();
  s.extraDiskSpace = in.u64();
  for (uint32_t& style : s.pageStyles) style = in.u32();
  if (s.ProductFlags & flags::kUninstaller) s.uninstallerIcon = in.blob32();
  if (int error = read_file_deletions(in, s.fileDeletions)) return error;
  if (int error = read_file_associations(in, s.fileAssociations)) return error;
  if (int error = read_shortcut_requests(in, s.shortcutRequests)) return error;
  s.rootShortcutCommand = in.counted();
  s.rootShortcutName = in.counted();
  s.pinCommand = in.zwide();
  s.pinName = in.zwide();
  if (int error = read_uninstall_values(in, s.uninstallValues)) return error;
  s.supportOffer = in.blob16();
  s.displayIconData = in.blob32();
  if (int error = read_close_applications(in, s.closeApplications)) return error;
  if (int error = read_text_table(in, s)) return error;
  if (in.u32() != kConfigEndMarker) return CorruptCode::kEndMarkerWrong;
  return 0;
}

String normalise_line_breaks(const String& text) {
  String out;
  const int32_t n = text.wide_length();
  const wchar_t* p = text.wide();
  out.reserve(text.length() + 16);
  for (int32_t i = 0; i < n; ++i) {
    const wchar_t c = p[i];
    if (c != L'\r' && c != L'\n') {
      out.append(c);
      continue;
    }
    // A pair in either order is one break; a lone CR or LF is one too.
    const wchar_t partner = c == L'\r' ? L'\n' : L'\r';
    if (i + 1 < n && p[i + 1] == partner) ++i;
    out.append(L"\r\n", 2);
  }
  return out;
}

int32_t choose_language(const std::vector<String>& names) {
  int32_t chosen = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].equals(L"English")) chosen = int32_t(i);
  return chosen;
}

String config_text(const InstallationSettings& s, int32_t n, const String& os_name) {
  if (n < 0 || uint32_t(n) >= s.textCount || s.languageCount == 0) return String();
  const size_t index = size_t(n) * s.languageCount + size_t(s.currentLanguage);
  if (index >= s.texts.size()) return String();
  return replace_text_placeholders(s, s.texts[index], os_name);
}

String replace_text_placeholders(const InstallationSettings& s, const String& text, const String& os_name) {
  struct Placeholder {
    const wchar_t* name;
    int32_t length;
    const String* value;
  };
  const Placeholder placeholders[] = {
      {L"<product>", 9, &s.productName}, {L"<description>", 13, &s.productDescription}, {L"<os>", 4, &os_name}};
  String out;
  const wchar_t* p = text.wide();
  const int32_t length = text.wide_length();
  for (int32_t i = 0; i < length;) {
    bool replaced = false;
    if (p[i] == L'<') {
      for (const Placeholder& ph : placeholders) {
        if (i + ph.length <= length && String(p + i, ph.length).equals(ph.name)) {
          out.append(ph.value->wide(), ph.value->wide_length());
          i += ph.length;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.append(p[i++]);
  }
  return out;
}

}  // namespace cavalon
