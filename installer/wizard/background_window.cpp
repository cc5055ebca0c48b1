/*
 * Draws and manages the window behind the wizard. Creation tries a wide window class and then a
 * narrow one, both served by one procedure that derives its look from the installation settings
 * whenever it erases or paints. Erasing lays down the colours and the picture through GdiCanvas,
 * and painting then writes the two texts on top. The decoded picture is cached in window_state(),
 * so a new picture shows up after refreshBackgroundWindow has dropped the old one. The window
 * handle is shared through wizard_windows(), where centring and closing find it.
 */
#include "installer/wizard/background_window.h"

#include "core/handle.h"
#include "core/string.h"
#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_painting.h"

namespace cavalon {
namespace {

constexpr char kBackgroundWindowClassNarrow[] = "SEA Window Class";

// The one background window's paint state and its picture, made from the
// configuration's bytes on the first paint after the window was created or
// told that the settings changed.
struct BackgroundWindowState {
  BackgroundPaintState paint;
  GdiObject picture;
  // Stays 0 x 0 while there is no usable picture; otherwise draw_bitmap takes it as the source
  // size.
  SIZE pictureSize = {};
  // Means tried, not succeeded: it is true beside an empty `picture` when the bytes could not be
  // decoded.
  bool pictureMade = false;
};
BackgroundWindowState& window_state() {
  static BackgroundWindowState state;
  return state;
}

void forget_picture() {
  BackgroundWindowState& state = window_state();
  state.picture.reset();
  state.pictureSize = SIZE{};
  state.pictureMade = false;
}

void update_picture(HDC dc) {
  BackgroundWindowState& state = window_state();
  if (state.pictureMade) return;
  // Set before decoding, so bytes that fail to parse are tried once and not again at each erase.
  state.pictureMade = true;
  const String& bytes = installation_settings().backgroundBitmap;
  PackedPicture packed;
  if (!parse_bitmap_file(reinterpret_cast<const uint8_t*>(bytes.bytes()), bytes.length(), packed)) return;
  // CreateDIBitmap takes the colour format from the device context, so decoding has to wait until
  // an erase supplies one.
  state.picture.reset(CreateDIBitmap(dc, &packed.info->bmiHeader, CBM_INIT, packed.bits, packed.info,
                                     DIB_RGB_COLORS));
  if (state.picture) state.pictureSize = packed.size;
}

class GdiCanvas final : public BackgroundCanvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}
  ~GdiCanvas() override {
    // The context gets its own font back before font_ is destroyed, since GDI does not delete a
    // font that is still selected.
    if (old_font_) SelectObject(dc_, old_font_);
  }

  bool fill_gradient(const RECT& area, COLORREF top, COLORREF bottom) override {
    // Gradient channels are 16 bits wide, so an 8-bit value moves to the high byte: 128 becomes
    // 0x8000.
    TRIVERTEX vertices[2] = {
        {area.left, area.top, COLOR16(GetRValue(top) << 8), COLOR16(GetGValue(top) << 8),
         COLOR16(GetBValue(top) << 8), 0},
        {area.right, area.bottom, COLOR16(GetRValue(bottom) << 8), COLOR16(GetGValue(bottom) << 8),
         COLOR16(GetBValue(bottom) << 8), 0}};
    GRADIENT_RECT rectangle = {0, 1};
    return GradientFill(dc_, vertices, 2, &rectangle, 1, GRADIENT_FILL_RECT_V) != FALSE;
  }

  void fill_solid(const RECT& area, COLORREF colour) override {
    GdiObject brush(CreateSolidBrush(colour));
    if (brush) FillRect(dc_, &area, static_cast<HBRUSH>(brush.get()));
  }

  // Scales the whole cached picture into `destination` but shows just the part inside `clip`.
  // Draws nothing when update_picture left no picture.
  void draw_bitmap(const RECT& destination, const RECT& clip) override {
    const BackgroundWindowState& state = window_state();
    if (!state.picture) return;
    HDC source = CreateCompatibleDC(dc_);
    if (!source) return;
    const HGDIOBJ old = SelectObject(source, state.picture.get());
    // The clip region, stretch mode and brush origin change below; RestoreDC undoes them together,
    // so later drawing on this context is unaffected.
    const int saved = SaveDC(dc_);
    IntersectClipRect(dc_, clip.left, clip.top, clip.right, clip.bottom);
    SetStretchBltMode(dc_, HALFTONE);
    // HALFTONE stretching requires the brush origin to be set again after the mode is chosen.
    SetBrushOrgEx(dc_, 0, 0, nullptr);
    StretchBlt(dc_, destination.left, destination.top, destination.right - destination.left,
               destination.bottom - destination.top, source, 0, 0, state.pictureSize.cx, state.pictureSize.cy,
               SRCCOPY);
    RestoreDC(dc_, saved);
    SelectObject(source, old);
    DeleteDC(source);
  }

  void select_font(const wchar_t* face, int size) override {
    // Points to pixels: size 24 at 96 dots per inch gives 24 * 96 / 72 = 32. A positive height
    // asks CreateFontW for the cell height, not the character height.
    cell_height_ = MulDiv(size, GetDeviceCaps(dc_, LOGPIXELSY), 72);
    GdiObject font(CreateFontW(cell_height_, 0, 0, 0, 900, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                               CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face));
    if (!font) return;
    const HGDIOBJ previous = SelectObject(dc_, font.get());
    // Kept from the first selection alone, so the destructor restores the context's own font and
    // not one made here.
    if (!old_font_) old_font_ = previous;
    font_ = std::move(font);  // the previous font is deselected by now
  }

  int font_height() override { return cell_height_; }

  SIZE measure_text(const wchar_t* text, int32_t length) override {
    SIZE extent = {};
    GetTextExtentPoint32W(dc_, text, length, &extent);
    return extent;
  }

  void draw_text(const wchar_t* text, int32_t length, const RECT& box, UINT align, COLORREF colour) override {
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, colour);
    // DrawTextW takes a writable rectangle, hence the copy. DT_NOPREFIX keeps an ampersand in the
    // text as a plain character.
    RECT r = box;
    DrawTextW(dc_, text, length, &r, align | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  }

 private:
  HDC dc_;
  GdiObject font_;
  HGDIOBJ old_font_ = nullptr;
  int cell_height_ = 0;
};

BackgroundLook current_look() { return background_look(installation_settings(), configText(0)); }

// BeginPaint sends WM_ERASEBKGND when the background is due, so colours and picture are in place
// before WM_PAINT adds the texts.
LRESULT CALLBACK background_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      const HDC dc = reinterpret_cast<HDC>(wparam);
      RECT client;
      GetClientRect(window, &client);
      update_picture(dc);
      GdiCanvas canvas(dc);
      erase_background(canvas, client, current_look(), window_state().pictureSize, window_state().paint);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      if (dc) {
        RECT client;
        GetClientRect(window, &client);
        const BackgroundLook look = current_look();
        GdiCanvas canvas(dc);
        draw_background_text(canvas, client, look.title);
        draw_background_text(canvas, client, look.copyright);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      // Covers a destruction that did not start in closeBackgroundWindow, which clears the handle
      // beforehand. The comparison keeps another window's handle intact.
      if (wizard_windows().backgroundWindow == window) wizard_windows().backgroundWindow = nullptr;
      return 0;
    default:
      break;
  }
  // Either class may own the window, and the default procedure has to match its character set or
  // the title text would be misread.
  return IsWindowUnicode(window) ? DefWindowProcW(window, message, wparam, lparam)
                                 : DefWindowProcA(window, message, wparam, lparam);
}

HWND create_with_wide_class(HINSTANCE instance, const RECT& area, DWORD style) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = background_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kBackgroundWindowClass;
    // A class that exists already counts as registered. Another failure leaves `registered` false,
    // so a later call tries again.
    registered = RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (!registered) return nullptr;
  }
  return CreateWindowExW(0, kBackgroundWindowClass, installation_settings().taskbarText.wide(), style, area.left,
                         area.top, area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance,
                         nullptr);
}

// The class name matches the wide one. If that class was registered but its window failed,
// ERROR_CLASS_ALREADY_EXISTS lets this attempt go on with the existing class.
HWND create_with_narrow_class(HINSTANCE instance, const RECT& area, DWORD style) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = background_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.lpszClassName = kBackgroundWindowClassNarrow;
    registered = RegisterClassExA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (!registered) return nullptr;
  }
  String title;
  const String& wide_title = installation_settings().taskbarText;
  from_utf16(wide_title.wide(), wide_title.wide_length(), title);
  return CreateWindowExA(0, kBackgroundWindowClassNarrow, title.bytes(), style, area.left, area.top,
                         area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance, nullptr);
}

RECT work_area() {
  RECT area = {};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return area;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace

WizardWindows& wizard_windows() {
  static WizardWindows windows;
  return windows;
}

void createBackgroundWindow(HINSTANCE instance, bool minimized) {
  if (wizard_windows().backgroundWindow) return;
  bool maximised = (installation_settings().ProductFlags & flags::kMaximisedBackground) != 0;
  RECT area = {};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    // With the size unknown, the window starts at one pixel and maximising stretches it.
    area = RECT{0, 0, 1, 1};
    maximised = true;
  }
  window_state() = BackgroundWindowState();
  const DWORD style = WS_POPUP | (minimized ? WS_MINIMIZE : 0);
  HWND window = create_with_wide_class(instance, area, style);
  if (!window) window = create_with_narrow_class(instance, area, style);
  if (!window) return;

  wizard_windows().backgroundWindow = window;
  // Set once there is a window to close; a failed creation leaves the exit step as it was.
  exit_steps().closeBackgroundWindow = closeBackgroundWindow;
  const RunSettings& run = run_settings();
  if (run.smallIcon) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(run.smallIcon));
  if (run.largeIcon) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(run.largeIcon));

  ShowWindow(window, SW_HIDE);
  // Shown in its full state before it is minimised, so restoring it returns to that maximised or
  // normal state.
  ShowWindow(window, maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  if (minimized) ShowWindow(window, SW_MINIMIZE);
  SetForegroundWindow(window);
  SetActiveWindow(window);
}

void refreshBackgroundWindow() {
  const HWND window = wizard_windows().backgroundWindow;
  forget_picture();
  // TRUE asks for erasing as well, and the erase is what decodes the picture again.
  if (window) InvalidateRect(window, nullptr, TRUE);
}

void closeBackgroundWindow() {
  const HWND window = wizard_windows().backgroundWindow;
  // Cleared before the calls below, which send messages to the window: code run from them already
  // finds no background window.
  wizard_windows().backgroundWindow = nullptr;
  if (window) {
    // Minimised before it is destroyed, so it leaves the screen at once.
    ShowWindow(window, SW_MINIMIZE);
    DestroyWindow(window);
  }
  forget_picture();
}

void centreOnBackground(HWND window) {
  const HWND background = wizard_windows().backgroundWindow;
  RECT target;
  if (!background || IsIconic(background) || !GetWindowRect(background, &target)) target = work_area();
  RECT own;
  if (!GetWindowRect(window, &own)) return;
  // A window larger than the target gets a negative offset and overhangs both sides: one 300 wide
  // over a target 200 wide starts 50 pixels to its left.
  const int x = target.left + ((target.right - target.left) - (own.right - own.left)) / 2;
  const int y = target.top + ((target.bottom - target.top) - (own.bottom - own.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace cavalon
