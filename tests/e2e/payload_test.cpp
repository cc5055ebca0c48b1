// The stub reading its own payload under Wine: the bare program, the
// version message, every numbered error that a damaged payload can cause
// (for XOR and Blowfish payloads alike), and a good payload read to the end.
//
// Runs record what they read or what fatal message they hit through the
// settings dump (CAVALON_DUMP_SETTINGS), so silent runs can be judged too;
// a few runs show the real message box and press its button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "format/checksum.h"
#include "format/payload_format.h"
#include "tests/fixtures/config_record.h"
#include "tests/fixtures/installer_fixture.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// Bit 32 of the record's flags, hence the 64-bit type before the shift. The cases expecting error
// 40 set it so that the stub's own bytes are checked.
constexpr uint64_t kVerifyExecutableFlag = uint64_t(1) << 32;

// What one run left behind. The exit code alone cannot tell a good payload from a damaged one, as
// both end with 1 in these tests, so the dump's values decide.
struct StubRun {
  int exitCode = -1;
  std::string dump;
  std::map<std::string, std::string> values;
  // The value of a dump line; "<missing>" when there is no such line.
  std::string value(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? "<missing>" : it->second;
  }
  // Gives "" and not "<missing>" when the dump has no fatal line, so a run without a fatal message
  // can be compared with an empty string.
  std::string fatal() const { return values.count("fatal") ? value("fatal") : std::string(); }
};

class PayloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = std::make_unique<WinePrefix>("payload"); }
  static void TearDownTestSuite() {
    prefix_.reset();
    fs::remove_all(scratch_dir());
  }

  // A second image with the same name replaces the first. The damage tables rely on this and keep
  // a single "damage.exe" instead of one file for each case.
  static fs::path write_installer(const Bytes& image, const std::string& name) {
    const fs::path path = scratch_dir() / (name + ".exe");
    fixture::write_file(path, image);
    return path;
  }

  // Runs the program with the dump switch on and reads the dump back.
  static StubRun run(const fs::path& program, const std::vector<std::string>& args = {"/silent"},
                     WinePrefix* prefix = nullptr) {
    const fs::path dump = scratch_dir() / "dump.txt";
    // The dump has one fixed path, so an old file must go first; otherwise a run that writes no
    // dump would be judged by the values of the run before it.
    fs::remove(dump);
    // The child process inherits the variable, and since a Windows program opens the file, it
    // needs the path in Windows form.
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    StubRun result;
    result.exitCode = (prefix ? *prefix : *prefix_).run(program, args).exitCode;
    // Unset again so that programs started later through the prefix itself, such as those that
    // show a message box, do not write a dump.
    unsetenv("CAVALON_DUMP_SETTINGS");
    std::ifstream in(dump, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    result.dump = text.str();
    std::istringstream lines(result.dump);
    std::string line;
    while (std::getline(lines, line)) {
      // Splits at the first " = ", so a value may contain the same characters. Should a key come
      // twice, the later line wins. Without a dump file the map simply stays empty.
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) result.values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return result;
  }

  static Bytes stub() { return fixture::read_file(stub_path()); }

  static inline std::unique_ptr<WinePrefix> prefix_;
};

// The full text expected in the dump. The doubled backslashes are intended: the dump writes a line
// break as the four characters \r\n, which keeps each value on one line.
std::string corrupt_message(int code) {
  return "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
         "caused by a virus on your computer.  The installation cannot proceed.\\r\\n\\r\\nDelete the corrupted "
         "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
         "viruses.\\r\\n\\r\\nError code: " +
         std::to_string(code);
}

TEST_F(PayloadTest, BareStubSaysThereIsNoInstallationData) {
  const StubRun silent = run(stub_path());
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_EQ(silent.fatal(),
            "This program performs installations and uninstallations.\\r\\nThere is no installation data "
            "present.\\r\\nNo uninstallation parameters were specified.\\r\\n\\r\\nYou should not delete this "
            "program or execute it directly.");

  // Shown to a user: the message box, answered with OK.
  auto background = prefix_->start(stub_path(), {});
  ASSERT_TRUE(prefix_->wait_for_window_text("There is no installation data present."));
  EXPECT_TRUE(prefix_->click("Error", "OK"));
  EXPECT_EQ(background.wait().exitCode, 1);
}

TEST_F(PayloadTest, WrongVersionNamesBothVersions) {
  fixture::PayloadOptions options;
  options.record = fixture::record();
  Bytes image = fixture::installer_image(stub(), fixture::payload_section(options));
  const fixture::SectionInfo section = fixture::find_setup_section(image);
  // "37.0." takes indexes 0 to 4, so index 5 is the last digit. The changed header version appears
  // as the second number of the message, while the first one, 37.0.5, comes from the stub.
  image[section.rawPointer + kHeaderVersionOffset + 5] = '6';  // "37.0.6"
  const fs::path program = write_installer(image, "version");

  auto background = prefix_->start(program, {});
  const std::string expected =
      "The installer version (37.0.5) does not match the version of Cavalon Setup (37.0.6).  Close all "
      "applications and reinstall Cavalon Setup.";
  ASSERT_TRUE(prefix_->wait_for_window_text(expected));
  EXPECT_TRUE(prefix_->click("Error", "OK"));
  EXPECT_EQ(background.wait().exitCode, 1);
}

TEST_F(PayloadTest, NumberedErrorIsShownWithTheBuiltInText) {
  fixture::PayloadOptions options;
  options.record = fixture::record();
  Bytes image = fixture::installer_image(stub(), fixture::payload_section(options));
  const fixture::SectionInfo section = fixture::find_setup_section(image);
  // Inverting a byte always changes it, so the magic cannot match whatever its value is. No
  // configuration has been read at this point, so the box has the built-in "Error" caption.
  image[section.rawPointer + kHeaderMagicOffset] ^= 0xFF;
  const fs::path program = write_installer(image, "magic");
  auto background = prefix_->start(program, {});
  ASSERT_TRUE(prefix_->wait_for_window_text("Error code: 20"));
  EXPECT_TRUE(prefix_->click("Error", "OK"));
  EXPECT_EQ(background.wait().exitCode, 1);
}

// A damaged installer: either a record that passes its checksum but breaks
// a rule (made with the fixture writers), or bytes changed in a good image.
struct Damage {
  // Names the case in failure messages; it has no influence on the run.
  const char* what;
  int expected;
  // Called with each field number while the record is written. Returning true means the override
  // has taken care of the field, even by writing nothing; false leaves it to the fixture. A null
  // override gives the undamaged record.
  fixture::FieldOverride record_field;                        // damages the record
  uint64_t flags = 0x10004;                                   // the record's ProductFlags
  std::function<void(fixture::PayloadOptions&)> options;      // damages the header as written
  std::function<void(Bytes&, const fixture::SectionInfo&)> patch;  // damages the finished image
  // Limit a case to one cipher, for damage that depends on the stored form. With both left false
  // the case runs for XOR and Blowfish alike.
  bool xor_only = false, blowfish_only = false;
};

// The offset counts from the start of the section's raw data, where the payload header begins, not
// from the start of the file.
void patch_header_u32(Bytes& image, const fixture::SectionInfo& s, uint32_t offset, uint32_t value) {
  fixture::put_u32(image, s.rawPointer + offset, value);
}

std::vector<Damage> damages() {
  using W = ByteWriter;
  // Makes an override for the single field `n`. The comma expression runs `write` only when the
  // number matches and then yields true; for other fields the result is false and the fixture
  // writes its usual content.
  auto field = [](int n, std::function<void(W&)> write) {
    return [=](int f, W& w) { return f == n && (write(w), true); };
  };
  // Writes the count and then really that many entries. The record therefore stays well formed,
  // and the count is the only thing the stub can object to.
  auto count_of = [](uint32_t count, std::function<void(W&)> entry) {
    return [=](W& w) {
      w.u32(count);
      for (uint32_t i = 0; i < count; ++i) entry(w);
    };
  };
  auto blob = [](W& w) { fixture::must(w.blob32("x", 1)); };
  auto uninstall_value = [](W& w) { fixture::must(w.znarrow("v")); w.u8(1); fixture::must(w.counted(u"d")); };
  // This entry and the shortcut below must follow the record's field order and string kinds
  // exactly. A missing or extra item would shift all later bytes and could bring up a different
  // error from the one expected.
  auto association = [](W& w) {
    w.u32(0);
    for (int i = 0; i < 6; ++i) fixture::must(w.znarrow("a"));
    fixture::must(w.zwide(u"i"));
    fixture::must(w.znarrow(""));
  };
  auto shortcut = [](W& w) {
    fixture::must(w.counted(u"t")); fixture::must(w.counted(u"n")); fixture::must(w.znarrow(""));
    fixture::must(w.counted(u"")); fixture::must(w.znarrow("")); w.u8(0); w.u8(0); w.u8(0);
    fixture::must(w.znarrow("")); w.u8(0); w.u8(0);
  };
  // Writes both counts while handling field 63 and claims fields 64 to 66 without writing
  // anything. The bytes come out in the same order as if 64 had written the text count. The
  // language count is one byte, so 201 still fits.
  auto text_table = [](uint32_t languages, uint32_t texts) {
    return [=](int f, W& w) {
      if (f == 63) {
        w.u8(uint8_t(languages));
        w.u32(texts);
        return true;
      }
      return f == 64 || f == 65 || f == 66;  // nothing more: the count check comes first
    };
  };
  std::vector<Damage> list = {
      // The record, checksum intact.
      {"step time 10000", 19, field(7, [](W& w) { w.u16(10000); })},
      {"21 licence texts", 24, field(26, count_of(21, blob))},
      {"21 read-me texts", 26, field(27, count_of(21, blob))},
      {"no language", 30, text_table(0, 1)},
      {"201 languages", 30, text_table(201, 1)},
      {"no text", 31, text_table(1, 0)},
      {"10001 texts", 31, text_table(1, 10001)},
      {"end marker", 32, field(67, [](W& w) { w.u32(kConfigEndMarker + 1); })},
      {"1001 associations", 36, field(57, count_of(1001, association))},
      {"1001 uninstall values", 37, field(60, count_of(1001, uninstall_value))},
      {"1001 deletions", 38, field(56, [](W& w) {
         // Unlike the lists made by count_of, this one has no count in front: the entries just
         // follow each other, so the stub has to notice the number while it reads them.
         for (int i = 0; i < 1001; ++i) { fixture::must(w.znarrow("f")); w.u8(0); fixture::must(w.znarrow("")); w.u8(0); }
       })},
      {"bitmap size 101", 39, field(23, [](W& w) { w.i32(101); })},
      {"1001 programs to close", 41, field(62, [](W& w) {
         for (int i = 0; i < 1001; ++i) {
           fixture::must(w.znarrow("c")); fixture::must(w.znarrow("")); fixture::must(w.znarrow("")); w.u8(0); w.u8(1);
         }
       })},
      {"1001 shortcuts", 48, field(58, count_of(1001, shortcut))},
      // The header as written.
      {"part size above 0x40000000", 28, nullptr, 0x10004,
       [](fixture::PayloadOptions& o) { o.partSizes = {5, 0x40000001}; }},
      {"part size negative", 28, nullptr, 0x10004, [](fixture::PayloadOptions& o) { o.partSizes = {-1}; }},
      // Bytes of the finished image.
      {"PointerToRawData 0", 9, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) { fixture::put_u32(image, s.entryOffset + 20, 0); }},
      {"magic", 20, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) { image[s.rawPointer + 1] ^= 0x01; }},
      {"stored size 0", 22, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) { patch_header_u32(image, s, kHeaderConfigStoredSizeOffset, 0); }},
      {"stored size 0x3200000", 22, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) {
         // 0x3200000 is 52,428,800 bytes, or 50 MiB. The field is judged by its value alone, as
         // the image holds far less data.
         patch_header_u32(image, s, kHeaderConfigStoredSizeOffset, 0x3200000);
       }},
      {"configCheck", 25, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) {
         // One more than the stored value can never equal it. The literal 19 has to be the place
         // that kHeaderConfigCheckOffset names, and 23 below likewise the place of
         // kHeaderStubCheckOffset; if the header layout moves, they must move too.
         patch_header_u32(image, s, kHeaderConfigCheckOffset, fixture::get_u32(image, s.rawPointer + 19) + 1);
       }},
      {"stored block byte", 25, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) { image[s.rawPointer + kHeaderPartSizesOffset + 30] ^= 0x40; },
       true},
      {"partCount -1", 27, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) { patch_header_u32(image, s, kHeaderPartCountOffset, 0xFFFFFFFF); }},
      {"archiveLength -1", 29, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) {
         patch_header_u32(image, s, kHeaderArchiveLengthOffset, 0xFFFFFFFF);
       }},
      {"stubCheck", 40, nullptr, 0x10004 | kVerifyExecutableFlag, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) {
         // Flipping the lowest bit always gives a different value. The check needs
         // kVerifyExecutableFlag in the record, which is why this case and the next one set their
         // own flags.
         patch_header_u32(image, s, kHeaderStubCheckOffset, fixture::get_u32(image, s.rawPointer + 23) ^ 1);
       }},
      {"stub byte before the section", 40, nullptr, 0x10004 | kVerifyExecutableFlag, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) { image[s.rawPointer - 1] ^= 0x01; }},
      {"payloadLength -1", 45, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) {
         patch_header_u32(image, s, kHeaderPayloadLengthOffset, 0xFFFFFFFF);
       }},
      // Blowfish only: the stored form itself.
      {"block length not a multiple of 8", 47, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) {
         const uint32_t at = s.rawPointer + kHeaderConfigStoredSizeOffset;
         // Blowfish works on blocks of 8 bytes, so a valid stored size is a multiple of 8, and one
         // less leaves a remainder of 7.
         fixture::put_u32(image, at, fixture::get_u32(image, at) - 1);
       },
       false, true},
      {"stored length field", 47, nullptr, 0x10004, nullptr,
       [](Bytes& image, const fixture::SectionInfo& s) {
         // The last block holds the length: any change there deciphers to
         // a length far outside its window.
         const uint32_t size = fixture::get_u32(image, s.rawPointer + kHeaderConfigStoredSizeOffset);
         // size - 2 is the last byte but one of the stored data, so it lies within the final
         // 8-byte block. The cipher key stands before the data and has to be added to the offset.
         image[s.rawPointer + kHeaderPartSizesOffset + kCipherKeySize + size - 2] ^= 0x80;
       },
       false, true},
  };
  return list;
}

// Runs each case that applies to the cipher. Order matters: the record and the options are damaged
// before the payload is assembled, while `patch` works on the finished image, where the section's
// offsets are known.
void run_damage_table(bool blowfish, const std::function<StubRun(const Bytes&, const std::string&)>& run_image) {
  for (const Damage& d : damages()) {
    if ((d.xor_only && blowfish) || (d.blowfish_only && !blowfish)) continue;
    fixture::PayloadOptions options;
    options.blowfish = blowfish;
    // The override works while the record is being written, so the checksum is taken over the
    // damaged content and the stub gets as far as the rule under test.
    options.record = fixture::record(d.record_field, d.flags);
    if (d.options) d.options(options);
    Bytes image = fixture::installer_image(fixture::read_file(stub_path()), fixture::payload_section(options));
    if (d.patch) d.patch(image, fixture::find_setup_section(image));
    const StubRun r = run_image(image, d.what);
    EXPECT_EQ(r.exitCode, 1) << d.what;
    EXPECT_EQ(r.fatal(), corrupt_message(d.expected)) << d.what << (blowfish ? " (Blowfish)" : " (XOR)");
    // The dump must hold no product name, which shows that a refused payload is not reported as
    // read, not even in part.
    EXPECT_EQ(r.values.count("product.name"), 0u) << d.what << ": nothing is read after a failed check";
  }
}

TEST_F(PayloadTest, EveryDamageGivesItsNumberWithXor) {
  run_damage_table(false, [](const Bytes& image, const std::string&) { return run(write_installer(image, "damage")); });
}

TEST_F(PayloadTest, EveryDamageGivesItsNumberWithBlowfish) {
  run_damage_table(true, [](const Bytes& image, const std::string&) { return run(write_installer(image, "damage")); });
}

TEST_F(PayloadTest, GoodPayloadIsReadToTheEndAndTheRunEndsQuietly) {
  for (bool blowfish : {false, true}) {
    fixture::PayloadOptions options;
    options.blowfish = blowfish;
    options.flags2 = kFlags2PayloadFreeImage;
    // The verify flag is switched on here as well, so an untouched stub has to pass the same check
    // that gives error 40 in the damage table.
    options.record = fixture::record(nullptr, 0x10004 | kVerifyExecutableFlag);
    const Bytes image = fixture::installer_image(stub(), fixture::payload_section(options));
    const StubRun r = run(write_installer(image, "good"));
    // The exit code is 1 for a good payload too; the empty fatal text on the next line is what
    // marks success.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.fatal(), "");
    EXPECT_EQ(r.value("payload.cipher"), blowfish ? "blowfish" : "xor");
    EXPECT_EQ(r.value("product.name"), "Widget");
    EXPECT_EQ(r.value("texts.English.text_0"), "Hello <product>");
    EXPECT_EQ(r.value("texts.Deutsch.text_2"), "nur deutsch");
    EXPECT_EQ(r.value("texts.English.text_1"), "a\\r\\nb");
    EXPECT_EQ(r.value("flags.verify_executable"), "true");
    // The payload-free image is the stub as it was, byte for byte, but for
    // the PE checksum field that the installer carries.
    EXPECT_EQ(r.value("payload.uninstaller_image_size"), std::to_string(stub().size()));
    Bytes bare = stub();
    // Offset 60 of a DOS header holds the position of the PE header, and the checksum field is
    // counted from there. Copying the installer's checksum into the bare stub gives the bytes the
    // payload-free image should have.
    const uint32_t checksum_field = fixture::get_u32(bare, 60) + kPeChecksumFieldOffset;
    fixture::put_u32(bare, checksum_field, fixture::get_u32(image, checksum_field));
    EXPECT_EQ(r.value("payload.uninstaller_image_checksum"),
              std::to_string(payloadChecksum(bare.data(), int32_t(bare.size()))));
  }
}

TEST_F(PayloadTest, DamageFoundAfterTheConfigurationUsesTheConfiguredTexts) {
  // Text 13 is the corrupt-installer format and text 21 the caption; printf
  // directives other than the one "%d" stay as they are.
  fixture::PayloadOptions options;
  // Here each of the fields 63 to 66 writes its own part: one language, 22 texts, the language's
  // name and then the texts. Twenty-two is the smallest count that includes text 21, the caption.
  options.record = fixture::record(
      [](int field, ByteWriter& w) {
        if (field == 63) return w.u8(1), true;
        if (field == 64) return w.u32(22), true;
        if (field == 65) return fixture::must(w.zwide(u"English")), true;
        if (field != 66) return false;
        for (int n = 0; n < 22; ++n)
          fixture::must(w.zwide(n == 13 ? u"<product> ist kaputt (%s%n): %d" : n == 21 ? u"Fehler" : u""));
        return true;
      },
      0x10004 | kVerifyExecutableFlag);
  Bytes image = fixture::installer_image(stub(), fixture::payload_section(options));
  image[fixture::find_setup_section(image).rawPointer - 1] ^= 0x01;  // the stub part: error 40
  const fs::path program = write_installer(image, "texts");
  // <product> becomes the product name and %d the error number. That %s%n come through unchanged
  // shows that the configured text is not handed to a printf function as its format.
  EXPECT_EQ(run(program).fatal(), "Widget ist kaputt (%s%n): 40");
  auto background = prefix_->start(program, {});
  ASSERT_TRUE(prefix_->wait_for_window_text("Widget ist kaputt (%s%n): 40"));
  EXPECT_TRUE(prefix_->click("Fehler", "OK"));
  EXPECT_EQ(background.wait().exitCode, 1);
}

TEST_F(PayloadTest, SilentRunChangesTheFlags) {
  fixture::PayloadOptions options;
  // With the added bits both page flags read "true" in the automatic run below. This makes the
  // "false" of the silent run an effect of /silent and not of the record.
  options.record = fixture::record(nullptr, 0x10004 | (uint64_t(1) << 7) | (uint64_t(1) << 34));
  const fs::path program = write_installer(fixture::installer_image(stub(), fixture::payload_section(options)), "flags");
  const StubRun silent = run(program, {"/silent"});
  EXPECT_EQ(silent.value("flags.show_destination_page"), "false");
  EXPECT_EQ(silent.value("flags.show_start_menu_page"), "false");
  EXPECT_EQ(silent.value("flags.no_background_window"), "true");
  EXPECT_EQ(silent.value("flags.no_greeting_page"), "true");
  // The control run: the same installer with /a keeps the flags that /silent changes.
  const StubRun automatic = run(program, {"/a"});
  EXPECT_EQ(automatic.exitCode, 1);
  EXPECT_EQ(automatic.value("flags.show_destination_page"), "true");
  EXPECT_EQ(automatic.value("flags.show_start_menu_page"), "true");
  EXPECT_EQ(automatic.value("flags.no_background_window"), "false");
}

TEST_F(PayloadTest, ButtonImagesAreDroppedBeforeServer2003AndVista) {
  // XP is only offered by a 32-bit prefix.
  WinePrefix old_systems("payload-xp", WineArch::Win32);
  fixture::PayloadOptions options;
  options.flags2 = 0x400;  // images on buttons
  options.record = fixture::record();
  // One installer serves all three versions, so a different result can come only from the Windows
  // version the prefix reports.
  const fs::path program = write_installer(fixture::installer_image(stub(), fixture::payload_section(options)), "images");
  const struct {
    const char* version;
    const char* kept;
  } rows[] = {{"winxp", "false"}, {"vista", "true"}, {"win7", "true"}};
  for (const auto& row : rows) {
    // Stops the test on failure, because the prefix would keep its previous version and the
    // following checks would judge the wrong system.
    ASSERT_EQ(old_systems.run("winecfg", {"/v", row.version}).exitCode, 0) << row.version;
    const StubRun r = run(program, {"/silent"}, &old_systems);
    EXPECT_EQ(r.fatal(), "") << row.version;
    EXPECT_EQ(r.value("flags.button_images"), row.kept) << row.version;
  }
}

}  // namespace
}  // namespace cavalon::test
