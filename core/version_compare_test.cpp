#include "core/version_compare.h"

#include <gtest/gtest.h>

namespace cavalon {
namespace {

TEST(VersionCompareTest, Table) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  } cases[] = {
      {L"1.0", L"1.0", 0},
      {L"1.10", L"1.9", 1},          // numbers, not text
      {L"1.0", L"1.0.0", -1},        // running out of components first is older
      {L"2,0,0,1", L"2.0.0.1", 0},   // any non-digit separates
      {L"v3 build 7", L"3.7", 1},    // equal numbers; the letter d beats no letter
      {L"2.0a", L"2.0", 1},          // no letter is lowest
      {L"2.0a", L"2.0b", -1},
      {L"2.0b-rc1", L"2.0a-rc1", 0},  // only the last letter counts: 'c' against 'c'
      {L"1.0b", L"1.0B", 1},          // by character code
      {L"", L"", 0},
      {L"", L"1", -1},
      {L"007", L"7", 0},
      {L"99999999999999999999999", L"1", 1},  // saturates, never wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << std::wstring(c.a) << " vs " << std::wstring(c.b);
    EXPECT_EQ(compare_versions(c.b, c.a), -c.expected) << std::wstring(c.b) << " vs " << std::wstring(c.a);
  }
  EXPECT_EQ(compare_versions("1.2.3", "1.2.4"), -1);
}

}  // namespace
}  // namespace cavalon
