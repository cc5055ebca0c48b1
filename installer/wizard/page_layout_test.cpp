/*
 * Pins down the page decisions that need no window: each test passes literal input to one of the
 * layout or text functions and compares the result with values worked out by hand. No dialog is
 * opened and the tests share no state, so they can run in any order. The tables also record the
 * numbers and edge cases the real pages rely on, so a changed expectation here means a changed
 * page on screen.
 */
#include "installer/wizard/page_layout.h"

#include <gtest/gtest.h>

namespace cavalon {
namespace {

TEST(PageLayout, TemplateNamesFollowTheStyle) {
  // Styles 4, 99 and 0xFFFFFFFF hold the fallback in place: an unknown value must give the style 2
  // template name.
  const struct {
    uint32_t style;
    const wchar_t* name;
  } cases[] = {{0, L"LicenseDlg2"}, {1, L"LicenseDlg"}, {2, L"LicenseDlg3"}, {3, L"LicenseDlg4"},
               {4, L"LicenseDlg3"}, {99, L"LicenseDlg3"}, {0xFFFFFFFF, L"LicenseDlg3"}};
  for (const auto& c : cases) EXPECT_TRUE(page_template_name(L"License", c.style).equals(c.name)) << c.style;
}

TEST(PageLayout, SummaryBoxesStackFromTheStylesFirstPlace) {
  const bool all[4] = {true, true, true, true};
  const bool log_only[4] = {false, false, false, true};
  const bool run_and_open2[4] = {true, false, true, false};
  const bool none[4] = {false, false, false, false};
  // Each width is 275 minus the left edge: 275 - 98 = 177, 275 - 20 = 255, 275 - 12 = 263. In
  // style 0 each hidden box lowers the start by 7, so three hidden boxes give 32 + 21 = 53 and two
  // give 46. A hidden box leaves no gap: the next shown one follows 14 below.
  struct Case {
    uint32_t style;
    const bool* shown;
    DialogRect expected[4];  // in the order run, open 1, open 2, log
  } cases[] = {
      {1, all, {{98, 52, 177, 9}, {98, 66, 177, 9}, {98, 80, 177, 9}, {98, 94, 177, 9}}},
      {3, log_only, {{}, {}, {}, {98, 52, 177, 9}}},
      {2, run_and_open2, {{20, 78, 255, 9}, {}, {20, 92, 255, 9}, {}}},
      {0, all, {{12, 32, 263, 9}, {12, 46, 263, 9}, {12, 60, 263, 9}, {12, 74, 263, 9}}},
      {0, log_only, {{}, {}, {}, {12, 53, 263, 9}}},
      {0, run_and_open2, {{12, 46, 263, 9}, {}, {12, 60, 263, 9}, {}}},
      {0, none, {{}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    const std::vector<SummaryBoxPlace> places = summary_box_places(c.style, c.shown);
    // Fatal on purpose: the loop below indexes four places and would read past the end of a
    // shorter vector.
    ASSERT_EQ(places.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(places[size_t(i)].id, kSummaryBoxOrder[i]);
      EXPECT_EQ(places[size_t(i)].shown, c.shown[i]);
      EXPECT_EQ(places[size_t(i)].place, c.expected[i]) << "style " << c.style << " box " << i;
    }
  }
}

TEST(PageLayout, StartMenuTextsThatMayGoForward) {
  // Only a leading or a doubled backslash is refused, so the single trailing one in "Demo\\"
  // passes, and so does the empty text.
  const struct {
    const wchar_t* text;
    bool acceptable;
  } cases[] = {{L"Demo", true},         {L"Demo\\Tools", true}, {L"", true},         {L"Demo\\", true},
               {L"\\Demo", false},      {L"a\\\\b", false},     {L"a/b", false},     {L"a\"b", false},
               {L"a<b", false},         {L"a>b", false},        {L"a|b", false},     {L"a*b", false},
               {L"a?b", false},         {L"C:Demo", false},     {L"a;b", false},     {L"Demo 2.0 (x64)", true}};
  for (const auto& c : cases)
    EXPECT_EQ(start_menu_text_acceptable(c.text), c.acceptable) << String(c.text).bytes();
}

TEST(PageLayout, PreselectedLanguageFollowsTheLocaleThenEnglish) {
  const std::vector<String> names = {String(L"Deutsch"), String(L"English (US)"), String(L"Fran\u00e7ais")};
  EXPECT_TRUE(locale_language_name(L"Deutsch (Deutschland)").equals(L"Deutsch"));
  EXPECT_TRUE(locale_language_name(L"  English  ").equals(L"English"));
  EXPECT_TRUE(locale_language_name(L"(none)").equals(L""));
  EXPECT_EQ(preselected_language(names, String(L"deutsch")), 0);
  EXPECT_EQ(preselected_language(names, String(L"Fran\u00e7ais")), 2);
  EXPECT_EQ(preselected_language(names, String(L"Italiano")), 1) << "English when the locale's is missing";
  // An empty locale language must not count as the beginning of every name; that would give 0 here
  // instead of the English entry at 1.
  EXPECT_EQ(preselected_language(names, String()), 1);
  EXPECT_EQ(preselected_language({String(L"Deutsch"), String(L"Italiano")}, String(L"Polski")), 0);
}

TEST(PageLayout, GreetingLinkNeedsTextAndAddress) {
  EXPECT_TRUE(greeting_link_markup(String(L"See <a>our site</a>"), String(L"https://x")).equals(
      L"See <a href=\"https://x\">our site</a>"));
  EXPECT_TRUE(greeting_link_markup(String(L"See <a>our site</a>"), String()).empty());
  EXPECT_TRUE(greeting_link_markup(String(), String(L"https://x")).empty());
  // A quote in the address cannot end the attribute early.
  EXPECT_TRUE(greeting_link_markup(String(L"<a>x</a>"), String(L"https://x/\"y")).equals(
      L"<a href=\"https://x/%22y\">x</a>"));
}

TEST(PageLayout, FocusFrameColourAndWidth) {
  EXPECT_EQ(colour_between(RGB(0, 0, 0), RGB(200, 100, 50), 20), RGB(40, 20, 10));
  // The channels fall here, so the difference is negative: 255 - 255 * 20 / 100 = 204.
  EXPECT_EQ(colour_between(RGB(255, 255, 255), RGB(0, 0, 0), 20), RGB(204, 204, 204));
  EXPECT_EQ(focus_frame_width(24), 1);
  EXPECT_EQ(focus_frame_width(32), 2);
  // 5 / 16 is 0 in whole numbers and is raised to 1, so the frame stays visible.
  EXPECT_EQ(focus_frame_width(5), 1);
}

TEST(PageLayout, PageTextsKnowTheirForm) {
  EXPECT_TRUE(is_rtf_text(String("{\\rtf1\\ansi hello}")));
  EXPECT_FALSE(is_rtf_text(String("hello {\\rtf1}")));
  const char utf16[] = "\xFF\xFEh\0i\0";
  // The length is given because the text holds zero bytes: two for the mark and two for each of
  // the two letters make 6, without the literal's own terminator.
  EXPECT_TRUE(plain_page_text(String::from_bytes(utf16, 6)).equals(L"hi"));
  EXPECT_TRUE(plain_page_text(String("plain")).equals(L"plain"));
}

TEST(PageLayout, ProgressPlacementAgainstItsTarget) {
  const RECT page = {10, 20, 210, 120};  // 200 x 100
  const RECT target = {0, 0, 1000, 700};
  // Centring halves the spare room: (1000 - 200) / 2 = 400 and (700 - 100) / 2 = 300. Placements 3
  // and 24 set one axis only, so the other keeps the page's own 20 or 10.
  const struct {
    uint32_t placement;
    LONG x, y;
  } cases[] = {{27, 400, 300}, {0, 10, 20}, {1 | 8, 0, 0}, {2 | 16, 800, 600}, {3, 400, 20}, {24, 10, 300}};
  for (const auto& c : cases) {
    const POINT at = progress_position(page, target, c.placement);
    EXPECT_EQ(at.x, c.x) << c.placement;
    EXPECT_EQ(at.y, c.y) << c.placement;
  }
}

}  // namespace
}  // namespace cavalon
