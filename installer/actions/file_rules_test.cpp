/*
 * Checks the rules for where an installed file goes, whether the uninstaller records it and
 * whether it replaces an existing file. Three table-driven tests pass rows of plain values to the
 * functions under test and compare the results, so no file on disk is looked at. The first covers
 * the file kinds, the second the order of dates, and the third the whole overwrite decision, whose
 * rows rest on the same kinds and dates. Rows run under a SCOPED_TRACE with EXPECT checks, so a
 * failing row is named and the remaining ones still run.
 */
#include "installer/actions/file_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// Takes the length from the String instead of stopping at the first null, so a comparison covers
// every character the String holds.
std::wstring wide(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

// Pins what follows from the kind alone. The rows use raw integers because these numbers are the
// record's, so renumbering FileKind would show up here.
TEST(FileRules, KindsAndTheirFolders) {
  struct Row {
    int32_t kind;
    bool valid;
    DestinationFolder folder;
    bool recordable;          // fixed target
    // Differs from the fixed-target column only for kind 1, which is recorded just when the target
    // is removable.
    bool recordableRemovable;
  };
  const Row rows[] = {
      {0, true, DestinationFolder::Installation, true, true},
      {1, true, DestinationFolder::Shared, false, true},
      {4, true, DestinationFolder::Fonts, false, false},
      {5, true, DestinationFolder::Installation, true, true},
      {6, true, DestinationFolder::System, false, false},
      {7, true, DestinationFolder::System, false, false},
      {8, true, DestinationFolder::System, false, false},
      {9, true, DestinationFolder::Installation, true, true},
      {10, true, DestinationFolder::Installation, true, true},
      {11, true, DestinationFolder::Installation, true, true},
      {12, true, DestinationFolder::Installation, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(is_valid_file_kind(r.kind), r.valid);
    const FileKind k = FileKind(r.kind);
    EXPECT_EQ(destination_folder(k), r.folder);
    // Needs no column of its own: the folder is created and recorded for exactly the kinds that go
    // to the installation folder. Kind 5 gives true, while kind 1 gives false although its files
    // can be recordable.
    EXPECT_EQ(folder_checked_by_kind(k), r.folder == DestinationFolder::Installation);
    EXPECT_EQ(is_recordable(k, false), r.recordable);
    EXPECT_EQ(is_recordable(k, true), r.recordableRemovable);
  }
  // The gap inside the range, the values just outside both ends and the largest int32_t. The value
  // is streamed into the message because this loop sets no trace.
  for (int32_t bad : {2, 3, -1, 13, 0x7FFFFFFF}) EXPECT_FALSE(is_valid_file_kind(bad)) << bad;
}

TEST(FileRules, DateComparison) {
  // The fields run year, month, day, hour, minute, second. In the rows a date of zeros means no
  // date and an hour of -1 means no time; minutes and seconds then no longer count, so -1, 0, 0
  // equals -1, 5, 5.
  const DateTime base{2024, 3, 5, 14, 7, 9};
  struct Row {
    DateTime a;
    DateTime b;
    int expected;
  };
  // Against second 9 of the base, seconds 8 and 10 compare equal, while 7 and 11 are a full 2
  // seconds away and do not. Equality is therefore not transitive: 8 equals 9 and 9 equals 10, yet
  // 8 comes before 10, so compare_dates is no valid ordering for a sort.
  const Row rows[] = {
      {base, base, 0},
      {{2024, 3, 5, 14, 7, 10}, base, 0},   // 1 second apart: equal
      {{2024, 3, 5, 14, 7, 8}, base, 0},
      {{2024, 3, 5, 14, 7, 11}, base, 1},   // 2 seconds: later
      {{2024, 3, 5, 14, 7, 7}, base, -1},
      {{2024, 3, 4, 23, 59, 59}, base, -1},  // date before time
      {{2024, 4, 1, 0, 0, 0}, base, 1},
      {{2025, 1, 1, 0, 0, 0}, base, 1},
      {{2023, 12, 31, 23, 59, 59}, base, -1},
      {{0, 0, 0, 14, 7, 9}, base, 1},        // no date: later than any date
      {base, {0, 0, 0, 0, 0, 0}, -1},
      {{2024, 3, 5, -1, 0, 0}, base, 1},     // no time: later than a time
      {{2024, 3, 5, -1, 0, 0}, {2024, 3, 5, -1, 5, 5}, 0},
      {{2024, 3, 6, 0, 0, 0}, {2024, 3, 5, -1, 0, 0}, 1},  // the date decides first
      {{0, 0, 0, -1, 0, 0}, {0, 0, 0, -1, 0, 0}, 0},
  };
  for (const Row& r : rows) {
    // The std::string turns the first + into a concatenation; two character pointers cannot be
    // added.
    SCOPED_TRACE(std::string(r.a.to_text().bytes()) + " vs " + r.b.to_text().bytes());
    EXPECT_EQ(compare_dates(r.a, r.b), r.expected);
    // Swapping the arguments must flip the sign, so each row also covers its mirrored case, and a
    // 0 must stay 0.
    EXPECT_EQ(compare_dates(r.b, r.a), -r.expected);
  }
}

// Kind x mode x what is at the destination.
TEST(FileRules, OverwriteDecisionTable) {
  const DateTime stamp{2024, 6, 1, 12, 0, 0};
  const DateTime older{2023, 1, 1, 8, 0, 0};
  const DateTime newer{2025, 1, 1, 8, 0, 0};
  // Within the 2-second tolerance, so it counts as equal to stamp and shows which way a tie falls:
  // kind 0 under UnlessNewer is installed, while kinds 1 and 9 under their own rule keep the
  // existing file.
  const DateTime one_second_later{2024, 6, 1, 12, 0, 1};
  // A time without a date compares later than any real date, so an entry with this stamp is
  // installed even over the file dated newer.
  const DateTime no_date{0, 0, 0, 12, 0, 0};
  const ExistingFile absent{};
  // A file whose time could be read. The rows for an unreadable time spell out ExistingFile with
  // timeKnown false and still put newer into lastWrite, so a rule that used the time regardless
  // would fail them.
  auto present = [](DateTime t, const wchar_t* version = L"") { return ExistingFile{true, true, t, String(version)}; };
  // The overwrite mode sits in the flags from bit 2 up, so OnlyIfAbsent is 3 << 2 = 12 and can be
  // combined with Permanent by |. Mode 0 leaves the decision to the kind's rule.
  const int32_t Skip = 1 << 2, OnlyIfPresent = 2 << 2, OnlyIfAbsent = 3 << 2, UnlessNewer = 4 << 2;
  const int32_t Permanent = file_flags::Permanent;
  const wchar_t* D = L"C:\\App\\f.dll";

  // One case: the entry's fields, what was found at the destination and the kind of target, then
  // the four parts of the expected decision.
  struct Row {
    const char* what;
    int32_t kind;
    int32_t flags;
    DateTime stamp;
    const char* version;
    ExistingFile existing;
    bool removable;
    bool install;
    // Stays false when the mode alone settles the matter, even for kinds that compare: kind 6
    // under OnlyIfAbsent with a file present expects false.
    bool existed;  // handed to WriteInstalledFile
    // True only where a file is present and not replaced, its kind is recordable on that target
    // and Permanent is clear. The skip modes record nothing even then.
    bool record;
    const wchar_t* log;  // after the destination; nullptr: no line
  };
  // Version parts compare as numbers: 2.10 beats 2.9, though as text it would sort lower. A newer
  // version alone is not enough, since 2.1 over 2.0 is refused when the existing file's date is
  // later. If either version is blank the date decides alone, if the existing time is unreadable
  // the version does, and with neither to go by the file is replaced.
  const Row rows[] = {
      // Plain kinds replace whatever is there, silently, and never pass on
      // that a file was there (only ProductFlags bit 11 lets a locked one
      // wait for the restart); the kinds that compare do.
      {"app absent", 0, 0, stamp, "", absent, false, true, false, false, nullptr},
      {"app over newer", 0, 0, stamp, "", present(newer), false, true, false, false, nullptr},
      {"driver over newer", 10, 0, stamp, "", present(newer), false, true, false, false, nullptr},
      {"applet over equal", 12, 0, stamp, "", present(stamp), false, true, false, false, nullptr},
      // Skip: nothing at all.
      {"skip app", 0, Skip, stamp, "", absent, false, false, false, false, nullptr},
      {"skip mode 5", 9, 5 << 2, stamp, "", present(older), false, false, false, false, nullptr},
      {"skip com server", 7, Skip, stamp, "1.0", present(older), false, false, false, false, nullptr},
      // OnlyIfPresent / OnlyIfAbsent.
      {"present: absent", 0, OnlyIfPresent, stamp, "", absent, false, false, false, false,
       L" was not installed because it does not already exist.\r\n"},
      {"present: there", 0, OnlyIfPresent, stamp, "", present(newer), false, true, false, false, nullptr},
      {"present: shared older", 1, OnlyIfPresent, stamp, "", present(older), false, true, true, false,
       L" is out of date and will be replaced.\r\n"},
      {"absent: there", 0, OnlyIfAbsent, stamp, "", present(older), false, false, false, true,
       L" was not installed because it already exists.\r\n"},
      {"absent: there, permanent", 0, OnlyIfAbsent | Permanent, stamp, "", present(older), false, false, false, false,
       L" was not installed because it already exists.\r\n"},
      {"absent: there, system shared", 6, OnlyIfAbsent, stamp, "", present(older), false, false, false, false,
       L" was not installed because it already exists.\r\n"},
      {"absent: shared on removable", 1, OnlyIfAbsent, stamp, "", present(older), true, false, false, true,
       L" was not installed because it already exists.\r\n"},
      {"absent: absent", 5, OnlyIfAbsent, stamp, "", absent, false, true, false, false, nullptr},
      // UnlessExistingNewer.
      {"unless newer: newer", 0, UnlessNewer, stamp, "", present(newer), false, false, false, true,
       L" was not installed because the existing file is newer.\r\n"},
      {"unless newer: older", 0, UnlessNewer, stamp, "", present(older), false, true, false, false, nullptr},
      {"unless newer: versioned older", 9, UnlessNewer, stamp, "", present(older), false, true, true, false,
       L" needs replacement because its date (2024/06/01 12:00:00) is newer than 2023/01/01 08:00:00\r\n"},
      {"unless newer: 1 s later", 0, UnlessNewer, stamp, "", present(one_second_later), false, true, false, false,
       nullptr},
      {"unless newer: entry without date", 0, UnlessNewer, no_date, "", present(newer), false, true, false, false,
       nullptr},
      {"unless newer: unreadable time", 0, UnlessNewer, stamp, "", ExistingFile{true, false, newer, String()}, false,
       true, false, false, nullptr},
      // Shared and fonts: replaced only when older.
      {"shared absent", 1, 0, stamp, "", absent, false, true, false, false, nullptr},
      {"shared older", 1, 0, stamp, "", present(older), false, true, true, false,
       L" is out of date and will be replaced.\r\n"},
      {"shared equal", 1, 0, stamp, "", present(stamp), false, false, true, false, L" is up to date.\r\n"},
      {"shared 1 s later", 1, 0, stamp, "", present(one_second_later), false, false, true, false,
       L" is up to date.\r\n"},
      {"shared newer on removable", 1, 0, stamp, "", present(newer), true, false, true, true, L" is up to date.\r\n"},
      {"shared newer on removable, permanent", 1, Permanent, stamp, "", present(newer), true, false, true, false,
       L" is up to date.\r\n"},
      {"shared, entry without date", 1, 0, no_date, "", present(newer), false, true, true, false,
       L" is out of date and will be replaced.\r\n"},
      {"font newer", 4, 0, stamp, "", present(newer), true, false, true, false, L" is up to date.\r\n"},
      {"font, unreadable time", 4, 0, stamp, "", ExistingFile{true, false, newer, String()}, false, true, true, false,
       L" is out of date and will be replaced.\r\n"},
      // Versioned kinds: version first, then date.
      {"versioned absent", 9, 0, stamp, "2.0", absent, false, true, false, false, nullptr},
      {"versioned equal version", 9, 0, stamp, "2.0", present(older, L"2.0"), false, false, true, true,
       L" was not installed because its version (2.0) is not newer than 2.0\r\n"},
      {"versioned older version, permanent", 9, Permanent, stamp, "1.9", present(older, L"2.0"), false, false, true,
       false, L" was not installed because its version (1.9) is not newer than 2.0\r\n"},
      {"system shared equal version", 6, 0, stamp, "2.0", present(older, L"2.0"), false, false, true, false,
       L" was not installed because its version (2.0) is not newer than 2.0\r\n"},
      {"newer version, older date", 9, 0, stamp, "2.1", present(newer, L"2.0"), false, false, true, true,
       L" was not installed because its date (2024/06/01 12:00:00) is not newer than 2025/01/01 08:00:00.\r\n"},
      {"newer version and date", 7, 0, stamp, "2.10", present(older, L"2.9"), false, true, true, false,
       L" needs replacement because its version (2.10) is newer than 2.9 and its date (2024/06/01 12:00:00) is "
       L"newer than 2023/01/01 08:00:00\r\n"},
      {"versioned 1 s apart", 9, 0, stamp, "", present(one_second_later), false, false, true, true,
       L" was not installed because its date (2024/06/01 12:00:00) is not newer than 2024/06/01 12:00:01.\r\n"},
      {"blank new version: date only", 8, 0, stamp, " \t", present(older, L"3.0"), false, true, true, false,
       L" needs replacement because its date (2024/06/01 12:00:00) is newer than 2023/01/01 08:00:00\r\n"},
      {"existing without version", 9, 0, stamp, "1.0", present(older), false, true, true, false,
       L" needs replacement because its date (2024/06/01 12:00:00) is newer than 2023/01/01 08:00:00\r\n"},
      {"newer version, unreadable time", 9, 0, stamp, "1.1", ExistingFile{true, false, newer, String(L"1.0")}, false,
       true, true, false, L" needs replacement because its version (1.1) is newer than 1.0\r\n"},
      {"no version, unreadable time", 9, 0, stamp, "", ExistingFile{true, false, newer, String()}, false, true, true,
       false, L" is out of date and will be replaced.\r\n"},
      {"entry without date passes", 6, 0, no_date, "", present(newer), false, true, true, false,
       L" needs replacement because its date (0/00/00 12:00:00) is newer than 2025/01/01 08:00:00\r\n"},
      {"version letter decides", 9, 0, stamp, "1.0b", present(older, L"1.0a"), false, true, true, false,
       L" needs replacement because its version (1.0b) is newer than 1.0a and its date (2024/06/01 12:00:00) is "
       L"newer than 2023/01/01 08:00:00\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The entry's version is built from 8-bit text and the existing file's from wide text, so the
    // versioned rows also cover a comparison across the two.
    const OverwriteEntry entry{FileKind(r.kind), r.flags, r.stamp, String(r.version)};
    const OverwriteDecision d = decide_overwrite(entry, D, r.existing, r.removable);
    EXPECT_EQ(d.install, r.install);
    EXPECT_EQ(d.existed, r.existed);
    EXPECT_EQ(d.recordDestination, r.record);
    // A null log expects an empty line, so a message where none belongs fails as well.
    EXPECT_EQ(wide(d.logLine), r.log ? std::wstring(D) + r.log : std::wstring());
  }
}

}  // namespace
}  // namespace cavalon
