// What the wizard pages decide without a window: template names, control
// ids, where the summary's check boxes go, which Start-menu folder texts may
// go forward, which language is preselected, the link markup and the
// licence text's form. The pages (pages.cpp) apply these.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/string.h"

namespace cavalon {

// Control ids shared by every page template (resources/art/make_dialogs.py).
enum PageControl : int {
  kEtchedLineControl = 66,
  kForwardButton = 1001,
  kCancelButton = 1003,
  kTextViewControl = 1005,
  kProgressBarControl = 1007,
  kPageTextControl = 1009,
  kProgressStatusControl = 1011,
  kBrowseButton = 1013,
  kFolderEditControl = 1015,
  kLanguageListControl = 1017,
  kSidePictureControl = 1021,
  kOpenFirstBox = 1023,
  kRunBox = 1025,
  kViewLogBox = 1027,
  kOpenSecondBox = 1029,
  kHeaderBandControl = 1032,
  kHeaderTitleControl = 1034,
  kHeaderSubtitleControl = 1035,
  kSpaceRequiredControl = 1036,
  kSpaceFreeControl = 1037,
  kGreetingLinkControl = 1040,
  kWhitePanelControl = 1042,
};

// The layout styles. Any value other than 0, 1 and 3 lays a page out as 2.
enum PageStyle : uint32_t { kPlainStyle = 0, kSidePictureStyle = 1, kHeaderBandStyle = 2, kPanelStyle = 3 };
PageStyle effective_style(uint32_t style);

// The index of each page's style in InstallationSettings::pageStyles.
enum PageIndex : int { kGreetingPage, kLanguagePage, kLicensePage, kReadmePage, kDestinationPage, kStartMenuPage,
                       kProgressPage, kSummaryPage };

// "License" with style 0 -> "LicenseDlg2", 1 -> "LicenseDlg", 3 -> "LicenseDlg4", else "LicenseDlg3".
String page_template_name(const wchar_t* base, uint32_t style);

// A rectangle in dialog units.
struct DialogRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DialogRect&) const = default;
};

// The summary's check boxes, top to bottom: run, open the first document,
// open the second, view the log. `shown` says which apply.
struct SummaryBoxPlace {
  int id = 0;
  bool shown = false;
  DialogRect place;  // empty for a box that is not shown
};
inline constexpr int kSummaryBoxOrder[4] = {kRunBox, kOpenFirstBox, kOpenSecondBox, kViewLogBox};
// The shown boxes stacked 14 units apart, 9 high, reaching to x 275, from
// (98, 52) in styles 1 and 3, (20, 78) in style 2, and in style 0 from x 12
// and y 32 + 7 for every hidden box (so a short list stays centred).
// Example: style 0 with only "view log" shown -> 1027 at (12, 53, 263, 9).
std::vector<SummaryBoxPlace> summary_box_places(uint32_t style, const bool shown[4]);

// A Start-menu folder text may go forward when it holds none of / " < > | * ? : ;
// does not begin with a backslash and holds no doubled backslash.
// "Demo\\Tools" -> true; "\\Demo" -> false; "a\\\\b" -> false; "" -> true.
bool start_menu_text_acceptable(const wchar_t* text);

// The language preselected on the language page: the first name beginning
// (ignoring case) with the user's locale language (the locale's language
// text cut before any parenthesis and trimmed: "Deutsch (Deutschland)" ->
// "Deutsch"), else the first beginning with "English", else 0.
int preselected_language(const std::vector<String>& names, const String& locale_language);
String locale_language_name(const wchar_t* locale_text);

// The greeting link's markup: `text` with its "<a>" replaced by an anchor
// to `address`; empty when either is empty.
// ("See <a>our site</a>", "https://x") -> "See <a href=\"https://x\">our site</a>".
String greeting_link_markup(const String& text, const String& address);

// The colour that lies `percent` of the way from `from` to `to`.
COLORREF colour_between(COLORREF from, COLORREF to, int percent);
// The language list's focus frame: one sixteenth of the item height, at least 1.
int focus_frame_width(int item_height);

// Where the progress page goes against `target` (the background window or
// the work area): placement bits 0-1 horizontal (1 left edges aligned, 2
// right edges, 3 centred, 0 unchanged), bits 3-4 vertical (8 top, 16 bottom,
// 24 centred, 0 unchanged). Returns the page's new top-left corner.
// Example: 27 puts a 200 x 100 page over 0,0-1000,700 at 400,300.
POINT progress_position(const RECT& page, const RECT& target, uint32_t placement);

// Licence and read-me texts: an RTF document is recognised by its start.
bool is_rtf_text(const String& bytes);
// A plain text for the edit control: UTF-16 after a byte-order mark FF FE,
// otherwise the bytes read in the ANSI code page.
String plain_page_text(const String& bytes);

}  // namespace cavalon
