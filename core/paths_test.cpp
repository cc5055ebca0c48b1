/*
 * Checks the path helpers against tables of literal inputs and expected results, in the wide form
 * and in the 8-bit form, where a leading "|" marks UTF-8 text. A table test runs its rows through
 * the helper and prints the failing input, so a new edge case usually costs one more row. Helpers
 * that edit their argument get a fresh String per row, which lets both the returned flag and the
 * text left behind be compared. The last test works on a real file, because short names come from
 * the file system and not from the text.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

using namespace path;

// Builds from the stored length instead of stopping at a terminator, so a wrong length or a stray
// zero character shows up as a mismatch.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(PathsTest, Join) {
  struct Case {
    const wchar_t* base;
    const wchar_t* name;
    const wchar_t* expected;
  };
  // The rows fix how many separators stand at the joint: "C:\a\" and "\b" have two and keep one,
  // "C:\a" and "b" have none and get one. A bare "C:" gets none, since "C:\x" would mean the root
  // and not the drive's current folder. An empty side adds no separator either.
  const Case cases[] = {
      {L"", L"x", L"x"},
      {L"C:\\a", L"", L"C:\\a"},
      {L"C:", L"x", L"C:x"},
      {L"C:\\a\\", L"\\b", L"C:\\a\\b"},
      {L"C:\\a", L"\\b", L"C:\\a\\b"},
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a\\", L"b", L"C:\\a\\b"},
      {L"C:\\", L"b\\c", L"C:\\b\\c"},
      {L"\\\\srv\\share", L"f", L"\\\\srv\\share\\f"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(join(c.base, c.name)), c.expected) << c.base << L" + " << c.name;
  // With three parts the rule holds at both joints: "b\" followed by "\c" still gives a single
  // backslash.
  EXPECT_EQ(w(join(L"C:\\a", L"b\\", L"\\c")), L"C:\\a\\b\\c");
}

TEST(PathsTest, ParentAndFileName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* parent;
    const wchar_t* file_name;
  };
  // A trailing backslash ends an empty name, so the parent of "C:\a\" is "C:\a" and not "C:\". The
  // root "C:\" is its own parent, hence a loop that climbs with parent cannot wait for an empty
  // result.
  const Case cases[] = {
      {L"C:\\a", L"C:\\", L"a"},
      {L"a", L"", L"a"},
      {L"C:\\a\\b.txt", L"C:\\a", L"b.txt"},
      {L"C:\\a\\", L"C:\\a", L""},
      {L"C:\\", L"C:\\", L""},
      {L"C:x", L"C:", L"x"},
      {L"\\x", L"", L"x"},
      {L"a\\b", L"a", L"b"},
      {L"\\\\srv\\share", L"\\\\srv", L"share"},
      {L"C:a;b", L"C:", L"a;b"},
      {L"a;C:b", L"", L"b"},  // the colon fallback of parent looks only before the first ";"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w(parent(c.path)), c.parent) << c.path;
    EXPECT_EQ(w(file_name(c.path)), c.file_name) << c.path;
    // strip_folder shares the expected column with file_name: the two must agree on each row.
    EXPECT_EQ(w(strip_folder(c.path)), c.file_name) << c.path;
  }
}

TEST(PathsTest, StripToParentNeverRemovesTheRoot) {
  struct Case {
    const wchar_t* path;
    bool stripped;
    const wchar_t* after;
  };
  // The flag is false exactly where the text stays as it was, so a caller can climb until it gets
  // false. Unlike with parent, a trailing backslash is no level of its own: "C:\a\b\" goes
  // straight to "C:\a". For a network path, server and share together form the root.
  const Case cases[] = {
      {L"C:\\a\\b", true, L"C:\\a"},
      {L"C:\\a", true, L"C:\\"},
      {L"C:\\a\\b\\", true, L"C:\\a"},
      {L"C:\\", false, L"C:\\"},
      {L"C:a", true, L"C:"},
      {L"C:", false, L"C:"},
      {L"\\\\srv\\share\\x", true, L"\\\\srv\\share"},
      {L"\\\\srv\\share", false, L"\\\\srv\\share"},
      {L"\\\\srv\\share\\", false, L"\\\\srv\\share\\"},
      {L"\\a", true, L"\\"},
      {L"\\", false, L"\\"},
      {L"a\\b", true, L"a"},
      {L"a", false, L"a"},
      {L"", false, L""},
  };
  for (const Case& c : cases) {
    // strip_to_parent edits its argument, so it gets a copy and the row keeps the original for the
    // failure text.
    String p(c.path);
    EXPECT_EQ(strip_to_parent(p), c.stripped) << c.path;
    EXPECT_EQ(w(p), c.after) << c.path;
  }
}

TEST(PathsTest, Extensions) {
  struct Case {
    const wchar_t* path;
    // Zero-based index of the dot, or -1 without an extension.
    int32_t position;
    const wchar_t* removed;
    const wchar_t* set_log;
    const wchar_t* add_txt;
    const wchar_t* strip_name;
  };
  // Only a dot after the last backslash counts, so "C:\a.b\c" has no extension. In "x.tar.gz" the
  // last dot wins, at index 5, and "x.tar" remains. For the bare root the two setters differ:
  // set_extension gives "C:\.log", while add_extension_if_none leaves "C:\" alone.
  const Case cases[] = {
      {L"C:\\a\\b.txt", 6, L"C:\\a\\b", L"C:\\a\\b.log", L"C:\\a\\b.txt", L"C:\\a\\"},
      {L"C:\\a.b\\c", -1, L"C:\\a.b\\c", L"C:\\a.b\\c.log", L"C:\\a.b\\c.txt", L"C:\\a.b\\"},
      {L"x.tar.gz", 5, L"x.tar", L"x.tar.log", L"x.tar.gz", L"x.tar.gz"},
      {L"C:\\", -1, L"C:\\", L"C:\\.log", L"C:\\", L"C:\\"},
      {L"C:\\a\\", -1, L"C:\\a\\", L"C:\\a\\.log", L"C:\\a\\.txt", L"C:\\a\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extension_position(c.path), c.position) << c.path;
    EXPECT_EQ(w(remove_extension(c.path)), c.removed) << c.path;
    EXPECT_EQ(w(set_extension(c.path, L"log")), c.set_log) << c.path;
    // The extension may come with or without its dot; both spellings must give the same text,
    // never two dots.
    EXPECT_EQ(w(set_extension(c.path, L".log")), c.set_log) << c.path;
    EXPECT_EQ(w(add_extension_if_none(c.path, L"txt")), c.add_txt) << c.path;
    EXPECT_EQ(w(strip_file_name(c.path)), c.strip_name) << c.path;
  }
  // An empty extension takes the dot away as well, instead of leaving "a.".
  EXPECT_EQ(w(set_extension(L"a.txt", L"")), L"a");
}

TEST(PathsTest, IsAbsolute) {
  struct Case {
    const char* path;  // ASCII: tested in both forms
    bool absolute;
  };
  // A drive alone is not enough: "C:x" depends on the drive's current folder and "\x" on the
  // current drive. The character before the colon must be a letter, which rules out "1:\x".
  const Case cases[] = {
      {"C:\\x", true}, {"z:\\", true}, {"\\\\srv\\s", true}, {"C:x", false},
      {"\\x", false},  {"x", false},   {"1:\\x", false},     {"", false},
  };
  for (const Case& c : cases) {
    const String wide = path_text_to_wide(c.path);
    EXPECT_EQ(is_absolute(wide.wide()), c.absolute) << c.path;
    EXPECT_EQ(is_absolute(c.path), c.absolute) << c.path;
  }
  // Only the 8-bit form takes the mark and leading blanks.
  EXPECT_TRUE(is_absolute("  |C:\\x"));
  EXPECT_TRUE(is_absolute("|\\\\srv\\x"));
  // The mark alone does not make a path absolute; what follows it decides.
  EXPECT_FALSE(is_absolute("|x"));
  EXPECT_FALSE(is_absolute(L" C:\\x"));
}

TEST(PathsTest, ResolveRelative) {
  struct Case {
    const wchar_t* path;
    const wchar_t* base;
    uint32_t flags;
    bool changed;
    const wchar_t* after;
  };
  // What the path lacks comes from the base: "\x" takes only the drive, while "D:x" keeps its own
  // drive and takes the folder, giving "D:\a\x". Each leading ".." removes one level, so "..\x" on
  // "C:\a\b" first cuts the base to "C:\a". Blanks around both texts are dropped, but only when
  // the path is really resolved.
  const Case cases[] = {
      {L"..\\x", L"C:\\a\\b", 0, true, L"C:\\a\\x"},
      {L"\\x", L"C:\\a", 0, true, L"C:\\x"},
      {L"x", L"C:\\a", 0, true, L"C:\\a\\x"},
      {L"x", L"C:\\a\\", 0, true, L"C:\\a\\x"},
      {L"  ..\\x ", L" C:\\a\\b ", 0, true, L"C:\\a\\x"},
      {L"..\\..\\..\\x", L"C:\\a\\b", 0, true, L"C:\\..\\x"},  // the root stops the climb
      {L"..\\x", L"\\\\srv\\share\\a", 0, true, L"\\\\srv\\share\\x"},
      {L"x", L"\\\\srv\\share", 0, true, L"\\\\srv\\share\\x"},
      {L"D:x", L"C:\\a", 0, true, L"D:\\a\\x"},
      {L"D:x", L"C:\\", 0, true, L"D:\\x"},
      {L"D:\\x", L"C:\\a", 0, false, L"D:\\x"},
      {L"\\\\srv\\x", L"C:\\a", 0, false, L"\\\\srv\\x"},
      {L"\\x", L"\\\\srv\\share", 0, false, L"\\x"},  // no drive to take
      {L"x", L"a\\b", 0, false, L"x"},               // relative base refused
      {L"x", L"a\\b", ResolveFlags::AllowRelativeBase, true, L"a\\b\\x"},
      {L" x", L"a\\b", 0, false, L" x"},  // unchanged means untouched, blanks too
      {L"", L"C:\\a", 0, false, L""},
      {L"x", L"  ", 0, false, L"x"},
  };
  for (const Case& c : cases) {
    String p(c.path);
    EXPECT_EQ(resolve_relative(p, c.base, c.flags), c.changed) << c.path << L" | " << c.base;
    EXPECT_EQ(w(p), c.after) << c.path << L" | " << c.base;
  }
}

TEST(PathsTest, Validate) {
  using F = ValidateFlags;
  struct Case {
    const wchar_t* path;
    uint32_t flags;
    bool valid;
  };
  // Each wildcard flag admits just its own character, and even AllowWildcards leaves ":", "|" and
  // ";" refused. One pair of quotes around the whole path is accepted, but the text inside must
  // pass by itself: a trailing backslash before the closing quote still fails. TrimBlanks also
  // covers line ends, and a text of blanks alone counts as empty.
  const Case cases[] = {
      {L"C:\\a*b", F::NoWildcards, false},
      {L"C:\\a*b", F::AllowStar, true},
      {L"C:\\a?b", F::AllowStar, false},
      {L"C:\\a?b", F::AllowQuestion, true},
      {L"C:\\a*?b", F::AllowWildcards, true},
      {L"C:\\a\\\\b", 0, false},
      {L"\\\\srv\\share", 0, true},
      {L"", 0, false},
      {L"C:\\a\\", 0, false},
      {L"C:\\a\\", F::AllowTrailingBackslash, true},
      {L" C:\\a", 0, false},
      {L"C:\\a\t", 0, false},
      {L" C:\\a\r\n", F::TrimBlanks, true},
      {L"   ", F::TrimBlanks, false},
      {L"\"C:\\a b\"", 0, true},
      {L"\"C:\\a", 0, false},
      {L"\"\"", 0, false},
      {L"\"C:\\a\\\"", 0, false},
      {L"a\\b", F::MustBeAbsolute, false},
      {L"C:\\b", F::MustBeAbsolute, true},
      {L"1:\\b", 0, false},
      {L"C:\\a:b", F::AllowWildcards, false},
      {L"C:\\a|b", F::AllowWildcards, false},
      {L"C:\\a;b", F::AllowWildcards, false},
      {L"C:\\a<b>", 0, false},
      {L"C:\\a/b", 0, false},
      {L"C:\\caf\u00E9\\\u4E2D.txt", 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(validate(c.path, c.flags), c.valid) << c.path << L" " << c.flags;

  struct NarrowCase {
    const char* path;
    uint32_t flags;
    bool valid;
  };
  // Slashes are converted before the check, so "C:/a//b" becomes a path with a doubled backslash
  // and fails like its wide counterpart. RejectMarked looks at the mark, not at the characters
  // after it.
  const NarrowCase narrow_cases[] = {
      {"|C:\\caf\xC3\xA9", 0, true},
      {"|C:\\x", F::RejectMarked, false},
      {"C:\\x", F::RejectMarked, true},
      {"C:/a/b", 0, false},
      {"C:/a/b", F::SlashesToBackslashes, true},
      {"C:/a//b", F::SlashesToBackslashes, false},
  };
  for (const NarrowCase& c : narrow_cases) EXPECT_EQ(validate(c.path, c.flags), c.valid) << c.path;
}

TEST(PathsTest, EntryNames) {
  EXPECT_TRUE(is_valid_entry_name(L"a b.txt"));
  for (const wchar_t* bad : {L"a/b", L"a\"b", L"a<b", L"a>b", L"a|b", L"a*b", L"a?b", L"a;b"})
    EXPECT_FALSE(is_valid_entry_name(bad)) << bad;
  // The comparison covers the order of the characters too. This list has ":" but no "?", although
  // "?" is refused in the names above.
  EXPECT_EQ(std::wstring(invalid_characters(2)), L"/\"<>|*:;");
}

// ------------------------------------------------------------ 8-bit forms

TEST(PathTextTest, ConversionsBetweenTheForms) {
  // The mark selects UTF-8 whatever the code page: bytes C3 A9 become one character. Unmarked text
  // goes through the given code page, where the single byte E9 gives the same character.
  EXPECT_EQ(w(path::to_wide(String("|C:\\caf\xC3\xA9"))), L"C:\\caf\u00E9");
  EXPECT_EQ(w(path::to_wide(String("C:\\caf\xE9"), 1252)), L"C:\\caf\u00E9");
  struct Case {
    const wchar_t* wide;
    int code_page;
    const char* expected;
  };
  // The mark is added only when the plain form cannot carry the text. ASCII therefore stays
  // unmarked even with kNoCodePage, and the accented letter needs the mark only where 1252 is not
  // offered.
  const Case cases[] = {
      {L"C:\\x", -1, "C:\\x"},
      {L"C:\\x", kNoCodePage, "C:\\x"},
      {L"C:\\caf\u00E9", 1252, "C:\\caf\xE9"},
      {L"C:\\caf\u00E9", kNoCodePage, "|C:\\caf\xC3\xA9"},
      {L"C:\\\u4E2D", 1252, "|C:\\\xE4\xB8\xAD"},  // no round trip through 1252
      {L"", 1252, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(b(path::to_path_text(String(c.wide), c.code_page)), c.expected) << c.wide;
}

TEST(PathTextTest, NarrowHelpersKeepTheMark) {
  struct Case {
    const char* what;
    String result;
    const char* expected;
  };
  // One marked argument makes the whole result marked, with a single mark in front even if it came
  // from the second part. An empty result carries no mark, as the parent of "|a" shows.
  const Case cases[] = {
      {"join marked base", join("|C:\\caf\xC3\xA9", "x"), "|C:\\caf\xC3\xA9\\x"},
      {"join marked name", join("C:\\a", "|b"), "|C:\\a\\b"},
      {"join plain", join("C:\\a", "b"), "C:\\a\\b"},
      {"join three", join("C:", "|\xC3\xA9", "b"), "|C:\xC3\xA9\\b"},
      {"parent", parent("|C:\\x\\y"), "|C:\\x"},
      {"parent of a name", parent("|a"), ""},
      {"file_name", file_name("|C:\\x\\y"), "|y"},
      {"file_name plain", file_name("C:\\x\\y"), "y"},
      {"set_extension", set_extension("|C:\\\xC3\xA9.txt", "log"), "|C:\\\xC3\xA9.log"},
      {"remove_extension", remove_extension("C:\\a.b"), "C:\\a"},
      {"strip_file_name", strip_file_name("|C:\\\xC3\xA9\\f"), "|C:\\\xC3\xA9\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(b(c.result), c.expected) << c.what;

  String p("|C:\\\xC3\xA9\\b");
  EXPECT_TRUE(strip_to_parent_narrow(p));
  EXPECT_EQ(b(p), "|C:\\\xC3\xA9");
  String relative("..\\x");
  // The relative text is unmarked; the result takes the mark from the base, because its bytes are
  // now UTF-8.
  EXPECT_TRUE(resolve_relative_narrow(relative, "|C:\\\xC3\xA9\\b"));
  EXPECT_EQ(b(relative), "|C:\\\xC3\xA9\\x");
}

TEST(PathTextTest, NarrowExtensionPositionCountsBytes) {
  const char* marked = "|C:\\\xC3\xA9\\a.txt";  // "|C:\" 4 bytes, é 2, "\a" 2: the dot is byte 8
  // The offset includes the mark, so it can index the caller's own buffer directly, as the next
  // check does.
  EXPECT_EQ(extension_position(marked), 8);
  EXPECT_EQ(marked[8], '.');
  EXPECT_EQ(extension_position("C:\\a.b\\c"), -1);
  EXPECT_EQ(extension_position("a.txt"), 1);
}

// -------------------------------------------------- short and long forms

TEST(PathsTest, ShortAndLongFormsOfARealFile) {
  ScratchFolder folder;
  // The name has blanks and a four-letter extension, so it cannot serve as its own short name. The
  // volume must provide short names for this test.
  const std::wstring full = folder.write(L"A rather long file name.text", "x");
  const String short_form = short_path(full.c_str());
  EXPECT_NE(w(short_form), full);
  // Twelve characters are eight for the name, one for the dot and three for the extension.
  EXPECT_LE(w(file_name(short_form.wide())).size(), 12u) << w(short_form);
  EXPECT_TRUE(ScratchFolder::exists(w(short_form)));
  const String long_form = long_path(short_form.wide());
  EXPECT_EQ(lstrcmpiW(long_form.wide(), full.c_str()), 0) << w(long_form);

  const std::wstring missing = folder.file(L"not here.txt");
  // Cleared first, so that the code checked below must come from short_path and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_EQ(w(short_path(missing.c_str())), missing);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(w(long_path(missing.c_str())), missing);
}

}  // namespace
}  // namespace cavalon
