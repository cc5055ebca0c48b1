// The installation configuration: the record that the payload carries, read
// field by field into the process-wide installation settings, and the
// lookup of user-visible texts by number.
//
// Texts are kept in the form the record stores them: "counted" and "zwide"
// fields as UTF-16 (wide()), "znarrow" fields as 8-bit text (bytes()),
// blobs as raw bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/os_version.h"
#include "core/string.h"
#include "format/file_entry.h"
#include "format/payload_format.h"
#include "installer/state/run_settings.h"

namespace cavalon {

// Year, month, day, hour, minute, second; month 0 means no date, hour -1 no time.
using TimeStamp = FileTimeStamp;

// One conditional deletion, run at installation and/or uninstallation.
struct FileDeletion {
  String specification;   // 8-bit PathText, may hold installation variables
  uint8_t conditionKind = 0;
  String conditionValue;  // 8-bit
  uint8_t flags = 0;
};

// One file association; texts 8-bit except the icon.
struct FileAssociation {
  uint32_t associationType = 0;
  String extension;
  String fileTypeName;
  String description;
  String verb;
  String verbLabel;
  String command;
  String icon;      // UTF-16
  String language;  // 8-bit; empty: every language
};

// One shortcut to create. Texts UTF-16 except icon, workingFolder and
// otherFolder (8-bit PathText).
struct ShortcutRequest {
  bool desktop = false;
  bool startMenu = false;
  bool startup = false;
  bool permanent = false;
  bool expandTarget = false;
  bool quiet = false;
  uint8_t show = 0;
  String target;
  String name;
  String icon;
  String arguments;
  String workingFolder;
  String otherFolder;
};

// One further value of the product's uninstall key.
struct UninstallValue {
  String valueName;  // 8-bit
  uint8_t type = 0;
  String data;       // raw bytes as stored
};

// One program that must be closed before installing or uninstalling.
struct CloseApplication {
  String windowClass;  // 8-bit patterns and name
  String windowTitle;
  String displayName;
  uint32_t action = 0;  // 0 close, 1 quit, 2 ask the user, 3 terminate
  uint8_t passMask = 0;  // bit 0 installation pass, bit 1 uninstallation pass
};

inline constexpr int kBatchCount = 7;
enum BatchIndex { kPreInstallBatch, kPostInstallBatch, kExitBatch, kUninstallBatch1, kUninstallBatch2,
                  kUpgradeBatch, kReinstallBatch };

// Every setting of the record, in record order. Default values are the
// values before reading. format/config_record.h names the member of each
// value; the builder's authoring::Configuration holds the same values.
struct InstallationSettings {
  uint64_t ProductFlags = 0;  // bits 0-31 first flag word, 32-63 the second
  uint32_t ProductFlags2 = 0;  // the header's flag word (set by the payload reader)
  uint8_t automaticModeSetting = 0;
  String taskbarText;
  String displayTitle;
  double titleSize = 0;
  uint32_t progressPlacement = kDefaultProgressPlacement;
  uint16_t minStepDisplayTime = 0;
  uint8_t shortcutMode = 0;
  TimeStamp programTimeStamp;
  String companyName;
  String productName;
  String productDescription;
  uint8_t bitness = 0;
  uint8_t sharedFolderBase = 0;
  String sharedPath;
  String portableSharedSubfolder;
  String startMenuFolder;
  String productVersion;
  String productVersionNarrow;
  String installFolder;
  String productRegistry;
  String registryEntries;  // UTF-16 bytes
  String registryMerge;
  int32_t bitmapSize = 0;
  uint32_t stretchMode = 0;
  String greetingLink;
  std::vector<String> licenseTexts;
  std::vector<String> readmeTexts;
  String uninstallSubdir;
  String uninstallerName;  // 8-bit
  String uninstallKeyName;
  String installPathSource;  // 8-bit
  String wizardCaption;
  uint8_t pictureFrame = 0;
  uint32_t titleColor = 0;
  uint8_t titleShadow = 0;
  uint8_t titlePosition = 0;
  String titleFont;  // 8-bit
  uint32_t topColor = 0;
  uint32_t bottomColor = 0;
  String backgroundBitmap;
  uint32_t bitmapTpi = 0;
  uint8_t copyrightPos = 0;
  uint32_t copyrightColor = 0;
  double copyrightSize = 0;
  String copyrightText;
  String copyrightFont;
  String requiredProductLocation;
  String requiredProductName;
  String requiredProductMinVersion;
  String startSound;
  String desktopFolder;
  String desktopIcon;
  String batches[kBatchCount];
  uint8_t reserved20[kReservedBlockSize] = {};
  uint32_t refusedSystems = 0;
  uint8_t archiveInFile = 0;
  String finishRun;
  String finishOpen1;
  String finishOpen2;
  String startNotifyUrl;
  String installNotifyUrl;
  String completionFirstInstall;
  String completionUpgrade;
  String completionDowngrade;
  String completionReinstall;
  String uninstallNotifyUrl;
  String linkNotifyUrl;
  String minUpgradeVersion;  // 8-bit
  String noDowngradeBelow;   // raw bytes
  String reservedText;
  String upgradeInPlaceVersion;
  String firewallText;
  String addToPathSubfolder;
  uint64_t extraDiskSpace = 0;
  // greeting, language, licence, read-me, destination, Start-menu, progress, summary
  uint32_t pageStyles[kPageStyleCount] = {};
  String uninstallerIcon;
  std::vector<FileDeletion> fileDeletions;
  std::vector<FileAssociation> fileAssociations;
  std::vector<ShortcutRequest> shortcutRequests;
  String rootShortcutCommand;
  String rootShortcutName;
  String pinCommand;
  String pinName;
  std::vector<UninstallValue> uninstallValues;
  String supportOffer;
  String displayIconData;
  std::vector<CloseApplication> closeApplications;
  uint8_t languageCount = 0;
  uint32_t textCount = 0;
  std::vector<String> languageNames;  // UTF-16
  // Text t of language l at t * languageCount + l, line breaks already CR LF.
  std::vector<String> texts;
  int32_t currentLanguage = 0;
  // Set when bitness 1 asked for the file-system redirection to be switched
  // off and the system refused; the installation sequence reports it.
  bool fileSystemRedirectionFailed = false;
};

// The process-wide settings: read once from the payload, then only read.
const InstallationSettings& installation_settings();
// For the record's reader, and for tests that stand in for it.
InstallationSettings& mutable_installation_settings();

// The system-facing steps that happen while the record is read. The
// installer's own implementation calls Windows; tests pass a recording one.
class ConfigurationHost {
 public:
  virtual ~ConfigurationHost() = default;
  // Right before field 7, unless ProductFlags bit 29 forbids the window.
  virtual void create_background_window(const InstallationSettings& settings) = 0;
  // After field 13 when the product is 64-bit: false when the system refused.
  [[nodiscard]] virtual bool disable_file_system_redirection() = 0;
  // The name that replaces "<os>" in texts and in the installation folder.
  virtual String operating_system_name() = 0;
  // Installation variables in a folder text, with the settings read so far.
  virtual void expand_variables(String& text, const InstallationSettings& settings) = 0;
  // The Program Files folder for the product's bitness (1: 64-bit).
  virtual String program_files_folder(uint8_t bitness) = 0;
  // The base of a relative shared folder (field 14's choice).
  virtual String shared_folder_base(uint8_t base, uint8_t bitness) = 0;
};

// The plain configuration block and what the header says about it.
struct ConfigurationBlock {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  uint32_t configCheck = 0;  // payloadChecksum of the whole plain block
};

// Reads the record into settings, changing run settings where the record
// says so (automatic mode, the silent-mode flag changes). Returns 0, or the
// corrupt-installer number of the first failed check; the settings then
// hold what was read up to that point. Example: a record whose text count
// is 0 returns 31.
[[nodiscard]] int read_configuration_record(const ConfigurationBlock& block, RunSettings& run,
                                            ConfigurationHost& host, InstallationSettings& settings);

// The installer's reading: read_configuration_record on the process-wide
// settings with the Windows host, the header's flag word adjusted to this
// system (product_flags2_for_system); a failed check ends the run through
// corruptInstaller. Afterwards texts come from configText and the fatal
// error messages use the configured texts 13 and 21.
void readConfiguration(const ConfigurationBlock& block, uint32_t header_flags2);

// Line breaks of a UTF-16 text made CR LF: LF, CR and LF CR each become one
// CR LF; CR LF stays. L"a\nb\rc\n\rd" -> L"a\r\nb\r\nc\r\nd".
String normalise_line_breaks(const String& text);

// The current language after the names are read: the last one named exactly
// "English", else 0.
int32_t choose_language(const std::vector<String>& names);

// Text n of the given settings' current language with "<product>",
// "<description>" and "<os>" replaced in one pass (a replacement value is
// never searched again). Empty when n is outside the table.
String config_text(const InstallationSettings& settings, int32_t n, const String& os_name);

// The same replacement in a configured text that is not in the text table
// (the Start-menu folder, a shortcut's name).
String replace_text_placeholders(const InstallationSettings& settings, const String& text, const String& os_name);

// config_text on the process-wide settings.
String configText(int32_t n);

// The ProductFlags changes of a silent run: no destination page, no folder
// questions, no background window, no already-installed question, no
// progress Cancel or page, no Start-menu page, no greeting, no error boxes.
uint64_t silent_product_flags(uint64_t flags);

// The header flag word as the run uses it on this system: images on buttons
// (bit 10) only where the system draws them together with the buttons'
// texts, that is Windows Server 2003 (NT 5.2, not a workstation) and every
// NT system from Vista (6.0) on; elsewhere the bit is cleared. Example: on
// Windows XP (5.1) 0x1400 becomes 0x1000.
uint32_t product_flags2_for_system(uint32_t flags2, const OsVersionRecord& system);

}  // namespace cavalon
