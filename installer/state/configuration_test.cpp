/*
 * Checks how a configuration record turns into installation settings, and the text, language and
 * flag helpers around that reading. Most tests build a record with the fixture's record(), replace
 * single fields through a callback, and pass the bytes to read(), which runs
 * read_configuration_record against a FakeHost and hands back the code, the settings, the run
 * settings and the host's call log. The callback gets the field number and the writer; returning
 * true means it has dealt with that field itself, false leaves the fixture's value in place. The
 * helper functions that need no record are called directly with tables of inputs and expected
 * results.
 */
#include "installer/state/configuration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

#include "format/checksum.h"
#include "format/encoding.h"
#include "format/payload_format.h"
#include "tests/fixtures/config_record.h"

namespace cavalon {
namespace {

using fixture::FieldOverride;
using fixture::must;
using fixture::record;

// Log of the host calls, kept apart from FakeHost so that it can be copied into a ReadResult and
// looked at after the host is gone.
struct Recorded {
  int backgroundWindows = 0;
  // Starts at 0xFFFF, a value the reader refuses for field 7 (10000 and more end the read), so it
  // means that no window was made. A 0 means the window came before field 7, a 250 that it came
  // too late.
  uint16_t stepTimeWhenWindowMade = 0xFFFF;
  int redirectionCalls = 0;
};

class FakeHost final : public ConfigurationHost {
 public:
  void create_background_window(const InstallationSettings& s) override {
    ++recorded.backgroundWindows;
    // Captures the settings as they are at the moment of the call; the order of the steps can't be
    // seen in the final settings.
    recorded.stepTimeWhenWindowMade = s.minStepDisplayTime;
  }
  bool disable_file_system_redirection() override {
    ++recorded.redirectionCalls;
    return redirection_works;
  }
  String operating_system_name() override { return String(L"TestOS"); }
  // Knows one variable and takes its value from the settings passed in, so the expansion works
  // only if the company name, field 10, has been read before the folder text is expanded.
  void expand_variables(String& text, const InstallationSettings& s) override {
    String value = s.companyName;
    text.replace_all(L"%CompanyName%", value.wide());
  }
  String program_files_folder(uint8_t bitness) override {
    // Bitness 1 gives the 64-bit folder and any other value the 32-bit one, so the fixture's
    // bitness 2 leads to C:\PF32.
    return String(bitness == 1 ? L"C:\\PF64" : L"C:\\PF32");
  }
  String shared_folder_base(uint8_t base, uint8_t bitness) override {
    // Both arguments end up in the name: the fixture's base 1 and bitness 2 give C:\Base1-2.
    return String::format(L"C:\\Base%d-%d", int(base), int(bitness));
  }
  Recorded recorded;
  bool redirection_works = true;
};

// Everything one read leaves behind, held by value so that a test can inspect it without keeping
// the record or the host alive.
struct ReadResult {
  int code = 0;
  InstallationSettings settings;
  RunSettings run;
  Recorded recorded;
};

// Runs one read on fresh settings. The run settings and the host are taken by value, so a test can
// set them up beforehand and the caller's objects stay unchanged; what happened has to be read
// from the result.
ReadResult read(const std::vector<uint8_t>& bytes, RunSettings run = RunSettings(), FakeHost host = FakeHost()) {
  ReadResult result;
  result.run = std::move(run);
  // The checksum is computed over the bytes as given, damaged or not. The checksum test therefore
  // passes and the read gets as far as the field that a test has altered.
  ConfigurationBlock block{bytes.data(), int32_t(bytes.size()), payloadChecksum(bytes.data(), int32_t(bytes.size()))};
  result.code = read_configuration_record(block, result.run, host, result.settings);
  // The host is this function's own copy, so its log must be taken out before returning.
  result.recorded = host.recorded;
  return result;
}

// Uses the stored length instead of a terminator, so zero bytes inside a field would take part in
// the comparison.
std::string narrow(const String& s) { return std::string(s.bytes(), size_t(s.length())); }
// Converts UTF-16 to UTF-8 (code page 65001), which lets expectations be plain literals and makes
// failure messages readable.
std::string wide(const String& s) {
  String out;
  from_utf16(s.wide(), s.wide_length(), out, 65001);
  return narrow(out);
}

// Reads the unaltered fixture record. Fields have no names in the stream, so one read with the
// wrong width or form shifts what follows; checking values from the first field to the last shows
// where the reader fell out of step.
TEST(Configuration, ReadsEveryFieldInOrder) {
  const ReadResult r = read(record());
  ASSERT_EQ(r.code, 0);
  const InstallationSettings& s = r.settings;
  // Bits 2 and 16 are set, the switches for the conditional fields 55 and 41, so both are present
  // in this record.
  EXPECT_EQ(s.ProductFlags, 0x10004u);
  EXPECT_EQ(wide(s.taskbarText), "Taskbar");
  EXPECT_EQ(wide(s.displayTitle), "Title");
  EXPECT_EQ(s.titleSize, 1.25);
  EXPECT_EQ(s.progressPlacement, 9u);
  EXPECT_EQ(s.minStepDisplayTime, 250);
  EXPECT_EQ(s.shortcutMode, 1);
  EXPECT_EQ(s.programTimeStamp.year, 2024);
  EXPECT_EQ(s.programTimeStamp.second, 30);
  EXPECT_EQ(wide(s.companyName), "Acme");
  EXPECT_EQ(wide(s.productName), "Widget");
  EXPECT_EQ(wide(s.productDescription), "Widget Pro");
  EXPECT_EQ(s.bitness, 2);
  EXPECT_EQ(s.sharedFolderBase, 1);
  EXPECT_EQ(wide(s.sharedPath), "C:\\Shared");
  EXPECT_EQ(wide(s.portableSharedSubfolder), "Portable");
  EXPECT_EQ(wide(s.startMenuFolder), "Widget Menu");
  EXPECT_EQ(wide(s.productVersion), "2.5.1");
  EXPECT_EQ(narrow(s.productVersionNarrow), "2.5.1");
  EXPECT_EQ(wide(s.installFolder), "D:\\Apps\\Widget");
  EXPECT_EQ(wide(s.productRegistry), "Software\\Acme\\Widget");
  EXPECT_EQ(wide(s.registryEntries), "RE");
  EXPECT_EQ(wide(s.registryMerge), "merge");
  EXPECT_EQ(s.bitmapSize, 60);
  EXPECT_EQ(s.stretchMode, 2u);
  EXPECT_EQ(narrow(s.greetingLink), "http://x");
  ASSERT_EQ(s.licenseTexts.size(), 2u);
  EXPECT_EQ(narrow(s.licenseTexts[1]), "L2");
  ASSERT_EQ(s.readmeTexts.size(), 1u);
  EXPECT_EQ(wide(s.uninstallSubdir), "uninst");
  EXPECT_EQ(narrow(s.uninstallerName), "unwidget.exe");
  EXPECT_EQ(wide(s.uninstallKeyName), "WidgetKey");
  EXPECT_EQ(narrow(s.installPathSource), "HKLM\\Software\\Acme\\Path");
  EXPECT_EQ(wide(s.wizardCaption), "<product> Setup");  // replaced by the sequence, not here
  EXPECT_EQ(s.pictureFrame, 2);
  EXPECT_EQ(s.titleColor, 0x112233u);
  EXPECT_EQ(s.titleShadow, 4);
  EXPECT_EQ(s.titlePosition, 5);
  EXPECT_EQ(narrow(s.titleFont), "Arial");
  EXPECT_EQ(s.topColor, 0xFF0000u);
  EXPECT_EQ(s.bottomColor, 0x00FF00u);
  EXPECT_EQ(narrow(s.backgroundBitmap), "BMP");
  EXPECT_EQ(s.bitmapTpi, 96u);
  EXPECT_EQ(s.copyrightPos, 6);
  EXPECT_EQ(s.copyrightColor, 0xABCDEFu);
  EXPECT_EQ(s.copyrightSize, 0.5);
  EXPECT_EQ(wide(s.copyrightText), "(c) Acme");
  EXPECT_EQ(wide(s.copyrightFont), "Tahoma");
  EXPECT_EQ(wide(s.requiredProductLocation), "HKLM\\Req");
  EXPECT_EQ(wide(s.requiredProductName), "Runtime");
  EXPECT_EQ(wide(s.requiredProductMinVersion), "1.0");
  EXPECT_EQ(narrow(s.startSound), "RIFF");
  EXPECT_EQ(wide(s.desktopFolder), "Desk");
  EXPECT_EQ(narrow(s.desktopIcon), "ICO");
  EXPECT_EQ(wide(s.batches[kPreInstallBatch]), "b1");
  EXPECT_EQ(wide(s.batches[kReinstallBatch]), "b7");
  // The last byte of the reserved block: checking it shows that the whole block was taken over,
  // not just its start.
  EXPECT_EQ(s.reserved20[19], 20);
  EXPECT_EQ(s.refusedSystems, 0x8000u);
  EXPECT_EQ(s.archiveInFile, 1);
  EXPECT_EQ(wide(s.finishRun), "run");
  EXPECT_EQ(wide(s.completionReinstall), "reinstall");
  EXPECT_EQ(wide(s.linkNotifyUrl), "link");
  EXPECT_EQ(narrow(s.minUpgradeVersion), "1.0");
  EXPECT_EQ(narrow(s.noDowngradeBelow), "0.9");
  EXPECT_EQ(wide(s.reservedText), "reserved");
  EXPECT_EQ(wide(s.upgradeInPlaceVersion), "2.0");
  EXPECT_EQ(wide(s.firewallText), "fw");
  EXPECT_EQ(wide(s.addToPathSubfolder), "bin");
  // Needs more than 32 bits, so a reader that took only the low word would yield 0x23456789 and
  // fail here.
  EXPECT_EQ(s.extraDiskSpace, 0x123456789ull);
  EXPECT_EQ(s.pageStyles[7], 3u);
  EXPECT_EQ(narrow(s.uninstallerIcon), "UICO");
  ASSERT_EQ(s.fileDeletions.size(), 1u);
  EXPECT_EQ(narrow(s.fileDeletions[0].specification), "*.tmp");
  EXPECT_EQ(s.fileDeletions[0].conditionKind, 4);
  EXPECT_EQ(narrow(s.fileDeletions[0].conditionValue), "100");
  EXPECT_EQ(s.fileDeletions[0].flags, 0xC);
  ASSERT_EQ(s.fileAssociations.size(), 1u);
  EXPECT_EQ(s.fileAssociations[0].associationType, 1u);
  EXPECT_EQ(narrow(s.fileAssociations[0].extension), ".wid");
  EXPECT_EQ(narrow(s.fileAssociations[0].command), "\"%InstallDir%\\w.exe\" \"%1\"");
  EXPECT_EQ(wide(s.fileAssociations[0].icon), "w.exe,0");
  EXPECT_EQ(narrow(s.fileAssociations[0].language), "English");
  ASSERT_EQ(s.shortcutRequests.size(), 1u);
  const ShortcutRequest& link = s.shortcutRequests[0];
  EXPECT_EQ(wide(link.target), "%InstallDir%\\w.exe");
  EXPECT_EQ(wide(link.name), "Widget");
  EXPECT_EQ(narrow(link.icon), "w.ico");
  EXPECT_EQ(wide(link.arguments), "-x");
  EXPECT_EQ(narrow(link.workingFolder), "%InstallDir%");
  EXPECT_TRUE(link.desktop);
  EXPECT_FALSE(link.startMenu);
  EXPECT_TRUE(link.startup);
  EXPECT_EQ(narrow(link.otherFolder), "%InstallDir%\\links");
  EXPECT_TRUE(link.permanent);
  EXPECT_EQ(link.show, 2);
  EXPECT_TRUE(link.expandTarget);
  EXPECT_EQ(wide(s.rootShortcutCommand), "root.exe");
  EXPECT_EQ(wide(s.rootShortcutName), "Root");
  EXPECT_EQ(wide(s.pinCommand), "pin.exe");
  EXPECT_EQ(wide(s.pinName), "Pin");
  ASSERT_EQ(s.uninstallValues.size(), 1u);
  EXPECT_EQ(narrow(s.uninstallValues[0].valueName), "HelpLink");
  EXPECT_EQ(s.uninstallValues[0].type, 1);
  EXPECT_EQ(wide(s.uninstallValues[0].data), "http://help");
  EXPECT_EQ(narrow(s.supportOffer), "offer");
  EXPECT_EQ(narrow(s.displayIconData), "DI");
  ASSERT_EQ(s.closeApplications.size(), 1u);
  EXPECT_EQ(narrow(s.closeApplications[0].windowClass), "WidgetClass");
  EXPECT_EQ(narrow(s.closeApplications[0].windowTitle), "Widget*");
  EXPECT_EQ(narrow(s.closeApplications[0].displayName), "Widget");
  EXPECT_EQ(s.closeApplications[0].action, 2u);
  EXPECT_EQ(s.closeApplications[0].passMask, 3);
  EXPECT_EQ(s.languageCount, 2);
  EXPECT_EQ(s.textCount, 3u);
  EXPECT_EQ(s.currentLanguage, 0);
  ASSERT_EQ(s.texts.size(), 6u);
  // Text 2 in language 1: 2 * 2 languages + 1 = index 5, the last entry of the table.
  EXPECT_EQ(wide(s.texts[5]), "nur deutsch");
  // The background window is made after field 6, before field 7.
  EXPECT_EQ(r.recorded.backgroundWindows, 1);
  EXPECT_EQ(r.recorded.stepTimeWhenWindowMade, 0);
  EXPECT_EQ(r.recorded.redirectionCalls, 0);  // a 32-bit product
}

// Passes 0 as the product flags, which switches off the conditional fields, and empties the two
// fields whose own value decides whether more values follow.
TEST(Configuration, ConditionalFieldsFollowTheirSwitches) {
  // Without bits 16 and 2 fields 41 and 55 are absent; copyright position 0
  // and a bitmap length of 0 carry no further values.
  const ReadResult r = read(record(
      [](int field, ByteWriter& w) {
        if (field == 39) return w.i32(0), true;
        if (field == 40) return w.u8(0), true;
        return false;
      },
      0));
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.settings.backgroundBitmap.empty());
  EXPECT_EQ(r.settings.bitmapTpi, 0u);
  EXPECT_EQ(r.settings.copyrightPos, 0);
  EXPECT_TRUE(r.settings.copyrightText.empty());
  EXPECT_TRUE(r.settings.requiredProductName.empty());
  EXPECT_TRUE(r.settings.uninstallerIcon.empty());
  // The table lies behind all the skipped values, so a correct first text shows that the reader
  // stayed in step. The placeholder is still there because reading does not replace it;
  // config_text does.
  EXPECT_EQ(wide(r.settings.texts[0]), "Hello <product>");
}

// One damaged value per row: a count or limit just inside is read, just
// outside ends the read with its number.
TEST(Configuration, LimitsAndTheirErrorNumbers) {
  // Builds a writer for a list stored as a 32-bit count followed by its entries. The captures are
  // by value because the returned lambda outlives this call and is kept in the rows below.
  auto list_of = [](uint32_t count, const std::function<void(ByteWriter&)>& entry) {
    return [=](ByteWriter& w) {
      w.u32(count);
      for (uint32_t i = 0; i < count; ++i) entry(w);
    };
  };
  auto texts = [](uint32_t count) {
    return [=](ByteWriter& w) {
      w.u32(count);
      for (uint32_t i = 0; i < count; ++i) must(w.blob32("t", 1));
    };
  };
  // This list has no count in front; it ends with a special text in the place of a specification.
  // Leaving the end out for 1001 entries shows that the reader stops at the limit and does not
  // depend on finding the end.
  auto deletions = [](uint32_t count, bool with_end) {
    return [=](ByteWriter& w) {
      for (uint32_t i = 0; i < count; ++i) {
        must(w.znarrow("f")); w.u8(0); must(w.znarrow("")); w.u8(0);
      }
      if (with_end) must(w.znarrow(kDeletionListEnd));
    };
  };
  // Same scheme as the deletions: no count, closed by an end text where the next window class
  // would stand.
  auto closers = [](uint32_t count, bool with_end) {
    return [=](ByteWriter& w) {
      for (uint32_t i = 0; i < count; ++i) {
        must(w.znarrow("c")); must(w.znarrow("")); must(w.znarrow("")); w.u8(0); w.u8(1);
      }
      if (with_end) must(w.znarrow(kCloseApplicationsListEnd));
    };
  };
  // The six narrow texts are extension, file type name, description, verb, verb label and command;
  // the icon is the one UTF-16 text, and an empty language closes the entry.
  auto association = [](ByteWriter& w) {
    w.u32(0);
    for (int i = 0; i < 6; ++i) must(w.znarrow("a"));
    must(w.zwide(u"i"));
    must(w.znarrow(""));
  };
  // Follows the order of the stream, not that of ShortcutRequest's members: target, name, icon,
  // arguments and working folder come first, then three bytes, the other folder and two more
  // bytes.
  auto shortcut = [](ByteWriter& w) {
    must(w.counted(u"t")); must(w.counted(u"n")); must(w.znarrow("")); must(w.counted(u""));
    must(w.znarrow("")); w.u8(0); w.u8(0); w.u8(0); must(w.znarrow("")); w.u8(0); w.u8(0);
  };
  auto uninstall_value = [](ByteWriter& w) { must(w.znarrow("v")); w.u8(1); must(w.counted(u"d")); };
  // Text table: languages, texts, names and texts in one override of 63.
  auto table = [](uint32_t languages, uint32_t count) {
    return [=](ByteWriter& w) {
      w.u8(uint8_t(languages));
      w.u32(count);
      for (uint32_t l = 0; l < languages; ++l) must(w.zwide(u"L"));
      for (uint32_t i = 0; i < (languages & 0xFF) * count && i < 2000000; ++i) must(w.zwide(u"t"));
    };
  };
  // One replaced field and the code the read must return; 0 stands for a successful read.
  struct Row {
    const char* what;
    int field;
    std::function<void(ByteWriter&)> write;
    int expected;
  };
  // Limits come in pairs, the last accepted value and the first refused one, so a comparison that
  // is off by one fails in one of the two rows. The bitmap size is signed and is therefore tried
  // below zero as well.
  const Row rows[] = {
      {"step time 9999", 7, [](ByteWriter& w) { w.u16(9999); }, 0},
      {"step time 10000", 7, [](ByteWriter& w) { w.u16(10000); }, 19},
      {"bitmap size 100", 23, [](ByteWriter& w) { w.i32(100); }, 0},
      {"bitmap size 101", 23, [](ByteWriter& w) { w.i32(101); }, 39},
      {"bitmap size -1", 23, [](ByteWriter& w) { w.i32(-1); }, 39},
      {"20 licence texts", 26, texts(20), 0},
      {"21 licence texts", 26, texts(21), 24},
      {"20 read-me texts", 27, texts(20), 0},
      {"21 read-me texts", 27, texts(21), 26},
      {"1000 deletions", 56, deletions(1000, true), 0},
      {"1001 deletions without end", 56, deletions(1001, false), 38},
      {"1001 deletions with end", 56, deletions(1001, true), 38},
      {"1000 associations", 57, list_of(1000, association), 0},
      {"1001 associations", 57, list_of(1001, association), 36},
      {"1000 shortcuts", 58, list_of(1000, shortcut), 0},
      {"1001 shortcuts", 58, list_of(1001, shortcut), 48},
      {"1000 uninstall values", 60, list_of(1000, uninstall_value), 0},
      {"1001 uninstall values", 60, list_of(1001, uninstall_value), 37},
      {"1000 programs to close", 62, closers(1000, true), 0},
      {"1001 programs to close", 62, closers(1001, false), 41},
      {"no language", 63, table(0, 1), 30},
      {"200 languages", 63, table(200, 1), 0},
      {"201 languages", 63, table(201, 1), 30},
      {"no text", 63, table(1, 0), 31},
      {"10000 texts", 63, table(1, 10000), 0},
      {"10001 texts", 63, table(1, 10001), 31},
      {"end marker wrong", 67, [](ByteWriter& w) { w.u32(kConfigEndMarker ^ 1); }, 32},
      {"end marker missing", 67, [](ByteWriter&) {}, 32},
  };
  for (const Row& row : rows) {
    const auto bytes = record([&](int field, ByteWriter& w) {
      // The comma operator turns the write into a true result. A row that writes nothing still
      // returns true, which is how the end marker is left out altogether.
      if (field == row.field) return row.write(w), true;
      // The text table row writes fields 63 to 66 itself.
      return row.field == 63 && field >= 64 && field <= 66;
    });
    EXPECT_EQ(read(bytes).code, row.expected) << row.what;
  }
}

// Calls the reader directly, because read() would supply a matching checksum. The check comes
// after field 6, so a mismatch returns 25 with the first fields filled in and no window on the
// screen.
TEST(Configuration, ChecksumIsCheckedBeforeTheBackgroundWindowAndField7) {
  const auto bytes = record();
  InstallationSettings settings;
  RunSettings run;
  FakeHost host;
  ConfigurationBlock block{bytes.data(), int32_t(bytes.size()), payloadChecksum(bytes.data(), int32_t(bytes.size())) + 1};
  EXPECT_EQ(read_configuration_record(block, run, host, settings), 25);
  EXPECT_EQ(host.recorded.backgroundWindows, 0);
  EXPECT_EQ(settings.progressPlacement, 9u);  // fields 1 to 6 were read
  EXPECT_EQ(settings.minStepDisplayTime, 0);
}

TEST(Configuration, ShortOrOutOfStepStreamIsCaughtByLimitsOrEndMarker) {
  // A counted length above 0x40000000 fails and leaves the stream at its
  // end: the reads that follow come up empty, and the deletion list, which
  // never sees its end text, runs into its limit.
  const auto huge = record([](int field, ByteWriter& w) {
    if (field != 3) return false;
    // Two bytes of 255 announce a four-byte length; 0x40000001 is one above the largest length
    // allowed.
    w.u8(255); w.u8(255); w.u32(0x40000001);
    return true;
  });
  EXPECT_EQ(read(huge).code, 38);
  // The record cut after its text table: the end marker is missing.
  auto cut = record();
  // The end marker is a 32-bit value, so dropping two bytes leaves half of it and the comparison
  // can't succeed.
  cut.resize(cut.size() - 2);
  EXPECT_EQ(read(cut).code, 32);
}

TEST(Configuration, CountedLengthBoundaries) {
  // 254 is the largest length that fits in the single length byte, since 255 announces a longer
  // form. 255 is the first length to need that form, and 272 (0x0110) has two length bytes that
  // differ, which would expose a swapped byte order.
  for (size_t length : {254u, 255u, 272u}) {
    std::string bytes(length, 'x');
    const auto record_bytes = record([&](int field, ByteWriter& w) {
      // The result of counted() doubles as the callback's answer: a failed write returns false,
      // the fixture's title is used and the length check below fails.
      return field == 4 && w.counted(bytes.data(), bytes.size());
    });
    const ReadResult r = read(record_bytes);
    ASSERT_EQ(r.code, 0) << length;
    EXPECT_EQ(size_t(r.settings.displayTitle.length()), length);
    EXPECT_EQ(narrow(r.settings.displayTitle), bytes);
  }
  // 255 followed by 0x10 0x01 is the two-byte form: 272 bytes.
  const auto two_byte_form = record([](int field, ByteWriter& w) {
    if (field != 4) return false;
    // Low byte first: 0x10 + 0x01 * 256 = 272. The bytes are written by hand so that the form is
    // tested independently of the writer used above.
    w.u8(255); w.u8(0x10); w.u8(0x01);
    for (int i = 0; i < 272; ++i) w.u8('y');
    return true;
  });
  const ReadResult r = read(two_byte_form);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.settings.displayTitle.length(), 272);
}

TEST(Configuration, LineBreaksOfTextsBecomeCrLf) {
  struct Row {
    const wchar_t* in;
    const wchar_t* out;
  };
  // An LF CR pair counts as one break, but two equal characters count as two. The three-character
  // mixes hold two breaks whichever way they are paired: CR LF CR is CR LF plus CR, or CR plus LF
  // CR.
  const Row rows[] = {
      {L"a\nb", L"a\r\nb"},        {L"a\rb", L"a\r\nb"},         {L"a\n\rb", L"a\r\nb"},
      {L"a\r\nb", L"a\r\nb"},      {L"a\n\nb", L"a\r\n\r\nb"},   {L"a\r\rb", L"a\r\n\r\nb"},
      {L"a\r\n\rb", L"a\r\n\r\nb"}, {L"\n", L"\r\n"},            {L"", L""},
      {L"a\n\r\nb", L"a\r\n\r\nb"},
  };
  for (const Row& row : rows)
    EXPECT_TRUE(normalise_line_breaks(String(row.in)).equals(row.out)) << wide(String(row.in));
  // And on reading: text 1 was "a\nb" in language 0 and "x\ry" in language 1.
  const ReadResult r = read(record());
  // Text 1 of two languages sits at 1 * 2 + 0 = 2 and 1 * 2 + 1 = 3.
  EXPECT_EQ(wide(r.settings.texts[2]), "a\r\nb");
  EXPECT_EQ(wide(r.settings.texts[3]), "x\r\ny");
}

TEST(Configuration, LanguageChoiceIsTheLastExactEnglish) {
  struct Row {
    std::vector<const wchar_t*> names;
    int32_t expected;
  };
  // The comparison is exact: a small first letter or a trailing blank does not match and the
  // choice falls back to 0. With two matches the later index, 2, wins.
  const Row rows[] = {
      {{L"Deutsch"}, 0},
      {{L"Deutsch", L"English"}, 1},
      {{L"English", L"Fran\u00e7ais", L"English"}, 2},
      {{L"Deutsch", L"english"}, 0},
      {{L"Deutsch", L"English "}, 0},
  };
  for (const Row& row : rows) {
    std::vector<String> names;
    for (const wchar_t* n : row.names) names.emplace_back(n);
    EXPECT_EQ(choose_language(names), row.expected) << row.names.size();
  }
  // Checks that the reader applies the choice to the names it has read. The override must write
  // exactly two names, as the language count in field 63 is still the fixture's 2.
  const ReadResult r = read(record([](int field, ByteWriter& w) {
    if (field != 65) return false;
    must(w.zwide(u"Deutsch"));
    must(w.zwide(u"English"));
    return true;
  }));
  EXPECT_EQ(r.settings.currentLanguage, 1);
}

// Uses hand-made settings, since config_text needs just the counts, the current language, the
// table and the two replacement values.
TEST(Configuration, ConfigTextReplacesPlaceholdersOnce) {
  InstallationSettings s;
  s.languageCount = 2;
  s.textCount = 2;
  s.currentLanguage = 1;
  // The product name contains "<os>" and the description "<product>". If replaced values were
  // searched again, "Win" or the product name would turn up inside them.
  s.productName = String(L"Pro<os>duct");
  s.productDescription = String(L"Desc <product>");
  // Four entries for two texts in two languages. With language 1, text 0 is index 0 * 2 + 1 = 1
  // and text 1 is index 3, the empty one. "<Product>" and the unclosed "<os" must stay, as a
  // placeholder has to match exactly.
  s.texts = {String(L"zero"), String(L"<product>/<description>/<os>/<Product>/<os"), String(L"one"),
             String(L"")};
  const String os(L"Win");
  EXPECT_EQ(wide(config_text(s, 0, os)), "Pro<os>duct/Desc <product>/Win/<Product>/<os");
  EXPECT_TRUE(config_text(s, 1, os).empty());  // an empty text stays empty
  EXPECT_TRUE(config_text(s, 2, os).empty());  // beyond the table
  EXPECT_TRUE(config_text(s, -1, os).empty());
  // The same text number now leads to index 1 * 2 + 0 = 2, so the language is looked up at each
  // call.
  s.currentLanguage = 0;
  EXPECT_EQ(wide(config_text(s, 1, os)), "one");
}

TEST(Configuration, SilentRunsChangeTheFlagsRightAfterReadingThem) {
  // Starting from 0 shows the bits that a silent run sets: 21, 22, 28, 29 and 43.
  EXPECT_EQ(silent_product_flags(0), 0x0000080030600000ull);
  // Starting from all ones shows the bits that it clears: 7, 31, 34, 35, 36, 41, 44 and 51.
  EXPECT_EQ(silent_product_flags(~0ull), 0xFFF7EDE37FFFFF7Full);
  RunSettings run;
  run.silentMode = true;
  run.automaticMode = true;
  // Stores exactly the bits that a silent run clears, so what remains after reading is just the
  // set of bits it adds.
  const ReadResult r = read(record(nullptr, 0x80000080ull | (0x8121Cull << 32)), run);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.settings.ProductFlags, 0x0000080030600000ull);
  // Bit 29 is set by then: no background window.
  EXPECT_EQ(r.recorded.backgroundWindows, 0);
  // Without silent mode the flags are as stored.
  EXPECT_EQ(read(record(nullptr, 0x80000080ull)).settings.ProductFlags, 0x80000080ull);
}

TEST(Configuration, ButtonImagesOnlyFromServer2003AndVista) {
  struct Row {
    const char* system;
    uint32_t platform, major, minor;
    uint8_t product_type;
    bool kept;
  };
  // NT 5.2 is the one version where the product type decides, because the x64 edition of XP shares
  // it with Server 2003. Windows 10 has minor version 0, so it guards against comparing the minor
  // number without regard to the major one.
  const Row rows[] = {
      {"Windows 95", kPlatformWin9x, 4, 0, 0, false},
      {"Windows Me", kPlatformWin9x, 4, 90, 0, false},
      {"NT 4.0", kPlatformNT, 4, 0, kProductWorkstation, false},
      {"Windows 2000 Server", kPlatformNT, 5, 0, kProductServer, false},
      {"Windows XP", kPlatformNT, 5, 1, kProductWorkstation, false},
      {"XP Professional x64 (NT 5.2 workstation)", kPlatformNT, 5, 2, kProductWorkstation, false},
      {"Server 2003", kPlatformNT, 5, 2, kProductServer, true},
      {"Server 2003 domain controller", kPlatformNT, 5, 2, kProductDomainController, true},
      {"Vista", kPlatformNT, 6, 0, kProductWorkstation, true},
      {"Windows 10", kPlatformNT, 10, 0, kProductWorkstation, true},
  };
  for (const Row& row : rows) {
    OsVersionRecord system;
    // Assigns the row's four values to the matching members of the record in one step; the order
    // in both tie calls must agree.
    std::tie(system.platform, system.major, system.minor, system.product_type) =
        std::tie(row.platform, row.major, row.minor, row.product_type);
    // Only bit 10 is decided here; every other bit passes unchanged.
    EXPECT_EQ(product_flags2_for_system(0xFFFFFFFFu, system), row.kept ? 0xFFFFFFFFu : 0xFFFFFBFFu) << row.system;
    // A word without bit 10 must not gain it, not even on a system that would keep it.
    EXPECT_EQ(product_flags2_for_system(0x1000u, system), 0x1000u) << row.system;
  }
}

TEST(Configuration, AutomaticModeSetting) {
  struct Row {
    uint8_t setting;
    bool silent;
    bool automatic_before;
    bool automatic_after;
  };
  // Setting 1 switches automatic mode on and 2 switches it off, except in a silent run, where it
  // stays on. With 0 and 3 the mode from before the read is kept.
  const Row rows[] = {
      {0, false, false, false}, {0, false, true, true},  {1, false, false, true}, {2, false, true, false},
      {2, true, true, true},    {3, false, true, true},  {3, false, false, false},
  };
  for (const Row& row : rows) {
    RunSettings run;
    run.silentMode = row.silent;
    run.automaticMode = row.automatic_before;
    const ReadResult r = read(record([&](int field, ByteWriter& w) { return field == 2 && (w.u8(row.setting), true); }), run);
    EXPECT_EQ(r.run.automaticMode, row.automatic_after) << int(row.setting) << row.silent << row.automatic_before;
  }
}

TEST(Configuration, DefaultsForEmptyValues) {
  // Builds an override that stores an empty text in the listed fields and a chosen company name in
  // field 10. Fields 17 and 19 are stored in another text form than the rest, so they need a
  // different write to keep the stream in step.
  auto empty_fields = [](std::initializer_list<int> fields, const char16_t* company = u"Acme") {
    // An initializer_list does not own its elements; the returned lambda needs a copy of its own.
    std::vector<int> list(fields);
    return [=](int field, ByteWriter& w) {
      if (field == 10) return must(w.counted(company)), true;
      for (int f : list) {
        if (f != field) continue;
        if (field == 17 || field == 19) must(w.zwide(u""));
        else must(w.counted(u""));
        return true;
      }
      return false;
    };
  };
  {
    // Keeps bits 2 and 16, so that the conditional fields stay present, and adds bit 58, which
    // gives an empty desktop folder the product name as its default.
    const ReadResult r = read(record(empty_fields({12, 15, 17, 19, 30, 43}), 0x10004ull | (1ull << 58)));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(wide(r.settings.productDescription), "Widget");
    EXPECT_EQ(wide(r.settings.sharedPath), "C:\\Base1-2\\Acme");  // relative: against field 14's base
    EXPECT_EQ(wide(r.settings.startMenuFolder), "Widget");
    EXPECT_EQ(wide(r.settings.installFolder), "C:\\PF32\\Widget");
    EXPECT_EQ(wide(r.settings.uninstallKeyName), "Widget");
    EXPECT_EQ(wide(r.settings.desktopFolder), "Widget");  // bit 58
  }
  {
    // A blank company name counts as empty for the shared folder, and a
    // blank key name as empty; without bit 58 the desktop folder stays empty.
    const ReadResult r = read(record(
        [](int field, ByteWriter& w) {
          // Blanks, tabs and line breaks alone do not make a usable folder name, so the shared
          // path falls back to the product name.
          if (field == 10) return must(w.counted(u" \t\r\n")), true;
          if (field == 15 || field == 43) return must(w.counted(u"")), true;
          if (field == 30) return must(w.counted(u"  ")), true;
          return false;
        }));
    EXPECT_EQ(wide(r.settings.sharedPath), "C:\\Base1-2\\Widget");
    EXPECT_EQ(wide(r.settings.uninstallKeyName), "Widget");
    EXPECT_TRUE(r.settings.desktopFolder.empty());
  }
  {
    // /n: wins over field 11 and becomes the default of the others.
    RunSettings run;
    // The override has to take effect before the later fields are read, since their defaults are
    // derived from the product name.
    run.productNameOverride = String(L"Override");
    const ReadResult r = read(record(empty_fields({12, 17, 19, 30})), run);
    EXPECT_EQ(wide(r.settings.productName), "Override");
    EXPECT_EQ(wide(r.settings.productDescription), "Override");
    EXPECT_EQ(wide(r.settings.startMenuFolder), "Override");
    EXPECT_EQ(wide(r.settings.installFolder), "C:\\PF32\\Override");
    EXPECT_EQ(wide(r.settings.uninstallKeyName), "Override");
  }
}

TEST(Configuration, InstallFolderPlaceholdersVariablesAndBase) {
  struct Row {
    const char16_t* stored;
    uint8_t bitness;
    const char* expected;
  };
  // A relative folder is put below the Program Files folder of the bitness. A drive path, a
  // network share, "<master>" and a registry location under HKLM or HKCU are kept as stored. The
  // first row needs placeholder, variable and base together.
  const Row rows[] = {
      {u"<os>\\%CompanyName%", 2, "C:\\PF32\\TestOS\\Acme"},
      {u"Widget", 1, "C:\\PF64\\Widget"},
      {u"E:\\Widget", 2, "E:\\Widget"},
      {u"\\\\server\\share", 2, "\\\\server\\share"},
      {u"<master>", 2, "<master>"},
      {u"HKLM\\Software\\Acme\\Dir", 2, "HKLM\\Software\\Acme\\Dir"},
      {u"HKCU\\Software\\Acme\\Dir", 2, "HKCU\\Software\\Acme\\Dir"},
  };
  for (const Row& row : rows) {
    const ReadResult r = read(record([&](int field, ByteWriter& w) {
      // The bitness is field 13 and thus known when the folder, field 19, asks for its base.
      if (field == 13) return w.u8(row.bitness), true;
      if (field == 19) return must(w.zwide(row.stored)), true;
      return false;
    }));
    EXPECT_EQ(wide(r.settings.installFolder), row.expected);
  }
}

TEST(Configuration, SixtyFourBitProductSwitchesRedirectionOffWhileReading) {
  auto bitness_1 = [](int field, ByteWriter& w) { return field == 13 && (w.u8(1), true); };
  FakeHost refusing;
  // A refusal is not a failed check: the read still returns 0 and leaves just a mark in the
  // settings.
  refusing.redirection_works = false;
  const ReadResult refused = read(record(bitness_1), RunSettings(), refusing);
  EXPECT_EQ(refused.code, 0);
  EXPECT_EQ(refused.recorded.redirectionCalls, 1);
  EXPECT_TRUE(refused.settings.fileSystemRedirectionFailed);
  const ReadResult fine = read(record(bitness_1));
  EXPECT_FALSE(fine.settings.fileSystemRedirectionFailed);
}

}  // namespace
}  // namespace cavalon
