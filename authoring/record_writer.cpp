#include "authoring/record_writer.h"

#include <string>

#include "authoring/build_error.h"
#include "format/encoding.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

// ByteWriter refuses values by returning false; here every refusal is fatal
// for the build, with the field named.
class RecordWriter {
 public:
  explicit RecordWriter(RecordOffsets* offsets) : offsets_(offsets) {}
  void mark(int field) {
    if (offsets_) (*offsets_)[field] = w_.size();
  }
  void u8(uint8_t v) { w_.u8(v); }
  void u16(uint16_t v) { w_.u16(v); }
  void u32(uint32_t v) { w_.u32(v); }
  void i32(int32_t v) { w_.i32(v); }
  void u64(uint64_t v) { w_.u64(v); }
  void f64(double v) { w_.f64(v); }
  void raw(const void* data, size_t n) { w_.raw(data, n); }

  void counted(const std::u16string& text, const char* field) { check(w_.counted(std::u16string_view(text)), field); }
  void counted(const Bytes& bytes, const char* field) { check(w_.counted(bytes.data(), bytes.size()), field); }
  void zwide(const std::u16string& text, const char* field) { check(w_.zwide(text), field, " holds a zero character"); }
  void znarrow(const std::string& text, const char* field) { check(w_.znarrow(text), field, " holds a zero byte"); }
  void blob8(const Bytes& b, const char* field) { check(w_.blob8(b.data(), b.size()), field); }
  void blob16(const Bytes& b, const char* field) { check(w_.blob16(b.data(), b.size()), field); }
  void blob32(const Bytes& b, const char* field) { check(w_.blob32(b.data(), b.size()), field); }

  void count(size_t n, size_t limit, const char* list) {
    if (n > limit) throw BuildError(std::string(list) + ": " + std::to_string(n) + " entries, at most " +
                                    std::to_string(limit) + " are allowed");
    u32(uint32_t(n));
  }

  Bytes take() { return w_.take(); }

 private:
  static void check(bool ok, const char* field, const char* why = " is too long for its encoding") {
    if (!ok) throw BuildError(std::string(field) + why);
  }
  ByteWriter w_;
  RecordOffsets* offsets_;
};

void write_time_stamp(RecordWriter& w, const TimeStamp& t) {
  for (int32_t v : {t.year, t.month, t.day, t.hour, t.minute, t.second}) w.i32(v);
}

}  // namespace

Bytes write_record(const Configuration& c, RecordOffsets* offsets) {
  RecordWriter w(offsets);
  w.mark(1);
  w.u32(uint32_t(c.productFlags));
  w.u32(uint32_t(c.productFlags >> 32));
  w.mark(2);
  w.u8(c.automaticModeSetting);
  w.mark(3);
  w.counted(c.taskbarText, "taskbarText");
  w.mark(4);
  w.counted(c.displayTitle, "displayTitle");
  w.mark(5);
  w.f64(c.titleSize);
  w.mark(6);
  w.u32(c.progressPlacement);
  if (c.minStepDisplayTime > kMaxMinStepDisplayTime) throw BuildError("minStepDisplayTime is above 9999");
  w.mark(7);
  w.u16(c.minStepDisplayTime);
  w.mark(8);
  w.u8(c.shortcutMode);
  w.mark(9);
  write_time_stamp(w, c.programTimeStamp);
  w.mark(10);
  w.counted(c.companyName, "companyName");
  w.mark(11);
  w.counted(c.productName, "productName");
  w.mark(12);
  w.counted(c.productDescription, "productDescription");
  w.mark(13);
  w.u8(c.bitness);
  w.mark(14);
  w.u8(c.sharedFolderBase);
  w.mark(15);
  w.counted(c.sharedPath, "sharedPath");
  w.mark(16);
  w.counted(c.portableSharedSubfolder, "portableSharedSubfolder");
  w.mark(17);
  w.zwide(c.startMenuFolder, "startMenuFolder");
  w.mark(18);
  w.counted(c.productVersion, "productVersion");
  w.mark(19);
  w.zwide(c.installFolder, "installFolder");
  w.mark(20);
  w.zwide(c.productRegistry, "productRegistry");
  w.mark(21);
  w.blob32(c.registryEntries, "registryEntries");
  w.mark(22);
  w.counted(c.registryMerge, "registryMerge");
  if (c.bitmapSize < 0 || c.bitmapSize > kMaxBitmapSize) throw BuildError("bitmapSize is outside 0 to 100");
  w.mark(23);
  w.i32(c.bitmapSize);
  w.mark(24);
  w.u32(c.stretchMode);
  w.mark(25);
  w.blob16(c.greetingLink, "greetingLink");
  w.mark(26);
  w.count(c.licenseTexts.size(), kMaxLicenseTexts, "licenseTexts");
  for (const Bytes& text : c.licenseTexts) w.blob32(text, "licenseTexts");
  w.mark(27);
  w.count(c.readmeTexts.size(), kMaxReadmeTexts, "readmeTexts");
  for (const Bytes& text : c.readmeTexts) w.blob32(text, "readmeTexts");
  w.mark(28);
  w.counted(c.uninstallSubdir, "uninstallSubdir");
  w.mark(29);
  w.znarrow(c.uninstallerName, "uninstallerName");
  w.mark(30);
  w.counted(c.uninstallKeyName, "uninstallKeyName");
  w.mark(31);
  w.znarrow(c.installPathSource, "installPathSource");
  w.mark(32);
  w.counted(c.wizardCaption, "wizardCaption");
  w.mark(33);
  w.u8(c.pictureFrame);
  w.mark(34);
  w.u32(c.titleColor);
  w.mark(35);
  w.u8(c.titleShadow);
  w.mark(36);
  w.u8(c.titlePosition);
  w.mark(37);
  w.znarrow(c.titleFont, "titleFont");
  w.mark(38);
  w.u32(c.topColor);
  w.u32(c.bottomColor);
  if (c.backgroundBitmap.size() > 0x7FFFFFFF) throw BuildError("backgroundBitmap is too large");
  w.mark(39);
  w.i32(int32_t(c.backgroundBitmap.size()));
  if (!c.backgroundBitmap.empty()) {
    w.raw(c.backgroundBitmap.data(), c.backgroundBitmap.size());
    w.u32(c.bitmapTpi);
  }
  w.mark(40);
  w.u8(c.copyrightPos);
  if (c.copyrightPos != 0) {
    w.u32(c.copyrightColor);
    w.f64(c.copyrightSize);
    w.counted(c.copyrightText, "copyrightText");
    w.counted(c.copyrightFont, "copyrightFont");
  }
  w.mark(41);
  if (c.productFlags & flags::kRequiredProduct) {
    w.counted(c.requiredProduct.registryLocation, "requiredProduct.registryLocation");
    w.counted(c.requiredProduct.displayName, "requiredProduct.displayName");
    w.counted(c.requiredProduct.minVersion, "requiredProduct.minVersion");
  }
  w.mark(42);
  w.counted(c.startSound, "startSound");
  w.mark(43);
  w.counted(c.desktopFolder, "desktopFolder");
  w.mark(44);
  w.blob32(c.desktopIcon, "desktopIcon");
  w.mark(45);
  for (const std::u16string& batch : c.batches) w.counted(batch, "batches");
  w.mark(46);
  w.raw(c.reserved20.data(), c.reserved20.size());
  w.mark(47);
  w.u32(c.refusedSystems);
  w.mark(48);
  w.u8(c.archiveInFile);
  w.mark(49);
  for (const std::u16string* text : {&c.finishRun, &c.finishOpen1, &c.finishOpen2, &c.startNotifyUrl,
                                     &c.installNotifyUrl, &c.completionFirstInstall, &c.completionUpgrade,
                                     &c.completionDowngrade, &c.completionReinstall, &c.uninstallNotifyUrl,
                                     &c.linkNotifyUrl})
    w.counted(*text, "finish and notification texts");
  w.mark(50);
  w.znarrow(c.minUpgradeVersion, "minUpgradeVersion");
  w.mark(51);
  w.blob8(c.noDowngradeBelow, "noDowngradeBelow");
  w.mark(52);
  w.counted(c.reservedText, "reservedText");
  w.mark(53);
  w.counted(c.upgradeInPlaceVersion, "upgradeInPlaceVersion");
  w.counted(c.firewallText, "firewallText");
  w.counted(c.addToPathSubfolder, "addToPathSubfolder");
  w.mark(54);
  w.u64(c.extraDiskSpace);
  for (uint32_t style : c.pageStyles) w.u32(style);
  w.mark(55);
  if (c.productFlags & flags::kUninstaller) w.blob32(c.uninstallerIcon, "uninstallerIcon");

  if (c.fileDeletions.size() > kMaxListEntries) throw BuildError("fileDeletions: more than 1000 entries");
  w.mark(56);
  for (const FileDeletion& d : c.fileDeletions) {
    if (d.specification == kDeletionListEnd) throw BuildError("fileDeletions: a specification equals the end text");
    w.znarrow(d.specification, "fileDeletions.specification");
    w.u8(d.conditionKind);
    w.znarrow(d.conditionValue, "fileDeletions.conditionValue");
    w.u8(d.flags);
  }
  w.znarrow(kDeletionListEnd, "fileDeletions");

  w.mark(57);
  w.count(c.fileAssociations.size(), kMaxListEntries, "fileAssociations");
  for (const FileAssociation& a : c.fileAssociations) {
    w.u32(a.associationType);
    for (const std::string* text : {&a.extension, &a.fileTypeName, &a.description, &a.verb, &a.verbLabel, &a.command})
      w.znarrow(*text, "fileAssociations");
    w.zwide(a.icon, "fileAssociations.icon");
    w.znarrow(a.language, "fileAssociations.language");
  }

  w.mark(58);
  w.count(c.shortcuts.size(), kMaxListEntries, "shortcuts");
  for (const ShortcutRequest& s : c.shortcuts) {
    w.counted(s.target, "shortcuts.target");
    w.counted(s.name, "shortcuts.name");
    w.znarrow(s.icon, "shortcuts.icon");
    w.counted(s.arguments, "shortcuts.arguments");
    w.znarrow(s.workingFolder, "shortcuts.workingFolder");
    w.u8(s.desktop);
    w.u8(s.startMenu);
    w.u8(s.startup);
    w.znarrow(s.otherFolder, "shortcuts.otherFolder");
    w.u8(s.permanent);
    w.u8(s.show);
  }

  w.mark(59);
  w.counted(c.rootShortcutCommand, "rootShortcutCommand");
  w.counted(c.rootShortcutName, "rootShortcutName");
  w.zwide(c.pinCommand, "pinCommand");
  w.zwide(c.pinName, "pinName");

  w.mark(60);
  w.count(c.uninstallValues.size(), kMaxListEntries, "uninstallValues");
  for (const UninstallValue& v : c.uninstallValues) {
    w.znarrow(v.name, "uninstallValues.name");
    w.u8(v.type);
    w.counted(v.data, "uninstallValues.data");
  }

  w.mark(61);
  w.blob16(c.supportOffer, "supportOffer");
  w.blob32(c.displayIconData, "displayIconData");

  if (c.closeApplications.size() > kMaxListEntries) throw BuildError("closeApplications: more than 1000 entries");
  w.mark(62);
  for (const CloseApplication& a : c.closeApplications) {
    if (a.classPattern == kCloseApplicationsListEnd)
      throw BuildError("closeApplications: a class pattern equals the end text");
    w.znarrow(a.classPattern, "closeApplications.classPattern");
    w.znarrow(a.titlePattern, "closeApplications.titlePattern");
    w.znarrow(a.displayName, "closeApplications.displayName");
    w.u8(a.action);
    w.u8(a.passMask);
  }
  w.znarrow(kCloseApplicationsListEnd, "closeApplications");

  const size_t languages = c.languages.size();
  if (languages < kMinLanguages || languages > kMaxLanguages) throw BuildError("languages: 1 to 200 are needed");
  if (c.texts.size() < kMinTexts || c.texts.size() > kMaxTexts) throw BuildError("texts: 1 to 10000 are needed");
  w.mark(63);
  w.u8(uint8_t(languages));
  w.mark(64);
  w.u32(uint32_t(c.texts.size()));
  w.mark(65);
  for (const std::u16string& name : c.languages) w.zwide(name, "languages");
  w.mark(66);
  for (const auto& text : c.texts) {
    if (text.size() != languages) throw BuildError("texts: every text needs one entry per language");
    for (const std::u16string& translation : text) w.zwide(translation, "texts");
  }
  w.mark(67);
  w.u32(kConfigEndMarker);
  return w.take();
}

}  // namespace cavalon::authoring
