/*
 * Checks conditional deletions and pending-rename clean-up, first as plain functions on tables of
 * values, then against real files and the registry. The condition and list tests need no system
 * state: they pass text in and compare what comes back. The rest write a list of pending renames
 * or let a deletion pass add to it, so they change a machine-wide value under HKEY_LOCAL_MACHINE,
 * need the rights to write there and must not run beside another process that changes the same
 * value. The deletion tests build records with one helper and run them through a recorder, whose
 * log, error report and flag word are then compared as a whole, so an extra line or bit fails too.
 */
#include "installer/uninstall/deferred_operations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/fatal.h"
#include "core/file_ops.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/test_files.h"
#include "core/test_support.h"
#include "format/product_flags.h"

namespace cavalon {
namespace {

using testing_support::utf8;

// The flag values as plain bytes, so that records can combine them: kInstall | kUninstall is 0x4 |
// 0x8 = 0xC and selects both passes.
constexpr uint8_t kInstall = FileDeletionFlags::AtInstallation;
constexpr uint8_t kUninstall = FileDeletionFlags::AtUninstallation;
constexpr uint8_t kRestartOnly = FileDeletionFlags::AtRestartOnly;
constexpr uint8_t kRestartIfLocked = FileDeletionFlags::AtRestartIfLocked;

// The time has non-zero seconds, so that rows one second to either side (12:30:14 and 12:30:16)
// can tell "the same" from "before" and "after".
constexpr DateTime kNoon{2021, 3, 4, 12, 30, 15};  // the files' last write in the tables below

// ------------------------------------------------------------ conditions

TEST(DeletionConditionTest, EachKindAgainstDateAndSize) {
  // One case of the table. The date rows leave the size at 5 and the size rows leave the time at
  // kNoon, so a row depends on one input only. The 3000000000 rows guard the width of the number:
  // cut to 32 signed bits it would become -1294967296, and a file of 2999999999 bytes would
  // wrongly count as at least that large.
  const struct Row {
    const char* what;
    DeletionCondition kind;
    // The condition as the configuration holds it, as 8-bit text; the kind decides whether it is
    // read as a date or as a decimal number.
    const char* value;
    int64_t size;
    // The last write in UTC, the form in which the file system stores it; no local time zone
    // enters the comparison.
    DateTime written;
    ConditionResult expected;
  } rows[] = {
      {"no condition", DeletionCondition::kNone, "", 5, kNoon, ConditionResult::kHolds},
      {"no condition ignores the value", DeletionCondition::kNone, "not a date", 5, kNoon, ConditionResult::kHolds},
      {"date and time equal", DeletionCondition::kDateEquals, "2021/03/04 12:30:15", 5, kNoon, ConditionResult::kHolds},
      {"a second apart", DeletionCondition::kDateEquals, "2021/03/04 12:30:16", 5, kNoon, ConditionResult::kFails},
      {"time without seconds", DeletionCondition::kDateEquals, "2021/03/04 12:30", 5, {2021, 3, 4, 12, 30, 0},
       ConditionResult::kHolds},
      {"the day alone", DeletionCondition::kDateEquals, "2021/03/04", 5, kNoon, ConditionResult::kHolds},
      {"the day alone, a day later", DeletionCondition::kDateEquals, "2021/03/05", 5, kNoon, ConditionResult::kFails},
      {"dashes and T", DeletionCondition::kDateEquals, "2021-03-04T12:30:15", 5, kNoon, ConditionResult::kHolds},
      {"blanks around", DeletionCondition::kDateEquals, "  2021/3/4   12:30:15 ", 5, kNoon, ConditionResult::kHolds},
      {"a time that is none compares the day", DeletionCondition::kDateEquals, "2021/03/04 25:00", 5, kNoon,
       ConditionResult::kHolds},
      {"not before: newer", DeletionCondition::kDateNotBefore, "2021/03/04 12:30:14", 5, kNoon, ConditionResult::kHolds},
      {"not before: the same", DeletionCondition::kDateNotBefore, "2021/03/04 12:30:15", 5, kNoon,
       ConditionResult::kHolds},
      {"not before: older", DeletionCondition::kDateNotBefore, "2021/03/04 12:30:16", 5, kNoon,
       ConditionResult::kFails},
      {"not before: the same day", DeletionCondition::kDateNotBefore, "2021/03/04", 5, kNoon, ConditionResult::kHolds},
      {"not after: older", DeletionCondition::kDateNotAfter, "2021/03/04 12:30:16", 5, kNoon, ConditionResult::kHolds},
      {"not after: the same", DeletionCondition::kDateNotAfter, "2021/03/04 12:30:15", 5, kNoon,
       ConditionResult::kHolds},
      {"not after: newer", DeletionCondition::kDateNotAfter, "2021/03/04 12:30:14", 5, kNoon, ConditionResult::kFails},
      {"not after: later the same day", DeletionCondition::kDateNotAfter, "2021/03/04", 5, kNoon,
       ConditionResult::kHolds},
      {"not after: the day before", DeletionCondition::kDateNotAfter, "2021/03/03", 5, kNoon, ConditionResult::kFails},
      {"a leap day", DeletionCondition::kDateEquals, "2020/02/29", 5, {2020, 2, 29, 1, 0, 0}, ConditionResult::kHolds},
      {"no leap day in 2021", DeletionCondition::kDateEquals, "2021/02/29", 5, kNoon, ConditionResult::kInvalidDate},
      {"month 13", DeletionCondition::kDateNotBefore, "2021/13/01", 5, kNoon, ConditionResult::kInvalidDate},
      {"day 0", DeletionCondition::kDateNotAfter, "2021/03/00", 5, kNoon, ConditionResult::kInvalidDate},
      {"mixed separators", DeletionCondition::kDateEquals, "2021/03-04", 5, kNoon, ConditionResult::kInvalidDate},
      {"words", DeletionCondition::kDateEquals, "yesterday", 5, kNoon, ConditionResult::kInvalidDate},
      {"empty", DeletionCondition::kDateEquals, "", 5, kNoon, ConditionResult::kInvalidDate},
      {"text after the day", DeletionCondition::kDateEquals, "2021/03/04x", 5, kNoon, ConditionResult::kInvalidDate},
      {"before 1601", DeletionCondition::kDateEquals, "1600/01/01", 5, kNoon, ConditionResult::kInvalidDate},
      {"size equal", DeletionCondition::kSizeEquals, "10", 10, kNoon, ConditionResult::kHolds},
      {"size one more", DeletionCondition::kSizeEquals, "10", 11, kNoon, ConditionResult::kFails},
      {"at least 0: an empty file", DeletionCondition::kSizeAtLeast, "0", 0, kNoon, ConditionResult::kHolds},
      {"at least 0: any file", DeletionCondition::kSizeAtLeast, "0", 123456789, kNoon, ConditionResult::kHolds},
      {"at least: one short", DeletionCondition::kSizeAtLeast, "10", 9, kNoon, ConditionResult::kFails},
      {"at least: exactly", DeletionCondition::kSizeAtLeast, "10", 10, kNoon, ConditionResult::kHolds},
      {"at most: exactly", DeletionCondition::kSizeAtMost, "10", 10, kNoon, ConditionResult::kHolds},
      {"at most: one more", DeletionCondition::kSizeAtMost, "10", 11, kNoon, ConditionResult::kFails},
      {"a size that is no number is 0", DeletionCondition::kSizeAtMost, "many", 0, kNoon, ConditionResult::kHolds},
      {"digits before text", DeletionCondition::kSizeEquals, "12kb", 12, kNoon, ConditionResult::kHolds},
      {"above 2 GB stays positive", DeletionCondition::kSizeAtLeast, "3000000000", 2999999999, kNoon,
       ConditionResult::kFails},
      {"above 2 GB equal", DeletionCondition::kSizeEquals, "3000000000", 3000000000, kNoon, ConditionResult::kHolds},
      {"a negative size", DeletionCondition::kSizeAtLeast, "-1", 0, kNoon, ConditionResult::kHolds},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The kind goes in as a raw byte because that is how a record stores it, which is also why a
    // value outside the enumeration, such as 7, can reach the function at all. EXPECT rather than
    // ASSERT lets the remaining rows run after a failure.
    EXPECT_EQ(deletion_condition_holds(uint8_t(row.kind), String(row.value), row.size, row.written), row.expected);
  }
  // A kind this program does not know deletes nothing.
  EXPECT_EQ(deletion_condition_holds(7, String("0"), 0, kNoon), ConditionResult::kFails);
}

// The same variable takes each result in turn, so a field left over from the parse before would
// show. After 05:06:07, a value without a time must set the hour back to -1; after 7:8, the
// impossible 7:60 must again leave no time, although the date itself is accepted.
TEST(DeletionConditionTest, DateParts) {
  DateTime date;
  ASSERT_TRUE(parse_condition_date(String("2021/03/04 05:06:07"), date));
  // The extra parentheses keep the preprocessor from taking the commas inside the braces as
  // separators between macro arguments.
  EXPECT_EQ(date, (DateTime{2021, 3, 4, 5, 6, 7}));
  ASSERT_TRUE(parse_condition_date(String("2021-3-4"), date));
  EXPECT_EQ(date, (DateTime{2021, 3, 4, -1, 0, 0}));
  EXPECT_FALSE(date.has_time());
  ASSERT_TRUE(parse_condition_date(String("2021/03/04 7:8"), date));
  EXPECT_EQ(date, (DateTime{2021, 3, 4, 7, 8, 0}));
  ASSERT_TRUE(parse_condition_date(String("2021/03/04 7:60"), date));  // no time: the day alone
  EXPECT_FALSE(date.has_time());
}

// ------------------------------------------------------------ pending renames

// The whole text with its zeros.
template <size_t N>
std::wstring raw(const wchar_t (&text)[N]) {
  // The array size counts the zero the compiler adds, so one is taken off: L"\0\0" has N = 3 and
  // gives two characters. Building the string from the pointer alone would stop at the first zero
  // and lose the rest of the list.
  return std::wstring(text, N - 1);
}

// Turns entries into narrow text, so that whole lists compare with one check and a mismatch prints
// legibly.
std::vector<std::string> utf8_entries(const std::vector<String>& entries) {
  std::vector<std::string> out;
  for (const String& e : entries) out.push_back(utf8(e));
  return out;
}

// Entries count in pairs of source and destination, so an empty one in the middle must survive or
// each later pair would shift by one. In "a deletion last" the three zeros at the end are, in
// order, the end of the source, the empty destination and the close of the list.
TEST(PendingRenamesTest, SplitKeepsEmptyEntriesAndPairsThem) {
  const struct Row {
    const char* what;
    std::wstring data;
    std::vector<std::string> entries;
  } rows[] = {
      {"a deletion then a move", raw(L"\\??\\C:\\a\0\0\\??\\C:\\b\0!\\??\\C:\\c\0\0"),
       {"\\??\\C:\\a", "", "\\??\\C:\\b", "!\\??\\C:\\c"}},
      {"a deletion last", raw(L"\\??\\C:\\b\0!\\??\\C:\\c\0\\??\\C:\\a\0\0\0"),
       {"\\??\\C:\\b", "!\\??\\C:\\c", "\\??\\C:\\a", ""}},
      {"an empty source", raw(L"\0\0\\??\\C:\\a\0\0\0"), {"", "", "\\??\\C:\\a", ""}},
      {"no closing zero, odd count", raw(L"\\??\\C:\\a"), {"\\??\\C:\\a", ""}},
      {"only the closing zero", raw(L"\0"), {}},
      {"nothing", std::wstring(), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The length is in wide characters, not bytes, and has to be passed because the data contains
    // zeros of its own.
    const std::vector<String> entries = split_pending_renames(row.data.data(), int32_t(row.data.size()));
    EXPECT_EQ(utf8_entries(entries), row.entries);
  }
  // Written back, the pairs read the same.
  const std::vector<String> pairs = {String(L"\\??\\C:\\a"), String(), String(L"\\??\\C:\\b"), String(L"!\\??\\C:\\c")};
  const String data = join_pending_renames(pairs);
  // Compares by length, not up to the first zero. Four entries give four ending zeros, the second
  // of them belonging to the empty destination, and the closing zero comes last.
  EXPECT_EQ(std::wstring(data.wide(), size_t(data.wide_length())),
            raw(L"\\??\\C:\\a\0\0\\??\\C:\\b\0!\\??\\C:\\c\0\0"));
  EXPECT_EQ(utf8_entries(split_pending_renames(data.wide(), data.wide_length())), utf8_entries(pairs));
}

TEST(PendingRenamesTest, PlanRemovesWhatWouldUndoTheWrittenFiles) {
  HashTable<bool, String> written;
  // These are finished keys: no leading characters, ASCII letters small. The lookup folds the
  // entries of the list, so a key with a capital ASCII letter here would never match.
  for (const wchar_t* path : {L"c:\\app\\a.txt", L"c:\\app\\b.dll", L"c:\\app\\caf\u00e9.txt"}) written.set(String(path), true);
  const std::vector<String> entries = {
      String(L"\\??\\C:\\App\\a.tmp"),    String(L"!\\??\\C:\\APP\\A.TXT"),      // a move onto a written file
      String(L"\\??\\C:\\App\\B.dll"),    String(),                             // a deletion of one
      String(),                           String(),                             // an empty source
      String(L"\\??\\C:\\Other\\x.txt"),  String(),                             // someone else's deletion
      String(L"\\??\\C:\\Other\\y.tmp"),  String(L"!\\??\\C:\\Other\\y.txt"),   // and move
      String(L"\\??\\C:\\App\\a.txt"),    String(L"!\\??\\C:\\Other\\z.txt"),   // a written file moved away
      String(L"\\??\\C:\\App\\Caf\u00c9.txt"), String(),                        // capitals beyond ASCII differ
  };
  const PendingCleanup plan = plan_pending_cleanup(entries, written);
  EXPECT_EQ(utf8_entries(plan.kept),
            (std::vector<std::string>{"\\??\\C:\\Other\\x.txt", "", "\\??\\C:\\Other\\y.tmp", "!\\??\\C:\\Other\\y.txt",
                                      "\\??\\C:\\App\\a.txt", "!\\??\\C:\\Other\\z.txt",
                                      "\\??\\C:\\App\\Caf\xC3\x89.txt", ""}));
  // ASSERT, because the lines below index the vector and would read past its end if it were
  // shorter.
  ASSERT_EQ(plan.removed.size(), 3u);
  EXPECT_TRUE(plan.removed[0].move);
  EXPECT_EQ(utf8(plan.removed[0].path), "c:\\app\\a.txt");
  // Unlike the path above it, which is a key for comparison, the source keeps its case and loses
  // only the leading characters, so that it names a file that can be opened.
  EXPECT_EQ(utf8(plan.removed[0].source), "C:\\App\\a.tmp");
  EXPECT_FALSE(plan.removed[1].move);
  EXPECT_EQ(utf8(plan.removed[1].path), "c:\\app\\b.dll");
  EXPECT_FALSE(plan.removed[2].move);
  // An empty path marks the pair whose source was empty; there is no file to name.
  EXPECT_EQ(utf8(plan.removed[2].path), "");
}

// The system's list itself: another program's entries stay as they were,
// byte for byte; the replacement this run made obsolete goes to the Recycle
// Bin; an installation's log names what was taken off.
TEST(PendingRenamesTest, CancelRewritesTheSystemList) {
  testing::TestFolder folder;
  testing::PendingRenamesGuard guard;
  const std::wstring stale = folder.make_file(L"stale.tmp", "old content");
  const std::wstring written = folder / L"App.txt";
  const std::wstring deleted = folder / L"data.txt";
  const std::wstring others = L"\\??\\C:\\Other\\keep.txt";
  // Four pairs and the closing zero: the stale file moved onto the written one, a deletion of the
  // second file, a pair with both halves empty, and a deletion of a file that is not ours. The
  // four zeros after the second file are its own end, its empty destination, the empty source and
  // that pair's empty destination. The zeros are added as single characters because a literal
  // L"\0" would add nothing.
  const std::wstring value = L"\\??\\" + stale + L'\0' + L"!\\??\\" + written + L'\0' + L"\\??\\" + deleted + L'\0' +
                           L'\0' + L'\0' + L'\0' + others + L'\0' + L'\0' + L'\0';
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // The registry wants the size in bytes, two for each character. The closing zero is already part
  // of the text, so nothing is added for it.
  ASSERT_EQ(RegSetValueExW(key, kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                           DWORD(value.size() * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // The names must arrive as path text with small letters, since the comparison folds the entries
  // of the list but expects the caller's names to be folded already.
  Vector<String> files;
  for (const std::wstring& name : {written, deleted}) {
    String lower = path::to_path_text(String(name.c_str()));
    lower.to_lower();
    files.append(lower);
  }
  String log;
  cancel_pending_operations(files, [&log](const String& text) { log.append(text.wide(), text.wide_length()); });

  // The other entry is left with three zeros: its own end, its empty destination and the close of
  // the list.
  EXPECT_EQ(testing::pending_renames(), others + L'\0' + L'\0' + L'\0');
  EXPECT_FALSE(testing::exists(stale));
  // The log names the key, not the name as written, so the expected names go through the same
  // function; a capital in the temporary folder's path would otherwise break the comparison.
  String lower_written(written.c_str()), lower_deleted(deleted.c_str());
  lower_written = pending_entry_key(lower_written);
  lower_deleted = pending_entry_key(lower_deleted);
  // Three pairs were taken off but two lines are expected: the pair with the empty source has no
  // name and gets none. A move is reported by its destination, a deletion by its source.
  EXPECT_EQ(utf8(log), "\r\nFile \"" + utf8(lower_written) + "\" was removed from the list of pending moves.\r\n" +
                           "File \"" + utf8(lower_deleted) + "\" was removed from the list of pending deletions.\r\n");

  // Nothing of ours left: the list stays as it is, and the log gets only the
  // empty line that opens this part.
  log.clear();
  // A second run with the same names finds no match, which shows that the clean-up can be repeated
  // without touching entries that belong to others.
  cancel_pending_operations(files, [&log](const String& text) { log.append(text.wide(), text.wide_length()); });
  EXPECT_EQ(testing::pending_renames(), others + L'\0' + L'\0' + L'\0');
  EXPECT_EQ(utf8(log), "\r\n");
}

TEST(PendingRenamesTest, TheLastEntryGoneRemovesTheValue) {
  testing::PendingRenamesGuard guard;
  // Whether the second zero is read as the empty destination or as the close of the list, the
  // result is one pair: an odd count gets an empty destination added.
  const std::wstring value = raw(L"\0\0");  // one pending deletion without a name
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                           DWORD(value.size() * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // No names are passed, yet the pair must go, because an empty source is removed whatever this
  // run wrote. The null callback becomes an empty std::function, which throws when called, so it
  // has to be tested before use.
  cancel_pending_operations(Vector<String>(), nullptr);  // the uninstaller logs nothing
  EXPECT_EQ(testing::pending_renames(), L"");
}

// ------------------------------------------------------------ deletions

void set_last_write(const std::wstring& path, const SYSTEMTIME& utc) {
  FILETIME time;
  SystemTimeToFileTime(&utc, &time);
  // The right to write attributes is enough to set a file's times; its content is not opened for
  // writing.
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  // The two null arguments leave the creation and access times as they are; only the last write,
  // which the date conditions compare, changes.
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
}

// Builds a record as the configuration would hold it: 8-bit texts and the condition kind as a
// byte.
FileDeletion deletion(const char* specification, DeletionCondition kind, const char* value, uint8_t flags) {
  FileDeletion d;
  d.specification = String(specification);
  d.conditionKind = uint8_t(kind);
  d.conditionValue = String(value);
  d.flags = flags;
  return d;
}

// Owns what a pass writes to. The pass it hands out points into this object, through the two
// pointers and the log callback, so the recorder must outlive the pass and stay where it is in
// memory. Output adds up over several passes of one recorder.
struct PassRecorder {
  String log;
  String errorReport;
  uint64_t productFlags = 0;

  DeletionPass pass(const std::wstring& install_folder, bool installing) {
    DeletionPass p;
    p.installing = installing;
    p.installFolder = String(install_folder.c_str());
    // The callback takes its own copy of the folder, because the local variables here are gone by
    // the time the pass calls it.
    const String folder = p.installFolder;
    p.expand = [folder](String& text) { text.replace_all(L"%InstallDir%", folder.wide()); };
    p.log = [this](const String& text) { log.append(text.wide(), text.wide_length()); };
    p.errorReport = &errorReport;
    // The word starts at 0, so comparing it with a single flag afterwards also shows that no other
    // bit was set.
    p.productFlags = &productFlags;
    return p;
  }
};

class FileDeletionTest : public ::testing::Test {
 protected:
  // The default content is one byte, which matters to records with a size condition.
  std::wstring make(const std::wstring& name, const std::string& text = "x", DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    return folder.make_file(name, text, attributes);
  }
  bool exists(const std::wstring& name) const { return testing::exists(folder / name); }
  // The full name in UTF-8, the form in which the tests compare the log.
  std::string path8(const std::wstring& name) const { return utf8(String((folder / name).c_str())); }

  testing::TestFolder folder;
  testing::PendingRenamesGuard guard;
};

TEST_F(FileDeletionTest, InstallationDeletesWhatMeetsTheConditionAndLogsEachFile) {
  folder.make_folder(L"logs");
  // Against the threshold of 10 bytes, big.log has 20 and goes, while small.log has 1 and stays.
  // keep.txt also has 20, so only the pattern *.log spares it.
  make(L"logs\\big.log", std::string(20, 'b'));
  make(L"logs\\small.log", "s");
  make(L"logs\\keep.txt", std::string(20, 'k'));
  // Windows refuses to delete a read-only file, so the pass has to deal with the attribute before
  // the deletion can succeed.
  make(L"plain.txt", "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  make(L"dated.txt");
  // The third number is the day of the week, which the conversion ignores; the day of the month is
  // the fourth. The record's condition is "not after 2021/03/04" without a time, so 12:30:15 on
  // that day still meets it.
  set_last_write(folder / L"dated.txt", SYSTEMTIME{2021, 3, 4, 4, 12, 30, 15, 0});
  make(L"uninstall only.txt");
  make(L"later.txt");

  PassRecorder recorder;
  const std::vector<FileDeletion> records = {
      deletion("logs\\*.log", DeletionCondition::kSizeAtLeast, "10", kInstall),
      deletion("%InstallDir%\\plain.txt", DeletionCondition::kNone, "", kInstall | kUninstall),
      deletion("dated.txt", DeletionCondition::kDateNotAfter, "2021/03/04", kInstall),
      deletion("uninstall only.txt", DeletionCondition::kNone, "", kUninstall),
      deletion("later.txt", DeletionCondition::kNone, "", kInstall | kRestartOnly),
      deletion("missing.txt", DeletionCondition::kNone, "", kInstall),
  };
  // True on account of later.txt alone, the one record that waits for the restart.
  EXPECT_TRUE(process_file_deletions(records, recorder.pass(folder.path(), true)));

  EXPECT_FALSE(exists(L"logs\\big.log"));
  EXPECT_TRUE(exists(L"logs\\small.log"));
  EXPECT_TRUE(exists(L"logs\\keep.txt"));
  EXPECT_FALSE(exists(L"plain.txt"));  // read-only, hidden and system do not protect it
  EXPECT_FALSE(exists(L"dated.txt"));
  EXPECT_TRUE(exists(L"uninstall only.txt"));
  EXPECT_TRUE(exists(L"later.txt"));  // until the restart
  // The list may already hold entries of other programs, so only its last pair is looked at, and
  // only after making sure there is one.
  const auto pending = testing::pending_rename_pairs();
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back().first, L"\\??\\" + folder / L"later.txt");
  EXPECT_EQ(pending.back().second, L"");
  EXPECT_EQ(recorder.productFlags, flags::kRestartRequired);
  // The lines follow the order of the records. small.log, which fails its condition, and
  // missing.txt, which is not found, leave no trace in the log; the last line end is the empty
  // line that closes the part.
  EXPECT_EQ(utf8(recorder.log), "Deleted file: " + path8(L"logs\\big.log") + "\r\n" +
                                    "Deleted file: " + path8(L"plain.txt") + "\r\n" +
                                    "Deleted file: " + path8(L"dated.txt") + "\r\n" +
                                    "File \"" + path8(L"later.txt") + "\" will be deleted after rebooting.\r\n" +
                                    "\r\n");
  EXPECT_EQ(utf8(recorder.errorReport), "");
}

TEST_F(FileDeletionTest, ALockedFileWaitsForTheRestartOnlyWhenItsRecordSaysSo) {
  const std::wstring locked = make(L"locked.dll");
  const std::wstring stuck = make(L"stuck.dll");
  // The handle shares reading but not deletion, so deleting the file fails with a sharing
  // violation for as long as it is open. Both files are locked alike; only the flag in their
  // records differs.
  const HANDLE lock_a = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE lock_b = CreateFileW(stuck.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock_a, INVALID_HANDLE_VALUE);
  ASSERT_NE(lock_b, INVALID_HANDLE_VALUE);
  PassRecorder recorder;
  const std::vector<FileDeletion> records = {
      deletion("locked.dll", DeletionCondition::kNone, "", kInstall | kRestartIfLocked),
      deletion("stuck.dll", DeletionCondition::kNone, "", kInstall),
  };
  EXPECT_TRUE(process_file_deletions(records, recorder.pass(folder.path(), true)));
  // Closed before the checks, since an assertion that leaves the test early would otherwise keep
  // the files locked.
  CloseHandle(lock_a);
  CloseHandle(lock_b);

  // Sets the error the locked files cause, so that the expected reason comes from the system in
  // its own language. It must stand directly before the text is fetched, as other calls may change
  // the last error.
  SetLastError(ERROR_SHARING_VIOLATION);
  const std::string reason = utf8(last_error_text());
  // The first line carries a reason because the deletion was tried and failed; a record that asks
  // for the restart from the start is logged without one.
  EXPECT_EQ(utf8(recorder.log), "File \"" + path8(L"locked.dll") + "\" will be deleted after rebooting: " + reason +
                                    "\r\n" + "Failed to delete file \"" + path8(L"stuck.dll") + "\": " + reason +
                                    "\r\n\r\n");
  EXPECT_EQ(recorder.productFlags, flags::kRestartRequired);
  const auto pending = testing::pending_rename_pairs();
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back().first, L"\\??\\" + locked);
  EXPECT_TRUE(exists(L"stuck.dll"));
}

// At uninstallation: records whose files are gone leave the list, the others
// stay for a later run; nothing is logged; the restart bit is bit 45.
TEST_F(FileDeletionTest, UninstallationKeepsOnlyTheRecordsThatAreNotDone) {
  make(L"a.txt");
  make(L"b.txt");
  make(L"c.log");
  const std::wstring locked = make(L"locked.log");
  make(L"later.txt");
  // The list type selects the overload that removes finished records, so it cannot be const.
  Vector<FileDeletion> records;
  records.append(deletion("a.txt", DeletionCondition::kNone, "", kUninstall));
  records.append(deletion("b.txt", DeletionCondition::kNone, "", kInstall));  // not this pass
  // One file deleted and one failed gives completed = 1 and failed = 1. The record is not done and
  // stays, although c.log is gone.
  records.append(deletion("*.log", DeletionCondition::kNone, "", kUninstall));  // one of two files fails
  // Nothing found means completed = 0, which does not count as done either, so the record is kept
  // for a later run.
  records.append(deletion("none.txt", DeletionCondition::kNone, "", kUninstall));
  // Being scheduled counts as completed: the record leaves the list while its file is still there,
  // and the pass returns true.
  records.append(deletion("later.txt", DeletionCondition::kNone, "", kUninstall | kRestartOnly));
  const HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  PassRecorder recorder;
  EXPECT_TRUE(process_file_deletions(records, recorder.pass(folder.path(), false)));
  CloseHandle(lock);

  std::vector<std::string> left;
  for (int32_t i = 0; i < records.count(); ++i) left.push_back(records.at(i).specification.bytes());
  EXPECT_EQ(left, (std::vector<std::string>{"b.txt", "*.log", "none.txt"}));
  EXPECT_FALSE(exists(L"a.txt"));
  EXPECT_TRUE(exists(L"b.txt"));
  EXPECT_FALSE(exists(L"c.log"));
  EXPECT_TRUE(exists(L"locked.log"));
  EXPECT_EQ(recorder.productFlags, flags::kUninstallRestartRequired);
  // The recorder does supply a log callback here, so the empty text shows that the uninstaller's
  // pass does not call it.
  EXPECT_EQ(utf8(recorder.log), "");
  EXPECT_EQ(utf8(recorder.errorReport), "");
}

// A pattern in the Windows folder or a drive root deletes nothing there,
// however it came about; a file named in full still goes.
TEST_F(FileDeletionTest, PatternsInProtectedFoldersDeleteNothing) {
  // The process id keeps two runs at the same time from using the same file in the Windows folder.
  const std::wstring name = L"cavalon-deletion-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  const std::wstring in_windows = windows_folder().wide() + std::wstring(L"\\") + name;
  ASSERT_TRUE(testing::write_text(in_windows, "system"));
  PassRecorder recorder;
  // The steps up lead from the test folder to the root of its drive, where any further ".." has no
  // effect, and from there into the Windows folder. The text itself does not begin with a
  // protected folder, so the check has to work on the resolved path.
  const std::string pattern = "%InstallDir%\\..\\..\\..\\..\\..\\..\\..\\..\\windows\\cavalon-deletion-*.tmp";
  const std::vector<FileDeletion> refused = {
      deletion(pattern.c_str(), DeletionCondition::kNone, "", kInstall),
      deletion("\\*.cavalon-none /s", DeletionCondition::kSizeAtLeast, "0", kInstall),
  };
  EXPECT_FALSE(process_file_deletions(refused, recorder.pass(folder.path(), true)));
  EXPECT_TRUE(testing::exists(in_windows));
  // The whole log is printed on failure, because a failed search alone would not show what was
  // written instead.
  EXPECT_NE(utf8(recorder.log).find("was not used: its pattern would delete files in \""), std::string::npos)
      << utf8(recorder.log);
  EXPECT_EQ(utf8(recorder.log).find("Deleted file"), std::string::npos);

  // Without "*" or "?" the specification names one file, and the protection of folders applies to
  // patterns only.
  const std::string named = utf8(String(in_windows.c_str()));
  const std::vector<FileDeletion> allowed = {deletion(named.c_str(), DeletionCondition::kNone, "", kInstall)};
  (void)process_file_deletions(allowed, recorder.pass(folder.path(), true));
  EXPECT_FALSE(testing::exists(in_windows));
  // Normally the file is gone and this call does nothing; it cleans up when the pass left the file
  // behind. The checks since its creation are EXPECTs, so a failed one does not skip this line.
  DeleteFileW(in_windows.c_str());
}

// Writes the message to standard error, which is where the exit test looks for it. The brackets
// mark its end, so the expected pattern can require that the error code is the last thing in the
// message.
void print_display_wide(const wchar_t* message) { std::fprintf(stderr, "[%s]", utf8(String(message)).c_str()); }

TEST_F(FileDeletionTest, ADateThatIsNoDateEndsTheRunAsADamagedInstaller) {
  make(L"a.txt");
  const std::wstring install_folder = folder.path();
  // The fatal error ends the process, so the statement runs in a child process and the test checks
  // its exit code and its output. The display function is set inside the statement and so changes
  // nothing for the tests that follow. 2021/02/30 has the right form but is no calendar day, which
  // is enough to end the run.
  EXPECT_EXIT(
      {
        set_fatal_display_wide(print_display_wide);
        PassRecorder recorder;
        (void)process_file_deletions(
            std::vector<FileDeletion>{deletion("a.txt", DeletionCondition::kDateEquals, "2021/02/30", kInstall)},
            recorder.pass(install_folder, true));
      },
      ::testing::ExitedWithCode(1), "Error code: 65\\]$");
  EXPECT_TRUE(exists(L"a.txt"));
}

}  // namespace
}  // namespace cavalon
