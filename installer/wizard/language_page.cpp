// The language page: an owner-drawn list of the configured languages; every
// change of selection re-labels the page in that language at once.
#include <windows.h>

#include <algorithm>

#include "installer/state/configuration.h"
#include "installer/wizard/page_frame.h"
#include "installer/wizard/pages.h"

namespace cavalon {
namespace {

constexpr int kLanguageText = 82, kForwardText = 48, kCancelText = 49, kLanguageCaptionText = 94;

// The language on entry is kept so that leaving without a choice can restore it. The text height
// is measured once at opening and used again for every item drawn.
struct LanguagePage {
  int32_t chosenOnEntry = 0;
  int textHeight = 0;
};

int dialog_text_height(HWND page) {
  const HDC dc = GetDC(page);
  if (!dc) return 16;
  // A fresh device context holds the system font, so the dialog's own font has to be selected
  // before measuring. The old one goes back in before the context is released.
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(page, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(page, dc);
  return metrics.tmHeight > 0 ? int(metrics.tmHeight) : 16;
}

// The texts are looked up in the current language, so currentLanguage must be set before this is
// called. Used at opening and after each change of selection.
void label_page(PageFrame& frame) {
  frame.set_config_text(kPageTextControl, kLanguageText);
  frame.set_button_text(kForwardButton, kForwardText);
  frame.set_button_text(kCancelButton, kCancelText);
  frame.set_header(kLanguageCaptionText);
}

void draw_item(const DRAWITEMSTRUCT& item, int text_height) {
  // An empty list that has the focus asks for item -1; there is no row to draw then.
  if (item.itemID == UINT(-1)) return;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF fore = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  GdiObject brush(CreateSolidBrush(back));
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(brush.get()));

  wchar_t name[256] = {};
  const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
  // LB_GETTEXT takes no buffer size, so the length is asked first. Up to 255 characters fit with
  // the terminator; a longer name leaves the row blank.
  if (length >= 0 && length < 256) SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(name));
  RECT text = item.rcItem;
  // Indents the name by half a text height, 8 pixels for a height of 16.
  text.left += text_height / 2;
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, fore);
  DrawTextW(item.hDC, name, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);

  if (item.itemState & ODS_FOCUS) {
    const int height = item.rcItem.bottom - item.rcItem.top;
    const int width = focus_frame_width(height);
    GdiObject frame(CreateSolidBrush(
        colour_between(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT), 20)));
    const RECT& r = item.rcItem;
    // Four bars inside the item's edges, top, bottom, left and right, overlapping at the corners.
    // They are drawn after the text so that the frame stays whole.
    const RECT sides[] = {{r.left, r.top, r.right, r.top + width},
                          {r.left, r.bottom - width, r.right, r.bottom},
                          {r.left, r.top, r.left + width, r.bottom},
                          {r.right - width, r.top, r.right, r.bottom}};
    for (const RECT& side : sides) FillRect(item.hDC, &side, static_cast<HBRUSH>(frame.get()));
  }
}

// Ends the page with the language under the selection kept.
void choose(HWND page) {
  // The language chosen here is the one every text lookup reads.
  InstallationSettings& settings = mutable_installation_settings();
  const int count = int(settings.languageNames.size());
  // The inner max keeps the upper bound at 0 for an empty list, since clamp needs a range that is
  // not reversed. With 3 languages an index of 5 becomes 2.
  settings.currentLanguage = std::clamp(settings.currentLanguage, 0, std::max(0, count - 1));
  EndDialog(page, kForwardButton);
}

INT_PTR CALLBACK language_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MEASUREITEM) {
    // Sent while the list is made, before WM_INITDIALOG: the dialog's font is set by then.
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
    if (item->CtlID != kLanguageListControl) return FALSE;
    // One and a half text heights per row: 16 gives 24.
    item->itemHeight = UINT(dialog_text_height(page) * 3 / 2);
    return TRUE;
  }
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    auto* state = static_cast<LanguagePage*>(frame->data());
    state->textHeight = dialog_text_height(page);
    // The language chosen here is the one every text lookup reads.
  InstallationSettings& settings = mutable_installation_settings();
    const HWND list = GetDlgItem(page, kLanguageListControl);
    for (const String& name : settings.languageNames)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.wide()));
    wchar_t locale[128] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLANGUAGE, locale, 128);
    // List positions serve directly as language indexes, here and in the selection handling below,
    // so the list has to keep the order of languageNames.
    const int first = preselected_language(settings.languageNames, locale_language_name(locale));
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the language and the labels are set by hand in the
    // next lines, in that order.
    SendMessageW(list, LB_SETCURSEL, WPARAM(first), 0);
    settings.currentLanguage = first;
    label_page(*frame);
    frame->finish_opening(kLanguageCaptionText, kLanguageListControl);
    return FALSE;
  }
  INT_PTR result = FALSE;
  PageFrame* frame = PageFrame::take(page, message, wparam, lparam, &result);
  if (!frame) return result;
  auto* state = static_cast<LanguagePage*>(frame->data());
  switch (message) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID != kLanguageListControl) return FALSE;
      draw_item(*item, state->textHeight);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = page_command(page, wparam);
      if (id == kLanguageListControl) {
        // Gives -1 (LB_ERR) when nothing is selected; both cases below then leave the language
        // alone.
        const LRESULT selected = SendDlgItemMessageW(page, kLanguageListControl, LB_GETCURSEL, 0, 0);
        if (HIWORD(wparam) == LBN_SELCHANGE && selected >= 0) {
          mutable_installation_settings().currentLanguage = int32_t(selected);
          label_page(*frame);
        } else if (HIWORD(wparam) == LBN_DBLCLK && selected >= 0) {
          // Stored again before choose, which keeps whatever currentLanguage holds and does not
          // look at the list.
          mutable_installation_settings().currentLanguage = int32_t(selected);
          choose(page);
        }
        return TRUE;
      }
      if (id == kForwardButton) {
        choose(page);
        return TRUE;
      }
      if (id == kCancelButton) {
        // Only going forward keeps a choice.
        mutable_installation_settings().currentLanguage = state->chosenOnEntry;
        EndDialog(page, kCancelButton);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      // Closing the window counts as Cancel: the selection has already changed the shared setting,
      // so it must be put back.
      mutable_installation_settings().currentLanguage = state->chosenOnEntry;
      EndDialog(page, kCancelButton);
      return TRUE;
  }
  // This page ends its dialog itself instead of using end_with_button, because the language has to
  // be settled or restored before EndDialog.
  return FALSE;
}

}  // namespace

bool showLanguagePage() {
  LanguagePage state;
  // Has to be read before the page opens: WM_INITDIALOG already overwrites the current language
  // with the preselected one.
  state.chosenOnEntry = installation_settings().currentLanguage;
  PageFrame frame(installation_settings().pageStyles[kLanguagePage], &state);
  return showPage(L"Language", frame.style(), language_procedure, reinterpret_cast<LPARAM>(&frame)) == kForwardButton;
}

}  // namespace cavalon
