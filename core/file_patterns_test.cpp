/*
 * Runs the expansion on small folder trees and compares names, messages, line numbers and totals
 * with fixed expectations. The helper expand attaches every output to a request, runs it and
 * returns an Outcome free of the tree's own path, so the table tests can state their cases as
 * plain text with {root} in it. Tests that need callbacks, a filter or lists with earlier contents
 * build the request themselves. The environment variable and the current folder belong to the
 * whole process, so the test that changes them puts them back before it checks its results.
 */
#include "core/file_patterns.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_ops.h"
#include "core/file_tree_for_testing.h"

namespace cavalon {
namespace {

using Names = std::vector<std::wstring>;
using testing::FileTree;

// Built from pointer and length, so the comparison covers the whole text and does not end at a
// zero character.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

// What one expansion gave, with the tree's path written as {root}.
struct Outcome {
  bool completed = false;
  Names names;
  std::wstring messages;
  std::vector<int32_t> lines;
  // Starts at a value no sum of sizes can have, so a total that was never written differs from an
  // empty one, which is 0.
  int64_t total = -1;
};

// With sorted left true the names are compared without regard to the order in which the system
// lists a folder. Tests about the order itself pass false.
Outcome expand(const FileTree& tree, const std::wstring& text, const std::wstring& default_folder, uint32_t flags,
               bool sorted = true) {
  // The request holds plain pointers, so both expanded texts need names that live until the call
  // is over.
  const std::wstring specs = tree.expand(text);
  const std::wstring folder = tree.expand(default_folder);
  Vector<FileInfoW> results;
  String messages;
  Array<int32_t> lines;
  Outcome outcome;
  ExpansionRequest request;
  request.specifications = specs.c_str();
  request.results = &results;
  request.default_folder = folder.c_str();
  request.messages = &messages;
  request.line_numbers = &lines;
  request.total_size = &outcome.total;
  request.flags = flags;
  outcome.completed = expand_file_specifications(request);
  outcome.names = tree.names_of(results, sorted);
  std::wstring text_out = w(messages);
  // Each round searches from the start again and removes one occurrence of the path; it ends when
  // none is left. The expected messages then need not know where the tree lies.
  for (size_t at = text_out.find(tree.path()); at != std::wstring::npos; at = text_out.find(tree.path()))
    text_out.replace(at, tree.path().size(), L"{root}");
  outcome.messages = text_out;
  for (int32_t i = 0; i < lines.count(); ++i) outcome.lines.push_back(lines.at(i));
  return outcome;
}

// Keeps the current folder of the test process out of the result: a relative first specification
// is then reported instead of being looked up there.
constexpr uint32_t kNoDefault = SearchFlags::NoDefaultFolder;

TEST(ExpandFileSpecificationsTest, ListsWhatTheLinesName) {
  // As the expectations show, the tree has a.txt, b.log and Desktop.INI at the top, a.txt, c.txt
  // and e.dat in sub, and d.txt in sub\deeper. The two files named a.txt show whether a search
  // went into the subfolders.
  const FileTree tree = testing::sample_search_tree();
  const struct {
    const wchar_t* text;
    const wchar_t* default_folder;
    uint32_t flags;
    Names expected;
  } cases[] = {
      // Several specifications on a line; the later ones take the first one's folder.
      {L"{root}\\*.txt;*.log", L"", kNoDefault, {L"a.txt", L"b.log"}},
      {L"{root}\\sub\\*.txt ; e.dat", L"", kNoDefault, {L"sub\\a.txt", L"sub\\c.txt", L"sub\\e.dat"}},
      // Relative ones count from the default folder; a folder part is not doubled.
      {L"*.txt", L"{root}", 0, {L"a.txt"}},
      {L"sub\\*.txt;*.dat", L"{root}", 0, {L"sub\\a.txt", L"sub\\c.txt", L"sub\\e.dat"}},
      {L"..\\b.log", L"{root}\\sub", 0, {L"b.log"}},
      {L"sub\\?.dat", L"{root}", 0, {L"sub\\e.dat"}},
      // Quotes, blanks and empty specifications.
      {L"  \"{root}\\a.txt\" ;; \"b.log\"  ", L"", kNoDefault, {L"a.txt", L"b.log"}},
      // All subfolders: " /s" in any letter case, and several lines.
      {L"{root}\\sub\\*.txt /S", L"", kNoDefault, {L"sub\\a.txt", L"sub\\c.txt", L"sub\\deeper\\d.txt"}},
      {L"*.log\r\nsub\\deeper\\*.txt\n\nsub\\e.dat", L"{root}", 0, {L"b.log", L"sub\\deeper\\d.txt", L"sub\\e.dat"}},
      // A folder specification keeps its own folder with IncludeFolders.
      {L"{root}\\sub\\", L"", kNoDefault | SearchFlags::IncludeFolders, {L"sub"}},
      {L"sub\\", L"{root}", SearchFlags::IncludeFolders, {L"sub"}},
      {L"{root}\\sub\\", L"", kNoDefault, {}},
      // Comments only when asked for; otherwise ";" just separates.
      {L";{root}\\a.txt", L"", kNoDefault | SearchFlags::CommentLines, {}},
      {L";{root}\\a.txt", L"", kNoDefault, {L"a.txt"}},
      // The folder, then the extension, can be removed from the results.
      {L"{root}\\sub\\*.dat", L"", kNoDefault | SearchFlags::NamesOnly, {L"e.dat"}},
      {L"{root}\\sub\\*.dat", L"", kNoDefault | SearchFlags::NoExtension, {L"sub\\e"}},
      // Folders and names no path could hold are not listed.
      {L"{root}\\*.*", L"", kNoDefault, {L"Desktop.INI", L"a.txt", L"b.log"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = expand(tree, c.text, c.default_folder, c.flags);
    // Finding nothing is still a completed expansion, as for the folder specification without
    // IncludeFolders and the commented line.
    EXPECT_TRUE(outcome.completed) << std::wstring(c.text);
    EXPECT_EQ(outcome.names, c.expected) << std::wstring(c.text);
  }
}

TEST(ExpandFileSpecificationsTest, ReportsEachProblemAndGoesOn) {
  const FileTree tree = testing::sample_search_tree();
  // The messages quote two different forms. A specification that is not absolute appears as it was
  // written, such as sub\*.txt, while one that was searched appears resolved: no.txt is reported
  // as {root}\no.txt.
  const struct {
    const wchar_t* text;
    const wchar_t* default_folder;
    uint32_t flags;
    Names expected;
    const wchar_t* messages;
  } cases[] = {
      {L"*.txt", L"", kNoDefault, {},
       L"The file specification \"*.txt\" is not an absolute path.  Please include the drive and directory.\r\n"},
      {L"{root}\\b.log\r\nsub\\*.txt", L"", kNoDefault, {L"b.log"},
       L"The file specification \"sub\\*.txt\" on line 2 is not an absolute path.  "
       L"Please include the drive and directory.\r\n"},
      {L"{root}\\*.zzz", L"", kNoDefault, {},
       L"The file specification \"{root}\\*.zzz\" does not match any files.\r\n"},
      {L"no.txt;b.log", L"{root}", 0, {L"b.log"}, L"The file \"{root}\\no.txt\" does not exist.\r\n"},
      {L"{root}\\gone\\", L"", kNoDefault | SearchFlags::IncludeFolders, {},
       L"The folder \"{root}\\gone\\\" does not exist.\r\n"},
      {L"{root}\\g*\\", L"", kNoDefault | SearchFlags::IncludeFolders, {},
       L"The folder specification \"{root}\\g*\\\" does not match any files.\r\n"},
      // The line is named when it is not the only one.
      {L"{root}\\*.zzz\r\n{root}\\a.txt", L"", kNoDefault, {L"a.txt"},
       L"The file specification \"{root}\\*.zzz\" on line 1 does not match any files.\r\n"},
      {L"{root}\\*.zzz\r\n{root}\\a.txt", L"", kNoDefault | SearchFlags::NoLineNumbers, {L"a.txt"},
       L"The file specification \"{root}\\*.zzz\" does not match any files.\r\n"},
      {L"{root}\\*.zzz\r\n   \r\n", L"", kNoDefault, {},
       L"The file specification \"{root}\\*.zzz\" does not match any files.\r\n"},
      {L"{root}\\*.zzz", L"", kNoDefault | SearchFlags::NoMissingMessages, {}, L""},
      // A name holding ";" is never listed.
      {L"{root}\\*.semi", L"", kNoDefault, {}, L"The file specification \"{root}\\*.semi\" does not match any files.\r\n"},
      // The same file twice, in any letter case: kept once, reported.
      {L"{root}\\a.txt;{root}\\A.TXT", L"", kNoDefault, {L"a.txt"},
       L"The file \"{root}\\a.txt\" occurs more than once.\r\n"},
      {L"*.txt /s\r\nsub\\c.txt", L"{root}", 0, {L"a.txt", L"sub\\a.txt", L"sub\\c.txt", L"sub\\deeper\\d.txt"},
       L"The file \"{root}\\sub\\c.txt\" occurs more than once.\r\n"},
      {L"{root}\\a.txt;{root}\\A.TXT", L"", kNoDefault | SearchFlags::AllowDuplicates, {L"a.txt", L"a.txt"}, L""},
      // A default folder that is not there is said so; absolute lines still work.
      {L"{root}\\a.txt", L"{root}\\missing", 0, {L"a.txt"}, L"The default path \"{root}\\missing\" does not exist.\r\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = expand(tree, c.text, c.default_folder, c.flags);
    // A reported problem does not make the call fail.
    EXPECT_TRUE(outcome.completed) << std::wstring(c.text);
    EXPECT_EQ(outcome.names, c.expected) << std::wstring(c.text);
    // The whole text is compared, so a surplus message fails the case just as a missing one does.
    EXPECT_EQ(outcome.messages, c.messages) << std::wstring(c.text);
  }
}

TEST(ExpandFileSpecificationsTest, BlankTextWhenASpecificationIsRequired) {
  const FileTree tree = testing::sample_search_tree();
  // Blanks, line ends and tabs together still count as blank. The default folder exists, so the
  // one message expected is the one about the text.
  Outcome outcome = expand(tree, L" \r\n\t", L"{root}", SearchFlags::RequireSpecification);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.messages, L"No files were specified.\r\n");
  // Without the flag the same text is an expansion of nothing: it completes, with no results and
  // no message.
  outcome = expand(tree, L" \r\n\t", L"{root}", 0);
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.messages, L"");
  EXPECT_TRUE(outcome.names.empty());
}

TEST(ExpandFileSpecificationsTest, MessagesAreAppendedUnlessCleared) {
  const FileTree tree = testing::sample_search_tree();
  const std::wstring text = tree.expand(L"{root}\\none.txt");
  // The two rounds differ in ClearMessages alone, and each starts with a fresh text that already
  // holds a line.
  for (const bool clear : {false, true}) {
    Vector<FileInfoW> results;
    String messages(L"earlier\r\n");
    ExpansionRequest request;
    request.specifications = text.c_str();
    request.results = &results;
    request.messages = &messages;
    // The cast gives both branches of the conditional the same type.
    request.flags = kNoDefault | (clear ? uint32_t(SearchFlags::ClearMessages) : 0u);
    ASSERT_TRUE(expand_file_specifications(request));
    const std::wstring reported = L"The file \"" + (tree / L"none.txt") + L"\" does not exist.\r\n";
    EXPECT_EQ(w(messages), clear ? reported : L"earlier\r\n" + reported);
  }
}

TEST(ExpandFileSpecificationsTest, LineNumbersTotalAndCallback) {
  const FileTree tree = testing::sample_search_tree();
  const std::wstring text = tree.expand(L"{root}\\a.txt\r\n\r\nsub\\*.txt;*.dat\r\n{root}\\A.txt");
  const std::wstring folder = tree.path();
  Vector<FileInfoW> results;
  // The old entry and the 99 below must both be gone afterwards: the results are cleared because
  // Append is not set, the line list because ClearLineList is. Had either stayed, its count would
  // be 5 and not 4.
  results.insert_new(0).name = String(L"stale");
  Array<int32_t> lines;
  lines.append(99);
  int64_t total = 0;
  struct Seen {
    std::vector<std::wstring> names, folders;
  } seen;
  ExpansionRequest request;
  request.specifications = text.c_str();
  request.results = &results;
  request.default_folder = folder.c_str();
  request.line_numbers = &lines;
  request.total_size = &total;
  request.flags = SearchFlags::ClearLineList;
  // The callback is a plain function pointer, so the lambda cannot capture anything and reaches
  // the log through the context. It copies both texts, since they are passed by reference.
  request.on_result = [](const FileInfoW& entry, const String& line_folder, void* context) {
    auto* log = static_cast<Seen*>(context);
    log->names.push_back(w(entry.name));
    log->folders.push_back(w(line_folder));
  };
  request.result_context = &seen;
  ASSERT_TRUE(expand_file_specifications(request));  // no message text: problems are only skipped

  // These two stop the test on failure, because the loop below reads both lists by the same index.
  ASSERT_EQ(results.count(), 4);
  ASSERT_EQ(lines.count(), 4);
  // Entries of one specification come in the system's order; lines follow their entries.
  for (int32_t i = 0; i < results.count(); ++i) {
    const std::wstring name = w(results.at(i).name);
    const int32_t expected_line = name == tree / L"a.txt" ? 1 : 3;
    EXPECT_EQ(lines.at(i), expected_line) << name;
  }
  // The second naming of a.txt on line 4 is dropped and not counted.
  EXPECT_EQ(total, 5 + 7 + 2 + 1);
  ASSERT_EQ(seen.names.size(), 4u);
  EXPECT_EQ(seen.names[0], tree / L"a.txt");
  EXPECT_EQ(seen.folders[0], tree.path());
  EXPECT_EQ(seen.folders[1], tree / L"sub");

  // Append keeps what the list held; without ClearLineList the line list grows.
  request.flags = SearchFlags::Append;
  // The log was checked above, and this second run is about the lists and the total alone.
  request.on_result = nullptr;
  const std::wstring more = tree.expand(L"{root}\\b.log");
  request.specifications = more.c_str();
  ASSERT_TRUE(expand_file_specifications(request));
  EXPECT_EQ(results.count(), 5);
  EXPECT_EQ(lines.count(), 5);
  // The total is set to 0 at the start of each expansion, also with Append: b.log alone gives 3,
  // where adding to the earlier 15 would give 18.
  EXPECT_EQ(total, 3);
}

TEST(ExpandFileSpecificationsTest, SortingKeepsLineNumbersBesideTheirResults) {
  FileTree tree({{L"s1.txt"}, {L"s2.txt"}, {L"s3.txt"}});
  // The years run against the names: by date the order is s2, s1, s3. Together with the text's
  // order s1, s3, s2, each kind of sorting gives its own sequence.
  ASSERT_TRUE(tree.set_write_time(L"s1.txt", 2001, 1, 1));
  ASSERT_TRUE(tree.set_write_time(L"s2.txt", 1999, 1, 1));
  ASSERT_TRUE(tree.set_write_time(L"s3.txt", 2010, 1, 1));
  const std::wstring text = L"{root}\\s1.txt\r\n{root}\\s3.txt\r\n{root}\\s2.txt";
  const struct {
    uint32_t flags;
    Names names;
    std::vector<int32_t> lines;
  } cases[] = {
      {0, {L"s1.txt", L"s3.txt", L"s2.txt"}, {1, 2, 3}},
      {SearchFlags::SortByDate, {L"s2.txt", L"s1.txt", L"s3.txt"}, {3, 1, 2}},
      {SearchFlags::SortByDate | SearchFlags::Descending, {L"s3.txt", L"s1.txt", L"s2.txt"}, {2, 1, 3}},
      {SearchFlags::SortByName, {L"s1.txt", L"s2.txt", L"s3.txt"}, {1, 3, 2}},
      {SearchFlags::SortByName | SearchFlags::Descending, {L"s3.txt", L"s2.txt", L"s1.txt"}, {2, 3, 1}},
      {SearchFlags::SortByName | SearchFlags::SortByDate, {L"s1.txt", L"s3.txt", L"s2.txt"}, {1, 2, 3}},
      {SearchFlags::SortByName | SearchFlags::NamesOnly | SearchFlags::NoExtension, {L"s1", L"s2", L"s3"}, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    // The helper must not sort the names here, or every case would show the same order.
    const Outcome outcome = expand(tree, text, L"", kNoDefault | c.flags, /*sorted=*/false);
    EXPECT_EQ(outcome.names, c.names) << c.flags;
    EXPECT_EQ(outcome.lines, c.lines) << c.flags;
  }
}

TEST(ExpandFileSpecificationsTest, NamesOnlyDoesNotMistakeNamesakesForDuplicates) {
  const FileTree tree = testing::sample_search_tree();
  // A name without wildcards is searched for in the subfolders too when " /s" follows it.
  const Outcome outcome = expand(tree, L"{root}\\a.txt /s", L"", kNoDefault | SearchFlags::NamesOnly);
  EXPECT_EQ(outcome.names, (Names{L"a.txt", L"a.txt"}));  // {root}\a.txt and {root}\sub\a.txt
  EXPECT_EQ(outcome.messages, L"");
  // Both sizes count, because neither entry was dropped as a duplicate.
  EXPECT_EQ(outcome.total, 5 + 7);
}

TEST(ExpandFileSpecificationsTest, EnvironmentVariablesAndTheCurrentFolder) {
  const FileTree tree = testing::sample_search_tree();
  ASSERT_TRUE(SetEnvironmentVariableW(L"CAVALON_SPEC_ROOT", tree.path().c_str()));
  Outcome outcome = expand(tree, L"%CAVALON_SPEC_ROOT%\\sub\\c.txt", L"", kNoDefault);
  // Removed right after its one use, before anything is checked, so that it does not stay behind
  // for other tests.
  SetEnvironmentVariableW(L"CAVALON_SPEC_ROOT", nullptr);
  EXPECT_EQ(outcome.names, (Names{L"sub\\c.txt"}));

  // Without a default folder the current folder serves, and a relative
  // default folder counts from it.
  const String saved = current_folder();
  // The test cannot go on if this fails, since both expansions below would then search some other
  // folder.
  ASSERT_TRUE(set_current_folder(tree.path().c_str()));
  outcome = expand(tree, L"*.log", L"", 0);
  // The default folder "sub" is taken from the current folder, now {root}, so *.txt is looked for
  // in {root}\sub.
  const Outcome relative_default = expand(tree, L"*.txt", L"sub", 0);
  // Put back before the results are checked, so a failed expectation does not leave the process in
  // the tree's folder.
  ASSERT_TRUE(set_current_folder(saved.wide()));
  EXPECT_EQ(outcome.names, (Names{L"b.log"}));
  EXPECT_EQ(relative_default.names, (Names{L"sub\\a.txt", L"sub\\c.txt"}));
}

// Reaches the filter through the untyped filter_data pointer, so the object must live as long as
// the request is used. The name is read at each call, which lets the test change it between two
// expansions.
struct StopAt {
  const wchar_t* name;
};
FilterAnswer stop_at(const FileInfoW& entry, const String&, void* user_data) {
  const auto* rule = static_cast<const StopAt*>(user_data);
  // The comparison is with a bare file name: while the search runs, the entry does not carry its
  // folder yet. The cancel is tested first, so it would win over the skipping of .dat files.
  if (entry.name.equals(rule->name)) return FilterAnswer::Cancel;
  return entry.name.ends_with(L".dat") ? FilterAnswer::Skip : FilterAnswer::Take;
}

TEST(ExpandFileSpecificationsTest, FilterSkipsAndCancels) {
  const FileTree tree = testing::sample_search_tree();
  // One file for each line, so that the place of the cancel is exact: a.txt is taken, e.dat
  // skipped, b.log cancels, and c.txt must never be reached.
  const std::wstring text = tree.expand(L"{root}\\a.txt\r\n{root}\\sub\\*.dat\r\n{root}\\b.log\r\n{root}\\sub\\c.txt");
  Vector<FileInfoW> results;
  String messages;
  StopAt rule{L"b.log"};
  ExpansionRequest request;
  request.specifications = text.c_str();
  request.results = &results;
  request.messages = &messages;
  request.flags = kNoDefault | SearchFlags::NamesOnly;
  request.filter = stop_at;
  request.filter_data = &rule;
  EXPECT_FALSE(expand_file_specifications(request));
  // Read directly after the call, since later system calls may overwrite the code.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
  // Line 1 was kept (and shaped as asked), line 2's skipped file counts as
  // not found, nothing after the cancel on line 3 happened.
  EXPECT_EQ(tree.names_of(results), (Names{L"a.txt"}));
  // This test does not use the helper, so the text still holds the tree's real path, and only the
  // parts that do not depend on it are searched for.
  const std::wstring reported = w(messages);
  EXPECT_NE(reported.find(L"*.dat\" on line 2 does not match any files.\r\n"), std::wstring::npos) << reported;
  EXPECT_EQ(reported.find(L"c.txt"), std::wstring::npos) << reported;

  // No file has this name, so the same request now runs to its end. The results are cleared at its
  // start because Append is not set; otherwise a.txt would be listed twice.
  rule.name = L"none";
  ASSERT_TRUE(expand_file_specifications(request));
  EXPECT_EQ(tree.names_of(results), (Names{L"a.txt", L"b.log", L"c.txt"}));
}

// The check sees each specification as it will be searched: absolute,
// without " /s"; a refused one is not searched and not reported.
TEST(ExpandFileSpecificationsTest, CheckSeesEachResolvedSpecificationAndCanSkipIt) {
  const FileTree tree = testing::sample_search_tree();
  // The first specification has no folder, so the line's folder is the default one and sub\*.dat
  // becomes {root}\sub\*.dat.
  const std::wstring text = L"a.txt;sub\\*.dat\r\n*.txt /s";
  const std::wstring folder = tree.path();
  struct Seen {
    std::vector<std::wstring> specifications;
    std::vector<bool> recursive;
  } seen;
  Vector<FileInfoW> results;
  String messages;
  ExpansionRequest request;
  request.specifications = text.c_str();
  request.results = &results;
  request.default_folder = folder.c_str();
  request.messages = &messages;
  request.check = [](const String& specification, bool recursive, void* context) {
    auto* log = static_cast<Seen*>(context);
    log->specifications.push_back(w(specification));
    log->recursive.push_back(recursive);
    // Of the three specifications only a.txt passes.
    return specification.find_char(L'*') < 0;  // patterns refused
  };
  request.check_context = &seen;
  ASSERT_TRUE(expand_file_specifications(request));
  EXPECT_EQ(seen.specifications, (Names{tree / L"a.txt", tree / L"sub\\*.dat", tree / L"*.txt"}));
  EXPECT_EQ(seen.recursive, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(tree.names_of(results), (Names{L"a.txt"}));
  // Refusing *.txt and sub\*.dat leaves no trace: neither counts as missing.
  EXPECT_EQ(w(messages), L"");
}

TEST(ListFilesTest, HandsEachResultOverInOrder) {
  const FileTree tree = testing::sample_search_tree();
  const std::wstring text = tree.expand(L"{root}\\b.log\r\n{root}\\a.txt");
  ExpansionRequest request;
  request.specifications = text.c_str();
  // No results list is set, so list_files collects into one of its own.
  request.flags = kNoDefault;
  std::vector<std::wstring> collected;
  ASSERT_TRUE(list_files(
      request,
      [](const FileInfoW& entry, void* context) {
        // The name is copied during the call, because that list is gone once list_files returns.
        static_cast<std::vector<std::wstring>*>(context)->push_back(w(entry.name));
      },
      &collected));
  // The text names b.log first and no sort flag is set, so the order is that of the text and not
  // of the alphabet.
  EXPECT_EQ(collected, (std::vector<std::wstring>{tree / L"b.log", tree / L"a.txt"}));
}

}  // namespace
}  // namespace cavalon
