// Builder to stub: a project that sets every key is built with the builder
// library and run under Wine with the settings dump switched on; every
// setting the stub read must be the project's value, for an XOR and a
// Blowfish payload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "authoring/builder.h"
#include "format/checksum.h"
#include "format/payload_format.h"
#include "tests/fixtures/installer_fixture.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// Writes a byte as two lower-case digits, high half first, so 0xFF becomes "ff" and a line feed
// "0a". The expected values for embedded files go through here because the dump shows those
// contents in hex.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned on purpose: with a signed char a byte such as 0xFF would be
  // negative, and the shift would give a negative index into the digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// UTF-16LE bytes of an ASCII text.
std::string utf16(const std::string& ascii) {
  // Adds a zero high byte after the character, so "L" becomes 4C 00. This holds for codes below
  // 0x80 only; a letter such as "é" would come out as two wrong units. No byte order mark is
  // added, so callers put FF FE in front themselves.
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Replaces what an earlier run may have left under the same name. Binary mode keeps CR LF and zero
// bytes as they are given.
void write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// FF FE is the little-endian byte order mark that tells this text from UTF-8. The same constant is
// written to disk and expected in the dump, so a conversion on the way would show up.
const std::string kLicense = "\xFF\xFE" + utf16("Licence\r\nterms");  // UTF-16: stored as it is
const std::string kReadmeRtf = "{\\rtf1 read me}";                   // RTF: stored as it is
// Has a bare LF and no byte order mark. The value expected back for this file is spelled out in
// expected_settings, because the bytes in the dump differ from the ones written here.
const std::string kReadmeUtf8 = "Zeile 1\nZeile 2";                   // UTF-8: made UTF-16 with CR LF
const std::string kSound = "RIFF\x04\0\0\0WAVE";
// The length is passed because the data begins with a zero byte; without it the string would be
// empty. It must follow the text: 4 header bytes and the 9 letters of "uninstall" make 13. The two
// icons below count the same way, 4 + 7 = 11 and 4 + 4 = 8.
const std::string kUninstallIcon = std::string("\0\0\1\0uninstall", 13);
const std::string kDisplayIcon = std::string("\0\0\1\0display", 11);
const std::string kDesktopIcon = std::string("\0\0\1\0desk", 8);
const std::string kBitmap = "BM back bitmap";
// Expected in the dump byte for byte, so its line ends are written out as CR LF here.
const std::string kMerge = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Trip]\r\n";

// Returns the TOML text with the cipher name put in. A value changed here must be changed in
// expected_settings too, since the test compares the two by hand-written pairs. The file names in
// it must match those the test writes next to project.toml.
std::string project(const std::string& cipher) {
  // Raw strings keep the backslashes and quotes of the TOML as typed. A closing parenthesis
  // directly followed by a double quote would end the literal early, so no value may contain that
  // pair. The text is cut in three so that the cipher name, and for Blowfish a cipher_key line,
  // can go in between.
  return R"([product]
name = "Round Trip"
company = "Trip Works"
description = "Round Trip – Deluxe"
version = "3.4.5"
install_folder = 'C:\RT\App'
start_menu_folder = "RT Menu"
registry_key = 'Trip Works\RT'
uninstall_key_name = "RTKey"
bitness = "32"
time_stamp = 2023-11-05T07:08:09
install_path_source = 'HKLM\Software\Trip\Path'
min_upgrade_version = "1.1"
no_downgrade_below = "0.5"
upgrade_in_place_version = "2.0"
extra_disk_space = 123456789
refused_systems = ["win95", "win10"]
languages = ["English", "Deutsch"]

[product.required]
registry_location = 'HKLM\Software\Req'
display_name = "Req Runtime"
min_version = "4.0"

[installer]
automatic_mode = "off_unless_silent"
min_step_display_time = 321
shortcut_mode = "all_users"
start_sound = "sound.wav"
add_to_path_subfolder = "bin"

[installer.progress_placement]
horizontal = "left"
vertical = "top"

[shared]
base = "common_app_data"
path = 'C:\RTShared'
portable_subfolder = "portable"

[uninstall]
subdir = "uninst"
uninstaller_name = "RT Uninstall.exe"
icon = "uninstall.ico"
display_icon = "display.ico"
support_offer = "Call us"

[[uninstall.value]]
name = "HelpLink"
data = "http://help.invalid"

[[uninstall.value]]
name = "NoModify"
type = "number"
data = 1

[wizard]
caption = "<product> Setup"
picture_frame = "thin"
greeting_link = "http://link.invalid"
license_files = ["license.txt"]
readme_files = ["readme.rtf", "readme2.txt"]

[wizard.page_styles]
greeting = 0
language = 1
license = 2
readme = 3
destination = 0
start_menu = 1
progress = 2
summary = 3

[background]
taskbar_text = "RT Taskbar"
title = "RT Title"
title_size = 1.5
title_color = "#102030"
title_shadow = 3
title_position = "top_centre"
title_font = "Verdana"
top_color = "#FF0000"
bottom_color = 0x00ABCDEF
bitmap = "back.bmp"
bitmap_tpi = 72
bitmap_size = 80
stretch_mode = "tile"

[background.copyright]
position = "bottom_left"
color = "#00FF00"
size = 0.75
text = "(c) Trip"
font = "Courier"

[shortcuts]
desktop_folder = "RT Desk"
desktop_folder_icon = "desk.ico"
root_command = "root.exe"
root_name = "Root RT"
pin_command = '"%InstallDir%\rt.exe" -p'
pin_name = "RT Pin"

[[shortcut]]
target = '%InstallDir%\rt.exe'
name = 'Tools\RT'
icon = "rté.ico"
arguments = "-x"
working_folder = '%InstallDir%'
desktop = true
start_menu = false
startup = true
other_folder = 'C:\Links'
permanent = true
show = "maximized"

[batches]
pre_install = "echo pre"
post_install = "echo one\necho two"
install_exit = "echo exit"
uninstall_before = "echo ub"
uninstall_after = "echo ua"
upgrade = "echo up"
reinstall = "echo re"

[finish]
run = '%InstallDir%\rt.exe'
open1 = "doc1.txt"
open2 = "doc2.txt"
completion_first_install = "first"
completion_upgrade = "upgrade"
completion_downgrade = "downgrade"
completion_reinstall = "reinstall"

[notify]
start_url = "http://start.invalid"
install_url = "http://install.invalid"
uninstall_url = "http://uninstall.invalid"
link_url = "http://link-click.invalid"

[registry]
merge_file = "merge.reg"

[[registry.entry]]
key = 'HKCU\Software\Trip'

[[registry.entry]]
key = 'HKCU\Software\Trip'
value = "Count"
type = "dword"
data = 5
action = "write_if_absent"

[[association]]
type = "default_verb"
extension = ".rt"
file_type = "RT.Doc"
description = "RT Dokument für alle"
verb = "edit"
verb_label = "&Edit"
command = 'notepad.exe "%1"'
icon = "rt.exe,0"
language = "Deutsch"

[[firewall]]
program = '%InstallDir%\rt.exe'
name = "RT"

[[firewall]]
port = 8080
protocols = ["tcp", "udp"]
keep_after_uninstall = true

[[close_application]]
class = "RTWindow"
title = "RT*"
name = "Round Trip"
action = "ask"
at_install = true
at_uninstall = false

[[file_deletion]]
path = "*.old"
condition = "size_at_least"
value = 100
at_restart_only = true
at_install = true
at_uninstall = true

[payload]
cipher = ")" + cipher + R"("
)" + (cipher == "blowfish" ? "cipher_key = \"0011223344556677\"\n" : "") +
         R"(
[flags]
show_destination_page = false
single_instance = true
verify_executable = true
no_greeting_page = true
restore_point = true
ascii_destination_only = true
desktop_folder_defaults_to_product_name = true
other_bits = [3, 63]
other_header_bits = [14]

[texts.English]
greeting = "Hello from <product>"
text_200 = "two hundred"

[texts.Deutsch]
greeting = "Hallo\nWelt"
error_caption = "Fehler"
)";
}

// Every setting the stub dumps, as the project above gives it (texts apart).
std::map<std::string, std::string> expected_settings(const std::string& cipher, size_t stub_size) {
  // Values are in the form of the dump, not of the project. Choices appear as their stored
  // numbers, so show = "maximized" is 2. Backslashes are doubled, CR LF is shown as \r\n, and
  // embedded files are in hex. A "#RRGGBB" colour is stored with red in the lowest byte: "#102030"
  // becomes 0x302010, printed as 3153936, while the plain number 0x00ABCDEF passes unchanged.
  // Listed systems are joined as bits, 0x4 | 0x8000 = 32772.
  std::map<std::string, std::string> e = {
      {"payload.cipher", cipher},
      {"payload.part_count", "0"},
      {"payload.archive_length", "0"},
      {"payload.uninstaller_image_size", std::to_string(stub_size)},
      {"flags.other_bits", "3,63"},
      {"flags.other_header_bits", "14"},
      {"installer.automatic_mode", "2"},
      {"background.taskbar_text", "RT Taskbar"},
      {"background.title", "RT Title"},
      {"background.title_size", "1.5"},
      {"installer.progress_placement", "9"},
      {"installer.min_step_display_time", "321"},
      {"installer.shortcut_mode", "1"},
      {"product.time_stamp", "2023-11-05T07:08:09"},
      {"product.company", "Trip Works"},
      {"product.name", "Round Trip"},
      {"product.description", "Round Trip – Deluxe"},
      {"product.bitness", "2"},
      {"shared.base", "1"},
      {"shared.path", "C:\\\\RTShared"},
      {"shared.portable_subfolder", "portable"},
      {"product.start_menu_folder", "RT Menu"},
      {"product.version", "3.4.5"},
      {"product.install_folder", "C:\\\\RT\\\\App"},
      {"product.registry_key", "Trip Works\\\\RT"},
      {"registry.entries", "HKCU\\\\Software\\\\Trip\\r\\nHKCU\\\\Software\\\\Trip,Count,4,5,6\\r\\n"},
      {"registry.merge_file", hex(kMerge)},
      {"background.bitmap_size", "80"},
      {"background.stretch_mode", "3"},
      {"wizard.greeting_link", "http://link.invalid"},
      {"wizard.license_files.count", "1"},
      {"wizard.license_files.0", hex(kLicense)},
      {"wizard.readme_files.count", "2"},
      {"wizard.readme_files.0", hex(kReadmeRtf)},
      {"wizard.readme_files.1", hex("\xFF\xFE" + utf16("Zeile 1\r\nZeile 2"))},
      {"uninstall.subdir", "uninst"},
      {"uninstall.uninstaller_name", "RT Uninstall.exe"},
      {"product.uninstall_key_name", "RTKey"},
      {"product.install_path_source", "HKLM\\\\Software\\\\Trip\\\\Path"},
      {"wizard.caption", "<product> Setup"},
      {"wizard.picture_frame", "2"},
      {"background.title_color", std::to_string(0x302010)},
      {"background.title_shadow", "3"},
      {"background.title_position", "2"},
      {"background.title_font", "Verdana"},
      {"background.top_color", std::to_string(0x0000FF)},
      {"background.bottom_color", std::to_string(0x00ABCDEF)},
      {"background.bitmap", hex(kBitmap)},
      {"background.bitmap_tpi", "72"},
      {"background.copyright.position", "4"},
      {"background.copyright.color", std::to_string(0x00FF00)},
      {"background.copyright.size", "0.75"},
      {"background.copyright.text", "(c) Trip"},
      {"background.copyright.font", "Courier"},
      {"product.required.registry_location", "HKLM\\\\Software\\\\Req"},
      {"product.required.display_name", "Req Runtime"},
      {"product.required.min_version", "4.0"},
      {"installer.start_sound", hex(kSound)},
      {"shortcuts.desktop_folder", "RT Desk"},
      {"shortcuts.desktop_folder_icon", hex(kDesktopIcon)},
      {"batches.pre_install", "echo pre"},
      {"batches.post_install", "echo one\\r\\necho two"},
      {"batches.install_exit", "echo exit"},
      {"batches.uninstall_before", "echo ub"},
      {"batches.uninstall_after", "echo ua"},
      {"batches.upgrade", "echo up"},
      {"batches.reinstall", "echo re"},
      {"reserved.block", std::string(40, '0')},
      {"product.refused_systems", std::to_string(0x4 | 0x8000)},
      {"installer.archive_in_file", "0"},
      {"finish.run", "%InstallDir%\\\\rt.exe"},
      {"finish.open1", "doc1.txt"},
      {"finish.open2", "doc2.txt"},
      {"notify.start_url", "http://start.invalid"},
      {"notify.install_url", "http://install.invalid"},
      {"finish.completion_first_install", "first"},
      {"finish.completion_upgrade", "upgrade"},
      {"finish.completion_downgrade", "downgrade"},
      {"finish.completion_reinstall", "reinstall"},
      {"notify.uninstall_url", "http://uninstall.invalid"},
      {"notify.link_url", "http://link-click.invalid"},
      {"product.min_upgrade_version", "1.1"},
      {"product.no_downgrade_below", "0.5"},
      {"reserved.text", ""},
      {"product.upgrade_in_place_version", "2.0"},
      {"firewall.text", "%InstallDir%\\\\rt.exe;RT;;\\r\\n8080;;3;1\\r\\n"},
      {"installer.add_to_path_subfolder", "bin"},
      {"product.extra_disk_space", "123456789"},
      {"wizard.page_styles.greeting", "0"},
      {"wizard.page_styles.language", "1"},
      {"wizard.page_styles.license", "2"},
      {"wizard.page_styles.readme", "3"},
      {"wizard.page_styles.destination", "0"},
      {"wizard.page_styles.start_menu", "1"},
      {"wizard.page_styles.progress", "2"},
      {"wizard.page_styles.summary", "3"},
      {"uninstall.icon", hex(kUninstallIcon)},
      {"file_deletion.count", "1"},
      {"file_deletion.0.path", "*.old"},
      {"file_deletion.0.condition", "5"},
      {"file_deletion.0.value", "100"},
      {"file_deletion.0.at_restart_only", "true"},
      {"file_deletion.0.at_restart_if_locked", "false"},
      {"file_deletion.0.at_install", "true"},
      {"file_deletion.0.at_uninstall", "true"},
      {"association.count", "1"},
      {"association.0.type", "1"},
      {"association.0.extension", ".rt"},
      {"association.0.file_type", "RT.Doc"},
      {"association.0.description", "RT Dokument f\\xfcr alle"},  // code page 1252
      {"association.0.verb", "edit"},
      {"association.0.verb_label", "&Edit"},
      {"association.0.command", "notepad.exe \"%1\""},
      {"association.0.icon", "rt.exe,0"},
      {"association.0.language", "Deutsch"},
      {"shortcut.count", "1"},
      {"shortcut.0.target", "%InstallDir%\\\\rt.exe"},
      {"shortcut.0.name", "Tools\\\\RT"},
      {"shortcut.0.icon", "|rt\\xc3\\xa9.ico"},  // a path text: "|" and UTF-8
      {"shortcut.0.arguments", "-x"},
      {"shortcut.0.working_folder", "%InstallDir%"},
      {"shortcut.0.desktop", "true"},
      {"shortcut.0.start_menu", "false"},
      {"shortcut.0.startup", "true"},
      {"shortcut.0.other_folder", "C:\\\\Links"},
      {"shortcut.0.permanent", "true"},
      {"shortcut.0.show", "2"},
      {"shortcuts.root_command", "root.exe"},
      {"shortcuts.root_name", "Root RT"},
      {"shortcuts.pin_command", "\"%InstallDir%\\\\rt.exe\" -p"},
      {"shortcuts.pin_name", "RT Pin"},
      {"uninstall.value.count", "2"},
      {"uninstall.value.0.name", "HelpLink"},
      {"uninstall.value.0.type", "1"},
      {"uninstall.value.0.data", "http://help.invalid"},
      {"uninstall.value.1.name", "NoModify"},
      {"uninstall.value.1.type", "4"},
      {"uninstall.value.1.data", "1"},
      {"uninstall.support_offer", "Call us"},
      {"uninstall.display_icon", hex(kDisplayIcon)},
      {"close_application.count", "1"},
      {"close_application.0.class", "RTWindow"},
      {"close_application.0.title", "RT*"},
      {"close_application.0.name", "Round Trip"},
      {"close_application.0.action", "2"},
      {"close_application.0.at_install", "true"},
      {"close_application.0.at_uninstall", "false"},
      {"product.languages", "English,Deutsch"},
      {"texts.count", "201"},
      {"texts.current_language", "0"},
  };
  // Added for Blowfish only. In the XOR run a dumped payload.cipher_key would be a key without an
  // expected value and would fail the test, so this condition also checks that no key is reported
  // there.
  if (cipher == "blowfish") e["payload.cipher_key"] = "0011223344556677";
  // Flags: the documented defaults, changed where the project says so.
  const std::set<std::string> on = {
      "uninstaller_start_menu_shortcut", "uninstaller", "compress_archive", "write_install_log",
      "show_start_menu_page", "show_progress_page", "window_icons", "uninstaller_without_payload",
      "single_instance", "verify_executable", "no_greeting_page", "restore_point", "ascii_destination_only",
      "desktop_folder_defaults_to_product_name"};
  // The first eight names are not mentioned in the project and are on by default; the other six
  // are switched on under [flags]. Flags that are off, such as show_destination_page, are left
  // out, because the test accepts an unlisted flag only with the value "false".
  for (const std::string& name : on) e["flags." + name] = "true";
  return e;
}

// Turns the dump into a map from key to value. It relies on one setting per line, which holds
// because line breaks inside values are escaped in the dump. If a key comes twice, the later line
// wins.
std::map<std::string, std::string> parse_dump(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Cuts at the first " = ", so a value may itself contain that sequence. An empty value works
    // as well: in "reserved.text = " the match is at 13 and substr(16) starts exactly at the end,
    // which gives "". Lines without the separator are skipped.
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

// The parameter is the cipher name as the project file spells it. It also goes into the folder and
// prefix names, so it has to be usable in a path.
class RoundTripTest : public ::testing::TestWithParam<std::string> {};

// Takes one cipher through the whole chain: write the project and its files, build the installer,
// run it, then compare the dump in both directions. The texts are checked separately at the end.
TEST_P(RoundTripTest, EverySettingReachesTheStub) {
  const std::string cipher = GetParam();
  // A folder per cipher keeps the two instances from sharing files or a dump.
  const fs::path dir = scratch_dir() / ("round-trip-" + cipher);
  fs::create_directories(dir);
  // The contents that the project refers to by relative name, so they lie beside project.toml.
  // Names such as rt.exe and rté.ico have no file here: they are stored as text and are not
  // embedded.
  write(dir / "license.txt", kLicense);
  write(dir / "readme.rtf", kReadmeRtf);
  write(dir / "readme2.txt", kReadmeUtf8);
  write(dir / "sound.wav", kSound);
  write(dir / "uninstall.ico", kUninstallIcon);
  write(dir / "display.ico", kDisplayIcon);
  write(dir / "desk.ico", kDesktopIcon);
  write(dir / "back.bmp", kBitmap);
  write(dir / "merge.reg", kMerge);
  write(dir / "project.toml", project(cipher));

  const authoring::BuildOutcome built =
      authoring::build_installer({dir / "project.toml", dir / "setup.exe", stub_path()});
  // Fatal, because without an installer there is nothing to run. The builder reports success with
  // 0, unlike the installer, whose expected exit code below is 1.
  ASSERT_EQ(built.exitCode, 0);

  WinePrefix prefix("round-trip-" + cipher);
  const fs::path dump = dir / "dump.txt";
  // The variable reaches the stub through the environment inherited by the run, so it has to be
  // set before it. The path is given in Windows form because the program that opens it runs under
  // Wine.
  setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
  const RunResult run = prefix.run(dir / "setup.exe", {});  // interactive: the flags stay as stored
  // Cleared straight after the run, before any assertion can leave the test, so that later runs
  // from this process do not write to this dump.
  unsetenv("CAVALON_DUMP_SETTINGS");
  // Not fatal, so that with an unexpected exit code the dump is still read and can show the
  // reason.
  EXPECT_EQ(run.exitCode, 1);
  std::ifstream in(dump, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::map<std::string, std::string> got = parse_dump(text.str());
  // The call to at() is safe although the key is normally absent: the message after the assertion
  // is evaluated only when the assertion fails, and then the key exists.
  ASSERT_EQ(got.count("fatal"), 0u) << got.at("fatal");

  // Not const, because the image checksum is added below. The size expected for the uninstaller
  // image is that of the whole stub file.
  std::map<std::string, std::string> expected = expected_settings(cipher, fixture::read_file(stub_path()).size());
  // The payload-free uninstaller is the stub again, with the PE checksum
  // field that the builder gave the installer.
  fixture::Bytes bare = fixture::read_file(stub_path());
  const fixture::Bytes installer = fixture::read_file(dir / "setup.exe");
  // Offset 60 of a PE file holds the position of its PE header, and the constant leads from there
  // to the checksum field. The position is worked out from the stub and used for both files, so it
  // relies on the installer keeping the stub's header layout.
  const uint32_t checksum_field = fixture::get_u32(bare, 60) + kPeChecksumFieldOffset;
  // Must come before the checksum is taken: the four copied bytes are part of the image being
  // summed, and with the stub's own field the result would differ.
  fixture::put_u32(bare, checksum_field, fixture::get_u32(installer, checksum_field));
  expected["payload.uninstaller_image_checksum"] = std::to_string(payloadChecksum(bare.data(), int32_t(bare.size())));
  // Every setting but the texts is compared; a flag not named as on must be off.
  for (const auto& [key, value] : got) {
    // rfind with position 0 can match only at the start, so this is a prefix test. The language
    // name is part of the prefix, which keeps texts.count and texts.current_language in the
    // comparison.
    if (key.rfind("texts.English.", 0) == 0 || key.rfind("texts.Deutsch.", 0) == 0) continue;
    const auto it = expected.find(key);
    // A key without an expected value passes only as a flag that is off. A setting newly added to
    // the dump therefore fails here until it is added to expected_settings.
    if (it == expected.end()) {
      EXPECT_TRUE(key.rfind("flags.", 0) == 0 && value == "false") << key << " = " << value;
      // Needed because the iterator is at the end here and must not be dereferenced below.
      continue;
    }
    EXPECT_EQ(value, it->second) << key;
  }
  // The opposite direction: the loop above sees only what was dumped, so a setting that the stub
  // no longer reports would go unnoticed without this one.
  for (const auto& [key, value] : expected) EXPECT_EQ(got.count(key), 1u) << "missing: " << key;

  // The texts: given ones, the line-break rule, the fallback to the first
  // language, and the built-in texts behind both.
  EXPECT_EQ(got.at("texts.English.text_1"), "Hello from <product>");
  // The \n in the project is a TOML escape for a line feed. It is stored as CR LF, and the dump
  // then shows that as the four characters \r\n.
  EXPECT_EQ(got.at("texts.Deutsch.text_1"), "Hallo\\r\\nWelt");
  // error_caption is text 21 and is given for Deutsch only, so the English line below must show
  // the built-in "Error".
  EXPECT_EQ(got.at("texts.Deutsch.text_21"), "Fehler");
  EXPECT_EQ(got.at("texts.English.text_21"), "Error");
  EXPECT_EQ(got.at("texts.English.text_200"), "two hundred");
  // Deutsch has no text_200 of its own and takes the one from English, the first language in the
  // project's list.
  EXPECT_EQ(got.at("texts.Deutsch.text_200"), "two hundred");
  // The placeholder is still in the text, so the dump shows texts before the product name is
  // filled in.
  EXPECT_EQ(got.at("texts.English.text_0"), "<product> Setup");
  EXPECT_EQ(got.count("texts.English.text_13"), 0u);  // empty: the built-in corrupt message
  // Reached even after failed EXPECT checks, but not after a failed ASSERT, which returns earlier
  // and leaves the folder with the project, installer and dump in place.
  fs::remove_all(dir);
}

// Runs the test once per name. A further cipher would need its key line in project() and its
// expected key in expected_settings if it uses one, since both add them for "blowfish" only.
INSTANTIATE_TEST_SUITE_P(Ciphers, RoundTripTest, ::testing::Values("xor", "blowfish"));

}  // namespace
}  // namespace cavalon::test
