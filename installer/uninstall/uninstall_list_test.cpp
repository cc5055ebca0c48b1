/*
 * Checks the process-wide uninstall list through its public functions, comparing both the returned
 * bool and the exact text. Because the tests share that one list, the fixture empties it before
 * and after each of them.
 */
#include "installer/uninstall/uninstall_list.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

class UninstallListTest : public ::testing::Test {
 protected:
  // Clearing first also removes what other code in the same test process may have recorded.
  void SetUp() override { clear_uninstall_items(); }
  void TearDown() override { clear_uninstall_items(); }
  static std::string text() { return std::string(uninstall_list_text().bytes(), size_t(uninstall_list_text().length())); }
};

TEST_F(UninstallListTest, EachKindHasItsMarkerInCreationOrder) {
  EXPECT_TRUE(AddUninstallEntry("C:\\App\\a.exe", UninstallKind::File));
  EXPECT_TRUE(AddUninstallEntry("C:\\App", UninstallKind::Folder));
  EXPECT_TRUE(AddUninstallEntry("HKLM\\Software\\App\\Name", UninstallKind::Value));
  EXPECT_TRUE(AddUninstallEntry(L"HKLM\\Software\\App", UninstallKind::Key));
  EXPECT_TRUE(AddUninstallEntry(L"HKLM\\Software\\App64", UninstallKind::Key64));
  EXPECT_EQ(text(),
            "C:\\App\\a.exe\r\n~C:\\App\r\n!HKLM\\Software\\App\\Name\r\n^HKLM\\Software\\App\r\n"
            "*HKLM\\Software\\App64\r\n");
}

TEST_F(UninstallListTest, FolderIsRecordedOnceWhateverItsCaseOrForm) {
  // The accented letter makes the stored name start with "|", after the folder marker "~".
  EXPECT_TRUE(AddUninstallEntry(L"C:\\Programs\\Caf\u00e9", UninstallKind::Folder));
  EXPECT_FALSE(AddUninstallEntry(L"c:\\PROGRAMS\\CAF\u00c9", UninstallKind::Folder));
  // The same folder as marked 8-bit text.
  EXPECT_FALSE(AddUninstallEntry("|C:\\programs\\caf\xc3\x89", UninstallKind::Folder));
  // Files are not folders: a file of the same name is still recorded, and so
  // is the same file twice.
  EXPECT_TRUE(AddUninstallEntry(L"C:\\Programs\\Caf\u00e9", UninstallKind::File));
  EXPECT_TRUE(AddUninstallEntry(L"C:\\Programs\\Caf\u00e9", UninstallKind::File));
  EXPECT_EQ(text(), "~|C:\\Programs\\Caf\xc3\xa9\r\n|C:\\Programs\\Caf\xc3\xa9\r\n|C:\\Programs\\Caf\xc3\xa9\r\n");

  clear_uninstall_items();
  EXPECT_EQ(text(), "");
  // Succeeds only because clearing also forgot the folder, not just its line.
  EXPECT_TRUE(AddUninstallEntry(L"C:\\PROGRAMS\\CAF\u00c9", UninstallKind::Folder));
}

TEST_F(UninstallListTest, ManyFoldersStayDistinct) {
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(AddUninstallEntry(String::format(L"C:\\App\\Folder%d", i).wide(), UninstallKind::Folder)) << i;
  // The same folders in another case and in the 8-bit form; both forms must lead to one key even
  // after the table has grown.
  for (int i = 0; i < 3000; i += 7)
    EXPECT_FALSE(AddUninstallEntry(String::format("C:\\app\\folder%d", i).bytes(), UninstallKind::Folder)) << i;
}

TEST_F(UninstallListTest, RefusesRootsAndNamesThatWouldSplitTheLine) {
  // Four names with at most three significant characters, then one each with CR LF, LF and CR.
  const char* refused[] = {"", "C:", "C:\\", "|C:\\", "C:\\a\r\n^HKLM\\Software", "C:\\a\nb", "C:\\a\rb"};
  for (const char* name : refused) {
    EXPECT_FALSE(AddUninstallEntry(name, UninstallKind::File)) << name;
    EXPECT_FALSE(AddUninstallEntry(name, UninstallKind::Folder)) << name;
  }
  EXPECT_FALSE(AddUninstallEntry(L"D:\\", UninstallKind::Folder));
  EXPECT_EQ(text(), "");
  // One character more than "C:\", so it is the shortest name that passes.
  EXPECT_TRUE(AddUninstallEntry("C:\\a", UninstallKind::File));
}

}  // namespace
}  // namespace cavalon
