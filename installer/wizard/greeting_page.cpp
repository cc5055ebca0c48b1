// The greeting: a page with the welcome text and an optional link, or in
// style 0 an OK/Cancel message box.
#include <windows.h>
#include <commctrl.h>

#include "core/shell.h"
#include "installer/state/configuration.h"
#include "installer/wizard/message_box.h"
#include "installer/wizard/page_frame.h"
#include "installer/wizard/pages.h"

namespace cavalon {
namespace {

constexpr int kGreetingText = 1, kLinkText = 105, kForwardText = 48, kCancelText = 49;
constexpr int kGreetingCaptionText = 103, kSetupCaptionText = 65;

struct GreetingPage {
  std::function<void()> onLinkClicked;
  String address;  // greetingLink as UTF-16
};

bool has_link(HWND control) {
  LITEM item = {};
  item.mask = LIF_ITEMINDEX;
  item.iLink = 0;
  return SendMessageW(control, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

// The link text with its anchor. Some link controls split a tag's
// attributes only at their font's break character, which is not always the
// blank (Wine's fonts report "!"): where the anchor with its address is not
// taken as a link, the configured text's own plain "<a>" is, and the page
// opens the address itself.
void set_link(PageFrame& frame, const GreetingPage& state) {
  const String text = configText(kLinkText);
  frame.set_text(kGreetingLinkControl, greeting_link_markup(text, state.address).wide());
  const HWND control = GetDlgItem(frame.window(), kGreetingLinkControl);
  if (control && !state.address.empty() && !text.empty() && !has_link(control))
    frame.set_text(kGreetingLinkControl, text.wide());
}

String greeting_text(PageStyle style) {
  // In the header layout the text starts one line down, clear of the band.
  String text = style == kHeaderBandStyle ? String(L"\r\n") : String();
  text.append(configText(kGreetingText).wide());
  return text;
}

void open_link(const NMLINK& link, const GreetingPage& state) {
  const wchar_t* address = link.item.szUrl[0] ? link.item.szUrl : state.address.wide();
  (void)shell_execute(address, nullptr, nullptr, L"open", SW_SHOWNORMAL);
  if (state.onLinkClicked) state.onLinkClicked();
}

INT_PTR CALLBACK greeting_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    frame->set_text(kPageTextControl, greeting_text(frame->style()).wide());
    set_link(*frame, *static_cast<GreetingPage*>(frame->data()));
    frame->set_button_text(kForwardButton, kForwardText);
    frame->set_button_text(kCancelButton, kCancelText);
    frame->finish_opening(frame->style() == kHeaderBandStyle ? kGreetingCaptionText : kSetupCaptionText, kForwardButton);
    return FALSE;
  }
  INT_PTR result = FALSE;
  PageFrame* frame = PageFrame::take(page, message, wparam, lparam, &result);
  if (!frame) return result;
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header->idFrom == kGreetingLinkControl && (header->code == NM_CLICK || header->code == NM_RETURN)) {
      open_link(*reinterpret_cast<const NMLINK*>(lparam), *static_cast<GreetingPage*>(frame->data()));
      return TRUE;
    }
  }
  return frame->end_with_button(message, wparam);
}

}  // namespace

bool showGreetingPage(std::function<void()> onLinkClicked) {
  const uint32_t style = installation_settings().pageStyles[kGreetingPage];
  if (style == kPlainStyle) {
    return messageBox(configText(kGreetingText).wide(), configText(kSetupCaptionText).wide(), MB_OKCANCEL, nullptr,
                      BoxDressing::kGreeting) == IDOK;
  }
  GreetingPage state{std::move(onLinkClicked), String()};
  const String& link = installation_settings().greetingLink;
  to_utf16(link.bytes(), link.length(), state.address, CP_ACP);
  PageFrame frame(style, &state);
  return showPage(L"Greeting", frame.style(), greeting_procedure, reinterpret_cast<LPARAM>(&frame)) == kForwardButton;
}

}  // namespace cavalon
