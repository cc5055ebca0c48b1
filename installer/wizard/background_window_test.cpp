/*
 * Exercises the background window on the real desktop: its class, title, placement and show
 * states, the centring of another window on it, and the pixels its erasing produces. The fixture
 * swaps the global installation settings for a small known set and puts the saved ones back after
 * closing the window. Tests change those settings directly and check the result through window
 * queries, or through ErasedPixels, which makes the window erase into a memory bitmap instead of
 * the screen.
 */
#include "installer/wizard/background_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"

namespace cavalon {
namespace {

// The shift needs a 64-bit one, because bit 40 lies beyond a 32-bit integer.
constexpr uint64_t kMaximised = uint64_t(1) << 40;

RECT work_area() {
  RECT area = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

POINT centre_of(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class BackgroundWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = mutable_installation_settings();
    mutable_installation_settings() = InstallationSettings();
    mutable_installation_settings().taskbarText = L"Demo Setup";
    mutable_installation_settings().topColor = RGB(0, 0, 128);
    mutable_installation_settings().bottomColor = RGB(0, 0, 0);
  }
  void TearDown() override {
    // Closed while the test settings are still in place, since closing can cause a repaint and
    // painting reads them.
    closeBackgroundWindow();
    if (box_) DestroyWindow(box_);
    mutable_installation_settings() = saved_;
  }
  // A 200 x 100 window to centre.
  HWND make_box() {
    box_ = CreateWindowExW(0, L"STATIC", L"box", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    return box_;
  }

  InstallationSettings saved_;
  HWND box_ = nullptr;
};

TEST_F(BackgroundWindowTest, CoversTheWorkAreaWithItsClassAndTitleAndClosesAtExit) {
  // Cleared so that the check further down proves that creation sets it.
  exit_steps().closeBackgroundWindow = nullptr;
  createBackgroundWindow(GetModuleHandleW(nullptr), false);
  const HWND window = wizard_windows().backgroundWindow;
  ASSERT_TRUE(window);
  wchar_t text[64];
  GetClassNameW(window, text, 64);
  EXPECT_EQ(std::wstring(text), L"SEA Window Class");
  GetWindowTextW(window, text, 64);
  EXPECT_EQ(std::wstring(text), L"Demo Setup");
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_POPUP);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));
  RECT r;
  GetWindowRect(window, &r);
  const RECT area = work_area();
  // A pop-up without a border has no frame to add, so the window rectangle equals the work area
  // exactly.
  EXPECT_TRUE(EqualRect(&r, &area)) << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
  EXPECT_EQ(exit_steps().closeBackgroundWindow, &closeBackgroundWindow);

  closeBackgroundWindow();
  EXPECT_EQ(wizard_windows().backgroundWindow, nullptr);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(BackgroundWindowTest, ShowsMaximisedOrMinimisedAsAsked) {
  mutable_installation_settings().ProductFlags = kMaximised;
  createBackgroundWindow(GetModuleHandleW(nullptr), false);
  EXPECT_TRUE(IsZoomed(wizard_windows().backgroundWindow));
  // Needed between the two halves: creation does nothing while a background window exists.
  closeBackgroundWindow();

  mutable_installation_settings().ProductFlags = 0;
  createBackgroundWindow(GetModuleHandleW(nullptr), true);
  EXPECT_TRUE(IsIconic(wizard_windows().backgroundWindow));
}

TEST_F(BackgroundWindowTest, CentresOnTheBackgroundOrElseOnTheWorkArea) {
  const RECT area = work_area();
  const POINT area_centre = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  const HWND box = make_box();

  centreOnBackground(box);  // no background window
  // One pixel of tolerance, because the centring and centre_of both round halves.
  EXPECT_NEAR(centre_of(box).x, area_centre.x, 1);
  EXPECT_NEAR(centre_of(box).y, area_centre.y, 1);

  createBackgroundWindow(GetModuleHandleW(nullptr), false);
  const HWND background = wizard_windows().backgroundWindow;
  SetWindowPos(background, nullptr, 40, 30, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  centreOnBackground(box);
  // The box moves to x = 40 + (400 - 200) / 2 = 140, which puts its centre at 240, and to y = 30 +
  // (300 - 100) / 2 = 130, which puts it at 180.
  EXPECT_EQ(centre_of(box).x, 240);
  EXPECT_EQ(centre_of(box).y, 180);

  // A minimised background lies off the screen: the work area stands in.
  ShowWindow(background, SW_MINIMIZE);
  centreOnBackground(box);
  EXPECT_NEAR(centre_of(box).x, area_centre.x, 1);
  EXPECT_NEAR(centre_of(box).y, area_centre.y, 1);
}

// A .bmp file of 2 x 2 pixels in one colour.
String solid_picture(COLORREF colour) {
  // 24-bit bitmap pixels are stored blue first.
  const uint8_t pixel[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
  String file("BM", 2);
  // The file size of 70, two reserved 16-bit fields as one zero, and the pixels' offset of 54. The
  // 16 pixel bytes are two rows of 2 * 3 bytes plus 2 of padding.
  const uint32_t file_header_rest[3] = {14 + 40 + 16, 0, 14 + 40};
  file.append(reinterpret_cast<const char*>(file_header_rest), 12);
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = 2;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  file.append(reinterpret_cast<const char*>(&header), 40);
  for (int row = 0; row < 2; ++row) {
    file.append(reinterpret_cast<const char*>(pixel), 3).append(reinterpret_cast<const char*>(pixel), 3);
    file.append("\0\0", 2);  // rows end on four bytes
  }
  return file;
}

// What the window's erasing puts into a 200 x 100 memory picture.
class ErasedPixels {
 public:
  explicit ErasedPixels(HWND window) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 200;
    // A negative height stores the top row first, so at() can index rows straight from y.
    info.bmiHeader.biHeight = -100;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    // The drawing lands in this bitmap but still follows the window's client size, so a test sizes
    // the window to 200 x 100 first.
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc_), 0);
    // GDI may hold drawing back in a batch; it has to be finished before bits_ is read directly.
    GdiFlush();
  }
  ~ErasedPixels() {
    // The bitmap must leave the context before it can be deleted.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // A pixel holds red in bits 16 to 23, while COLORREF keeps red lowest, hence the swap. The
  // caller keeps x below 200 and y below 100.
  COLORREF at(int x, int y) const {
    const uint32_t p = bits_[y * 200 + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

TEST_F(BackgroundWindowTest, ErasingFillsTheColoursAndDrawsThePicture) {
  InstallationSettings& s = mutable_installation_settings();
  s.topColor = s.bottomColor = RGB(0, 128, 0);
  s.backgroundBitmap = solid_picture(RGB(255, 0, 0));
  s.bitmapSize = 50;
  s.stretchMode = 0;
  createBackgroundWindow(GetModuleHandleW(nullptr), false);
  const HWND window = wizard_windows().backgroundWindow;
  ASSERT_TRUE(window);
  SetWindowPos(window, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  {
    // Half of 200 x 100, centred, spans 50 to 150 across and 25 to 75 down: 55,30 lies inside it
    // and 45,50 outside.
    const ErasedPixels mono(window);
    EXPECT_EQ(mono.at(2, 2), RGB(0, 128, 0));
    EXPECT_EQ(mono.at(197, 97), RGB(0, 128, 0));
    EXPECT_EQ(mono.at(100, 50), RGB(255, 0, 0)) << "the picture fills the middle half";
    EXPECT_EQ(mono.at(55, 30), RGB(255, 0, 0));
    EXPECT_EQ(mono.at(45, 50), RGB(0, 128, 0)) << "and nothing outside it";
  }
  // No refresh is needed for these: colours and picture size are read again at the next erase,
  // while the decoded picture stays cached.
  s.topColor = RGB(0, 0, 255);
  s.bottomColor = RGB(0, 0, 0);
  s.bitmapSize = 0;
  const ErasedPixels gradient(window);
  EXPECT_GT(GetBValue(gradient.at(100, 0)), 240);
  EXPECT_LT(GetBValue(gradient.at(100, 99)), 15);
  // Row 50 of 100 is about halfway from 255 to 0. The missing red below shows that a size of 0
  // leaves the picture out.
  EXPECT_NEAR(GetBValue(gradient.at(100, 50)), 128, 8);
  EXPECT_EQ(GetRValue(gradient.at(100, 50)), 0);
}

TEST_F(BackgroundWindowTest, ABrokenPictureIsLeftOut) {
  InstallationSettings& s = mutable_installation_settings();
  s.topColor = s.bottomColor = RGB(0, 128, 0);
  s.backgroundBitmap = solid_picture(RGB(255, 0, 0));
  // One byte short of what the headers promise, so decoding has to fail and the plain colour shows
  // in the middle.
  s.backgroundBitmap.set_length(s.backgroundBitmap.length() - 1);
  s.bitmapSize = 100;
  createBackgroundWindow(GetModuleHandleW(nullptr), false);
  SetWindowPos(wizard_windows().backgroundWindow, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  const ErasedPixels pixels(wizard_windows().backgroundWindow);
  EXPECT_EQ(pixels.at(100, 50), RGB(0, 128, 0));
}

}  // namespace
}  // namespace cavalon
