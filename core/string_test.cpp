/*
 * Exercises String and the free functions beside it, covering buffer growth, editing, searching,
 * code pages, formatting and random numbers, by comparing results with literal values, often from
 * tables of cases. The two small readers copy a String by its stored length, so an embedded zero
 * or a wrong length shows up in a comparison. Two pieces of process-wide state matter: the case
 * mappings, which are put back after being changed, and the random sequence, which other tests may
 * already have advanced.
 */
#include "core/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace cavalon {
namespace {

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(StringTest, EmptyStringHandsOutSharedEmptyTexts) {
  String s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_FALSE(s.has_buffer());
  ASSERT_NE(s.bytes(), nullptr);
  ASSERT_NE(s.wide(), nullptr);
  EXPECT_EQ(s.bytes()[0], 0);
  EXPECT_EQ(s.wide()[0], 0);
  EXPECT_EQ(s.byte_at(0), 0);
  EXPECT_EQ(s.char_at(-1), 0);
}

// An exact resize adds spare room by size: 3 + 2 = 5, 100 + 40 = 140 and 20,000 + 1,024 = 21,024.
// The literals pin this, so a change to the allocation policy has to change them too.
TEST(StringTest, ExactResizeRules) {
  String s;
  s.set_length(3);
  EXPECT_EQ(s.capacity(), 5);
  s.set_length(100);
  EXPECT_EQ(s.capacity(), 140);
  s.set_length(3);  // 3 is not below 140 - 1,024: the buffer stays
  EXPECT_EQ(s.capacity(), 140);
  s.set_length(20000);
  EXPECT_EQ(s.capacity(), 21024);
  // 1,000 is below 21,024 - 1,024 = 20,000, so a new buffer of 1,000 + 40 bytes replaces the old
  // one.
  s.set_length(1000);  // far too large now: shrinks
  EXPECT_EQ(s.capacity(), 1040);
  s.set_length(0);
  EXPECT_FALSE(s.has_buffer());
  EXPECT_EQ(s.capacity(), 0);
}

// Shrinking must overwrite the old 'c' with a zero, and growing again must expose zeros rather
// than stale bytes. The last comparison covers 8 bytes: the 6 of the content and the two behind
// it.
TEST(StringTest, ExactResizeKeepsTwoZeroBytes) {
  String s("abc");
  s.set_length(2);
  EXPECT_EQ(s.bytes()[2], 0);
  EXPECT_EQ(s.bytes()[3], 0);
  s.set_length(6);
  EXPECT_EQ(std::memcmp(s.bytes(), "ab\0\0\0\0\0\0", 8), 0);
}

TEST(StringTest, AppendGrowthRules) {
  // Appending reallocates only when the new length exceeds capacity - 2, to
  // about double: 2n + 14 / 48 / 96 / 2,048 by size class.
  String s;
  s.append(std::string(477, 'a').c_str(), 477);
  ASSERT_EQ(s.capacity(), 2 * 477 + 48);  // 1,002
  while (s.length() < 1000) s.append('b');
  EXPECT_EQ(s.capacity(), 1002);  // 1,000 bytes fit with their two zero bytes
  // Length 1,001 exceeds 1,002 - 2, so the buffer grows to 2 * 1,001 + 48 = 2,050.
  s.append('c');
  EXPECT_EQ(s.capacity(), 2050);

  struct Case {
    int32_t length;
    int32_t expected_capacity;
  } cases[] = {{1, 16}, {127, 268}, {128, 304}, {4095, 8238}, {4096, 8288}, {16383, 32862}, {16384, 34816}};
  // After the first, the cases come in pairs on either side of a class limit: 127 gives 254 + 14
  // but 128 gives 256 + 48, and the added room changes again at 4,096 and 16,384. Each case needs
  // a fresh String, because an existing buffer would influence the capacity.
  for (const Case& c : cases) {
    String t;
    t.append(std::string(size_t(c.length), 'x').c_str(), c.length);
    EXPECT_EQ(t.capacity(), c.expected_capacity) << "length " << c.length;
  }
}

TEST(StringTest, SpliceHandlesDataFromItself) {
  String s("abcdef");
  // The source lies in the buffer being edited, so its bytes must survive both the shift of the
  // tail and a possible reallocation.
  ASSERT_TRUE(s.splice(0, 0, s.bytes() + 3, 3));
  EXPECT_EQ(b(s), "defabcdef");
  String t("hello");
  // Every pass doubles the text, so six passes turn 5 bytes into 5 * 64 = 320.
  for (int i = 0; i < 6; ++i) t.append(t.bytes(), t.length());  // grows past several reallocations
  EXPECT_EQ(t.length(), 5 * 64);
  EXPECT_EQ(std::string(t.bytes(), 10), "hellohello");
  String u("0123456789");
  // The source "789" begins inside the removed range "234567" and runs on into the tail "89",
  // which itself moves. The result is "01" + "789" + "89".
  ASSERT_TRUE(u.splice(2, 6, u.bytes() + 7, 3));
  EXPECT_EQ(b(u), "01789" "89");
  EXPECT_FALSE(u.splice(100, 0, "x", 1));
}

TEST(StringTest, EditingHelpers) {
  String s(L"  \t hello world \r\n");
  s.trim_w();
  EXPECT_EQ(w(s), L"hello world");
  s.ensure_trailing(L'\\');
  s.ensure_trailing(L'\\');
  EXPECT_EQ(w(s), L"hello world\\");
  EXPECT_TRUE(s.remove_trailing(L'\\'));
  EXPECT_FALSE(s.remove_trailing(L'\\'));
  EXPECT_TRUE(s.remove_prefix_if(L"HELLO ", true));
  EXPECT_EQ(w(s), L"world");
  String q(L"\"C:\\a b\"");
  EXPECT_TRUE(q.unquote(L'"'));
  EXPECT_EQ(w(q), L"C:\\a b");
  EXPECT_FALSE(q.unquote(L'"'));
  String one(L"\"");
  EXPECT_FALSE(one.unquote(L'"'));  // a lone quote both starts and ends, but is one character

  String n("setup");
  n.increment_number(2);
  EXPECT_EQ(b(n), "setup2");
  n.increment_number(2);
  EXPECT_EQ(b(n), "setup3");
  String nine(L"copy9");
  // The carry makes the number one digit longer, so the text has to grow.
  nine.increment_number_w();
  EXPECT_EQ(w(nine), L"copy10");

  String sub(L"abcdef");
  sub.substring_w(2, 3);
  EXPECT_EQ(w(sub), L"cde");
  sub.truncate_w(1);
  EXPECT_EQ(w(sub), L"c");
}

TEST(StringTest, CaseRules) {
  String ansi("Ab\xC9z");
  EXPECT_EQ(ansi.to_lower(), 1);  // only A-Z: the 0xC9 byte stays
  EXPECT_EQ(b(ansi), "ab\xC9z");

  struct Case {
    wchar_t in, lower, upper;
  } cases[] = {
      {L'A', L'a', L'A'},   {0x00C0, 0x00E0, 0x00C0}, {0x00D7, 0x00D7, 0x00D7},  // multiplication sign
      {0x00DE, 0x00FE, 0x00DE}, {0x00DF, 0x00DF, 0x00DF},  // sharp s has no upper form here
      {0x0178, 0x00FF, 0x0178}, {0x00FF, 0x00FF, 0x0178}, {0x0100, 0x0100, 0x0100},
  };
  // The table holds characters that a plain offset of 32 would get wrong: 0x00D7 and 0x00DF have
  // no partner, and 0x00FF pairs with 0x0178. 0x0100 stays unchanged in both directions.
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower_char(c.in), c.lower) << int(c.in);
    EXPECT_EQ(to_upper_char(c.in), c.upper) << int(c.in);
  }
  set_case_mappings([](wchar_t c) -> wchar_t { return c == L'q' ? L'!' : c; }, nullptr);
  EXPECT_EQ(to_upper_char(L'q'), L'!');
  // The mapping outlives this test, so it must be reset or later upper-casing in the process would
  // still use the lambda.
  set_case_mappings(nullptr, nullptr);
  EXPECT_EQ(to_upper_char(L'q'), L'Q');
}

TEST(StringTest, CompareAndSearch) {
  String s(L"Program Files");
  EXPECT_EQ(s.compare_nocase(L"PROGRAM FILES"), 0);
  EXPECT_LT(s.compare_nocase(L"Q"), 0);
  EXPECT_TRUE(s.starts_with(L"program", true));
  EXPECT_FALSE(s.starts_with(L"program", false));
  EXPECT_TRUE(s.ends_with(L"FILES", true));
  EXPECT_EQ(s.find_char(L'F'), 8);
  EXPECT_EQ(s.find_last_char(L'r'), 4);
  EXPECT_TRUE(s.equals(L"Program Files"));
  EXPECT_FALSE(s.equals(L"Program files"));
  EXPECT_TRUE(s.is_ascii());
  EXPECT_FALSE(String(L"caf\u00E9").is_ascii());
  EXPECT_EQ(String("  x").find_not_in(" "), 2);
  EXPECT_EQ(String(L"\u00E9T\u00C9").find_text(L"\u00C9", 0, true), 0);  // non-ASCII case via the system
}

// Positions count from the start of the text, not from the start argument. In the whole-word case
// the search passes "concat" at 4 and "cat_x" at 11, since the underscore is a word character, and
// stops at 17. The alone-on-line case accepts blanks around "key" but rejects "key=1". An empty
// pattern and a start at the end of the text both give -1.
TEST(StringTest, FindFlags) {
  struct Case {
    const wchar_t* text;
    const wchar_t* find;
    int32_t start;
    uint32_t flags;
    int32_t expected;
  } cases[] = {
      {L"abcABC", L"ABC", 0, 0, 3},
      {L"abcABC", L"ABC", 0, kFindIgnoreCase, 0},
      {L"cat concat cat_x cat", L"cat", 1, kFindWholeWord, 17},
      {L"a1c abc", L"a?c", 0, kFindQuestionWildcard, 0},
      {L"say \"hello\" hello", L"hello", 0, kFindOutsideQuotes, 12},
      {L"one two one", L"one", kUpToZero, kFindBackwards, 8},
      {L"one two one", L"one", 7, kFindBackwards, 0},
      {L"x = key\r\n  key  \r\nkey=1", L"key", 0, kFindAloneOnLine, 11},
      {L"abcdef", L"cd", 0, kFindReturnEnd, 4},
      {L"path/to\\file", L"\\/", 5, kFindCharSet, 7},
      {L"abc", L"", 0, 0, -1},
      {L"abc", L"abcd", 0, 0, -1},
      {L"abc", L"c", 3, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.text).find(c.find, c.start, c.flags), c.expected) << "find " << std::wstring(c.find)
                                                                         << " flags " << c.flags;
  }
  // 8-bit form shares the engine.
  EXPECT_EQ(String("Hello hello").find("HELLO", 1, kFindIgnoreCase), 6);
  // The wildcard mode reaches the wildcard matcher from both views.
  EXPECT_EQ(String(L"xx aXYb").find(L"a*b", 0, kFindWildcardPattern), 3);
  EXPECT_EQ(String("xx aXYb").find("A*B", 0, kFindWildcardPattern | kFindIgnoreCase), 3);
}

TEST(StringTest, ReplaceAll) {
  String s(L"The <product> and <PRODUCT>.");
  EXPECT_EQ(s.replace_all(L"<product>", L"Demo"), 2);
  EXPECT_EQ(w(s), L"The Demo and Demo.");

  String limited("aaaa");
  // Starting at 1 with at most 2 replacements leaves the first and last 'a' alone: "a" + "bb" +
  // "bb" + "a".
  EXPECT_EQ(limited.replace_all("a", "bb", 0, 1, 2), 2);
  EXPECT_EQ(b(limited), "abbbba");

  String grow(L"xx");
  EXPECT_EQ(grow.replace_all(L"x", L"xx"), 2);  // replacement text is not searched again
  EXPECT_EQ(w(grow), L"xxxx");

  String q(L"a1b a2b");
  // The '?' in the replacement copies the unit its counterpart matched, '1' in the first hit and
  // '2' in the second.
  EXPECT_EQ(q.replace_all(L"a?b", L"<?>", kFindQuestionWildcard), 2);
  EXPECT_EQ(w(q), L"<1> <2>");

  String vetoed(L"keep skip keep");
  // The callback approves only position 0, so the second "keep" stays and is not counted in the
  // result.
  const int replaced = vetoed.replace_all(
      L"keep", L"K", kFindIgnoreCase, 0, kUpToZero,
      [](const String& text, int32_t position, void*) { return position == 0; }, nullptr);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(w(vetoed), L"K skip keep");
}

TEST(StringTest, ToUtf16CodePages) {
  String out;
  ASSERT_TRUE(to_utf16("caf\xC3\xA9", kUpToZero, out, 65001));  // refuses MB_PRECOMPOSED, retried without
  EXPECT_EQ(w(out), L"caf\u00E9");
  ASSERT_TRUE(to_utf16("caf\xE9", 4, out, 1252));
  EXPECT_EQ(w(out), L"caf\u00E9");
  ASSERT_TRUE(to_utf16("\x80", 1, out, 20127));  // US-ASCII converts as 1252: the euro sign
  EXPECT_EQ(w(out), L"\u20AC");
  // The byte count is explicit because the zero bytes inside UTF-16 data would end a text read up
  // to its terminator.
  ASSERT_TRUE(to_utf16("a\0b\0", 4, out, 1200));
  EXPECT_EQ(w(out), L"ab");
  ASSERT_TRUE(to_utf16("\0a\0b", 4, out, 1201));
  EXPECT_EQ(w(out), L"ab");
  // The old content is there to prove that empty input clears the output as well as succeeding.
  out = String(L"stale");
  ASSERT_TRUE(to_utf16("", kUpToZero, out, 65001));
  EXPECT_TRUE(out.empty());
  out = String(L"stale");
  EXPECT_FALSE(to_utf16("x", 1, out, 12345));  // no such code page
  EXPECT_TRUE(out.empty());
}

TEST(StringTest, FromUtf16CodePages) {
  String out;
  // U+4E2D does not exist in code page 1252, so the default character takes its place.
  ASSERT_TRUE(from_utf16(L"x\u4E2Dy", kUpToZero, out, 1252, "?"));
  EXPECT_EQ(b(out), "x?y");
  ASSERT_TRUE(from_utf16(L"caf\u00E9", kUpToZero, out, 65001, "?"));
  EXPECT_EQ(b(out), "caf\xC3\xA9");
  ASSERT_TRUE(from_utf16(L"ab", 2, out, 1201));
  // The expected text starts with a zero byte, so std::string needs the length 4 to hold it.
  EXPECT_EQ(b(out), std::string("\0a\0b", 4));
  ASSERT_TRUE(from_utf16(L"", kUpToZero, out));
  EXPECT_TRUE(out.empty());

  String round(L"d\u00E9j\u00E0");
  ASSERT_TRUE(round.to_narrow(1252));
  ASSERT_TRUE(round.to_wide(1252));
  EXPECT_EQ(w(round), L"d\u00E9j\u00E0");
}

TEST(StringTest, Formatting) {
  EXPECT_EQ(b(String::format("%s=%d %02d %08X %zu %.2f", "n", -5, 7, 0xABCu, size_t(3000000000u), 1.5)),
            "n=-5 07 00000ABC 3000000000 1.50");
  EXPECT_EQ(w(String::format(L"%ls/%d", L"w", 42)), L"w/42");
  String s("a");
  s.append_format("%d", 1).append_format("%s", "b");
  EXPECT_EQ(b(s), "a1b");
  // 5,000 characters check that a long result is not cut off.
  String big = String::format(L"%ls", std::wstring(5000, L'x').c_str());
  EXPECT_EQ(big.wide_length(), 5000);
}

TEST(StringTest, ByteSizeText) {
  struct Case {
    int64_t size;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},          {1023, "1023 bytes"},       {1024, "1.00 KB"},
      {1572864, "1.50 MB"},    {(int64_t(1) << 30) * 3, "3.00 GB"}, {int64_t(1) << 41, "2.00 TB"},
      {-5, "-5 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(b(byte_size_text(c.size)), c.text);
}

TEST(StringTest, RandomIsXorshiftStarFromAFixedStart) {
  // Reference computation of the same generator from the same start value.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * 0x2545F4914F6CDD1Dull;
  };
  // Earlier tests in this process may have drawn numbers: catch up by value.
  const uint64_t first = random64();
  int skipped = 0;
  uint64_t expected = next();
  while (expected != first && skipped < 1000000) expected = next(), ++skipped;
  // The multiplier is odd, so multiplying by it is reversible modulo 2^64 and equal outputs mean
  // equal states. One matching value therefore aligns both generators, and the search gives up
  // after a million steps.
  ASSERT_EQ(expected, first);
  EXPECT_EQ(random64(), next());
  // A 31-bit draw uses up one full step and keeps its low 31 bits.
  EXPECT_EQ(random31(), int32_t(next() & 0x7FFFFFFF));
}

}  // namespace
}  // namespace cavalon
