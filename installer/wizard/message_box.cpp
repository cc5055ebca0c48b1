/*
 * Shows the program's message boxes and restyles the system's own box while it opens. messageBox
 * sets a CBT hook for the thread; the first dialog activated is given its icons, labels and
 * pictures by dress_box, which also subclasses it and posts it a message. When that message
 * arrives, the subclass removes itself and widens the buttons if a label would be cut. The hook,
 * the saved window procedure, the nesting depth and the pictures are shared in one OpenBoxes
 * object, cleared when the outermost box closes. The question and error helpers all end in
 * messageBox.
 */
#include "installer/wizard/message_box.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdarg>
#include <iterator>

#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/button_images.h"

namespace cavalon {
namespace {

constexpr int kErrorCaptionText = 21;
constexpr int kNoText = -1;

struct ButtonDressing {
  int id;
  int text;  // configuration text number, kNoText to keep the label
  int bitmap;
};
// Buttons that are not listed, such as IDIGNORE, keep the system's label and get no picture.
constexpr ButtonDressing kFullDressing[] = {
    {IDOK, kNoText, kForwardButtonBitmap}, {IDYES, 79, kForwardButtonBitmap}, {IDNO, 80, kCancelButtonBitmap},
    {IDCANCEL, 49, kCancelButtonBitmap},   {IDRETRY, 100, kRetryButtonBitmap}};
constexpr ButtonDressing kGreetingDressing[] = {{IDOK, kNoText, kForwardButtonBitmap},
                                                {IDCANCEL, kNoText, kCancelButtonBitmap}};

// The box being opened: the hook waits for it, and its button pictures live
// until the outermost box has closed.
struct OpenBoxes {
  // Set only from just before the box opens until its activation has been seen.
  HHOOK hook = nullptr;
  BoxDressing dressing = BoxDressing::kFull;
  // Counts boxes open at once: a box runs its own message loop, from which another can be opened.
  int depth = 0;
  ButtonImages images;
  WNDPROC boxProcedure = nullptr;  // while the box waits for its buttons to be fitted
};

// Posted to the box once it is dressed: some systems (Wine) lay the buttons
// out after the activation that the hook sees, so fitting them there would
// be undone.
constexpr UINT kFitButtonsMessage = WM_APP + 0x2B1;
OpenBoxes& open_boxes() {
  static OpenBoxes boxes;
  return boxes;
}

// "#32770" is the class of every standard dialog, not of message boxes alone. The hook relies on
// the box being the next dialog activated after it is set.
bool is_message_box(HWND window) {
  wchar_t name[16];
  return GetClassNameW(window, name, 16) > 0 && String(name).equals(L"#32770");
}

void give_icons(HWND window) {
  const RunSettings& run = run_settings();
  if (run.smallIcon) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(run.smallIcon));
  if (run.largeIcon) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(run.largeIcon));
}

struct BoxButton {
  HWND window;
  RECT place;  // in the box's client coordinates
  int needed;  // width that shows the whole label (and picture)
};

// The width a button needs for its label, its picture and the frame.
int needed_width(HWND button) {
  wchar_t text[256];
  const int length = GetWindowTextW(button, text, 256);
  const HDC dc = GetDC(button);
  if (!dc) return 0;
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
  SIZE extent = {};
  GetTextExtentPoint32W(dc, text, length, &extent);
  SelectObject(dc, old);
  ReleaseDC(button, dc);
  // With a label of 60 pixels and an edge of 2 this gives 60 + 8 + 8 = 76, before any picture.
  int width = extent.cx + 4 * GetSystemMetrics(SM_CXEDGE) + 8;
  BUTTON_IMAGELIST images = {};
  int picture_width = 0, picture_height = 0;
  // Finds a picture only if dress_button has already put one on, so the fitting has to follow the
  // dressing.
  if (SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images)) && images.himl &&
      ImageList_GetIconSize(images.himl, &picture_width, &picture_height))
    width += picture_width + images.margin.left + images.margin.right;
  return width;
}

// The system sizes the buttons for its own labels; longer configured texts
// would be cut. When one does not fit, every button gets the width of the
// widest need, the row is laid out again centred, and the box grows when
// the row is wider than it.
void fit_buttons(HWND box) {
  BoxButton buttons[8];
  int count = 0;
  for (HWND child = GetWindow(box, GW_CHILD); child && count < 8; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[16];
    if (GetClassNameW(child, name, 16) == 0 || String(name).compare_nocase(L"Button") != 0) continue;
    // Tests the button's own style bit, because IsWindowVisible would also say no while the parent
    // is hidden.
    if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;  // the box itself is not shown yet
    BoxButton& b = buttons[count++];
    b.window = child;
    GetWindowRect(child, &b.place);
    // GetWindowRect gives screen coordinates, while MoveWindow needs those of the parent's client
    // area.
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&b.place), 2);
    b.needed = needed_width(child);
  }
  if (count == 0) return;
  // The order of the child windows need not be their order on screen. From here on buttons[0] is
  // the leftmost, which the gap and the margin below depend on.
  std::sort(buttons, buttons + count, [](const BoxButton& a, const BoxButton& b) { return a.place.left < b.place.left; });
  const int current = buttons[0].place.right - buttons[0].place.left;
  int width = current;
  for (int i = 0; i < count; ++i) width = std::max(width, buttons[i].needed);
  // The width can only have grown, so an equal one means that every label fits and the system's
  // layout stays.
  if (width == current) return;

  const int gap = count > 1 ? std::max(4L, buttons[1].place.left - buttons[0].place.right) : 0;
  const int row = count * width + (count - 1) * gap;
  RECT client;
  GetClientRect(box, &client);
  const int margin = std::min(12L, buttons[0].place.left);
  // For two buttons of width 150, a gap of 10 and a margin of 12, the row is 310 and needs 334. A
  // client area of 300 grows by 34, and the buttons then start at 12 and 172.
  if (row + 2 * margin > client.right) {
    RECT frame;
    GetWindowRect(box, &frame);
    const int growth = row + 2 * margin - client.right;
    // The frame around the client area keeps its size, so the outer width grows by the same
    // amount. The position stays, and the caller centres the box afterwards.
    SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left + growth, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    client.right += growth;
  }
  const int left = (client.right - row) / 2;
  for (int i = 0; i < count; ++i)
    MoveWindow(buttons[i].window, left + i * (width + gap), buttons[i].place.top, width,
               buttons[i].place.bottom - buttons[i].place.top, TRUE);
}

LRESULT CALLBACK fitting_procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  OpenBoxes& boxes = open_boxes();
  // Copied first, since the shared field is cleared below while the value is still needed.
  const WNDPROC original = boxes.boxProcedure;
  if (message == kFitButtonsMessage) {
    // Taken off before the fitting, so that this procedure works once per box and later messages
    // go straight to the original.
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    boxes.boxProcedure = nullptr;
    fit_buttons(box);
    // The width may have changed since dress_box centred the box. A greeting box stays where the
    // system put it.
    if (boxes.dressing == BoxDressing::kFull) centreOnBackground(box);
    return 0;
  }
  return CallWindowProcW(original, box, message, wparam, lparam);
}

void dress_box(HWND box, BoxDressing dressing) {
  const InstallationSettings& settings = installation_settings();
  if (settings.ProductFlags & flags::kApplicationIcons) give_icons(box);
  const bool pictures = (settings.ProductFlags2 & flags::kButtonImages) != 0;
  const ButtonDressing* first = dressing == BoxDressing::kFull ? kFullDressing : kGreetingDressing;
  const size_t count = dressing == BoxDressing::kFull ? std::size(kFullDressing) : std::size(kGreetingDressing);
  for (size_t i = 0; i < count; ++i) {
    const HWND button = GetDlgItem(box, first[i].id);
    // A box has only the buttons its type asks for; the rest of the table is passed over.
    if (!button) continue;
    if (first[i].text != kNoText) {
      // An empty text would leave a button nobody can tell from the others.
      const String label = configText(first[i].text);
      if (!label.empty()) SetWindowTextW(button, label.wide());
    }
    // A failure is ignored on purpose of the result's cast: the button is then unchanged and still
    // works with its text alone.
    if (pictures) (void)dress_button(button, run_settings().instance, first[i].bitmap, open_boxes().images);
  }
  if (dressing == BoxDressing::kFull) centreOnBackground(box);
  OpenBoxes& boxes = open_boxes();
  boxes.boxProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fitting_procedure)));
  // If the procedure could not be replaced, nobody would handle the message, so it is not posted
  // and the buttons keep their size.
  if (boxes.boxProcedure) PostMessageW(box, kFitButtonsMessage, 0, 0);
}

LRESULT CALLBACK dressing_hook(int code, WPARAM wparam, LPARAM lparam) {
  OpenBoxes& boxes = open_boxes();
  const HHOOK hook = boxes.hook;
  const HWND window = reinterpret_cast<HWND>(wparam);
  if (code == HCBT_ACTIVATE && is_message_box(window)) {
    // Removed before the dressing, so that windows activated later are left alone. Activations of
    // other windows before the box leave the hook in place.
    UnhookWindowsHookEx(hook);
    boxes.hook = nullptr;
    dress_box(window, boxes.dressing);
    // Zero lets the activation go ahead; any other value would prevent it.
    return 0;
  }
  return CallNextHookEx(hook, code, wparam, lparam);
}

String wide_of(const char* text) {
  String wide;
  to_utf16(text, kUpToZero, wide);
  return wide;
}

}  // namespace

int messageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner, BoxDressing dressing) {
  const RunSettings& run = run_settings();
  // The answer is IDOK whatever buttons were asked for, so a caller that waits for IDYES has to
  // deal with silent mode itself.
  if (run.silentMode) return IDOK;
  if (!caption || !*caption) caption = run.programTitle.wide();
  // The progress window comes before the background window; with neither, the box has no owner.
  if (!owner) owner = wizard_windows().progressWindow ? wizard_windows().progressWindow
                                                      : wizard_windows().backgroundWindow;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));

  OpenBoxes& boxes = open_boxes();
  // Only the outermost box is dressed. One opened on top of it appears as the system draws it.
  if (boxes.depth == 0 && !boxes.hook) {
    boxes.dressing = dressing;
    boxes.hook = SetWindowsHookExW(WH_CBT, dressing_hook, nullptr, GetCurrentThreadId());
  }
  ++boxes.depth;
  const int answer = MessageBoxW(owner, text ? text : L"", caption, type | MB_SETFOREGROUND);
  --boxes.depth;
  // The pictures must outlast every button that shows them, so a nested box that closes first
  // frees nothing.
  if (boxes.depth == 0) {
    // A box that never opened leaves its hook behind.
    if (boxes.hook) UnhookWindowsHookEx(boxes.hook);
    boxes.hook = nullptr;
    boxes.boxProcedure = nullptr;
    boxes.images.clear();
  }
  return answer;
}

int messageBox(const char* text, const char* caption, UINT type, HWND owner, BoxDressing dressing) {
  // The converted strings are temporaries that live until the end of this statement, and so for as
  // long as the box is open.
  return messageBox(wide_of(text).wide(), wide_of(caption).wide(), type, owner, dressing);
}

bool askOkCancel(const wchar_t* text, const wchar_t* caption) {
  return messageBox(text, caption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}
bool askOkCancel(const char* text, const char* caption) {
  return askOkCancel(wide_of(text).wide(), wide_of(caption).wide());
}

bool askYesNo(const wchar_t* text, const wchar_t* caption) {
  // Silent mode counts as Yes and is tested here, because messageBox would answer IDOK, which is
  // not IDYES.
  return run_settings().silentMode || messageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}
bool askYesNo(const char* text, const char* caption) { return askYesNo(wide_of(text).wide(), wide_of(caption).wide()); }

String error_box_caption() {
  String caption = configText(kErrorCaptionText);
  return caption.empty() ? String(L"Error") : caption;
}

void errorBox(const wchar_t* text) {
  if (!text || !*text) return;
  // An automatic run shows errors only when the configuration asks for it. Fatal errors call
  // messageBox directly and are not held back by this.
  if (run_settings().automaticMode && !(installation_settings().ProductFlags & flags::kErrorBoxesInAutomaticMode))
    return;
  messageBox(text, error_box_caption().wide(), MB_OK | MB_ICONERROR);
}
void errorBox(const char* text) {
  if (!text || !*text) return;
  errorBox(wide_of(text).wide());
}

void errorBoxFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  String text;
  text.append_vformat(format, args);
  va_end(args);
  // A text that comes out empty shows no box, as errorBox returns at once for it.
  errorBox(text.wide());
}
void errorBoxFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  String text;
  text.append_vformat(format, args);
  va_end(args);
  errorBox(text.bytes());
}

}  // namespace cavalon
