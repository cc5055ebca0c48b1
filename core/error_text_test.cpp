/*
 * Checks each source of an error text in turn, and that the last-error forms agree with the direct
 * ones.
 */
#include "core/error_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

TEST(ErrorTextTest, FixedTextsSystemTextsAndTheNumberedFallback) {
  EXPECT_TRUE(error_text(0).empty());
  EXPECT_EQ(w(error_text(86)), L"Incorrect password.");
  // Bit 29 marks application-defined codes, which the system has no message for, so this reaches
  // the fallback.
  EXPECT_EQ(w(error_text(0x2000FFFFu)), L"Error 0x2000FFFF");
  const std::wstring not_found = w(error_text(ERROR_FILE_NOT_FOUND));
  ASSERT_FALSE(not_found.empty());
  // Proves the trimming, since system messages end with a line break.
  EXPECT_NE(not_found.back(), L'\n');
  EXPECT_NE(not_found.back(), L' ');
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(w(last_error_text()), not_found);
  SetLastError(86);
  const String narrow = last_error_text_narrow();
  EXPECT_EQ(std::string(narrow.bytes()), "Incorrect password.");
}

}  // namespace
}  // namespace cavalon
