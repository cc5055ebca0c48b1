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
  void (*onLinkClicked)() = nullptr;
};

String greeting_text(PageStyle style) {
  // In the header layout the text starts one line down, clear of the band.
  String text = style == kHeaderBandStyle ? String(L"\r\n") : String();
  text.append(configText(kGreetingText).wide());
  return text;
}

void open_link(const NMLINK& link, const GreetingPage& state) {
  (void)shell_execute(link.item.szUrl, nullptr, nullptr, L"open", SW_SHOWNORMAL);
  if (state.onLinkClicked) state.onLinkClicked();
}

INT_PTR CALLBACK greeting_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    frame->set_text(kPageTextControl, greeting_text(frame->style()).wide());
    String link_address;
    to_utf16(installation_settings().greetingLink.bytes(), installation_settings().greetingLink.length(), link_address,
             CP_ACP);
    frame->set_text(kGreetingLinkControl, greeting_link_markup(configText(kLinkText), link_address).wide());
    frame->set_button_text(kForwardButton, kForwardText);
    frame->set_button_text(kCancelButton, kCancelText);
    frame->finish_opening(frame->style() == kHeaderBandStyle ? kGreetingCaptionText : kSetupCaptionText, kForwardButton);
    return FALSE;
  }
  PageFrame* frame = PageFrame::of(page);
  if (!frame) return FALSE;
  INT_PTR result = 0;
  if (frame->common_message(message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom == kGreetingLinkControl && (header->code == NM_CLICK || header->code == NM_RETURN)) {
        open_link(*reinterpret_cast<const NMLINK*>(lparam), *static_cast<GreetingPage*>(frame->data()));
        return TRUE;
      }
      break;
    }
    case WM_COMMAND: {
      const int id = page_command(page, wparam);
      if (id == kForwardButton || id == kCancelButton) {
        EndDialog(page, id);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      EndDialog(page, kCancelButton);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

bool showGreetingPage(void (*onLinkClicked)()) {
  const uint32_t style = installation_settings().pageStyles[kGreetingPage];
  if (style == kPlainStyle) {
    return messageBox(configText(kGreetingText).wide(), configText(kSetupCaptionText).wide(), MB_OKCANCEL, nullptr,
                      BoxDressing::kGreeting) == IDOK;
  }
  GreetingPage state{onLinkClicked};
  PageFrame frame(style, &state);
  return showPage(L"Greeting", frame.style(), greeting_procedure, reinterpret_cast<LPARAM>(&frame)) == kForwardButton;
}

}  // namespace cavalon
