#include "core/wildcard_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string.h"

namespace cavalon {
namespace {

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(WildcardPortionsTest, CutAtSingleStarsWithDoubledStarsLiteral) {
  const struct {
    const wchar_t* pattern;
    std::vector<std::wstring> portions;
  } cases[] = {
      {L"a*b**c*", {L"a", L"b*c", L""}},
      {L"*", {L"", L""}},
      {L"**", {L"*"}},
      {L"***", {L"*", L""}},
      {L"*x?", {L"", L"x?"}},
      {L"plain", {L"plain"}},
      {L"", {L""}},
  };
  for (const auto& c : cases) {
    const Vector<WildcardW_Portion> portions = wildcard_portions(c.pattern);
    std::vector<std::wstring> got;
    for (int32_t i = 0; i < portions.count(); ++i) got.push_back(w(portions.at(i).text));
    EXPECT_EQ(got, c.portions) << std::wstring(c.pattern);
  }
  const Vector<WildcardA_Portion> narrow = wildcard_portions("x**y*z");
  ASSERT_EQ(narrow.count(), 2);
  EXPECT_EQ(b(narrow.at(0).text), "x*y");
  EXPECT_EQ(b(narrow.at(1).text), "z");
}

struct FindCase {
  const wchar_t* text;
  const wchar_t* pattern;
  int32_t start;
  uint32_t flags;
  int32_t position;  // -1: no match
  int32_t length;
};

TEST(FindWildcardTest, PortionsLinesAndConditions) {
  const uint32_t kQ = kFindQuestionWildcard;
  const FindCase cases[] = {
      // "*" in the middle, within one line only unless asked.
      {L"say aXYb", L"a*b", 4, 0, 4, 4},
      {L"a\r\nb", L"a*b", 0, 0, -1, 0},
      {L"a\nb", L"a*b", 0, 0, -1, 0},
      {L"a\r\nb", L"a*b", 0, kFindWildcardAcrossLines, 0, 4},
      // The first "a" cannot reach the "b" over the line break; the next one can.
      {L"a\nab", L"a*b", 0, 0, 2, 2},
      // Each "*" takes as little as it can: the match ends at the first "b".
      {L"aXbYb", L"a*b", 0, 0, 0, 3},
      {L"a1b2c", L"a*b*c", 0, 0, 0, 5},
      {L"a b\n b c", L"a*b*c", 0, 0, -1, 0},
      // "**" is one literal "*".
      {L"aXb a*b", L"a**b", 0, 0, 4, 3},
      {L"aXb", L"a**b", 0, 0, -1, 0},
      // "?" matches one character only with the search's "?" option.
      {L"abcde", L"a?c*e", 0, kQ, 0, 5},
      {L"abcde", L"a?c*e", 0, 0, -1, 0},
      {L"a?cde", L"a?c*e", 0, 0, 0, 5},
      {L"xa\nb?", L"?*?", 0, kQ, 0, 2},
      // A leading "*" reaches back to the start, or to the line the next portion is on.
      {L"xxab", L"*b", 1, 0, 1, 3},
      {L"x\r\nab", L"*b", 0, 0, 3, 2},
      // A trailing "*" adds nothing; "*" alone matches the empty text at the start.
      {L"xabyy", L"ab*", 0, 0, 1, 2},
      {L"abc", L"*", 2, 0, 2, 0},
      {L"abc", L"*", 4, 0, -1, 0},
      // Empty pattern, no match, start beyond a match.
      {L"abc", L"", 0, 0, -1, 0},
      {L"abc", L"a*z", 0, 0, -1, 0},
      {L"ab ab", L"a*b", 1, 0, 3, 2},
      // Options of the search apply to the portions and to the whole match.
      {L"xaYb", L"A*B", 0, kFindIgnoreCase, 1, 3},
      {L"xaYb", L"A*B", 0, 0, -1, 0},
      {L"xab ab", L"a*b", 0, kFindWholeWord, 4, 2},
      {L"z ab\r\n a b \r\n", L"a*b", 0, kFindAloneOnLine, 7, 3},
      {L"one two", L"o*e", 0, kFindBackwards, -1, 0},
      // The first portion is tried again one place later, inside its failed match.
      {L"x\nx\nxy", L"x\nx*y", 0, 0, 2, 4},
  };
  for (const FindCase& c : cases) {
    int32_t length = -7;
    const int32_t position =
        find_wildcard(c.text, int32_t(std::wcslen(c.text)), c.pattern, int32_t(std::wcslen(c.pattern)), c.start,
                      c.flags, &length);
    EXPECT_EQ(position, c.position) << "pattern \"" << std::wstring(c.pattern) << "\" in \"" << std::wstring(c.text)
                                    << "\"";
    if (c.position >= 0) {
      EXPECT_EQ(length, c.length) << "pattern \"" << std::wstring(c.pattern) << "\" in \"" << std::wstring(c.text)
                                  << "\"";
    }
  }
}

TEST(FindWildcardTest, ReturnEndAndEightBitText) {
  int32_t length = 0;
  EXPECT_EQ(find_wildcard(L"xaYb", 4, L"a*b", 3, 0, kFindReturnEnd, &length), 4);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(find_wildcard("say aXYb", 8, "a*b", 3, 4, 0, &length), 4);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(find_wildcard("a\r\nb", 4, "a*b", 3, 0, 0, &length), -1);
  EXPECT_EQ(find_wildcard("a*b", 3, "a**b", 4, 0, 0, &length), 0);
  EXPECT_EQ(length, 3);
}

TEST(FindWildcardTest, RecordsWherePortionsWerePlaced) {
  const Vector<WildcardW_Portion> portions = wildcard_portions(L"a*bc*d");
  Array<WildcardA_Occurrence> occurrences;
  ASSERT_TRUE(match_wildcard(L"xa_bc__d", 8, portions, 0, 0, occurrences));
  ASSERT_EQ(occurrences.count(), 3);
  const int32_t expected[][2] = {{1, 1}, {3, 2}, {7, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(occurrences.at(i).position, expected[i][0]) << i;
    EXPECT_EQ(occurrences.at(i).length, expected[i][1]) << i;
  }
  EXPECT_FALSE(match_wildcard(L"xa_bc", 5, portions, 0, 0, occurrences));
  EXPECT_EQ(occurrences.count(), 0);
}

// The string search's wildcard mode goes through the matcher, and a
// replaced matcher can be put back.
TEST(FindWildcardTest, StringSearchUsesTheMatcher) {
  String text(L"a1b, a22b\r\na\r\nb");
  EXPECT_EQ(text.replace_all(L"a*b", L"X", kFindWildcardPattern), 2);
  EXPECT_EQ(w(text), L"X, X\r\na\r\nb");
  String narrow("key=1; KEY=22");
  EXPECT_EQ(narrow.replace_all("key=*;", "k;", kFindWildcardPattern | kFindIgnoreCase), 1);
  EXPECT_EQ(b(narrow), "k; KEY=22");

  set_wildcard_find_hook([](const wchar_t*, int32_t, const wchar_t*, int32_t, int32_t, uint32_t,
                            int32_t* length) -> int32_t {
    *length = 1;
    return 0;
  });
  EXPECT_EQ(String(L"zzz").find(L"a*b", 0, kFindWildcardPattern), 0);
  set_wildcard_find_hook(nullptr);
  EXPECT_EQ(String(L"zzz").find(L"a*b", 0, kFindWildcardPattern), -1);
  EXPECT_EQ(String(L"zzaXb").find(L"a*b", 0, kFindWildcardPattern), 2);
}

}  // namespace
}  // namespace cavalon
