/*
 * Opens the wizard's modal pages and gives them their common look and behaviour. showPage passes
 * the page's parameter to the dialog; attach stores that PageFrame pointer in the window's
 * DWLP_USER slot, where of and take find it for later messages. finish_opening follows once the
 * page has set its texts. Painting goes through common_message, which uses the pictures and brush
 * that attach prepared. The frame owns these, so it must outlive the window.
 */
#include "installer/wizard/page_frame.h"

#include <commctrl.h>

#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/packed_bitmap.h"
#include "installer/wizard/pages.h"

namespace cavalon {

namespace {
// One set of pages per process, like their windows: the caption is theirs.
String& wizard_caption() {
  static String caption;
  return caption;
}
}  // namespace

// Pages read the caption when set_header runs, so a change does not reach a header that is already
// showing.
void setWizardCaption(const String& caption) { wizard_caption() = caption; }
namespace {

// Posted by a page to itself once it is open: by then the system's own
// activation is over, so the page keeps the foreground and its focus.
constexpr UINT kFocusPageMessage = WM_APP + 0x51;

// Texts that lie on the white panel (style 3).
bool is_panel_text(int id) {
  return id == kPageTextControl || id == kProgressStatusControl || id == kSpaceRequiredControl ||
         id == kSpaceFreeControl || id == kGreetingLinkControl;
}
// These texts lie over the band picture, so control_colours gives them no background of their own.
bool is_header_text(int id) { return id == kHeaderTitleControl || id == kHeaderSubtitleControl; }

// The class name has to be checked as well, because the low style bits mean something else in
// other classes: a static with SS_ICON has the same value 3 as BS_AUTOCHECKBOX.
bool is_check_box(HWND control) {
  const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  wchar_t name[16];
  return GetClassNameW(control, name, 16) > 0 && String(name).compare_nocase(L"Button") == 0 &&
         (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
}

// The caller owns the result. Null is acceptable, since paint_picture then fills the area with the
// dialog colour.
HBITMAP load_picture(int bitmap) { return load_packed_bitmap(run_settings().instance, bitmap); }

void give_icons(HWND page) {
  // WM_SETICON does not hand over ownership, so the icons in the run settings must stay valid
  // while the page is open.
  const RunSettings& run = run_settings();
  if (run.smallIcon) SendMessageW(page, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(run.smallIcon));
  if (run.largeIcon) SendMessageW(page, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(run.largeIcon));
}

// The side picture's frame as pictureFrame asks: 1 sunken edge, 2 thin
// border, 3 sunken edge on style-1 pages only.
void frame_side_picture(HWND picture, PageStyle style) {
  const uint8_t frame = installation_settings().pictureFrame;
  if (frame == 1 || (frame == 3 && style == kSidePictureStyle)) {
    SetWindowLongW(picture, GWL_EXSTYLE, GetWindowLongW(picture, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  } else if (frame == 2) {
    SetWindowLongW(picture, GWL_STYLE, GetWindowLongW(picture, GWL_STYLE) | WS_BORDER);
  } else {
    // Any other value, and 3 on a page of another style, leaves the frame as the template has it.
    return;
  }
  // Windows keeps the old frame measurements after a style change until SWP_FRAMECHANGED makes it
  // work them out again. The zero position and size are ignored because of the NOMOVE and NOSIZE
  // flags.
  SetWindowPos(picture, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

HWND page_owner() {
  const WizardWindows& windows = wizard_windows();
  return windows.progressWindow ? windows.progressWindow : windows.backgroundWindow;
}

INT_PTR showPage(const wchar_t* templateBaseName, uint32_t style, DLGPROC procedure, LPARAM parameter) {
  // The control classes must be registered before the dialog is made, since a template that names
  // an unknown class cannot be opened.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LINK_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const String name = page_template_name(templateBaseName, style);
  const HINSTANCE instance = run_settings().instance;
  INT_PTR result = DialogBoxParamW(instance, name.wide(), page_owner(), procedure, parameter);
  // Other failures, such as a missing template, also give -1 but are returned as they are; the
  // 8-bit call would not cure them.
  if (result == -1 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
    String narrow = name;
    narrow.to_narrow();
    result = DialogBoxParamA(instance, narrow.bytes(), page_owner(), procedure, parameter);
  }
  return result;
}

void setPageHeader(HWND page, uint32_t style, const wchar_t* pageText, const wchar_t* genericCaption,
                   const wchar_t* headerTitle) {
  const PageStyle layout = effective_style(style);
  SetWindowTextW(page, layout == kHeaderBandStyle ? genericCaption : pageText);
  // A page without an attached frame gets its header through the plain calls below. With a frame,
  // set_text also repaints the band behind the new text.
  PageFrame* frame = PageFrame::of(page);
  if (layout == kHeaderBandStyle) {
    if (frame) {
      frame->set_text(kHeaderTitleControl, headerTitle);
      frame->set_text(kHeaderSubtitleControl, pageText);
    } else {
      SetDlgItemTextW(page, kHeaderTitleControl, headerTitle);
      SetDlgItemTextW(page, kHeaderSubtitleControl, pageText);
    }
  }
  const int picture = layout == kHeaderBandStyle ? kHeaderBandControl : kSidePictureControl;
  // No erasing is asked for, because the picture is painted over its whole rectangle.
  if (HWND control = GetDlgItem(page, picture)) InvalidateRect(control, nullptr, FALSE);
}

// The slot is zero until attach fills it, and a dialog gets messages such as WM_SETFONT before
// WM_INITDIALOG, so callers must expect null.
PageFrame* PageFrame::of(HWND page) { return reinterpret_cast<PageFrame*>(GetWindowLongPtrW(page, DWLP_USER)); }

PageFrame* PageFrame::attach(HWND page, LPARAM parameter) {
  auto* frame = reinterpret_cast<PageFrame*>(parameter);
  if (!frame) return nullptr;
  // The pointer and the window are stored first, because the steps below send messages to the
  // page, and its procedure looks the frame up for them.
  SetWindowLongPtrW(page, DWLP_USER, parameter);
  frame->window_ = page;
  if (installation_settings().ProductFlags & flags::kApplicationIcons) give_icons(page);
  // Made for every style, since the text view control is white on all of them.
  frame->whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));
  if (frame->style_ == kHeaderBandStyle) {
    frame->headerPicture_.reset(load_picture(kHeaderBandBitmap));
    LOGFONTW font = {};
    const HFONT dialog_font = reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0));
    // Without a dialog font to copy, the title keeps the font it has.
    if (dialog_font && GetObjectW(dialog_font, sizeof font, &font)) {
      font.lfWeight = FW_BOLD;
      // The control just borrows this font, so the frame keeps it for as long as the page is open.
      frame->titleFont_.reset(CreateFontIndirectW(&font));
      if (frame->titleFont_)
        SendDlgItemMessageW(page, kHeaderTitleControl, WM_SETFONT, WPARAM(frame->titleFont_.get()), FALSE);
    }
  } else if (frame->style_ == kSidePictureStyle || frame->style_ == kPanelStyle) {
    // A plain page reaches neither branch and loads no picture.
    frame->sidePicture_.reset(load_picture(kSidePictureBitmap));
    if (HWND picture = GetDlgItem(page, kSidePictureControl)) frame_side_picture(picture, frame->style_);
  }
  return frame;
}

// Fills dressed_, so set_button_text adds its leading blank just from here on. Buttons that could
// not be dressed are left out without a gap: if Cancel alone gets a picture, its id is in
// dressed_[0].
void PageFrame::finish_opening(int page_text, int focus_control, int generic_caption) {
  if (installation_settings().ProductFlags2 & flags::kButtonImages) {
    const struct {
      int id;
      int bitmap;
    } dressing[] = {{kForwardButton, kForwardButtonBitmap},
                    {kCancelButton, kCancelButtonBitmap},
                    {kBrowseButton, kBrowseButtonBitmap}};
    int n = 0;
    for (const auto& d : dressing)
      if (dress_button(GetDlgItem(window_, d.id), run_settings().instance, d.bitmap, images_)) dressed_[n++] = d.id;
  }
  set_header(page_text, generic_caption);
  centreOnBackground(window_);
  if (focus_control) PostMessageW(window_, kFocusPageMessage, WPARAM(focus_control), 0);
}

void PageFrame::set_header(int page_text, int generic_caption) {
  setPageHeader(window_, style_, configText(page_text).wide(), configText(generic_caption).wide(),
                wizard_caption().wide());
}

bool PageFrame::is_pictured(int control) const {
  for (int id : dressed_)
    if (id == control) return true;
  return false;
}

void PageFrame::set_text(int control, const wchar_t* text) {
  HWND item = GetDlgItem(window_, control);
  if (!item) return;
  SetWindowTextW(item, text ? text : L"");
  // The transparent style marks the controls that do not erase their own background. For them the
  // page area underneath has to be drawn again, or the old and the new text would show on top of
  // each other.
  if (GetWindowLongW(item, GWL_EXSTYLE) & WS_EX_TRANSPARENT) {
    RECT place;
    GetWindowRect(item, &place);
    // The rectangle comes in screen coordinates, while RedrawWindow wants the page's own. The two
    // points are its corners.
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    // RDW_ALLCHILDREN includes the picture or panel under the text, which is a control itself.
    RedrawWindow(window_, &place, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

void PageFrame::set_config_text(int control, int text_number) { set_text(control, configText(text_number).wide()); }

// For a text "Next" the label is " Next" on a button with a picture and "Next" on one without.
void PageFrame::set_button_text(int control, int text_number) {
  String label = is_pictured(control) ? String(L" ") : String();
  label.append(configText(text_number).wide());
  SetDlgItemTextW(window_, control, label.wide());
}

void PageFrame::paint_picture(const DRAWITEMSTRUCT& item) {
  const HBITMAP picture =
      static_cast<HBITMAP>(item.CtlID == kHeaderBandControl ? headerPicture_.get() : sidePicture_.get());
  const RECT& to = item.rcItem;
  BITMAP size = {};
  const HDC source = CreateCompatibleDC(item.hDC);
  // A missing picture or a failed DC still leaves a filled rectangle, so nothing stale shows
  // through.
  if (!picture || !source || !GetObjectW(picture, sizeof size, &size)) {
    FillRect(item.hDC, &to, GetSysColorBrush(COLOR_3DFACE));
    if (source) DeleteDC(source);
    return;
  }
  const HGDIOBJ old = SelectObject(source, picture);
  // Halftone keeps the picture smooth when the page is larger than it (high DPI).
  SetStretchBltMode(item.hDC, HALFTONE);
  // Halftone mode needs the brush origin set after it is chosen, otherwise the pattern can be
  // misaligned.
  SetBrushOrgEx(item.hDC, 0, 0, nullptr);
  StretchBlt(item.hDC, to.left, to.top, to.right - to.left, to.bottom - to.top, source, 0, 0, size.bmWidth,
             size.bmHeight, SRCCOPY);
  // The picture must leave the DC before the next paint, as a bitmap can be selected into one DC
  // at a time.
  SelectObject(source, old);
  DeleteDC(source);
}

// The tests run from the most specific to the general, and the first match decides. Null means
// that the control keeps the system's colours.
HBRUSH PageFrame::control_colours(HDC dc, HWND control) {
  const int id = GetDlgCtrlID(control);
  if (is_header_text(id)) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    // An empty brush leaves the band picture visible behind the text.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  if (style_ == kPanelStyle && is_panel_text(id)) {
    // Black on the panel's own white: the same look as a transparent text,
    // without depending on the panel being painted first.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(whiteBrush_.get());
  }
  if (id == kTextViewControl) {  // a read-only edit asks as a static does
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    return static_cast<HBRUSH>(whiteBrush_.get());
  }
  if (style_ == kPanelStyle && is_check_box(control)) {
    SetTextColor(dc, RGB(0, 0, 0));
    // A check box fills the background of its label itself, so it needs the background colour as
    // well as the brush.
    SetBkColor(dc, RGB(255, 255, 255));
    return static_cast<HBRUSH>(whiteBrush_.get());
  }
  return nullptr;
}

bool PageFrame::common_message(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      // Colour messages are among the few whose answer a dialog procedure returns directly, so the
      // brush goes into *result and not into DWLP_MSGRESULT.
      if (HBRUSH brush = control_colours(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam))) {
        *result = reinterpret_cast<INT_PTR>(brush);
        return true;
      }
      return false;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // Other owner-drawn controls are left to the page's own procedure.
      if (item->CtlID != kSidePictureControl && item->CtlID != kHeaderBandControl) return false;
      paint_picture(*item);
      *result = TRUE;
      return true;
    }
    case kFocusPageMessage:
      SetForegroundWindow(window_);
      // wparam carries the control id that finish_opening posted. If the control is missing, the
      // page still comes to the foreground.
      if (HWND control = GetDlgItem(window_, int(wparam))) SetFocus(control);
      *result = TRUE;
      return true;
  }
  return false;
}

// *result is set to FALSE first, so a page that does nothing with the message can return it
// unchanged and the dialog manager carries on.
PageFrame* PageFrame::take(HWND page, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  *result = FALSE;
  PageFrame* frame = of(page);
  if (!frame || frame->common_message(message, wparam, lparam, result)) return nullptr;
  return frame;
}

bool PageFrame::end_with_button(UINT message, WPARAM wparam) {
  if (message == WM_CLOSE) {
    // EndDialog just marks the dialog as finished; the window is still there when this returns,
    // and showPage returns the id afterwards.
    EndDialog(window_, kCancelButton);
    return true;
  }
  if (message != WM_COMMAND) return false;
  const int id = page_command(window_, wparam);
  // A disabled button arrives here as 0 and Browse as its own id, and neither ends the page.
  if (id != kForwardButton && id != kCancelButton) return false;
  EndDialog(window_, id);
  return true;
}

int page_command(HWND page, WPARAM wparam) {
  int id = LOWORD(wparam);
  // Enter and Escape arrive with the system's ids. They are translated before the check below, so
  // that a disabled Cancel button stops Escape too.
  if (id == IDCANCEL) id = kCancelButton;
  if (id == IDOK) id = kForwardButton;
  if (id == kForwardButton || id == kCancelButton || id == kBrowseButton) {
    HWND button = GetDlgItem(page, id);
    // A page that lacks the button passes the id through, so Escape can still end it as Cancel.
    if (button && !IsWindowEnabled(button)) return 0;
  }
  return id;
}

}  // namespace cavalon
