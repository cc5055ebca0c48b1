/*
 * Checks how a pattern is compared with a window text and how an entry is picked from a list.
 * Literal strings are enough, so no window has to exist and nothing is closed. Expected results
 * are indexes into the entry array, so its order is part of each expectation.
 */
#include "installer/actions/close_programs.h"

#include <gtest/gtest.h>

namespace cavalon {
namespace {

// The action keeps its default, since no expectation here depends on it.
CloseApplication entry(const char* window_class, const char* title, uint8_t passes) {
  CloseApplication e;
  e.windowClass = String(window_class);
  e.windowTitle = String(title);
  e.passMask = passes;
  return e;
}

TEST(ClosePrograms, PatternsAreEqualOrWithAStarContained) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* text;
    bool matches;
  } cases[] = {
      {L"Notepad", L"Notepad", true},         {L"Notepad", L"Notepad2", false}, {L"Notepad", L"notepad", false},
      {L"*pad", L"MyNotepadFrame", true},     {L"*pad", L"Pad", false},         {L"*", L"anything", true},
      {L"*Caf\u00e9", L"Le Caf\u00e9", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_pattern_matches(String(c.pattern), String(c.text)), c.matches) << c.pattern << L" " << c.text;
}

TEST(ClosePrograms, TheFirstEntryOfThePassWhosePatternsAllMatchApplies) {
  const CloseApplication entries[] = {
      entry("", "", 3),              // matches nothing
      entry("Frame", "", 2),         // uninstallation pass only
      entry("Frame", "*Report", 1),  // both patterns must match
      entry("*rame", "", 1),
      entry("", "Caf\xe9 window", 1),  // code page 1252
  };
  const auto match = [&](uint8_t pass, const wchar_t* window_class, const wchar_t* title) {
    return matching_close_entry(entries, 5, pass, String(window_class), String(title));
  };
  // Entries 2 and 3 both fit, and the lower index wins; entry 1 fits the class too, but its mask 2
  // shares no bit with pass 1.
  EXPECT_EQ(match(kInstallationPass, L"Frame", L"Monthly Report"), 2);
  EXPECT_EQ(match(kInstallationPass, L"Frame", L"Other"), 3);
  EXPECT_EQ(match(kUninstallationPass, L"Frame", L"Other"), 1);
  // Entry 1 has no star, so "BigFrame" is not equal to "Frame".
  EXPECT_EQ(match(kUninstallationPass, L"BigFrame", L"Other"), -1);
  EXPECT_EQ(match(kInstallationPass, L"Dialog", L"Caf\u00e9 window"), 4);
  EXPECT_EQ(match(kInstallationPass, L"Dialog", L""), -1);
}

}  // namespace
}  // namespace cavalon
