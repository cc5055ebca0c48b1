#include "core/text_fill.h"

#include <gtest/gtest.h>

namespace cavalon {
namespace {

TEST(TextFillTest, PlaceholdersTakeTheValuesInOrder) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"This product needs %d-bit Windows.", L"This product needs 64-bit Windows."},
      {L"Free %s, needed %ls.", L"Free 64, needed 1.00 MB."},
      {L"100%% sure: %-10s|", L"100% sure: 64|"},
      {L"%s %s %s", L"64 1.00 MB %s"},  // more conversions than values: kept
      {L"%n %p %", L"%n %p %"},          // never a printf format: nothing is read or written
      {L"", L""},
  };
  for (const Case& c : cases) {
    const String out = fill_text(c.text, {L"64", L"1.00 MB"});
    EXPECT_TRUE(out.equals(c.expected)) << std::wstring(c.text) << " -> " << std::wstring(out.wide());
  }
}

}  // namespace
}  // namespace cavalon
