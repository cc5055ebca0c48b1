/*
 * Tests the text format of the uninstall file in both directions: records written, read back and
 * written again, the exact bytes of the layout, and how the parser treats malformed, cut or random
 * input. The first tests work on strings in memory through format_uninstall_data and
 * parse_uninstall_data. Those on the UninstallDataFile fixture go through real files in a scratch
 * folder, where a journal and a set of texts become the file. Some of them change the process-wide
 * installation settings, which the fixture saves and restores.
 */
#include "installer/uninstall/uninstall_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scratch_folder_for_testing.h"
#include "installer/state/run_settings.h"

namespace cavalon {
namespace {

std::string bytes_of(const String& s) { return std::string(s.bytes(), size_t(s.length())); }
std::wstring wide_of(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
bool ends_with(const std::string& text, const std::string& end) {
  // The length is tested first, since the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Leaves passMask at its default; a test that depends on the mask sets it afterwards.
CloseApplication close_entry(const char* window_class, const char* title, const char* name, uint32_t action) {
  CloseApplication entry;
  entry.windowClass = String(window_class);
  entry.windowTitle = String(title);
  entry.displayName = String(name);
  entry.action = action;
  return entry;
}

FileDeletion deletion(const char* specification, uint8_t kind, const char* value, uint8_t flags) {
  FileDeletion d;
  d.specification = String(specification);
  d.conditionKind = kind;
  d.conditionValue = String(value);
  d.flags = flags;
  return d;
}

FileAssociation association(const char* extension, const char* program, const char* verb, const wchar_t* icon) {
  FileAssociation a;
  a.extension = String(extension);
  a.fileTypeName = String(program);
  a.verb = String(verb);
  a.icon = String(icon);
  return a;
}

// A record with something in every section, and texts that test the format.
UninstallSections every_section() {
  UninstallSections s;
  s.messages.set(10, String(L"These items could not be removed:\r\n%s"));  // two lines
  s.messages.set(53, String(L"Remove Caf\u00e9 \u4e2d\u6587?"));
  s.messages.set(111, String(L"  leading blanks stay"));
  s.windowTitle = String(L"Caf\u00e9 Setup");
  // The name contains the field separator and quotation marks, so it survives only if the writer
  // quotes the field and the reader undoes that.
  s.closeApplications.append(close_entry("AppMain", "", "App, the \"main\" window", 2));
  s.closeApplications.append(close_entry("*Helper", "*Helper Title;", "#helper", 3));
  // The comma in the icon needs no quoting here, because the fields of an association are
  // separated by "~!~".
  s.associations.append(association(".caf", "Cafe.Document", "open", L"C:\\Caf\u00e9\\app.exe,0"));
  s.associations.append(association(".cfx", "Cafe.Extra", "print", L""));
  s.firewallLines.append(String("8080;Cafe Server;1;"));
  s.firewallLines.append(String("%InstallDir%\\server.exe;Cafe;0;"));
  s.infLines.append(String("|C:\\Caf\xc3\xa9\\driver.inf"));
  s.msiLines.append(String("\"C:\\Setup\\runtime, v2.msi\",2"));
  s.registryScript = String(L"\\HKLM\\Software\\Caf\u00e9\r\n\\HKLM\\Software\\Cafe,Name,1,text,1\r\n");
  s.fileDeletions.append(deletion("%InstallDir%\\logs\\a,b.log", 4, "100", 0x8));
  s.fileDeletions.append(deletion("%InstallDir%\\install-only.tmp", 0, "", 0x4));  // not for the uninstaller
  // The leading blank belongs to the file name, so the reader must not trim this field, although
  // it does trim the fields of an association.
  s.fileDeletions.append(deletion(" spaced.txt", 2, "2020/01/02 03:04:05", 0x8 | 0x2));
  return s;
}

const char kItems[] = "C:\\Cafe\\app.exe\r\n~C:\\Cafe\r\n!HKLM\\Software\\Cafe\\Name\r\n*HKLM\\Software\\Cafe64\r\n";

TEST(UninstallData, EverySectionIsWrittenReadAndWrittenAgainToTheSameBytes) {
  const UninstallSections written = every_section();
  const String first = format_uninstall_data(String(kItems), written);

  UninstallData read;
  parse_uninstall_data(first.bytes(), first.length(), read);

  String items;
  // The writer puts two line breaks before [Strings], which the reader returns as empty item
  // lines. They are skipped here, otherwise the second file would start with more blank lines than
  // the first.
  for (int32_t i = 0; i < read.itemLines.count(); ++i)
    if (!read.itemLines.at(i).empty()) items.append(read.itemLines.at(i).bytes()).append("\r\n");
  EXPECT_EQ(bytes_of(items), kItems);

  const UninstallSections& r = read.sections;
  EXPECT_EQ(wide_of(r.messages.get(10)), L"These items could not be removed:\r\n%s");
  EXPECT_EQ(wide_of(r.messages.get(53)), L"Remove Caf\u00e9 \u4e2d\u6587?");
  EXPECT_EQ(wide_of(r.messages.get(111)), L"  leading blanks stay");
  // The writer puts out a fixed set of ids whether or not a text was given, so id 15 comes back as
  // present but empty.
  EXPECT_TRUE(r.messages.contains(15));  // written empty, read empty
  EXPECT_EQ(wide_of(r.messages.get(15)), L"");
  EXPECT_EQ(wide_of(r.windowTitle), L"Caf\u00e9 Setup");
  // The window title is stored under ~999 in the same section. The reader moves it to windowTitle
  // and does not leave it among the messages.
  EXPECT_FALSE(r.messages.contains(999));

  ASSERT_EQ(r.closeApplications.count(), 2);
  EXPECT_EQ(bytes_of(r.closeApplications.at(0).displayName), "App, the \"main\" window");
  EXPECT_EQ(r.closeApplications.at(0).action, 2u);
  // A line holds only class, title, name and action, so the reader has to supply the pass mask
  // itself.
  EXPECT_EQ(r.closeApplications.at(0).passMask, 2);
  EXPECT_EQ(bytes_of(r.closeApplications.at(1).windowClass), "*Helper");
  EXPECT_EQ(bytes_of(r.closeApplications.at(1).windowTitle), "*Helper Title;");
  EXPECT_EQ(bytes_of(r.closeApplications.at(1).displayName), "#helper");
  EXPECT_EQ(r.closeApplications.at(1).passMask, 1);

  ASSERT_EQ(r.associations.count(), 2);
  EXPECT_EQ(bytes_of(r.associations.at(0).extension), ".caf");
  EXPECT_EQ(bytes_of(r.associations.at(0).fileTypeName), "Cafe.Document");
  EXPECT_EQ(bytes_of(r.associations.at(0).verb), "open");
  EXPECT_EQ(wide_of(r.associations.at(0).icon), L"C:\\Caf\u00e9\\app.exe,0");
  EXPECT_EQ(wide_of(r.associations.at(1).icon), L"");

  ASSERT_EQ(r.firewallLines.count(), 2);
  EXPECT_EQ(bytes_of(r.firewallLines.at(1)), "%InstallDir%\\server.exe;Cafe;0;");
  ASSERT_EQ(r.infLines.count(), 1);
  EXPECT_EQ(bytes_of(r.infLines.at(0)), "|C:\\Caf\xc3\xa9\\driver.inf");
  ASSERT_EQ(r.msiLines.count(), 1);
  EXPECT_EQ(bytes_of(r.msiLines.at(0)), "\"C:\\Setup\\runtime, v2.msi\",2");
  EXPECT_EQ(wide_of(r.registryScript), wide_of(written.registryScript));

  // Three rules went in; the one with flags 0x4 alone is not written, so " spaced.txt" moves up to
  // index 1.
  ASSERT_EQ(r.fileDeletions.count(), 2);
  EXPECT_EQ(bytes_of(r.fileDeletions.at(0).specification), "%InstallDir%\\logs\\a,b.log");
  EXPECT_EQ(r.fileDeletions.at(0).conditionKind, 4);
  EXPECT_EQ(bytes_of(r.fileDeletions.at(0).conditionValue), "100");
  EXPECT_EQ(r.fileDeletions.at(0).flags, 0x8);
  EXPECT_EQ(bytes_of(r.fileDeletions.at(1).specification), " spaced.txt");
  EXPECT_EQ(bytes_of(r.fileDeletions.at(1).conditionValue), "2020/01/02 03:04:05");
  // 0x8 | 0x2 = 0xA: a rule that is kept keeps its other flag bits as well.
  EXPECT_EQ(r.fileDeletions.at(1).flags, 0xA);

  // Written from what was read, not from the original record, so a detail lost in either direction
  // shows up as a difference in bytes.
  const String second = format_uninstall_data(items, r);
  EXPECT_EQ(bytes_of(second), bytes_of(first));
}

TEST(UninstallData, LayoutOfTheFileIsFixed) {
  UninstallSections s;
  s.messages.set(10, String(L"Line one\r\nLine two"));
  s.messages.set(111, String(L"\u00c4rger"));
  // A surrogate without its partner has no UTF-8 form and is written as "?", while the complete
  // pair at the end becomes one character of four bytes. The result is "a?b? " followed by f0 9f
  // 98 80.
  const wchar_t halves[] = {L'a', 0xD83D, L'b', 0xDE00, L' ', 0xD83D, 0xDE00, 0};  // two halves, then a pair
  s.messages.set(30, String(halves));
  s.windowTitle = String(L"App Setup");
  s.closeApplications.append(close_entry("AppMain", "", "App", 0));
  s.fileDeletions.append(deletion("%InstallDir%\\a,b.txt", 0, "", 0x8));
  // The ids appear in ascending order, with an empty line for each one that has no text, and the
  // title comes last. Sections without entries are left out, and only a field with a comma in it
  // is quoted. A change to any of these bytes changes the format for files already on users'
  // machines.
  const std::string expected =
      "~C:\\App\r\n"
      "\r\n\r\n[Strings]\r\n"
      "~10\r\nLine one\r\nLine two\r\n~15\r\n\r\n~20\r\n\r\n~30\r\na?b? \xf0\x9f\x98\x80\r\n~34\r\n\r\n~35\r\n\r\n~49\r\n\r\n"
      "~53\r\n\r\n~55\r\n\r\n~56\r\n\r\n~57\r\n\r\n~58\r\n\r\n~59\r\n\r\n~65\r\n\r\n~67\r\n\r\n~68\r\n\r\n"
      "~69\r\n\r\n~70\r\n\r\n~71\r\n\r\n~74\r\n\r\n~79\r\n\r\n~80\r\n\r\n~99\r\n\r\n~100\r\n\r\n~101\r\n\r\n"
      "~104\r\n\r\n~107\r\n\r\n~108\r\n\r\n~109\r\n\r\n~110\r\n\r\n~111\r\n\xc3\x84rger\r\n"
      "~999\r\nApp Setup\r\n"
      "\r\n\r\n[AutoClose]\r\nAppMain,,App,0\r\n"
      "\r\n\r\n[ConditionalDelete]\r\n\"%InstallDir%\\a,b.txt\",0,,8\r\n";
  EXPECT_EQ(bytes_of(format_uninstall_data(String("~C:\\App\r\n"), s)), expected);

  // Nothing recorded: the item part is empty and no optional section appears.
  const std::string bare = bytes_of(format_uninstall_data(String(), UninstallSections()));
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(bare.rfind("\r\n\r\n[Strings]\r\n~10\r\n\r\n~15\r\n", 0), 0u);
  EXPECT_TRUE(ends_with(bare, "\r\n~111\r\n\r\n~999\r\n\r\n"));
  // The bracket of [Strings] is at index 4, after two CR LF pairs. Searching from 5 finds any
  // further section header.
  EXPECT_EQ(bare.find("[", 5), std::string::npos);
}

UninstallData parse(const std::string& text) {
  UninstallData data;
  // The length is passed explicitly, so zero bytes inside the text reach the parser.
  parse_uninstall_data(text.data(), int32_t(text.size()), data);
  return data;
}

TEST(UninstallData, StringTextsEndWhereTheFormatSays) {
  // Valid ids run from 1 to 1000, so the entries for 0, 1001 and 12a are dropped together with
  // their text. A line that starts with "~" or "[" ends the text before it even if it is no proper
  // id or header.
  const UninstallData d = parse(
      "[Strings]\r\n"
      "~10\r\nfirst line\r\n  second line, indented\r\n\r\n"  // trailing blank lines go
      "~15\r\nbefore\r\n~ a tilde line ends the text\r\nignored\r\n"
      "~20\r\ntext\r\n[INF] at the start of a line ends it\r\nignored\r\n"
      "~0\r\nid 0 is no entry\r\n"
      "~1001\r\nnor is 1001\r\n"
      "~12a\r\nnor a word\r\n"
      "~1000\r\nthe last id\r\n"
      "~30\r\nends at a header line\r\n  [msi]  \r\n\"x.msi\",1\r\n");
  const HashTable<String, int32_t>& m = d.sections.messages;
  EXPECT_EQ(wide_of(m.get(10)), L"first line\r\n  second line, indented");
  EXPECT_EQ(wide_of(m.get(15)), L"before");
  EXPECT_EQ(wide_of(m.get(20)), L"text");
  EXPECT_EQ(wide_of(m.get(1000)), L"the last id");
  EXPECT_EQ(wide_of(m.get(30)), L"ends at a header line");
  EXPECT_FALSE(m.contains(0));
  EXPECT_FALSE(m.contains(1001));
  EXPECT_FALSE(m.contains(12));
  // Ids 10, 15, 20, 30 and 1000, and nothing made up from the rejected lines.
  EXPECT_EQ(m.count(), 5);
  // Shows that "  [msi]  " did more than end the text: it opened its section in spite of the
  // blanks and the lower case.
  ASSERT_EQ(d.sections.msiLines.count(), 1);
}

TEST(UninstallData, HeadersInAnyCaseAndMalformedLinesLeftOut) {
  const UninstallData d = parse(
      "C:\\App\\a.txt\r\n"
      "   [ASSOCIATIONS]\t\r\n"
      ".txt~!~App.Text~!~~!~C:\\icon.ico\r\n"        // no verb: dropped
      "~!~App.Text~!~open~!~\r\n"                    // no extension: dropped
      " .app ~!~ App.File ~!~ open \r\n"             // no icon field: kept, fields trimmed
      "[autoclose]\r\n"
      "Class,Title,Name\r\n"                         // three fields
      "Class,Title,Name,1,extra\r\n"                 // five fields
      "Class,Title,Name,close\r\n"                   // action is not a number
      "Class,Title,Name,1\r\n"
      "[conditionaldelete]\r\n"
      "a.txt,256,,8\r\n"                             // kind out of range
      "b.txt,0,,x\r\n"                               // flags not a number
      "c.txt,-1,,8\r\n"
      "d.txt,1,2020/01/01,8\r\n"
      "[Firewall]\r\n"
      "\r\n"
      "8080;Server;1;\r\n"
      "\r\n");
  ASSERT_EQ(d.itemLines.count(), 1);
  EXPECT_EQ(bytes_of(d.itemLines.at(0)), "C:\\App\\a.txt");
  ASSERT_EQ(d.sections.associations.count(), 1);
  EXPECT_EQ(bytes_of(d.sections.associations.at(0).extension), ".app");
  EXPECT_EQ(bytes_of(d.sections.associations.at(0).fileTypeName), "App.File");
  EXPECT_EQ(bytes_of(d.sections.associations.at(0).verb), "open");
  ASSERT_EQ(d.sections.closeApplications.count(), 1);
  EXPECT_EQ(d.sections.closeApplications.at(0).action, 1u);
  // Only d.txt passes. The kind is stored in eight bits, so an unchecked 256 would turn into 0 and
  // the line into a rule of another kind; -1 is refused in the same way.
  ASSERT_EQ(d.sections.fileDeletions.count(), 1);
  EXPECT_EQ(bytes_of(d.sections.fileDeletions.at(0).specification), "d.txt");
  // The blank lines around the entry are separators and must not become empty firewall lines.
  ASSERT_EQ(d.sections.firewallLines.count(), 1);
}

TEST(UninstallData, DamagedTextsReadSafely) {
  UninstallSections s = every_section();
  const String whole = format_uninstall_data(String(kItems), s);
  const std::string full = bytes_of(whole);
  const UninstallData complete = parse(full);

  // A file cut anywhere (a full disk, a crash while writing) reads as a
  // shorter file: no cut line becomes a shorter path, key or number.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    // With the cut after "C:\Cafe" in the first line, the parser must return no item at all: the
    // shortened text would name the whole folder in place of app.exe.
    const UninstallData part = parse(full.substr(0, cut));
    ASSERT_LE(part.itemLines.count(), complete.itemLines.count()) << cut;
    for (int32_t i = 0; i < part.itemLines.count(); ++i)
      ASSERT_EQ(bytes_of(part.itemLines.at(i)), bytes_of(complete.itemLines.at(i))) << cut;
    const Vector<FileDeletion>& deletions = part.sections.fileDeletions;
    ASSERT_LE(deletions.count(), complete.sections.fileDeletions.count()) << cut;
    for (int32_t i = 0; i < deletions.count(); ++i) {
      const FileDeletion& whole_record = complete.sections.fileDeletions.at(i);
      // A condition value of "100" cut to "10" would be a valid rule with a different meaning, so
      // the incomplete line has to be dropped.
      ASSERT_EQ(bytes_of(deletions.at(i).conditionValue), bytes_of(whole_record.conditionValue)) << cut;
      ASSERT_EQ(deletions.at(i).flags, whole_record.flags) << cut;
    }
    // The icon is the last field of its line and may also be empty, so a cut there is easily taken
    // for a complete line.
    for (int32_t i = 0; i < part.sections.associations.count(); ++i)
      ASSERT_EQ(wide_of(part.sections.associations.at(i).icon), wide_of(complete.sections.associations.at(i).icon))
          << cut;
  }

  // Noise: bytes of every value, zero bytes, lone CR and LF, broken UTF-8.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // Each round damages a new copy of the valid file, so that many headers and separators survive
  // and the noise reaches the section parsers. There is nothing to compare: the parser only has to
  // return without a crash or a hang.
  for (int round = 0; round < 200; ++round) {
    std::string noise = full;
    for (int k = 0; k < 40; ++k) {
      // A xorshift generator with a fixed start value, so a failing round can be repeated. The
      // state must not start at zero, since it would then stay zero.
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      noise[size_t(state % noise.size())] = char(state >> 40);
    }
    (void)parse(noise);
  }
  // A zero byte ends no line and no file.
  const char with_zeros[] = "C:\\a\0b\r\n[Strings]\r\n~10\r\n\xff\xfe\0x\r\n";
  // sizeof counts the terminator that the compiler adds, hence the - 1; the zero bytes inside the
  // literal stay in.
  const UninstallData zeros = parse(std::string(with_zeros, sizeof with_zeros - 1));
  ASSERT_EQ(zeros.itemLines.count(), 1);
  // Six bytes: C, colon, backslash, a, the zero byte and b. A reader that stopped at the zero
  // would give 4.
  EXPECT_EQ(zeros.itemLines.at(0).length(), 6);
  EXPECT_TRUE(zeros.sections.messages.contains(10));
}

class UninstallDataFile : public ::testing::Test {
 protected:
  // The settings are one object shared by the whole process, so without the restore in TearDown a
  // test's languages and texts would leak into later tests.
  void SetUp() override { saved_settings_ = mutable_installation_settings(); }
  void TearDown() override { mutable_installation_settings() = saved_settings_; }
  ScratchFolder folder_;

 private:
  InstallationSettings saved_settings_;
};

TEST_F(UninstallDataFile, InstallationTakesTextsAndListsFromTheConfiguration) {
  InstallationSettings& settings = mutable_installation_settings();
  settings.productName = String(L"Caf\u00e9");
  settings.languageCount = 2;
  settings.textCount = 112;
  settings.currentLanguage = 1;
  // The texts form one flat table with the languages of an id side by side: index = id *
  // languageCount + currentLanguage. Text 53 in language 1 is therefore at 107. The 112 rows make
  // 111 the highest id.
  settings.texts.assign(size_t(112) * 2, String());
  settings.texts[53 * 2 + 0] = String(L"Other language");
  settings.texts[53 * 2 + 1] = String(L"Remove <product>?");
  settings.texts[10 * 2 + 1] = String(L"Not removed:\r\n%s");
  CloseApplication installation_pass_only = close_entry("Early", "", "Early", 0);
  // The mask is a set of bits: an entry with 0x1 alone is not written for the uninstaller, while
  // 0x3, which also has 0x2, is.
  installation_pass_only.passMask = 0x1;
  CloseApplication both_passes = close_entry("AppMain", "", "App", 2);
  both_passes.passMask = 0x3;
  settings.closeApplications = {installation_pass_only, both_passes};
  settings.fileDeletions = {deletion("old.log", 0, "", 0x8), deletion("setup.tmp", 0, "", 0x4)};
  // The registry step records its own script: the configured one is not copied.
  settings.registryEntries = String(L"\\HKLM\\Software\\Configured\r\n");
  UninstallJournal journal;
  record_configuration_undo(settings, journal);
  journal.record(JournalRecord::registry_script(String(L"\\HKLM\\Software\\Caf\u00e9\r\n")));
  journal.record(JournalRecord::file_association(association(".caf", "Cafe.Document", "open", L"")));
  ASSERT_EQ(journal.record(JournalRecord::folder(L"C:\\Caf\u00e9")), JournalResult::kRecorded);

  // The writer does not receive the settings, only the journal and the texts made from them.
  // Whatever the uninstaller needs has to be in one of the two by now.
  ASSERT_TRUE(write_uninstall_data(folder_.path().c_str(), journal,
                                   installation_uninstall_texts(settings, String(L"Caf\u00e9 Setup"))));
  UninstallData d;
  ASSERT_EQ(read_uninstall_data(folder_.file(L"Uninstall.DAT").c_str(), d), FileError::Success);
  ASSERT_EQ(d.itemLines.count(), 3);  // the folder and the two empty lines before [Strings]
  // A path recorded as wide text gets a "|" after the folder mark, and its accented letter is
  // stored as two UTF-8 bytes.
  EXPECT_EQ(bytes_of(d.itemLines.at(0)), "~|C:\\Caf\xc3\xa9");
  // The product placeholder is filled in at installation time, and the text comes from the current
  // language, not from language 0.
  EXPECT_EQ(wide_of(d.sections.messages.get(53)), L"Remove Caf\u00e9?");
  EXPECT_EQ(wide_of(d.sections.messages.get(10)), L"Not removed:\r\n%s");
  EXPECT_EQ(wide_of(d.sections.windowTitle), L"Caf\u00e9 Setup");
  ASSERT_EQ(d.sections.closeApplications.count(), 1);
  EXPECT_EQ(bytes_of(d.sections.closeApplications.at(0).windowClass), "AppMain");
  ASSERT_EQ(d.sections.fileDeletions.count(), 1);
  EXPECT_EQ(bytes_of(d.sections.fileDeletions.at(0).specification), "old.log");
  EXPECT_EQ(wide_of(d.sections.registryScript), L"\\HKLM\\Software\\Caf\u00e9\r\n");
  ASSERT_EQ(d.sections.associations.count(), 1);
}

TEST_F(UninstallDataFile, UninstallationRewritesWhatItKeeps) {
  // An existing file with other content, to show that writing replaces it and does not append.
  folder_.write(L"Uninstall.DAT", "C:\\old.txt\r\n");
  UninstallTexts kept;
  kept.messages.set(58, String(L"Could not delete:"));
  kept.windowTitle = String(L"App Setup");
  UninstallJournal journal;
  journal.record(JournalRecord::msi_package(String("C:\\a.msi"), 2));
  ASSERT_EQ(journal.record(JournalRecord::file("C:\\App\\locked.dll")), JournalResult::kRecorded);

  ASSERT_TRUE(write_uninstall_data(folder_.path().c_str(), journal, kept));
  const std::string file = ScratchFolder::read(folder_.file(L"Uninstall.DAT"));
  // The file starts with the item the journal holds, so the earlier C:\old.txt line is not in
  // front of it.
  EXPECT_EQ(file.rfind("C:\\App\\locked.dll\r\n\r\n\r\n[Strings]\r\n", 0), 0u);
  EXPECT_NE(file.find("~58\r\nCould not delete:\r\n"), std::string::npos);
  EXPECT_NE(file.find("~999\r\nApp Setup\r\n"), std::string::npos);
  EXPECT_TRUE(ends_with(file, "\r\n\r\n[MSI]\r\n\"C:\\a.msi\",2\r\n")) << file;
  // The journal has no deletion rule, so the section's header must be missing too.
  EXPECT_EQ(file.find("[ConditionalDelete]"), std::string::npos);
}

TEST_F(UninstallDataFile, MissingFilesAndFoldersAreFileErrors) {
  UninstallData d;
  // Reading has to empty the result even when it fails, or a caller would go on with the items of
  // an earlier read.
  d.itemLines.append(String("stale"));
  EXPECT_EQ(read_uninstall_data(folder_.file(L"Uninstall.DAT").c_str(), d), FileError::NotFound);
  EXPECT_EQ(d.itemLines.count(), 0);
  const String narrow = String::format("%ls\\missing\\Uninstall.DAT", folder_.path().c_str());
  // A missing folder is reported differently from a missing file. This call also covers the
  // overload that takes the path as bytes.
  EXPECT_EQ(read_uninstall_data(narrow.bytes(), d), FileError::FolderMissing);

  EXPECT_FALSE(write_uninstall_data((folder_.path() + L"\\missing").c_str(), UninstallJournal(), UninstallTexts()));
  // The failed write must not have created the folder on its way.
  EXPECT_FALSE(ScratchFolder::exists(folder_.file(L"missing")));
}

}  // namespace
}  // namespace cavalon
