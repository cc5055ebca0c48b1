/*
 * Runs tables of input and expected output through the batch-text functions, copying each String
 * into a standard string for comparison. Line filtering is compared as wide text, encoding as
 * exact bytes with the code-page line included. The tables pass the system version in, so only the
 * last check depends on the machine.
 */
#include "core/batch_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/os_version.h"

namespace cavalon {
namespace {

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(BatchTextTest, PauseLinesAreDropped) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"echo a\r\n@ pause\r\nPause\r\nPAUSE now\r\n", L"echo a\r\nPAUSE now\r\n"},
      {L"pause", L""},
      {L"a\nb\rc\r\n", L"a\r\nb\r\nc\r\n"},
      {L" @ PAUSE \n@@pause\nx", L"@@pause\r\nx"},  // one "@" only
      {L"\tpause\t\r\nend", L"end"},
      {L"echo pause\r\npause>nul", L"echo pause\r\npause>nul"},
      {L"", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(w(strip_pause_lines(String(c.text))), c.expected) << testing::PrintToString(std::wstring(c.text));
}

TEST(BatchTextTest, EncodingFollowsTheSystemAndTheText) {
  struct Case {
    const wchar_t* text;
    bool windows7;
    std::string expected;
  };
  // U+00E9 takes two bytes in UTF-8 (C3 A9) but one in 1252 (E9); pure ASCII stays on 1252 even on
  // Windows 7.
  const Case cases[] = {
      {L"echo caf\u00E9", true, "@chcp 65001 >nul\r\necho caf\xC3\xA9"},
      {L"echo caf\u00E9", false, "@chcp 1252 >nul\r\necho caf\xE9"},
      {L"echo a", true, "@chcp 1252 >nul\r\necho a"},
      {L"echo \u4E2D", false, "@chcp 1252 >nul\r\necho ?"},
      {L"", true, "@chcp 1252 >nul\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(b(encode_batch_for(String(c.text), c.windows7)), c.expected)
        << testing::PrintToString(std::wstring(c.text));
  // The expected page is derived from the expected bytes: rfind with position 0 can match only at
  // the very start.
  for (const Case& c : cases)
    EXPECT_EQ(batch_code_page(String(c.text), c.windows7), c.expected.rfind("@chcp 65001", 0) == 0 ? 65001u : 1252u);
  EXPECT_EQ(b(encode_batch(String(L"\u00E9"))),
            is_win7_or_later() ? "@chcp 65001 >nul\r\n\xC3\xA9" : "@chcp 1252 >nul\r\n\xE9");
}

}  // namespace
}  // namespace cavalon
