/*
 * Checks the journal from the outside: records go in through the factories and record(), and the
 * tests compare the result code and the exact text or list that comes out. Item kinds are checked
 * for marker, order, folder repeats and refused names; section kinds are checked for landing in
 * their own lists. Each test builds its own journal, so no state passes between them.
 */
#include "installer/uninstall/uninstall_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

constexpr JournalResult kRecorded = JournalResult::kRecorded;
constexpr JournalResult kIgnored = JournalResult::kIgnored;

// Copies by explicit length, so the comparison covers the whole stored text and not just the part
// before a zero byte.
std::string text(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(UninstallJournal, EachItemKindHasItsMarkerInCreationOrder) {
  UninstallJournal journal;
  EXPECT_EQ(journal.record(JournalRecord::file("C:\\App\\a.exe")), kRecorded);
  EXPECT_EQ(journal.record(JournalRecord::folder("C:\\App")), kRecorded);
  EXPECT_EQ(journal.record(JournalRecord::registry_value("HKLM\\Software\\App\\Name")), kRecorded);
  EXPECT_EQ(journal.record(JournalRecord::registry_key("HKLM\\Software\\App", false)), kRecorded);
  EXPECT_EQ(journal.record(JournalRecord::registry_key("HKLM\\Software\\App64", true)), kRecorded);
  // A pinned file shares the empty marker with File, so its line is the bare path. The name is
  // plain ASCII, so the wide form gains no "|" either.
  EXPECT_EQ(journal.record(JournalRecord::pinned_file(L"C:\\U\\User Pinned\\TaskBar\\App.lnk")), kRecorded);
  EXPECT_EQ(text(journal.item_lines()),
            "C:\\App\\a.exe\r\n~C:\\App\r\n!HKLM\\Software\\App\\Name\r\n^"
            "HKLM\\Software\\App\r\n"
            "*HKLM\\Software\\App64\r\nC:\\U\\User Pinned\\TaskBar\\App.lnk\r\n");
}

TEST(UninstallJournal, FolderIsRecordedOnceWhateverItsCaseOrForm) {
  UninstallJournal journal;
  // The name holds a non-ASCII letter, so its stored form starts with "|" and the line becomes
  // "~|C:\...": the kind marker first, then the text mark.
  EXPECT_EQ(journal.record(JournalRecord::folder(L"C:\\Programs\\Caf\u00e9")), kRecorded);
  // Differs from the first folder in the case of ASCII letters and of the accented one, so the
  // folder key must upper-case both.
  EXPECT_EQ(journal.record(JournalRecord::folder(L"c:\\PROGRAMS\\CAF\u00c9")), kIgnored);
  // The same folder as marked 8-bit text.
  EXPECT_EQ(journal.record(JournalRecord::folder("|C:\\programs\\caf\xc3\x89")), kIgnored);
  // Files are not folders: a file of the same name is still recorded, and so
  // is the same file twice.
  EXPECT_EQ(journal.record(JournalRecord::file(L"C:\\Programs\\Caf\u00e9")), kRecorded);
  EXPECT_EQ(journal.record(JournalRecord::file(L"C:\\Programs\\Caf\u00e9")), kRecorded);
  EXPECT_EQ(text(journal.item_lines()),
            "~|C:\\Programs\\Caf\xc3\xa9\r\n|C:\\Programs\\Caf\xc3\xa9\r\n|C:"
            "\\Programs\\Caf\xc3\xa9\r\n");

  journal.clear_items();
  EXPECT_EQ(text(journal.item_lines()), "");
  // Recorded again although the same folder was refused above, which shows that clear_items()
  // empties the folder table and not just the text.
  EXPECT_EQ(journal.record(JournalRecord::folder(L"C:\\PROGRAMS\\CAF\u00c9")), kRecorded);
}

TEST(UninstallJournal, ManyFoldersStayDistinct) {
  UninstallJournal journal;
  // Far more folders than the table's initial size of 64, so entries must survive its growth
  // without being taken for one another.
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(journal.record(JournalRecord::folder(String::format(L"C:\\App\\Folder%d", i).wide())), kRecorded) << i;
  // Looks up every seventh folder, 429 in all, in another letter case and in the 8-bit form; each
  // must still be found.
  for (int i = 0; i < 3000; i += 7)
    EXPECT_EQ(journal.record(JournalRecord::folder(String::format("C:\\app\\folder%d", i).bytes())), kIgnored) << i;
}

TEST(UninstallJournal, RefusesRootsAndNamesThatWouldSplitTheLine) {
  UninstallJournal journal;
  // The first four have at most three significant characters; "|C:\" is four long but its mark
  // does not count. The others hold CR LF, LF alone and CR alone. Accepted as it stands, the CR LF
  // name would add a second line that starts with the registry key marker "^".
  const char* refused[] = {"", "C:", "C:\\", "|C:\\", "C:\\a\r\n^HKLM\\Software", "C:\\a\nb", "C:\\a\rb"};
  for (const char* name : refused) {
    EXPECT_EQ(journal.record(JournalRecord::file(name)), kIgnored) << name;
    EXPECT_EQ(journal.record(JournalRecord::folder(name)), kIgnored) << name;
    EXPECT_EQ(journal.record(JournalRecord::registry_key(name, true)), kIgnored) << name;
  }
  // The root is refused in the wide form too, after its conversion to 8-bit text.
  EXPECT_EQ(journal.record(JournalRecord::folder(L"D:\\")), kIgnored);
  EXPECT_EQ(text(journal.item_lines()), "");
  // Four characters is the shortest accepted name, just past the limit.
  EXPECT_EQ(journal.record(JournalRecord::file("C:\\a")), kRecorded);
}

// The records that are not item lines land in their own lists, in order,
// and leave the item lines alone.
TEST(UninstallJournal, SectionRecordsKeepTheirOwnLists) {
  UninstallJournal journal;
  journal.record(JournalRecord::shared_file(String("C:\\W\\s.dll"), 0));
  journal.record(JournalRecord::shared_file(String("C:\\W\\c.dll"), kSharedComServerMarker));
  journal.record(JournalRecord::msi_package(String("C:\\App\\p.msi"), 2));
  journal.record(JournalRecord::driver(String("C:\\App\\d.inf")));
  journal.record(JournalRecord::firewall_line(String("8080;Server;1;")));
  FileAssociation association;
  association.extension = String(".caf");
  association.fileTypeName = String("Cafe.Document");
  association.verb = String("open");
  journal.record(JournalRecord::file_association(association));
  // Two separate scripts, each with its own line end; they must come out below as one continuous
  // text.
  journal.record(JournalRecord::registry_script(String(L"HKLM\\Software\\A\r\n")));
  journal.record(JournalRecord::registry_script(String(L"HKLM\\Software\\B\r\n")));
  FileDeletion deletion;
  deletion.specification = String("%InstallDir%\\*.log");
  // The journal stores the deletion without looking at its flags.
  deletion.flags = 0x8;
  journal.record(JournalRecord::conditional_deletion(deletion));

  EXPECT_EQ(text(journal.item_lines()), "");
  ASSERT_EQ(journal.shared_files().count(), 2);
  EXPECT_EQ(text(journal.shared_files()[0]), "C:\\W\\s.dll");
  // The marker follows the path directly, with no separator; the file recorded with marker 0 ends
  // at its path.
  EXPECT_EQ(text(journal.shared_files()[1]), "C:\\W\\c.dll^");
  ASSERT_EQ(journal.msi_lines().count(), 1);
  EXPECT_EQ(text(journal.msi_lines()[0]), "\"C:\\App\\p.msi\",2");
  ASSERT_EQ(journal.inf_lines().count(), 1);
  EXPECT_EQ(text(journal.inf_lines()[0]), "C:\\App\\d.inf");
  ASSERT_EQ(journal.firewall_lines().count(), 1);
  ASSERT_EQ(journal.associations().count(), 1);
  EXPECT_TRUE(journal.associations()[0].fileTypeName.equals("Cafe.Document"));
  EXPECT_TRUE(journal.registry_script().equals(L"HKLM\\Software\\A\r\nHKLM\\Software\\B\r\n"));
  ASSERT_EQ(journal.conditional_deletions().count(), 1);
}

}  // namespace
}  // namespace cavalon
