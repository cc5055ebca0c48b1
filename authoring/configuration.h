// The installer's configuration as plain data: one member per field of the
// configuration record, in record order, plus the header flag word. The
// default values are the project file's: a project that leaves a key out
// gets the member's initial value. format/config_record.h names each member
// with its field, its encoding and its project key.
//
// Texts that the record stores as UTF-16 are std::u16string; 8-bit texts are
// std::string holding the bytes as stored (already in their code page); file
// images and other byte runs are Bytes. The record writer turns this into
// bytes, the record reader (inspect, tests) turns bytes back into it.
// Example: productName u"Demo" is written as counted {08 'D' 00 'e' 00 'm' 00 'o' 00}.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/file_entry.h"
#include "format/product_flags.h"

namespace cavalon::authoring {

using Bytes = std::vector<uint8_t>;

using TimeStamp = FileTimeStamp;  // year, month, day, hour, minute, second; month 0: no date, hour < 0: no time

struct RequiredProduct {
  std::u16string registryLocation, displayName, minVersion;
  bool operator==(const RequiredProduct&) const = default;
};

struct FileDeletion {  // list D
  std::string specification;
  uint8_t conditionKind = 0;
  std::string conditionValue;
  uint8_t flags = 0;
  bool operator==(const FileDeletion&) const = default;
};

struct FileAssociation {  // list A
  uint32_t associationType = 0;
  std::string extension, fileTypeName, description, verb = "open", verbLabel, command;
  std::u16string icon;
  std::string language;
  bool operator==(const FileAssociation&) const = default;
};

struct ShortcutRequest {  // list B
  std::u16string target, name;
  std::string icon;
  std::u16string arguments;
  std::string workingFolder;
  uint8_t desktop = 0, startMenu = 0, startup = 0;
  std::string otherFolder;
  uint8_t permanent = 0, show = 0;
  bool operator==(const ShortcutRequest&) const = default;
};

struct UninstallValue {  // list C
  std::string name;
  uint8_t type = 1;
  std::u16string data;
  bool operator==(const UninstallValue&) const = default;
};

struct CloseApplication {
  std::string classPattern, titlePattern, displayName;
  uint8_t action = 0, passMask = 3;
  bool operator==(const CloseApplication&) const = default;
};

// The seven batches of field 45, in record order.
enum BatchIndex { kPreInstallBatch, kPostInstallBatch, kInstallExitBatch, kUninstallBatch1, kUninstallBatch2,
                  kUpgradeBatch, kReinstallBatch, kBatchCount };

struct Configuration {
  uint32_t productFlags2 = 0;  // lives in the header, not in the record

  uint64_t productFlags = 0;                    // 1
  uint8_t automaticModeSetting = 0;             // 2
  std::u16string taskbarText;                   // 3
  std::u16string displayTitle;                  // 4
  double titleSize = 1.0;                       // 5
  uint32_t progressPlacement = 27;              // 6
  uint16_t minStepDisplayTime = 0;              // 7
  uint8_t shortcutMode = 0;                     // 8
  TimeStamp programTimeStamp;                   // 9
  std::u16string companyName;                   // 10
  std::u16string productName;                   // 11
  std::u16string productDescription;            // 12
  uint8_t bitness = 0;                          // 13
  uint8_t sharedFolderBase = 0;                 // 14
  std::u16string sharedPath;                    // 15
  std::u16string portableSharedSubfolder;       // 16
  std::u16string startMenuFolder;               // 17 (zwide)
  std::u16string productVersion;                // 18
  std::u16string installFolder;                 // 19 (zwide)
  std::u16string productRegistry;               // 20 (zwide)
  Bytes registryEntries;                        // 21 (blob32, UTF-16LE text)
  Bytes registryMerge;                          // 22
  int32_t bitmapSize = 50;                      // 23
  uint32_t stretchMode = 1;                     // 24 (fit)
  Bytes greetingLink;                           // 25 (blob16)
  std::vector<Bytes> licenseTexts;              // 26
  std::vector<Bytes> readmeTexts;               // 27
  std::u16string uninstallSubdir;               // 28
  std::string uninstallerName = "Uninstall.exe";  // 29 (znarrow)
  std::u16string uninstallKeyName;              // 30
  std::string installPathSource;                // 31 (znarrow)
  std::u16string wizardCaption;                 // 32
  uint8_t pictureFrame = 0;                     // 33
  uint32_t titleColor = 0xFFFFFF;               // 34 (white; red in the low byte)
  uint8_t titleShadow = 1;                      // 35
  uint8_t titlePosition = 1;                    // 36 (top left)
  std::string titleFont = "Times New Roman";    // 37 (znarrow)
  uint32_t topColor = 0xFF0000, bottomColor = 0;  // 38 (blue to black)
  Bytes backgroundBitmap;                       // 39
  uint32_t bitmapTpi = 0;                       //    (only with a bitmap)
  uint8_t copyrightPos = 0;                     // 40; the rest only when not 0 (a project's
                                                //     [background.copyright] defaults it to bottom right)
  uint32_t copyrightColor = 0xFFFFFF;
  double copyrightSize = 1.0;
  std::u16string copyrightText, copyrightFont = u"Arial";
  RequiredProduct requiredProduct;              // 41 (only with flags::kRequiredProduct)
  Bytes startSound;                             // 42
  std::u16string desktopFolder;                 // 43
  Bytes desktopIcon;                            // 44
  std::array<std::u16string, kBatchCount> batches;  // 45
  std::array<uint8_t, 20> reserved20 = {};      // 46
  uint32_t refusedSystems = 0;                  // 47
  uint8_t archiveInFile = 0;                    // 48
  std::u16string finishRun, finishOpen1, finishOpen2, startNotifyUrl, installNotifyUrl,  // 49
      completionFirstInstall, completionUpgrade, completionDowngrade, completionReinstall, uninstallNotifyUrl,
      linkNotifyUrl;
  std::string minUpgradeVersion;                // 50 (znarrow)
  Bytes noDowngradeBelow;                       // 51 (blob8)
  Bytes reservedText;                           // 52
  std::u16string upgradeInPlaceVersion, firewallText, addToPathSubfolder;  // 53
  uint64_t extraDiskSpace = 0;                  // 54
  std::array<uint32_t, 8> pageStyles = {1, 1, 1, 1, 1, 1, 1, 1};
  Bytes uninstallerIcon;                        // 55 (only with flags::kUninstaller)
  std::vector<FileDeletion> fileDeletions;      // 56
  std::vector<FileAssociation> fileAssociations;  // 57
  std::vector<ShortcutRequest> shortcuts;       // 58
  std::u16string rootShortcutCommand, rootShortcutName;  // 59 (counted)
  std::u16string pinCommand, pinName;                    //    (zwide)
  std::vector<UninstallValue> uninstallValues;  // 60
  Bytes supportOffer;                           // 61 (blob16)
  Bytes displayIconData;                        //    (blob32)
  std::vector<CloseApplication> closeApplications;  // 62
  std::vector<std::u16string> languages;        // 63, 65
  std::vector<std::vector<std::u16string>> texts;  // 64, 66: texts[n][language]

  bool operator==(const Configuration&) const = default;
};

}  // namespace cavalon::authoring
