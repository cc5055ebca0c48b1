/*
 * Works out styles, places, colours and texts of the pages from its arguments, without touching a
 * window. effective_style comes first wherever a style number is used, so the template names and
 * summary places handle any number. locale_language_name prepares the name that
 * preselected_language looks for.
 */
#include "installer/wizard/page_layout.h"

#include <algorithm>
#include <cwchar>

namespace cavalon {

PageStyle effective_style(uint32_t style) {
  // Style 2 and any unknown number, say 7, become the header band style, so the result can index a
  // table of four.
  return style <= 1 || style == 3 ? PageStyle(style) : kHeaderBandStyle;
}

String page_template_name(const wchar_t* base, uint32_t style) {
  // Indexed by style, and the order is not that of the digits: style 0 has "Dlg2" and style 1
  // "Dlg".
  static const wchar_t* const kSuffix[] = {L"Dlg2", L"Dlg", L"Dlg3", L"Dlg4"};
  String name(base);
  name.append(kSuffix[effective_style(style)]);
  return name;
}

std::vector<SummaryBoxPlace> summary_box_places(uint32_t style, const bool shown[4]) {
  constexpr int kRightEdge = 275, kStep = 14, kHeight = 9;
  int hidden = 0;
  for (int i = 0; i < 4; ++i) hidden += shown[i] ? 0 : 1;
  int x = 0, y = 0;
  switch (effective_style(style)) {
    case kPlainStyle:
      x = 12;
      // Half a step per hidden box keeps the group centred: four boxes start at 32, three at 39,
      // and both groups have their middle at 57.5.
      y = 32 + 7 * hidden;
      break;
    case kHeaderBandStyle:
      x = 20;
      y = 78;
      break;
    default:
      x = 98;
      y = 52;
      break;
  }
  std::vector<SummaryBoxPlace> places;
  for (int i = 0; i < 4; ++i) {
    SummaryBoxPlace box;
    box.id = kSummaryBoxOrder[i];
    box.shown = shown[i];
    // A hidden box takes no room but stays in the list, so the result has four entries in the
    // fixed order.
    if (box.shown) {
      box.place = DialogRect{x, y, kRightEdge - x, kHeight};
      y += kStep;
    }
    places.push_back(box);
  }
  return places;
}

// A single backslash inside is allowed, so Tools\Demo passes as a folder in a folder. A null text
// passes like an empty one.
bool start_menu_text_acceptable(const wchar_t* text) {
  if (!text) return true;
  if (text[0] == L'\\') return false;
  if (std::wcsstr(text, L"\\\\")) return false;
  return std::wcspbrk(text, L"/\"<>|*?:;") == nullptr;
}

String locale_language_name(const wchar_t* locale_text) {
  String name(locale_text ? locale_text : L"");
  // "German (Austria)" becomes "German"; a text without a parenthesis is just trimmed.
  const int32_t parenthesis = name.find_char(L'(');
  if (parenthesis >= 0) name.truncate_w(parenthesis);
  name.trim_w();
  return name;
}

// The first match wins. The fallback 0 is also the answer for an empty list, so it does not prove
// that an entry exists.
int preselected_language(const std::vector<String>& names, const String& locale_language) {
  if (!locale_language.empty())
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].starts_with(locale_language.wide(), true)) return int(i);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].starts_with(L"English", true)) return int(i);
  return 0;
}

String greeting_link_markup(const String& text, const String& address) {
  if (text.empty() || address.empty()) return String();
  // The address goes inside double quotes: one of its own would end it early.
  String quoted = address;
  quoted.replace_all(L"\"", L"%22", 0);
  String anchor(L"<a href=\"");
  anchor.append(quoted.wide()).append(L"\">");
  String markup = text;
  markup.replace_all(L"<a>", anchor.wide(), 0);
  return markup;
}

COLORREF colour_between(COLORREF from, COLORREF to, int percent) {
  // Works for falling values too: from 200 to 100 at 25 percent gives 175.
  const auto channel = [percent](int a, int b) { return a + (b - a) * percent / 100; };
  return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
             channel(GetBValue(from), GetBValue(to)));
}

// A height of 40 gives 2, and anything below 32 gives 1.
int focus_frame_width(int item_height) { return std::max(1, item_height / 16); }

// The two low bits place the page across and bits 8 and 16 down; a zero part keeps the page's own
// position. With 3, a page 300 wide on a target from 100 to 700 starts at 250.
POINT progress_position(const RECT& page, const RECT& target, uint32_t placement) {
  const LONG width = page.right - page.left, height = page.bottom - page.top;
  POINT at = {page.left, page.top};
  switch (placement & 3) {
    case 1: at.x = target.left; break;
    case 2: at.x = target.right - width; break;
    case 3: at.x = target.left + ((target.right - target.left) - width) / 2; break;
  }
  switch (placement & 24) {
    case 8: at.y = target.top; break;
    case 16: at.y = target.bottom - height; break;
    case 24: at.y = target.top + ((target.bottom - target.top) - height) / 2; break;
  }
  return at;
}

bool is_rtf_text(const String& bytes) { return bytes.starts_with("{\\rtf"); }

String plain_page_text(const String& bytes) {
  // The bytes FF FE mark UTF-16 text and are skipped. An odd last byte is dropped: 7 bytes give 2
  // characters.
  if (bytes.length() >= 2 && bytes.byte_at(0) == 0xFF && bytes.byte_at(1) == 0xFE)
    return String(reinterpret_cast<const wchar_t*>(bytes.bytes() + 2), (bytes.length() - 2) / 2);
  String wide;
  // Without the mark the bytes are read in the system's ANSI code page.
  to_utf16(bytes.bytes(), bytes.length(), wide, CP_ACP);
  return wide;
}

}  // namespace cavalon
