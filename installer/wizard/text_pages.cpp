// The licence and read-me pages: a text in a read-only view. An RTF text
// gets a rich-edit control in the place of the plain edit, with its links
// opened by the shell.
#include <windows.h>
#include <richedit.h>

#include "core/handle.h"
#include "core/shell.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/page_frame.h"
#include "installer/wizard/pages.h"

namespace cavalon {
namespace {

constexpr UINT_PTR kFocusRichTextTimer = 1;
constexpr UINT kRichTextFocusDelay = 250;

struct TextPageTexts {
  int pageText, forwardText, cancelText, captionText;
};
constexpr TextPageTexts kLicenseTexts = {47, 45, 46, 44};
constexpr TextPageTexts kReadmeTexts = {51, 48, 49, 50};

struct TextPage {
  const String* text = nullptr;
  TextPageTexts texts;
  bool rich = false;
};

// The rich-edit library stays loaded for the rest of the run: a control
// made from it may outlive any scope here.
bool load_rich_edit(const wchar_t** class_name) {
  static HMODULE library = nullptr;
  static const wchar_t* name = nullptr;
  if (!library) {
    if ((library = LoadLibraryW(L"msftedit.dll"))) name = MSFTEDIT_CLASS;
    else if ((library = LoadLibraryW(L"riched20.dll"))) name = RICHEDIT_CLASSW;
  }
  *class_name = name;
  return library != nullptr;
}

struct StreamSource {
  const char* data;
  LONG left;
};
DWORD CALLBACK stream_rtf(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  const LONG n = wanted < source->left ? wanted : source->left;
  memcpy(buffer, source->data, size_t(n));
  source->data += n;
  source->left -= n;
  *given = n;
  return 0;
}

// Replaces the edit with a rich-edit control of the same place, size and
// tab position; false (and the edit kept) when none can be made.
bool show_rich_text(HWND page, const String& rtf) {
  const wchar_t* class_name = nullptr;
  if (!load_rich_edit(&class_name)) return false;
  HWND edit = GetDlgItem(page, kTextViewControl);
  RECT place;
  GetWindowRect(edit, &place);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&place), 2);
  // The plain edit's thin border, so both kinds of text look alike.
  const DWORD style =
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_BORDER | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
  HWND rich = CreateWindowExW(0, class_name, L"", style, place.left, place.top,
                              place.right - place.left, place.bottom - place.top, page,
                              reinterpret_cast<HMENU>(INT_PTR(kTextViewControl)), run_settings().instance, nullptr);
  if (!rich) return false;
  SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(edit);
  SendMessageW(rich, WM_SETFONT, SendMessageW(page, WM_GETFONT, 0, 0), FALSE);
  // Half a dialog base unit on either side.
  RECT unit = {0, 0, 2, 0};
  MapDialogRect(page, &unit);
  SendMessageW(rich, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(unit.right, unit.right));
  SendMessageW(rich, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 255));
  SendMessageW(rich, EM_AUTOURLDETECT, TRUE, 0);
  SendMessageW(rich, EM_SETEVENTMASK, 0, ENM_LINK);
  StreamSource source{rtf.bytes(), LONG(rtf.length())};
  EDITSTREAM stream = {reinterpret_cast<DWORD_PTR>(&source), 0, stream_rtf};
  SendMessageW(rich, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  return true;
}

void open_rich_link(HWND page, const ENLINK& link) {
  const LONG length = link.chrg.cpMax - link.chrg.cpMin;
  if (length <= 0 || length > 4096) return;
  String address;
  address.set_wide_length(length);
  TEXTRANGEW range = {link.chrg, address.wide_data()};
  SendDlgItemMessageW(page, kTextViewControl, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
  address.set_wide_length(int32_t(wcslen(address.wide())));
  (void)shell_execute(address.wide(), nullptr, nullptr, L"open", SW_SHOWNORMAL);
}

INT_PTR CALLBACK text_page_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    auto* state = static_cast<TextPage*>(frame->data());
    frame->set_config_text(kPageTextControl, state->texts.pageText);
    frame->set_button_text(kForwardButton, state->texts.forwardText);
    frame->set_button_text(kCancelButton, state->texts.cancelText);
    const String& text = *state->text;
    state->rich = is_rtf_text(text) && show_rich_text(page, text);
    if (!state->rich) SetDlgItemTextW(page, kTextViewControl, plain_page_text(text).wide());
    frame->finish_opening(state->texts.captionText, 0);
    if (state->rich) {
      SetTimer(page, kFocusRichTextTimer, kRichTextFocusDelay, nullptr);
    } else {
      // The dialog manager would select the whole text of a focused edit.
      SetFocus(GetDlgItem(page, kForwardButton));
    }
    return FALSE;
  }
  INT_PTR result = FALSE;
  PageFrame* frame = PageFrame::take(page, message, wparam, lparam, &result);
  if (!frame) return result;
  switch (message) {
    case WM_TIMER:
      if (wparam != kFocusRichTextTimer) break;
      KillTimer(page, kFocusRichTextTimer);
      if (HWND rich = GetDlgItem(page, kTextViewControl)) {
        SetFocus(rich);
        // The dialog manager selects the whole text of a control it focuses.
        SendMessageW(rich, EM_SETSEL, 0, 0);
        HideCaret(rich);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom == kTextViewControl && header->code == EN_LINK) {
        const auto* link = reinterpret_cast<const ENLINK*>(lparam);
        if (link->msg == WM_LBUTTONUP) open_rich_link(page, *link);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND: {
      const int id = page_command(page, wparam);
      if (id == kTextViewControl && HIWORD(wparam) == EN_SETFOCUS) {
        // Read-only text: a caret would only suggest it can be edited.
        HideCaret(reinterpret_cast<HWND>(lparam));
        return TRUE;
      }
      break;
    }
  }
  return frame->end_with_button(message, wparam);
}

bool show_text_page(const wchar_t* name, PageIndex index, const TextPageTexts& texts, const String& text) {
  TextPage state;
  state.text = &text;
  state.texts = texts;
  PageFrame frame(installation_settings().pageStyles[index], &state);
  return showPage(name, frame.style(), text_page_procedure, reinterpret_cast<LPARAM>(&frame)) == kForwardButton;
}

}  // namespace

bool showLicensePage(const String& text) { return show_text_page(L"License", kLicensePage, kLicenseTexts, text); }
bool showReadmePage(const String& text) { return show_text_page(L"Readme", kReadmePage, kReadmeTexts, text); }

}  // namespace cavalon
