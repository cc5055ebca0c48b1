#include "authoring/record_reader.h"

#include "format/checksum.h"
#include "format/corrupt_codes.h"
#include "format/encoding.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

std::u16string wide(const ByteView& v) {
  std::u16string out(v.length / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(v.data[2 * i] | (v.data[2 * i + 1] << 8));
  return out;
}
std::string narrow(const ByteView& v) { return std::string(reinterpret_cast<const char*>(v.data), v.length); }
Bytes bytes(const ByteView& v) { return Bytes(v.data, v.data + v.length); }

// Thin layer over ByteReader: a failed read yields an empty value, as in the installer.
class FieldReader {
 public:
  explicit FieldReader(const Bytes& record) : r_(record.data(), record.size()) {}
  uint8_t u8() { uint8_t v; (void)r_.u8(&v); return v; }
  uint16_t u16() { uint16_t v; (void)r_.u16(&v); return v; }
  uint32_t u32() { uint32_t v; (void)r_.u32(&v); return v; }
  int32_t i32() { int32_t v; (void)r_.i32(&v); return v; }
  uint64_t u64() { uint64_t v; (void)r_.u64(&v); return v; }
  double f64() { double v; (void)r_.f64(&v); return v; }
  Bytes raw(uint32_t n) { ByteView v; (void)r_.raw(n, &v); return bytes(v); }
  std::u16string counted_text() { ByteView v; (void)r_.counted(&v); return wide(v); }
  Bytes counted_bytes() { ByteView v; (void)r_.counted(&v); return bytes(v); }
  std::u16string zwide() { ByteView v; (void)r_.zwide(&v); return wide(v); }
  std::string znarrow() { ByteView v; (void)r_.znarrow(&v); return narrow(v); }
  Bytes blob8() { ByteView v; (void)r_.blob8(&v); return bytes(v); }
  Bytes blob16() { ByteView v; (void)r_.blob16(&v); return bytes(v); }
  Bytes blob32() { ByteView v; (void)r_.blob32(&v); return bytes(v); }

 private:
  ByteReader r_;
};

struct Stop {
  int code;
};

void read_fields(const Bytes& record, std::optional<uint32_t> expectedCheck, Configuration& c) {
  FieldReader r(record);
  const uint32_t low = r.u32();                                      // 1
  c.productFlags = low | (uint64_t(r.u32()) << 32);
  c.automaticModeSetting = r.u8();                                   // 2
  c.taskbarText = r.counted_text();                                  // 3
  c.displayTitle = r.counted_text();                                 // 4
  c.titleSize = r.f64();                                             // 5
  c.progressPlacement = r.u32();                                     // 6
  if (expectedCheck && payloadChecksum(record.data(), int32_t(record.size())) != *expectedCheck)
    throw Stop{CorruptCode::kConfigurationChecksumMismatch};
  c.minStepDisplayTime = r.u16();                                    // 7
  if (c.minStepDisplayTime > kMaxMinStepDisplayTime) throw Stop{CorruptCode::kStepDisplayTimeTooLong};
  c.shortcutMode = r.u8();                                           // 8
  TimeStamp& t = c.programTimeStamp;                                 // 9
  for (int32_t* v : {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second}) *v = r.i32();
  c.companyName = r.counted_text();                                  // 10
  c.productName = r.counted_text();                                  // 11
  c.productDescription = r.counted_text();                           // 12
  c.bitness = r.u8();                                                // 13
  c.sharedFolderBase = r.u8();                                       // 14
  c.sharedPath = r.counted_text();                                   // 15
  c.portableSharedSubfolder = r.counted_text();                      // 16
  c.startMenuFolder = r.zwide();                                     // 17
  c.productVersion = r.counted_text();                               // 18
  c.installFolder = r.zwide();                                       // 19
  c.productRegistry = r.zwide();                                     // 20
  c.registryEntries = r.blob32();                                    // 21
  c.registryMerge = r.counted_bytes();                               // 22
  c.bitmapSize = r.i32();                                            // 23
  if (c.bitmapSize < 0 || c.bitmapSize > kMaxBitmapSize) throw Stop{CorruptCode::kBitmapSizeOutOfRange};
  c.stretchMode = r.u32();                                           // 24
  c.greetingLink = r.blob16();                                       // 25
  uint32_t n = r.u32();                                              // 26
  if (n > kMaxLicenseTexts) throw Stop{CorruptCode::kLicenseCountOutOfRange};
  for (uint32_t i = 0; i < n; ++i) c.licenseTexts.push_back(r.blob32());
  n = r.u32();                                                       // 27
  if (n > kMaxReadmeTexts) throw Stop{CorruptCode::kReadmeCountOutOfRange};
  for (uint32_t i = 0; i < n; ++i) c.readmeTexts.push_back(r.blob32());
  c.uninstallSubdir = r.counted_text();                              // 28
  c.uninstallerName = r.znarrow();                                   // 29
  c.uninstallKeyName = r.counted_text();                             // 30
  c.installPathSource = r.znarrow();                                 // 31
  c.wizardCaption = r.counted_text();                                // 32
  c.pictureFrame = r.u8();                                           // 33
  c.titleColor = r.u32();                                            // 34
  c.titleShadow = r.u8();                                            // 35
  c.titlePosition = r.u8();                                          // 36
  c.titleFont = r.znarrow();                                         // 37
  c.topColor = r.u32();                                              // 38
  c.bottomColor = r.u32();
  const int32_t bitmap = r.i32();                                    // 39
  if (bitmap > 0) {
    c.backgroundBitmap = r.raw(uint32_t(bitmap));
    c.bitmapTpi = r.u32();
  }
  c.copyrightPos = r.u8();                                           // 40
  if (c.copyrightPos != 0) {
    c.copyrightColor = r.u32();
    c.copyrightSize = r.f64();
    c.copyrightText = r.counted_text();
    c.copyrightFont = r.counted_text();
  }
  if (c.productFlags & flags::kRequiredProduct) {                       // 41
    c.requiredProduct.registryLocation = r.counted_text();
    c.requiredProduct.displayName = r.counted_text();
    c.requiredProduct.minVersion = r.counted_text();
  }
  c.startSound = r.counted_bytes();                                  // 42
  c.desktopFolder = r.counted_text();                                // 43
  c.desktopIcon = r.blob32();                                        // 44
  for (std::u16string& batch : c.batches) batch = r.counted_text();  // 45
  const Bytes reserved = r.raw(kReservedBlockSize);                  // 46
  std::copy(reserved.begin(), reserved.end(), c.reserved20.begin());
  c.refusedSystems = r.u32();                                        // 47
  c.archiveInFile = r.u8();                                          // 48
  for (std::u16string* text : {&c.finishRun, &c.finishOpen1, &c.finishOpen2, &c.startNotifyUrl,  // 49
                               &c.installNotifyUrl, &c.completionFirstInstall, &c.completionUpgrade,
                               &c.completionDowngrade, &c.completionReinstall, &c.uninstallNotifyUrl,
                               &c.linkNotifyUrl})
    *text = r.counted_text();
  c.minUpgradeVersion = r.znarrow();                                 // 50
  c.noDowngradeBelow = r.blob8();                                    // 51
  c.reservedText = r.counted_bytes();                                // 52
  c.upgradeInPlaceVersion = r.counted_text();                        // 53
  c.firewallText = r.counted_text();
  c.addToPathSubfolder = r.counted_text();
  c.extraDiskSpace = r.u64();                                        // 54
  for (uint32_t& style : c.pageStyles) style = r.u32();
  if (c.productFlags & flags::kUninstaller) c.uninstallerIcon = r.blob32();  // 55

  for (;;) {                                                         // 56
    std::string pattern = r.znarrow();
    if (pattern == kDeletionListEnd) break;
    if (c.fileDeletions.size() == kMaxListEntries) throw Stop{CorruptCode::kDeletionListTooLong};
    FileDeletion d;
    d.specification = std::move(pattern);
    d.conditionKind = r.u8();
    d.conditionValue = r.znarrow();
    d.flags = r.u8();
    c.fileDeletions.push_back(std::move(d));
  }

  n = r.u32();                                                       // 57
  if (n > kMaxListEntries) throw Stop{CorruptCode::kAssociationCountOutOfRange};
  for (uint32_t i = 0; i < n; ++i) {
    FileAssociation a;
    a.associationType = r.u32();
    for (std::string* text : {&a.extension, &a.fileTypeName, &a.description, &a.verb, &a.verbLabel, &a.command})
      *text = r.znarrow();
    a.icon = r.zwide();
    a.language = r.znarrow();
    c.fileAssociations.push_back(std::move(a));
  }

  n = r.u32();                                                       // 58
  if (n > kMaxListEntries) throw Stop{CorruptCode::kShortcutCountOutOfRange};
  for (uint32_t i = 0; i < n; ++i) {
    ShortcutRequest s;
    s.target = r.counted_text();
    s.name = r.counted_text();
    s.icon = r.znarrow();
    s.arguments = r.counted_text();
    s.workingFolder = r.znarrow();
    s.desktop = r.u8();
    s.startMenu = r.u8();
    s.startup = r.u8();
    s.otherFolder = r.znarrow();
    s.permanent = r.u8();
    s.show = r.u8();
    c.shortcuts.push_back(std::move(s));
  }

  c.rootShortcutCommand = r.counted_text();                          // 59
  c.rootShortcutName = r.counted_text();
  c.pinCommand = r.zwide();
  c.pinName = r.zwide();

  n = r.u32();                                                       // 60
  if (n > kMaxListEntries) throw Stop{CorruptCode::kUninstallValueCountOutOfRange};
  for (uint32_t i = 0; i < n; ++i) {
    UninstallValue v;
    v.name = r.znarrow();
    v.type = r.u8();
    v.data = r.counted_text();
    c.uninstallValues.push_back(std::move(v));
  }

  c.supportOffer = r.blob16();                                       // 61
  c.displayIconData = r.blob32();

  for (;;) {                                                         // 62
    std::string pattern = r.znarrow();
    if (pattern == kCloseApplicationsListEnd) break;
    if (c.closeApplications.size() == kMaxListEntries)
      throw Stop{CorruptCode::kCloseListTooLong};
    CloseApplication a;
    a.classPattern = std::move(pattern);
    a.titlePattern = r.znarrow();
    a.displayName = r.znarrow();
    a.action = r.u8();
    a.passMask = r.u8();
    c.closeApplications.push_back(std::move(a));
  }

  const uint8_t languages = r.u8();                                  // 63
  if (languages < kMinLanguages || languages > kMaxLanguages) throw Stop{CorruptCode::kLanguageCountOutOfRange};
  const uint32_t texts = r.u32();                                    // 64
  if (texts < kMinTexts || texts > kMaxTexts) throw Stop{CorruptCode::kTextCountOutOfRange};
  for (uint8_t i = 0; i < languages; ++i) c.languages.push_back(r.zwide());  // 65
  c.texts.assign(texts, std::vector<std::u16string>(languages));    // 66
  for (auto& text : c.texts)
    for (auto& translation : text) translation = r.zwide();
  if (r.u32() != kConfigEndMarker) throw Stop{CorruptCode::kEndMarkerWrong};  // 67
}

}  // namespace

RecordReadResult read_record(const Bytes& record, std::optional<uint32_t> expectedCheck) {
  RecordReadResult result;
  try {
    read_fields(record, expectedCheck, result.config);
  } catch (const Stop& stop) {
    result.errorCode = stop.code;
    result.error = corrupt_code_meaning(stop.code);
  }
  return result;
}

}  // namespace cavalon::authoring
