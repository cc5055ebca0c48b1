/*
 * Runs search_files on folder trees made on disk and resolve_dot_parts on plain text. The search
 * tests build a tree, search below it and compare the names found, written relative to the tree,
 * with a fixed list. Those lists are in ordinal order, capitals first, and not in the order of the
 * search. Totals are checked against file sizes, and a recording filter shows what the search
 * hands to its callback and how a cancel travels up.
 */
#include "core/file_search.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_tree_for_testing.h"

namespace cavalon {
namespace {

using Names = std::vector<std::wstring>;
using testing::FileTree;

// Takes the length from the String, so the comparison covers the whole text and gtest can print
// it.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

TEST(SearchFilesTest, FlagsChooseWhatIsListed) {
  const FileTree tree = testing::sample_search_tree();
  // The patterns ending in "sub\" lose the backslash and so name the folder itself, which is
  // listed only when folders are asked for. A missing folder gives an empty list, like a pattern
  // without matches.
  const struct {
    const wchar_t* pattern;  // below the tree
    uint32_t flags;
    Names expected;
  } cases[] = {
      {L"*.txt", 0, {L"a.txt"}},
      {L"*.txt", SearchFlags::IncludeFolders, {L"a.txt", L"folder.txt"}},
      {L"*.txt", SearchFlags::FoldersOnly, {L"folder.txt"}},
      {L"*.txt", SearchFlags::Recurse, {L"a.txt", L"sub\\a.txt", L"sub\\c.txt", L"sub\\deeper\\d.txt"}},
      {L"*.txt /s", 0, {L"a.txt", L"sub\\a.txt", L"sub\\c.txt", L"sub\\deeper\\d.txt"}},
      {L"*.txt /S", 0, {L"a.txt", L"sub\\a.txt", L"sub\\c.txt", L"sub\\deeper\\d.txt"}},
      {L"*.txt /s", SearchFlags::NamesOnly, {L"a.txt", L"a.txt", L"c.txt", L"d.txt"}},
      {L"*", SearchFlags::Recurse,
       {L"Desktop.INI", L"a.txt", L"b.log", L"sub\\THUMBS.db", L"sub\\a.txt", L"sub\\c.txt",
        L"sub\\deeper\\d.txt", L"sub\\e.dat"}},
      {L"*", SearchFlags::Recurse | SearchFlags::SkipShellFiles,
       {L"a.txt", L"b.log", L"sub\\a.txt", L"sub\\c.txt", L"sub\\deeper\\d.txt", L"sub\\e.dat"}},
      {L"*", SearchFlags::Recurse | SearchFlags::FoldersOnly,
       {L"folder.txt", L"sub", L"sub\\deeper"}},
      {L"sub\\..\\.\\*.log", 0, {L"b.log"}},
      {L"sub\\", 0, {}},
      {L"sub\\", SearchFlags::IncludeFolders, {L"sub"}},
      {L"*.none", SearchFlags::Recurse, {}},
      {L"missing\\*.txt", 0, {}},
  };
  for (const auto& c : cases) {
    Vector<FileInfoW> results;
    search_files((tree / c.pattern).c_str(), results, c.flags);
    EXPECT_EQ(tree.names_of(results), c.expected) << std::wstring(c.pattern) << " flags " << c.flags;
  }
}

// The recursive sum covers a.txt, sub\a.txt, sub\c.txt and sub\deeper\d.txt, 18 bytes together.
TEST(SearchFilesTest, TotalIsTheSumOfTheFilesTaken) {
  const FileTree tree = testing::sample_search_tree();
  Vector<FileInfoW> results;
  EXPECT_EQ(search_files((tree / L"*.txt").c_str(), results, SearchFlags::Recurse), 5 + 7 + 2 + 4);
  // The folder folder.txt is listed, so the count is 1, but it adds nothing to the total.
  EXPECT_EQ(search_files((tree / L"*.txt").c_str(), results, SearchFlags::FoldersOnly), 0);
  EXPECT_EQ(results.count(), 1);
  // A search without matches still empties the list: the count drops from 1 to 0.
  EXPECT_EQ(search_files((tree / L"*.none").c_str(), results, 0), 0);
  EXPECT_EQ(results.count(), 0);
}

TEST(SearchFilesTest, AppendKeepsEarlierResults) {
  const FileTree tree = testing::sample_search_tree();
  Vector<FileInfoW> results;
  search_files((tree / L"*.txt").c_str(), results, 0);
  // The result is 3, the size of b.log alone. Entries kept from the earlier search are not counted
  // again.
  EXPECT_EQ(search_files((tree / L"*.log").c_str(), results, SearchFlags::Append), 3);
  EXPECT_EQ(tree.names_of(results), (Names{L"a.txt", L"b.log"}));
  search_files((tree / L"*.log").c_str(), results, 0);
  EXPECT_EQ(tree.names_of(results), (Names{L"b.log"}));
}

TEST(SearchFilesTest, LocalTimesFlag) {
  const FileTree tree = testing::sample_search_tree();
  ASSERT_TRUE(tree.set_write_time(L"a.txt", 2015, 7, 1));
  Vector<FileInfoW> stored, local;
  search_files((tree / L"a.txt").c_str(), stored, 0);
  search_files((tree / L"a.txt").c_str(), local, SearchFlags::LocalTimes);
  ASSERT_EQ(stored.count(), 1);
  ASSERT_EQ(local.count(), 1);
  EXPECT_EQ(stored.at(0).last_write, (DateTime{2015, 7, 1, 12, 0, 0}));
  // The third field is the day of the week, which SystemTimeToFileTime ignores, so 0 will do.
  const SYSTEMTIME parts = {2015, 7, 0, 1, 12, 0, 0, 0};
  FILETIME utc, converted;
  SystemTimeToFileTime(&parts, &utc);
  // The expected value comes from the system's own conversion, so the test does not depend on the
  // time zone it runs in.
  FileTimeToLocalFileTime(&utc, &converted);
  SYSTEMTIME shown;
  FileTimeToSystemTime(&converted, &shown);
  EXPECT_EQ(local.at(0).last_write,
            (DateTime{shown.wYear, shown.wMonth, shown.wDay, shown.wHour, shown.wMinute, shown.wSecond}));
}

// What the filter works with: the bare name at which to cancel, and the folders it was told, one
// for each call.
struct CancelAt {
  const wchar_t* name;
  std::vector<std::wstring> folders;
};
// The folder is recorded before the answer is chosen, so the entry that cancels is recorded too.
// The names compared are bare, because the filter runs before the search puts the folder in front.
// Names that start with "c" are skipped, which in the sample tree's *.txt files means sub\c.txt.
FilterAnswer cancel_at(const FileInfoW& entry, const String& folder, void* user_data) {
  auto* rule = static_cast<CancelAt*>(user_data);
  rule->folders.push_back(w(folder));
  if (entry.name.equals(rule->name)) return FilterAnswer::Cancel;
  return entry.name.starts_with(L"c") ? FilterAnswer::Skip : FilterAnswer::Take;
}

TEST(SearchFilesTest, FilterSkipsAndCancelsInsideTheRecursion) {
  const FileTree tree = testing::sample_search_tree();
  Vector<FileInfoW> results;
  CancelAt skip_only{L"no such name", {}};
  // A skipped file counts neither in the list nor in the total: 16 is the full 18 less the 2 bytes
  // of sub\c.txt.
  EXPECT_EQ(search_files((tree / L"*.txt /s").c_str(), results, 0, cancel_at, &skip_only), 5 + 7 + 4);
  EXPECT_EQ(tree.names_of(results), (Names{L"a.txt", L"sub\\a.txt", L"sub\\deeper\\d.txt"}));
  // The filter is told the folder each entry is in.
  EXPECT_NE(std::find(skip_only.folders.begin(), skip_only.folders.end(), tree / L"sub\\deeper"),
            skip_only.folders.end());

  // d.txt lies two folders down, so the cancel has to pass through two nested calls before the
  // caller sees it.
  CancelAt stop{L"d.txt", {}};
  EXPECT_EQ(search_files((tree / L"*.txt /s").c_str(), results, 0, cancel_at, &stop), kSearchCancelled);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
  // What was taken before the cancel stays; no spare entry is left behind.
  EXPECT_EQ(tree.names_of(results), (Names{L"a.txt", L"sub\\a.txt"}));
}

TEST(SearchFilesTest, LinkedFoldersAreNotEntered) {
  // inner.txt in the result shows that the real folder was entered. Following the link would add
  // names such as real\loop\top.txt.
  FileTree tree({{L"top.txt"}, {L"real\\"}, {L"real\\inner.txt"}});
  // A link back to the tree itself: followed, it would list the tree again and again.
  // Wine 8 answers CreateSymbolicLinkW with success but makes nothing, and
  // refuses junctions: there the test has nothing to look at.
  const bool made =
      CreateSymbolicLinkW((tree / L"real\\loop").c_str(), tree.path().c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD attributes = GetFileAttributesW((tree / L"real\\loop").c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "this system makes no linked folders";
  Vector<FileInfoW> results;
  search_files((tree / L"*.txt /s").c_str(), results, 0);
  EXPECT_EQ(tree.names_of(results), (Names{L"real\\inner.txt", L"top.txt"}));
}

TEST(SearchFilesTest, ResolveDotParts) {
  // The cases cover each kind of root: a drive, a network share, a single leading backslash and
  // none. Only without a root can a leading ".." stay or the result become empty; the share keeps
  // both its server and share names however many ".." follow.
  const struct {
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
      {L"C:\\a\\..\\..\\b", L"C:\\b"},
      {L"C:\\..", L"C:\\"},
      {L"\\\\server\\share\\x\\..\\..\\y", L"\\\\server\\share\\y"},
      {L"C:\\a\\*.", L"C:\\a\\*."},
      {L"..\\a\\..\\b", L"..\\b"},
      {L"a\\..", L""},
      {L"\\a\\..\\b", L"\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(w(resolve_dot_parts(c.path)), c.expected) << std::wstring(c.path);
}

}  // namespace
}  // namespace cavalon
