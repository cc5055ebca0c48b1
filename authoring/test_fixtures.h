// Shared fixtures of the builder's tests.
#pragma once

#include <filesystem>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "authoring/configuration.h"

namespace cavalon::authoring::testing {

// Copies the characters without a terminating zero. A literal ends at its first zero byte on the
// way into std::string, so data with zeros inside must be listed byte by byte, as registryEntries
// is below.
inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A configuration in which every field holds a value other than its default,
// so that a field written or read out of place shows up in a comparison.
inline Configuration full_configuration() {
  Configuration c;
  c.productFlags2 = 0x00010020;
  // The constant sets bits 63, 34 and 2, so a copy cut to 32 bits loses the upper two and no
  // longer compares equal.
  c.productFlags = 0x8000000400000004ull | flags::kRequiredProduct | flags::kUninstaller;
  c.automaticModeSetting = 2;
  c.taskbarText = u"Taskbar";
  c.displayTitle = u"Title \u00e9";
  c.titleSize = 1.25;
  c.progressPlacement = 9;
  c.minStepDisplayTime = 9999;
  c.shortcutMode = 1;
  c.programTimeStamp = {2024, 5, 1, 12, 34, 56};
  c.companyName = u"Company";
  c.productName = u"Product";
  c.productDescription = u"Description";
  c.bitness = 1;
  c.sharedFolderBase = 3;
  c.sharedPath = u"Shared";
  c.portableSharedSubfolder = u"Portable";
  c.startMenuFolder = u"Start";
  c.productVersion = u"1.2.3";
  c.installFolder = u"%ProgramFiles%\\Product";
  c.productRegistry = u"Company\\Product";
  // The zero bytes inside would shorten this value in any code that treated it as a C string.
  c.registryEntries = {'H', 0, 'K', 0};
  c.registryMerge = bytes_of("REGEDIT4\r\n");
  c.bitmapSize = 100;
  c.stretchMode = 3;
  c.greetingLink = bytes_of("https://example.invalid/");
  // Two entries here against one in readmeTexts, so the lists differ in length as well as content.
  // The second entry starts with the UTF-16LE byte order mark and holds a zero byte.
  c.licenseTexts = {bytes_of("{\\rtf1 licence}"), {0xFF, 0xFE, 'L', 0}};
  c.readmeTexts = {bytes_of("readme")};
  c.uninstallSubdir = u"uninstall";
  c.uninstallerName = "Remove.exe";
  c.uninstallKeyName = u"Key";
  c.installPathSource = "HKLM\\Software\\X\\Path";
  c.wizardCaption = u"<product> Setup";
  c.pictureFrame = 2;
  c.titleColor = 0x00112233;
  c.titleShadow = 4;
  c.titlePosition = 6;
  c.titleFont = "Arial";
  c.topColor = 0x00445566;
  c.bottomColor = 0x00778899;
  c.backgroundBitmap = bytes_of("BM-bitmap");
  c.bitmapTpi = 0xFFFFFFFF;
  c.copyrightPos = 5;
  c.copyrightColor = 0x00ABCDEF;
  c.copyrightSize = 0.75;
  c.copyrightText = u"(c) Company";
  c.copyrightFont = u"Verdana";
  c.requiredProduct = {u"HKLM\\Software\\Required", u"Required", u"2.0"};
  c.startSound = bytes_of("RIFF....WAVE");
  c.desktopFolder = u"Desktop Folder";
  c.desktopIcon = bytes_of("icon-data");
  // Each batch carries its own index, so "echo 0" and "echo 1" cannot change places unnoticed. The
  // index is written as a single character, which is a digit only up to 9.
  for (int i = 0; i < kBatchCount; ++i) c.batches[i] = u"echo " + std::u16string(1, char16_t(u'0' + i)) + u"\r\n";
  // Counting from 1 gives neighbouring bytes different values and starts with a nonzero one, so a
  // shift by one byte is visible.
  for (size_t i = 0; i < c.reserved20.size(); ++i) c.reserved20[i] = uint8_t(i + 1);
  c.refusedSystems = 0x2001C;
  c.archiveInFile = 1;
  c.finishRun = u"run.exe";
  c.finishOpen1 = u"open1.txt";
  c.finishOpen2 = u"open2.txt";
  c.startNotifyUrl = u"https://start";
  c.installNotifyUrl = u"https://install";
  c.completionFirstInstall = u"first";
  c.completionUpgrade = u"upgrade";
  c.completionDowngrade = u"downgrade";
  c.completionReinstall = u"reinstall";
  c.uninstallNotifyUrl = u"https://uninstall";
  c.linkNotifyUrl = u"https://link";
  c.minUpgradeVersion = "1.0";
  c.noDowngradeBelow = bytes_of("0.9");
  c.reservedText = bytes_of("reserved");
  c.upgradeInPlaceVersion = u"1.1";
  c.firewallText = u"8080;Web;3;\r\n";
  c.addToPathSubfolder = u"bin";
  // Needs more than 32 bits: cut to 32 it would become 0x23456789.
  c.extraDiskSpace = 0x123456789ull;
  c.pageStyles = {0, 1, 2, 3, 3, 2, 1, 0};
  c.uninstallerIcon = bytes_of("uninstaller-icon");
  // The second path is in the "|" form of path text, with the UTF-8 bytes of a non-ASCII letter
  // after the bar.
  c.fileDeletions = {{"*.tmp", 5, "100", 0xC}, {"|C:\\M\xC3\xBC\\x", 1, "2024/01/01", 0x1}};
  c.fileAssociations = {{1, ".abc", "Abc.File", "Abc file", "open", "&Open", "app.exe \"%1\"", u"app.exe,0", "English"}};
  // The first shortcut fills all its strings and the second leaves most of them empty, so both
  // long and zero-length strings occur within one list.
  c.shortcuts = {{u"%InstallPath%\\app.exe", u"Tools\\App", "app.ico", u"/x", "C:\\", 1, 1, 0, "C:\\Other", 1, 2},
                 {u"b.exe", u"", "", u"", "", 0, 0, 1, "", 0, 0}};
  c.rootShortcutCommand = u"root.exe";
  c.rootShortcutName = u"Root";
  c.pinCommand = u"\"pin.exe\" /p";
  c.pinName = u"Pin";
  c.uninstallValues = {{"HelpLink", 1, u"https://help"}, {"Sub\\Count", 4, u"7"}};
  c.supportOffer = bytes_of("support");
  c.displayIconData = bytes_of("display-icon");
  c.closeApplications = {{"Notepad", "*Untitled*", "Notepad", 2, 3}};
  c.languages = {u"English", u"Deutsch"};
  // Each row has one string per entry of languages, in the same order. The last row adds a line
  // break inside a text and an empty translation.
  c.texts = {{u"zero", u"null"}, {u"one", u"eins"}, {u"two\r\nlines", u""}};
  return c;
}

// The whole file; empty when it cannot be read.
inline Bytes read_all(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are on disk. An empty file and an unreadable one give the
  // same result, so a test that must tell them apart has to check for the file itself.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch folder for one test, removed at the end.
class ScratchDir {
 public:
  // The process id keeps test programs running side by side apart. Within one process the name
  // alone tells folders apart, so two objects alive together need different names, or the later
  // one empties the folder of the earlier.
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("cavalon-authoring-" + name + "-" + std::to_string(::getpid()))) {
    // Clears what an interrupted run with the same process id may have left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    // Allows a name with sub-folders, such as "sub/a.txt".
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the content has been handed
    // over before the path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace cavalon::authoring::testing
