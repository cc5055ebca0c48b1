/*
 * Puts a picture beside a button's label. dress_button loads a packed bitmap, has
 * scale_button_picture fit it to a square based on the button's height, and gives it to the button
 * in an image list. The list is handed to the caller's ButtonImages, because the button does not
 * free it. A failure on the way returns false and leaves the label unchanged.
 */
#include "installer/wizard/button_images.h"

#include <algorithm>
#include <cstdint>

#include "core/handle.h"
#include "core/string.h"
#include "installer/wizard/packed_bitmap.h"

namespace cavalon {
namespace {

constexpr int kPictureMargin = 3;  // pixels kept free above and below the picture
constexpr int kSmallestPicture = 8;
constexpr int kLargestPicture = 64;

// The picture side for a button: its client height less the margins.
int picture_side(HWND button) {
  RECT client = {};
  GetClientRect(button, &client);
  // A client height of 30 gives 24; a height of 10 would give 4 and is raised to 8.
  return std::clamp(int(client.bottom - client.top) - 2 * kPictureMargin, kSmallestPicture, kLargestPicture);
}

}  // namespace

void ButtonImages::clear() {
  // Buttons that still show one of these lists would be left with a dead handle, so they have to
  // be gone first.
  for (HIMAGELIST list : lists_) ImageList_Destroy(list);
  lists_.clear();
}

HBITMAP scale_button_picture(HBITMAP picture, int side) {
  DIBSECTION source = {};
  // GetObjectW fills a whole DIBSECTION for a DIB section alone, the kind of bitmap whose pixels
  // can be read directly.
  if (side <= 0 || GetObjectW(picture, sizeof source, &source) != sizeof source) return nullptr;
  if (source.dsBm.bmBitsPixel != 32 || !source.dsBm.bmBits) return nullptr;
  const int width = source.dsBm.bmWidth;
  const int height = source.dsBm.bmHeight;
  const bool bottom_up = source.dsBmih.biHeight > 0;
  const auto* from = static_cast<const uint8_t*>(source.dsBm.bmBits);

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP scaled = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!scaled) return nullptr;
  auto* to = static_cast<uint8_t*>(bits);

  for (int y = 0; y < side; ++y) {
    const int y0 = y * height / side;
    // Covers at least one source row. From 48 rows to 20, row 1 averages rows 2 and 3; from 16 to
    // 32, row 0 would otherwise cover none.
    const int y1 = std::max(y0 + 1, (y + 1) * height / side);
    for (int x = 0; x < side; ++x) {
      const int x0 = x * width / side;
      const int x1 = std::max(x0 + 1, (x + 1) * width / side);
      uint64_t weighted[3] = {0, 0, 0};
      uint64_t alpha = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const int row = bottom_up ? height - 1 - sy : sy;
        const uint8_t* p = from + size_t(row) * source.dsBm.bmWidthBytes + size_t(x0) * 4;
        for (int sx = x0; sx < x1; ++sx, p += 4) {
          // Weighting by alpha keeps transparent pixels from tinting the edge: opaque red beside a
          // transparent pixel stays full red, at alpha 127.
          for (int c = 0; c < 3; ++c) weighted[c] += uint64_t(p[c]) * p[3];
          alpha += p[3];
        }
      }
      const uint64_t count = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      uint8_t* q = to + (size_t(y) * side + size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) q[c] = alpha ? uint8_t(weighted[c] / alpha) : 0;
      q[3] = uint8_t(alpha / count);
    }
  }
  return scaled;
}

bool dress_button(HWND button, HINSTANCE instance, int bitmap, ButtonImages& images) {
  if (!button) return false;
  GdiObject picture(load_packed_bitmap(instance, bitmap));
  if (!picture) return false;
  const int side = picture_side(button);
  GdiObject scaled(scale_button_picture(static_cast<HBITMAP>(picture.get()), side));
  if (!scaled) return false;

  HIMAGELIST list = ImageList_Create(side, side, ILC_COLOR32, 1, 0);
  if (!list) return false;
  // The list copies the bitmap, so both GdiObjects can free theirs on return.
  if (ImageList_Add(list, static_cast<HBITMAP>(scaled.get()), nullptr) < 0) {
    ImageList_Destroy(list);
    return false;
  }
  BUTTON_IMAGELIST settings = {};
  settings.himl = list;
  settings.margin = RECT{kPictureMargin, 0, 0, 0};
  settings.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
  // Only version 6 of the common controls takes an image list.
  if (!SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&settings))) {
    ImageList_Destroy(list);
    return false;
  }
  images.keep(list);

  wchar_t text[256];
  const int length = GetWindowTextW(button, text, 256);
  // The leading space keeps the label clear of the picture.
  String spaced(L" ");
  spaced.append(text, length);
  SetWindowTextW(button, spaced.wide());
  return true;
}

}  // namespace cavalon
