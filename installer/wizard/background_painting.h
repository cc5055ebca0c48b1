// What the background window paints, computed apart from the window: the
// fill, the picture's placement and the title and copyright texts. The
// window hands in a canvas over its device context; tests hand in one that
// records the calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/string.h"

namespace cavalon {

struct InstallationSettings;

// Text positions: 0 none, 1 top left, 2 top centre, 3 top right,
// 4 bottom left, 5 bottom centre, 6 bottom right.
inline constexpr uint8_t kTextPositionNone = 0;
inline constexpr int kSmallestTextSize = 6;

enum StretchMode : uint32_t { kStretchFill = 0, kStretchFit = 1, kStretchCentre = 2, kStretchTile = 3 };

// One line of text on the background.
struct BackgroundText {
  String text;      // UTF-16
  String fontFace;  // UTF-16
  int startSize = 0;  // points
  COLORREF colour = 0;
  uint8_t position = kTextPositionNone;
  uint8_t shadowDepth = 0;
};

// Everything the window needs from the settings, read on every paint.
struct BackgroundLook {
  COLORREF topColor = 0;
  COLORREF bottomColor = 0;
  int32_t bitmapSize = 0;  // percent of the client area
  uint32_t stretchMode = kStretchFill;
  BackgroundText title;
  BackgroundText copyright;
};

// The look of the given settings. The title is displayTitle, or
// `text_zero` (configText(0) of the chosen language) when that is empty, at
// titleSize x 26 points; the copyright line is at copyrightSize x 16 points
// and has no shadow. Example: titleSize 1.5 gives a title that starts at 39
// points.
BackgroundLook background_look(const InstallationSettings& settings, const String& text_zero);

// Drawing operations of the background; the window's implementation calls GDI.
class BackgroundCanvas {
 public:
  virtual ~BackgroundCanvas() = default;
  // A vertical gradient over area; false when the system refused it.
  [[nodiscard]] virtual bool fill_gradient(const RECT& area, COLORREF top, COLORREF bottom) = 0;
  virtual void fill_solid(const RECT& area, COLORREF colour) = 0;
  // The whole picture stretched into destination, nothing drawn outside clip.
  virtual void draw_bitmap(const RECT& destination, const RECT& clip) = 0;
  // Selects the text font (weight 900, antialiased) at size points.
  virtual void select_font(const wchar_t* face, int size) = 0;
  // Cell height of the selected font in pixels.
  virtual int font_height() = 0;
  virtual SIZE measure_text(const wchar_t* text, int32_t length) = 0;
  // Transparent background; align is DT_LEFT, DT_CENTER or DT_RIGHT.
  virtual void draw_text(const wchar_t* text, int32_t length, const RECT& box, UINT align, COLORREF colour) = 0;
};

// State that outlives one paint: a refused gradient switches the window to
// a solid fill for good.
struct BackgroundPaintState {
  bool gradientRefused = false;
};

// Where the picture goes. Nothing when there is no picture or bitmapSize is
// not above 0. Tiling (mode 3) covers the whole client area from its top-left
// corner at the picture's size; the other modes shrink the client area about
// its centre to bitmapSize percent and fill it (0), fit into it keeping the
// aspect ratio (1, centred) or centre the picture at its own size (2); the
// picture never leaves that area. Unknown modes fill.
// Example: client 0,0-1000,800, picture 100 x 100, size 50, mode 1 gives
// the destination 300,200-700,600.
struct BitmapPlacement {
  RECT clip = {};
  std::vector<RECT> destinations;
};
BitmapPlacement place_bitmap(const RECT& client, SIZE picture, int32_t bitmap_size, uint32_t stretch_mode);

// Erases the client area: the gradient from top to bottom colour unless the
// colours are equal or the gradient was refused once, else the top colour;
// then the picture (picture.cx == 0 when there is none).
void erase_background(BackgroundCanvas& canvas, const RECT& client, const BackgroundLook& look, SIZE picture,
                      BackgroundPaintState& state);

// Where one text line goes, with the font size it ends up with.
struct TextPlacement {
  bool visible = false;
  int size = 0;          // points, never below kSmallestTextSize
  int shadowOffset = 0;  // pixels: depth x font height / 1300
  RECT box = {};         // where the text in its colour is drawn
  UINT align = DT_LEFT;
};

// The text routine's layout. Margins are client width / 200 and client
// height / 400. From the start size the font shrinks by one point while the
// text does not fit into the box it is drawn in (client width less twice the
// shadow offset and margin), but never below 6 points. The box is at the top
// (margin) or the bottom (height - text height - shadow - margin).
TextPlacement place_text(BackgroundCanvas& canvas, const RECT& client, const BackgroundText& text);

// place_text, then the black shadow moved right and down by the offset (when
// above 0) and the text in its colour.
void draw_background_text(BackgroundCanvas& canvas, const RECT& client, const BackgroundText& text);

// The bits of a background picture given as the bytes of a .bmp file, after
// checking that the headers, colour table and pixel rows lie inside the
// bytes. Uncompressed (BI_RGB, BI_BITFIELDS) pictures of 1 to 32 bits only.
// Example: 14 bytes "BM..." with nothing behind them is refused.
struct PackedPicture {
  const BITMAPINFO* info = nullptr;
  const void* bits = nullptr;
  SIZE size = {};
};
[[nodiscard]] bool parse_bitmap_file(const uint8_t* data, int32_t length, PackedPicture& picture);

}  // namespace cavalon
