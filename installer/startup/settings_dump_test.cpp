/*
 * Checks the dump's text without a file or an installer run: first the three value forms alone,
 * then the whole text for settings that no payload has filled. Most searched lines include the
 * line feed before them, so a match cannot start inside a longer key.
 */
#include "installer/startup/settings_dump.h"

#include <gtest/gtest.h>

namespace cavalon {
namespace {

TEST(SettingsDump, ValuesAreEscapedSoEachSettingStaysOnOneLine) {
  struct Row {
    String value;
    std::string dumped;
  };
  const Row rows[] = {
      {String(L"a\r\nb\tc\\d"), "a\\r\\nb\\tc\\\\d"},
      {String(L"caf\u00e9 \u2013 \x01"), "caf\xc3\xa9 \xe2\x80\x93 \\x01"},
      {String(L""), ""},
  };
  for (const Row& row : rows) EXPECT_EQ(wide_value(row.value), row.dumped);

  EXPECT_EQ(narrow_value(String("f\xfcr\r\n|\xc3\xa9\\")), "f\\xfcr\\r\\n|\\xc3\\xa9\\\\");
  // The length is given because the first byte is zero and would end a C string.
  EXPECT_EQ(hex_value(String::from_bytes("\x00\x01\xab\xff", 4)), "0001abff");
}

TEST(SettingsDump, ListsAndDefaultsOfAnEmptyRead) {
  InstallationSettings settings;
  // One bit for each case in dump_flags: 7 has a key, 3 is unknown, 16 is known without a key.
  settings.ProductFlags = (uint64_t(1) << 7) | (uint64_t(1) << 3) | (uint64_t(1) << 16);
  settings.ProductFlags2 = 0x1000 | 0x4000;
  PayloadState payload;
  const std::string text = settings_dump_text(settings, payload);
  EXPECT_NE(text.find("\nflags.show_destination_page = true\n"), std::string::npos);
  EXPECT_NE(text.find("\nflags.other_bits = 3\n"), std::string::npos);  // 16 is the required product
  EXPECT_NE(text.find("\nflags.other_header_bits = 14\n"), std::string::npos);  // 12 is the cipher
  // Position 0, as the cipher line opens the dump.
  EXPECT_EQ(text.find("payload.cipher = blowfish\n"), 0u);
  EXPECT_NE(text.find("\nproduct.time_stamp = none\n"), std::string::npos);
  EXPECT_NE(text.find("\nproduct.required.display_name = \n"), std::string::npos);
  EXPECT_NE(text.find("\nshortcut.count = 0\n"), std::string::npos);
  EXPECT_NE(text.find("\ninstaller.progress_placement = 27\n"), std::string::npos);
}

}  // namespace
}  // namespace cavalon
