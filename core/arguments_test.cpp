/*
 * Checks the argument cutting with tables of a line, its expected first part and its expected
 * remainder. Each test runs its wide table first and then one 8-bit line through the narrow
 * variant.
 */
#include "core/arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// Both helpers pass the length explicitly, so a comparison covers the whole stored text, including
// any zero character inside.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(ArgumentsTest, NextArgumentKeepsQuotedPartsWhole) {
  struct Case {
    const wchar_t* line;
    const wchar_t* argument;
    const wchar_t* rest;
  };
  // Besides ordinary lines, the table covers quotes in mid-argument, an unclosed quote, an empty
  // quoted argument, and lines that are blank or empty.
  const Case cases[] = {
      {L"\"C:\\Program Files\\App\\app.exe\" /silent", L"\"C:\\Program Files\\App\\app.exe\"", L"/silent"},
      {L"  app.exe   /a /b", L"app.exe", L"/a /b"},
      {L"/d:\"C:\\a b\" /x", L"/d:\"C:\\a b\"", L"/x"},
      {L"a\"b c\"d e", L"a\"b c\"d", L"e"},
      {L"\tone\ttwo", L"one", L"two"},
      {L"\"open quote to the end", L"\"open quote to the end", L""},
      {L"\"\" x", L"\"\"", L"x"},
      {L"   ", L"", L""},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    String line(c.line);
    // This call shortens line, so it must come before the check of the rest, and the failure
    // message prints c.line, which still holds the full input.
    EXPECT_EQ(w(next_argument(line)), c.argument) << testing::PrintToString(std::wstring(c.line));
    EXPECT_EQ(w(line), c.rest) << testing::PrintToString(std::wstring(c.line));
  }
  // The byte 0xE9 has to come back unchanged from the trip through UTF-16.
  String narrow("\"C:\\Caf\xE9 Dir\\a.exe\" -q");
  EXPECT_EQ(b(next_argument_narrow(narrow)), "\"C:\\Caf\xE9 Dir\\a.exe\"");
  EXPECT_EQ(b(narrow), "-q");
}

TEST(ArgumentsTest, SplitProgramRemovesTheQuotes) {
  struct Case {
    const wchar_t* line;
    const wchar_t* program;
    const wchar_t* rest;
  };
  // Quotes vanish from the program but stay in the rest, as /d:"x y" shows. The blank after -q is
  // removed by the final trim, not by the cutting.
  const Case cases[] = {
      {L"\"C:\\Program Files\\App\\app.exe\" /silent /d:\"x y\"", L"C:\\Program Files\\App\\app.exe",
       L"/silent /d:\"x y\""},
      {L"notepad.exe", L"notepad.exe", L""},
      {L"  \"C:\\a b\\x.exe\"  ", L"C:\\a b\\x.exe", L""},
      {L"C:\\\"a b\"\\x.exe -q ", L"C:\\a b\\x.exe", L"-q"},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    String program, rest;
    split_program(String(c.line), program, rest);
    EXPECT_EQ(w(program), c.program) << testing::PrintToString(std::wstring(c.line));
    EXPECT_EQ(w(rest), c.rest) << testing::PrintToString(std::wstring(c.line));
  }
  String program, rest;
  split_program_narrow(String("\"C:\\A B\\run.exe\" one two"), program, rest);
  EXPECT_EQ(b(program), "C:\\A B\\run.exe");
  EXPECT_EQ(b(rest), "one two");
}

}  // namespace
}  // namespace cavalon
