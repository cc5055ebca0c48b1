/*
 * Computes where the background's fill, picture and texts go and sends the drawing to a
 * BackgroundCanvas, so the layout itself needs no window. background_look turns the settings into
 * a BackgroundLook; erase_background paints the fill and then the picture over it, and
 * draw_background_text adds one line of text. The placement functions keep nothing between calls;
 * the only lasting state is the gradient flag, which the caller owns. parse_bitmap_file stands
 * apart and checks the bytes of a picture before anything points into them.
 */
#include "installer/wizard/background_painting.h"

#include <algorithm>
#include <cstring>

#include "installer/state/configuration.h"

namespace cavalon {
namespace {

constexpr int kTitleSizeFactor = 26;
constexpr int kCopyrightSizeFactor = 16;
constexpr int kShadowDivisor = 1300;
constexpr uint8_t kLastTextPosition = 6;

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

// A size larger than the area gives a negative difference, so the result overhangs evenly on both
// sides: width 600 in an area 250 to 750 starts at 250 - 100 / 2 = 200. Callers rely on the clip
// to cut this off.
RECT centred(const RECT& area, int width, int height) {
  const int left = area.left + (width_of(area) - width) / 2;
  const int top = area.top + (height_of(area) - height) / 2;
  return RECT{left, top, left + width, top + height};
}

bool at_bottom(uint8_t position) { return position >= 4; }

// Positions run left, centre, right in both rows, so 4 gives (4 - 1) % 3 = 0, left. Position 0
// must be filtered out before; place_text does so.
UINT alignment(uint8_t position) {
  switch ((position - 1) % 3) {
    case 0: return DT_LEFT;
    case 1: return DT_CENTER;
    default: return DT_RIGHT;
  }
}

}  // namespace

BackgroundLook background_look(const InstallationSettings& s, const String& text_zero) {
  BackgroundLook look;
  look.topColor = s.topColor;
  look.bottomColor = s.bottomColor;
  look.bitmapSize = s.bitmapSize;
  look.stretchMode = s.stretchMode;

  look.title.text = s.displayTitle.empty() ? text_zero : s.displayTitle;
  to_utf16(s.titleFont.bytes(), s.titleFont.length(), look.title.fontFace);
  look.title.startSize = int(s.titleSize * kTitleSizeFactor);
  look.title.colour = s.titleColor;
  look.title.position = s.titlePosition;
  look.title.shadowDepth = s.titleShadow;

  look.copyright.text = s.copyrightText;
  look.copyright.fontFace = s.copyrightFont;
  look.copyright.startSize = int(s.copyrightSize * kCopyrightSizeFactor);
  look.copyright.colour = s.copyrightColor;
  look.copyright.position = s.copyrightPos;
  return look;
}

BitmapPlacement place_bitmap(const RECT& client, SIZE picture, int32_t bitmap_size, uint32_t stretch_mode) {
  BitmapPlacement placement;
  // An empty picture has to stop here: a width or height of 0 would keep the tiling loops from
  // advancing and would be a divisor in the fit mode.
  if (picture.cx <= 0 || picture.cy <= 0 || bitmap_size <= 0) return placement;

  if (stretch_mode == kStretchTile) {
    // Tiles at the right and bottom edges keep their full size and overhang; the clip cuts them.
    // The percentage plays no part here beyond being above 0.
    placement.clip = client;
    for (LONG y = client.top; y < client.bottom; y += picture.cy)
      for (LONG x = client.left; x < client.right; x += picture.cx)
        placement.destinations.push_back(RECT{x, y, x + picture.cx, y + picture.cy});
    return placement;
  }

  // Values above 100 count as 100, so the area never exceeds the client area.
  const int percent = std::min<int32_t>(bitmap_size, 100);
  const RECT area = centred(client, width_of(client) * percent / 100, height_of(client) * percent / 100);
  placement.clip = area;
  switch (stretch_mode) {
    case kStretchFit: {
      // The smaller of the two scale factors, compared without rounding.
      const int64_t by_width = int64_t(width_of(area)) * picture.cy;
      const int64_t by_height = int64_t(height_of(area)) * picture.cx;
      // Example: area 500 x 400 and picture 100 x 100 give 50000 and 40000, so the height limits
      // and the width is 40000 / 100 = 400.
      const int width = by_width <= by_height ? width_of(area) : int(by_height / picture.cy);
      const int height = by_width <= by_height ? int(by_width / picture.cx) : height_of(area);
      placement.destinations.push_back(centred(area, width, height));
      break;
    }
    case kStretchCentre:
      placement.destinations.push_back(centred(area, picture.cx, picture.cy));
      break;
    default:
      placement.destinations.push_back(area);
      break;
  }
  return placement;
}

void erase_background(BackgroundCanvas& canvas, const RECT& client, const BackgroundLook& look, SIZE picture,
                      BackgroundPaintState& state) {
  const bool mono = look.topColor == look.bottomColor || state.gradientRefused;
  // A refusal sets the flag in the middle of this paint, and the next line reads it again, so the
  // same paint still gets its solid fill.
  if (!mono && !canvas.fill_gradient(client, look.topColor, look.bottomColor)) state.gradientRefused = true;
  if (mono || state.gradientRefused) canvas.fill_solid(client, look.topColor);

  const BitmapPlacement placement = place_bitmap(client, picture, look.bitmapSize, look.stretchMode);
  for (const RECT& destination : placement.destinations) canvas.draw_bitmap(destination, placement.clip);
}

TextPlacement place_text(BackgroundCanvas& canvas, const RECT& client, const BackgroundText& text) {
  TextPlacement placement;
  if (text.text.empty() || text.position == kTextPositionNone || text.position > kLastTextPosition)
    return placement;
  const int client_width = width_of(client);
  const int horizontal_margin = client_width / 200;
  const int vertical_margin = height_of(client) / 400;

  // A start below the smallest size (an unset size) is raised to it, so the
  // text is never drawn at a size the shrinking would not allow.
  int size = std::max(text.startSize, kSmallestTextSize);
  SIZE extent = {};
  int shadow = 0;
  // Font height, shadow and text width all change with the size, so each is taken anew per round.
  // The comparison is strict: in a client 1000 wide with margins of 5, text of 990 still shrinks.
  // At the smallest size the loop ends even if the text is too wide.
  for (;;) {
    canvas.select_font(text.fontFace.wide(), size);
    shadow = int(int64_t(text.shadowDepth) * canvas.font_height() / kShadowDivisor);
    extent = canvas.measure_text(text.text.wide(), text.text.wide_length());
    if (size <= kSmallestTextSize || extent.cx + 2 * (shadow + horizontal_margin) < client_width) break;
    --size;
  }

  placement.visible = true;
  placement.size = size;
  placement.shadowOffset = shadow;
  placement.align = alignment(text.position);
  // Both sides give up the shadow's offset, so centred text stays in the middle and the shadow,
  // moved right, keeps its margin.
  placement.box.left = client.left + shadow + horizontal_margin;
  placement.box.right = client.right - shadow - horizontal_margin;
  // The shadow falls downwards, so only text at the bottom has to leave room for it.
  placement.box.top = at_bottom(text.position) ? client.bottom - extent.cy - shadow - vertical_margin
                                               : client.top + vertical_margin;
  placement.box.bottom = placement.box.top + extent.cy;
  return placement;
}

void draw_background_text(BackgroundCanvas& canvas, const RECT& client, const BackgroundText& text) {
  const TextPlacement placement = place_text(canvas, client, text);
  if (!placement.visible) return;
  // The shadow goes first, so that the text covers it where they overlap.
  if (placement.shadowOffset > 0) {
    RECT shadow = placement.box;
    OffsetRect(&shadow, placement.shadowOffset, placement.shadowOffset);
    canvas.draw_text(text.text.wide(), text.text.wide_length(), shadow, placement.align, RGB(0, 0, 0));
  }
  canvas.draw_text(text.text.wide(), text.text.wide_length(), placement.box, placement.align, text.colour);
}

// On success the result points into data and owns nothing, so the bytes must outlive it. On
// failure it is left empty.
bool parse_bitmap_file(const uint8_t* data, int32_t length, PackedPicture& picture) {
  picture = PackedPicture();
  constexpr int32_t kFileHeaderSize = 14;
  if (!data || length < kFileHeaderSize + int32_t(sizeof(BITMAPINFOHEADER))) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  uint32_t bits_offset = 0;
  // Copied out rather than read through a pointer, since the field need not be aligned.
  memcpy(&bits_offset, data + 10, 4);

  BITMAPINFOHEADER header;
  memcpy(&header, data + kFileHeaderSize, sizeof header);
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > uint32_t(length - kFileHeaderSize)) return false;
  // INT32_MIN is refused because its positive counterpart does not fit into the LONG of the
  // reported size.
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN || header.biPlanes != 1)
    return false;
  const uint32_t bpp = header.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) return false;
  if (header.biCompression == BI_BITFIELDS && bpp != 16 && bpp != 32) return false;

  // The colour table (or the three masks) follows the header.
  uint64_t table_entries = 0;
  // A count of 0 means the full table, for example 256 entries at 8 bits.
  if (bpp <= 8) table_entries = header.biClrUsed ? header.biClrUsed : (uint64_t(1) << bpp);
  if (table_entries > 256) return false;
  uint64_t table_bytes = table_entries * sizeof(RGBQUAD);
  // Larger headers hold the masks themselves; only after the 40-byte header do they follow as
  // three 4-byte values.
  if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER)) table_bytes = 12;
  const uint64_t info_end = kFileHeaderSize + uint64_t(header.biSize) + table_bytes;

  // A negative height marks rows stored top-down. The reported size is positive, while the header
  // keeps the sign.
  const uint64_t height = header.biHeight < 0 ? uint64_t(-int64_t(header.biHeight)) : uint64_t(header.biHeight);
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 units, 12
  // bytes.
  const uint64_t stride = ((uint64_t(header.biWidth) * bpp + 31) / 32) * 4;
  const uint64_t bits_size = stride * height;
  // The offset is compared with the length first, so the subtraction cannot wrap below zero.
  if (bits_offset < info_end || bits_offset > uint64_t(length) || bits_size > uint64_t(length) - bits_offset)
    return false;

  picture.info = reinterpret_cast<const BITMAPINFO*>(data + kFileHeaderSize);
  picture.bits = data + bits_offset;
  picture.size = SIZE{header.biWidth, LONG(height)};
  return true;
}

}  // namespace cavalon
