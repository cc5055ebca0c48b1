/*
 * Runs check_install_name over a table of names and compares the exact problem, not just
 * acceptance or refusal. Where several rules apply, a row expects the one checked first:
 * "C:\Windows\x.dll" holds a forbidden colon too, yet counts as not relative.
 */
#include "format/install_name.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

using P = InstallNameProblem;

TEST(InstallName, RefusesEveryFormThatLeavesOrMisnamesItsFolder) {
  const struct {
    std::u16string name;
    P problem;
  } cases[] = {
      {u"app.exe", P::kNone},
      {u"bin\\tool.exe", P::kNone},
      {u"..data\\a..b.txt", P::kNone},  // dots inside a name are a name
      {u"conference.txt", P::kNone},    // starts like a device, is not one
      {u"com10", P::kNone},
      {u"", P::kEmpty},
      {u"a\\\\b", P::kEmpty},
      {u"a\\", P::kEmpty},
      {u"..\\..\\escaped.txt", P::kDotPart},
      {u"a\\.\\b", P::kDotPart},
      {u"a\\..", P::kDotPart},
      {u"C:\\Windows\\x.dll", P::kNotRelative},
      {u"C:x.dll", P::kNotRelative},
      {u"\\rooted.txt", P::kNotRelative},
      {u"\\\\server\\share\\x", P::kNotRelative},
      {u"docs/readme.txt", P::kForbiddenCharacter},
      {u"ab:c.txt", P::kForbiddenCharacter},
      {u"a:b.txt", P::kNotRelative},  // a drive-relative path
      {u"what?.txt", P::kForbiddenCharacter},
      {std::u16string(u"tab\there"), P::kForbiddenCharacter},
      {u"NUL", P::kDeviceName},
      {u"logs\\nul.txt", P::kDeviceName},
      {u"Com1 .log", P::kDeviceName},
      {u"lpt9", P::kDeviceName},
      {u"aux.tar.gz", P::kDeviceName},
      {u"name.", P::kTrailingDotOrBlank},
      {u"folder \\x.txt", P::kTrailingDotOrBlank},
  };
  // The failure message narrows each UTF-16 unit to a char, which loses nothing because the names
  // in the table are ASCII. A new row with other characters would still be tested correctly but
  // printed wrongly.
  for (const auto& c : cases)
    EXPECT_EQ(check_install_name(c.name), c.problem) << std::string(c.name.begin(), c.name.end());
}

}  // namespace
}  // namespace cavalon
