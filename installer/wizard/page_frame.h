// What every wizard page does the same way: the modal dialog from its
// template, the opening steps (icons, centring, button pictures, header and
// pictures, focus), the painting of the side picture, header band and white
// panel, and the ids of its commands.
//
// A page's procedure owns a PageFrame for the page's life (usually on the
// launcher's stack), hands it over as showPage's parameter, and calls
// PageFrame::attach in WM_INITDIALOG and PageFrame::common_message first for
// every other message.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/handle.h"
#include "core/string.h"
#include "installer/wizard/button_images.h"
#include "installer/wizard/page_layout.h"

namespace cavalon {

// Runs the modal dialog of template base + the style's suffix, owned by the
// progress page when it is open, else by the background window. Returns the
// value the page ends with (1001 forward, 1003 Cancel), or -1 when the
// dialog could not be made. The UTF-16 call comes first; the 8-bit one is
// the fallback on systems without it.
INT_PTR showPage(const wchar_t* templateBaseName, uint32_t style, DLGPROC procedure, LPARAM parameter);

// The caption is `genericCaption` in style 2 and `pageText` otherwise;
// style 2 also puts `headerTitle` into 1034 and `pageText` into 1035.
void setPageHeader(HWND page, uint32_t style, const wchar_t* pageText, const wchar_t* genericCaption,
                   const wchar_t* headerTitle);

// The window that owns pages and boxes now: the progress page, else the
// background window (either may be null).
HWND page_owner();

class PageFrame {
 public:
  explicit PageFrame(uint32_t style, void* page_data = nullptr) : style_(effective_style(style)), data_(page_data) {}
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // The frame of a page window, null before attach.
  static PageFrame* of(HWND page);
  // WM_INITDIALOG: remembers the window and does the steps every page does
  // before its own texts: icons, side picture frame, bold header title.
  static PageFrame* attach(HWND page, LPARAM parameter);

  // The last opening steps, after the page has set its texts: pictures on
  // the forward/OK, Cancel and Browse buttons (ProductFlags2 bit 10, each
  // text then gets a leading blank), the header, the centring, and, when
  // `focus_control` is not 0, a posted request that brings the page to the
  // foreground with the focus on that control.
  void finish_opening(int page_text, int focus_control, int generic_caption = kGenericCaptionText);
  // The header from configured texts: page text n, generic caption (65 in
  // the installer), title wizardCaption.
  static constexpr int kGenericCaptionText = 65;
  void set_header(int page_text, int generic_caption = kGenericCaptionText);

  // A control's text; over pictures and the white panel the area behind the
  // text is repainted, since a transparent text cannot erase its old one.
  void set_text(int control, const wchar_t* text);
  void set_config_text(int control, int text_number);
  // A button's label: configured text n, with the leading blank of a button
  // that carries a picture.
  void set_button_text(int control, int text_number);

  // Handles what every page handles (colours, pictures, the focus request);
  // true with *result set when the message is taken.
  bool common_message(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result);
  // The first step of a page procedure for every message after
  // WM_INITDIALOG: the page's frame when the procedure should go on with
  // the message; null when common_message took it (*result is the answer)
  // or the page has no frame yet (*result FALSE).
  static PageFrame* take(HWND page, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result);
  // The forward and Cancel buttons end the page with their id, closing the
  // window ends it as Cancel. True when the message was one of those.
  bool end_with_button(UINT message, WPARAM wparam);

  HWND window() const { return window_; }
  PageStyle style() const { return style_; }
  void* data() const { return data_; }

 private:
  bool is_pictured(int control) const;
  void paint_picture(const DRAWITEMSTRUCT& item);
  HBRUSH control_colours(HDC dc, HWND control);

  HWND window_ = nullptr;
  PageStyle style_;
  void* data_;
  ButtonImages images_;
  int dressed_[4] = {};  // buttons that carry a picture
  GdiObject sidePicture_;
  GdiObject headerPicture_;
  GdiObject titleFont_;
  GdiObject whiteBrush_;
};

// WM_COMMAND's control id with the dialog manager's Escape (IDCANCEL) read
// as the Cancel button, and 0 for a click on a disabled button, which no
// user can make.
int page_command(HWND page, WPARAM wparam);

}  // namespace cavalon
