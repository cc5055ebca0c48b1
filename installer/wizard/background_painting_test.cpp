/*
 * Checks the background's layout and the bitmap parser without a window or a device context. A
 * RecordingCanvas takes the place of the GDI canvas, notes what it is asked to draw and answers
 * with simple font measures, so the expected rectangles can be worked out by hand. Most layout
 * tests use a client area of 1000 x 800, where the text margins are 5 and 2. The parser tests
 * build .bmp files in memory with bmp() and then damage single bytes or lengths.
 */
#include "installer/wizard/background_painting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/state/configuration.h"

namespace cavalon {
namespace {

// RECT has no comparison operator, so the tests compare its edges here and print mismatches with
// text_of.
bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string text_of(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Records the calls; text is `size` pixels per character wide and `size`
// pixels high, the cell height is twice the size.
class RecordingCanvas : public BackgroundCanvas {
 public:
  bool gradientWorks = true;
  int gradientCalls = 0;
  std::vector<COLORREF> solidFills;
  std::vector<RECT> bitmapDestinations;
  // The last entry is the selected font. font_height and measure_text read it, so a font has to be
  // selected before either is called; the whole list shows each size that was tried.
  std::vector<int> fontSizes;
  struct Drawn {
    RECT box;
    UINT align;
    COLORREF colour;
  };
  // Kept in drawing order, which lets a test tell the shadow from the text above it.
  std::vector<Drawn> texts;

  // Counts the attempt even when it is refused, so a count of 0 proves that the gradient was not
  // tried at all.
  bool fill_gradient(const RECT&, COLORREF, COLORREF) override {
    ++gradientCalls;
    return gradientWorks;
  }
  void fill_solid(const RECT&, COLORREF colour) override { solidFills.push_back(colour); }
  void draw_bitmap(const RECT& destination, const RECT&) override { bitmapDestinations.push_back(destination); }
  void select_font(const wchar_t*, int size) override { fontSizes.push_back(size); }
  int font_height() override { return 2 * fontSizes.back(); }
  SIZE measure_text(const wchar_t*, int32_t length) override {
    return SIZE{LONG(length * fontSizes.back()), LONG(fontSizes.back())};
  }
  void draw_text(const wchar_t*, int32_t, const RECT& box, UINT align, COLORREF colour) override {
    texts.push_back({box, align, colour});
  }
};

// Margins follow from these numbers: 1000 / 200 = 5 at the sides and 800 / 400 = 2 above and
// below.
constexpr RECT kClient = {0, 0, 1000, 800};
constexpr SIZE kPicture = {100, 100};

TEST(BackgroundEraseTest, EqualColoursFillSolidAndNeverCallTheGradient) {
  BackgroundLook look;
  look.topColor = look.bottomColor = RGB(10, 20, 30);
  RecordingCanvas canvas;
  // One state serves both paints, as in a window that is painted repeatedly.
  BackgroundPaintState state;
  erase_background(canvas, kClient, look, SIZE{}, state);
  erase_background(canvas, kClient, look, SIZE{}, state);
  EXPECT_EQ(canvas.gradientCalls, 0);
  EXPECT_EQ(canvas.solidFills, (std::vector<COLORREF>{RGB(10, 20, 30), RGB(10, 20, 30)}));
}

TEST(BackgroundEraseTest, GradientIsUsedWhileItWorksAndARefusalSwitchesToSolidForGood) {
  BackgroundLook look;
  look.topColor = RGB(0, 0, 255);
  look.bottomColor = RGB(0, 0, 0);
  // The same state passes through all three canvases below; only the flag in it links the refusal
  // to the later paint.
  BackgroundPaintState state;

  RecordingCanvas working;
  erase_background(working, kClient, look, SIZE{}, state);
  EXPECT_EQ(working.gradientCalls, 1);
  EXPECT_TRUE(working.solidFills.empty());

  RecordingCanvas refusing;
  refusing.gradientWorks = false;
  erase_background(refusing, kClient, look, SIZE{}, state);
  // The refused paint has to fall back at once, or the area would stay unpainted until the next
  // one.
  EXPECT_EQ(refusing.solidFills, std::vector<COLORREF>{RGB(0, 0, 255)}) << "the refused paint still gets filled";

  RecordingCanvas later;  // would work again, but the window stays mono
  erase_background(later, kClient, look, SIZE{}, state);
  // The canvas would accept a gradient, so a count of 0 shows that the remembered refusal decided.
  EXPECT_EQ(later.gradientCalls, 0);
  EXPECT_EQ(later.solidFills, std::vector<COLORREF>{RGB(0, 0, 255)});
}

TEST(BackgroundEraseTest, PictureIsDrawnOverTheFillOnlyWithASizeAboveZero) {
  BackgroundLook look;
  look.stretchMode = kStretchFill;
  // The picture itself is valid in both rounds, so only the percentage can hide it.
  for (const int32_t size : {0, 50}) {
    look.bitmapSize = size;
    RecordingCanvas canvas;
    BackgroundPaintState state;
    erase_background(canvas, kClient, look, kPicture, state);
    EXPECT_EQ(canvas.bitmapDestinations.size(), size > 0 ? 1u : 0u) << size;
  }
}

TEST(BitmapPlacementTest, EachStretchModePlacesThePicture) {
  // Most cases use 50 percent: 500 x 400, centred at 250,200. For the 200 x 50 picture the width
  // limits, so the height is 500 * 50 / 200 = 125 and the top 200 + 275 / 2 = 337. Tiles of 300 x
  // 300 need 4 columns and 3 rows, which makes 12.
  struct Case {
    const char* name;
    SIZE picture;
    int32_t size;
    uint32_t mode;
    size_t count;
    RECT first;
    RECT clip;
  } cases[] = {
      {"fill", kPicture, 50, kStretchFill, 1, {250, 200, 750, 600}, {250, 200, 750, 600}},
      {"fill, whole window", kPicture, 100, kStretchFill, 1, {0, 0, 1000, 800}, {0, 0, 1000, 800}},
      {"fit, limited by height", kPicture, 50, kStretchFit, 1, {300, 200, 700, 600}, {250, 200, 750, 600}},
      {"fit, limited by width", SIZE{200, 50}, 50, kStretchFit, 1, {250, 337, 750, 462}, {250, 200, 750, 600}},
      {"centre at own size", kPicture, 50, kStretchCentre, 1, {450, 350, 550, 450}, {250, 200, 750, 600}},
      {"centre, larger than the area", SIZE{600, 100}, 50, kStretchCentre, 1, {200, 350, 800, 450},
       {250, 200, 750, 600}},
      {"tile ignores the size", SIZE{300, 300}, 1, kStretchTile, 12, {0, 0, 300, 300}, {0, 0, 1000, 800}},
      {"unknown mode fills", kPicture, 50, 9, 1, {250, 200, 750, 600}, {250, 200, 750, 600}},
      {"size 0 hides", kPicture, 0, kStretchFill, 0, {}, {}},
      {"size 0 hides a tiling too", kPicture, 0, kStretchTile, 0, {}, {}},
      {"no picture", SIZE{0, 0}, 50, kStretchFill, 0, {}, {}},
  };
  for (const Case& c : cases) {
    const BitmapPlacement placement = place_bitmap(kClient, c.picture, c.size, c.mode);
    // Has to stop the test on a mismatch, because the lines below read the first destination.
    ASSERT_EQ(placement.destinations.size(), c.count) << c.name;
    // With no destination expected there is no first rectangle to compare.
    if (c.count == 0) continue;
    EXPECT_TRUE(same(placement.destinations[0], c.first)) << c.name << ": " << text_of(placement.destinations[0]);
    EXPECT_TRUE(same(placement.clip, c.clip)) << c.name << ": " << text_of(placement.clip);
  }
}

TEST(BitmapPlacementTest, TilesCoverTheClientAreaRowByRow) {
  const BitmapPlacement placement = place_bitmap(RECT{0, 0, 250, 120}, SIZE{100, 50}, 10, kStretchTile);
  ASSERT_EQ(placement.destinations.size(), 9u);  // 3 columns x 3 rows, the last ones cut by the clip
  // Index 2 ends the first row and index 8 the last one. Both reach past the client area of 250 x
  // 120 at their full size.
  EXPECT_TRUE(same(placement.destinations[2], RECT{200, 0, 300, 50}));
  EXPECT_TRUE(same(placement.destinations[8], RECT{200, 100, 300, 150}));
}

// The yellow colour differs from the black of the shadow, so the two drawings can be told apart.
BackgroundText title(const wchar_t* text, int size, uint8_t position, uint8_t shadow = 0) {
  BackgroundText t;
  t.text = String(text);
  t.fontFace = String(L"Arial");
  t.startSize = size;
  t.colour = RGB(255, 255, 0);
  t.position = position;
  t.shadowDepth = shadow;
  return t;
}

TEST(BackgroundTextTest, ALongTitleShrinksStepByStepButNeverBelowSix) {
  RecordingCanvas canvas;
  // 40 characters never fit into 100 pixels, not even at 6 pixels each.
  const TextPlacement placement =
      place_text(canvas, RECT{0, 0, 100, 400}, title(L"A title much longer than the narrow area", 30, 1));
  EXPECT_TRUE(placement.visible);
  EXPECT_EQ(placement.size, kSmallestTextSize);
  // Sizes 30 down to 6 make 25 attempts, one font selection each. The count is asserted first, so
  // a wrong number of attempts ends the test before the single sizes are compared.
  ASSERT_EQ(canvas.fontSizes.size(), 25u);
  for (size_t i = 0; i < canvas.fontSizes.size(); ++i) EXPECT_EQ(canvas.fontSizes[i], 30 - int(i));
}

TEST(BackgroundTextTest, TheTitleShrinksUntilItFitsTheBoxItIsDrawnIn) {
  // The shadow case in numbers: at 98 the text needs 980 + 2 * (9 + 5) = 1008 and shrinks; at 97
  // the offset is 65 * 194 / 1300 = 9, and 970 + 28 = 998 fits.
  struct Case {
    int startSize;
    uint8_t shadow;
    int expected;
  } cases[] = {
      // Client 1000 wide: margin 5 on each side; 10 characters of `size` pixels.
      {50, 0, 50},    // 500 + 10 < 1000: stays
      {99, 0, 98},    // 990 + 10 is not below 1000; 980 + 10 is
      {120, 0, 98},
      {98, 65, 97},   // a shadow of 65 x 196 / 1300 = 9 pixels on each side costs a size
      {3, 0, 6},      // an unset size starts at the smallest
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    const TextPlacement placement = place_text(canvas, kClient, title(L"0123456789", c.startSize, 2, c.shadow));
    EXPECT_EQ(placement.size, c.expected) << c.startSize << "/" << int(c.shadow);
    // The box must hold the text at its final size; the canvas makes each of the ten characters as
    // wide as the size.
    EXPECT_GE(placement.box.right - placement.box.left, 10 * placement.size) << c.startSize;
  }
}

TEST(BackgroundTextTest, PositionsAlignAndPlaceTheText) {
  // The lower positions start at 800 - 20 - 2 = 778, the upper ones at the margin.
  struct Case {
    uint8_t position;
    UINT align;
    LONG top;
  } cases[] = {
      // Client 1000 x 800: margins 5 and 2; text 20 high, no shadow.
      {1, DT_LEFT, 2}, {2, DT_CENTER, 2}, {3, DT_RIGHT, 2},
      {4, DT_LEFT, 778}, {5, DT_CENTER, 778}, {6, DT_RIGHT, 778},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    const TextPlacement placement = place_text(canvas, kClient, title(L"Title", 20, c.position));
    ASSERT_TRUE(placement.visible) << int(c.position);
    EXPECT_EQ(placement.align, c.align) << int(c.position);
    // Without a shadow the box always spans the client width less the side margins, whatever the
    // alignment; only the top differs.
    EXPECT_TRUE(same(placement.box, RECT{5, c.top, 995, c.top + 20})) << text_of(placement.box);
  }
  // 0 and 7 are the values just outside the valid range of 1 to 6.
  for (const uint8_t hidden : {uint8_t(0), uint8_t(7)}) {
    RecordingCanvas canvas;
    EXPECT_FALSE(place_text(canvas, kClient, title(L"Title", 20, hidden)).visible) << int(hidden);
  }
  RecordingCanvas canvas;
  EXPECT_FALSE(place_text(canvas, kClient, title(L"", 20, 1)).visible);
}

TEST(BackgroundTextTest, AShadowIsDrawnFirstInBlackMovedByItsOffset) {
  RecordingCanvas canvas;
  // Depth 130 with a cell height of 2 x 50: an offset of 10 pixels.
  draw_background_text(canvas, kClient, title(L"Title", 50, 4, 130));
  // Two drawings are expected, the shadow at index 0 and the text at index 1; the lines below
  // depend on that count.
  ASSERT_EQ(canvas.texts.size(), 2u);
  EXPECT_EQ(canvas.texts[0].colour, RGB(0, 0, 0));
  EXPECT_EQ(canvas.texts[1].colour, RGB(255, 255, 0));
  // At the bottom: 800 - 50 - 10 - 2; left margin 5 plus the offset.
  EXPECT_TRUE(same(canvas.texts[1].box, RECT{15, 738, 985, 788})) << text_of(canvas.texts[1].box);
  // The shadow has the text's box moved by 10 in both directions, so its lower edge is at 798,
  // just at the margin of 2.
  EXPECT_TRUE(same(canvas.texts[0].box, RECT{25, 748, 995, 798})) << text_of(canvas.texts[0].box);

  RecordingCanvas flat;
  draw_background_text(flat, kClient, title(L"Title", 50, 4, 0));
  // A depth of 0 gives an offset of 0, and the shadow is left out instead of being drawn hidden
  // under the text.
  EXPECT_EQ(flat.texts.size(), 1u);
}

TEST(BackgroundLookTest, TitleFallsBackToTextZeroAndSizesScale) {
  InstallationSettings s;
  s.titleSize = 1.5;
  s.titleFont = "Arial";
  s.copyrightSize = 2.0;
  s.copyrightText = L"(c) Me";
  s.copyrightPos = 5;
  s.titleShadow = 9;
  BackgroundLook look = background_look(s, String(L"Product from text 0"));
  EXPECT_TRUE(look.title.text.equals(L"Product from text 0"));
  EXPECT_TRUE(look.title.fontFace.equals(L"Arial"));
  EXPECT_EQ(look.title.startSize, 39);
  EXPECT_EQ(look.title.shadowDepth, 9);
  EXPECT_EQ(look.copyright.startSize, 32);
  EXPECT_EQ(look.copyright.shadowDepth, 0);
  // The second look uses the same settings and the same fallback text, so only displayTitle can
  // change the result.
  s.displayTitle = L"Shown title";
  look = background_look(s, String(L"Product from text 0"));
  EXPECT_TRUE(look.title.text.equals(L"Shown title"));
}

// A .bmp file: 14-byte file header, 40-byte info header, optional colour
// table, rows padded to four bytes.
std::vector<uint8_t> bmp(int32_t width, int32_t height, uint16_t bpp, uint32_t compression = BI_RGB,
                         uint32_t colours_used = 0, int extra_table = 0) {
  // Up to 8 bits per pixel a table of 4-byte entries is added: 8 bits without a count give 256 * 4
  // = 1024 bytes. Deeper pictures get none, not even the masks of a bit-field picture.
  const uint32_t table = bpp <= 8 ? (colours_used ? colours_used : (1u << bpp)) * 4 + extra_table : 0;
  // Rows as for a small picture when the width is refused anyway.
  const uint32_t row_width = width > 0 && width < 4096 ? uint32_t(width) : 1;
  const uint32_t stride = ((row_width * bpp + 31) / 32) * 4;
  // A negative height stands for top-down rows, which take as much room as the same number of
  // bottom-up ones.
  const uint32_t rows = uint32_t(height < 0 ? -height : height);
  const uint32_t offset = 14 + 40 + table;
  // The buffer ends exactly with the last row, so cutting off a single byte is enough to make a
  // file too short.
  std::vector<uint8_t> data(offset + stride * rows, 0x7F);
  data[0] = 'B';
  data[1] = 'M';
  std::memcpy(&data[10], &offset, 4);
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  // The width goes into the header as given, even where the rows were built for a width of 1.
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bpp;
  header.biCompression = compression;
  header.biClrUsed = colours_used;
  std::memcpy(&data[14], &header, sizeof header);
  return data;
}

TEST(BitmapFileTest, OnlyPicturesWhoseHeadersAndRowsLieInsideTheBytesAreAccepted) {
  std::vector<uint8_t> wrong_magic = bmp(2, 2, 24);
  wrong_magic[0] = 'X';
  std::vector<uint8_t> short_rows = bmp(4, 4, 24);
  // The headers still promise 4 rows of 12 bytes, 48 in all, but only 47 are left.
  short_rows.resize(short_rows.size() - 1);
  std::vector<uint8_t> offset_in_header = bmp(2, 2, 24);
  // Changes the low byte of the pixel offset from 54 to 20, which lies inside the info header.
  offset_in_header[10] = 20;
  std::vector<uint8_t> offset_past_end = bmp(2, 2, 24);
  // Sets the third byte of the offset, which makes it 0x7F0036 in a file of only 70 bytes.
  offset_past_end[12] = 0x7F;
  // Two cases in numbers: the bit-field picture needs 14 + 40 + 12 = 66 bytes before its rows, but
  // its offset is 54. The huge width asks for a row of 0x40000000 * 4 bytes, 4 GiB, which would
  // come out as 0 in 32-bit arithmetic.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool accepted;
  } cases[] = {
      {"24-bit", bmp(3, 2, 24), true},
      {"top-down 32-bit", bmp(2, -2, 32), true},
      {"8-bit with its table", bmp(5, 3, 8), true},
      {"8-bit with 16 colours used", bmp(5, 3, 8, BI_RGB, 16), true},
      {"32-bit bit fields", bmp(2, 2, 32, BI_BITFIELDS, 0), false},  // the masks are missing
      {"wrong magic", wrong_magic, false},
      {"rows cut short", short_rows, false},
      {"bits inside the header", offset_in_header, false},
      {"bits past the end", offset_past_end, false},
      {"width 0", bmp(0, 2, 24), false},
      {"negative width", bmp(-2, 2, 24), false},
      {"height 0", bmp(2, 0, 24), false},
      {"run-length compressed", bmp(2, 2, 8, BI_RLE8), false},
      {"more than 256 colours", bmp(2, 2, 8, BI_RGB, 257), false},
      {"bit count 7", bmp(2, 2, 7), false},
      {"huge width", bmp(0x40000000, 1, 32), false},
      {"only the file header", std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    PackedPicture picture;
    // The case name is printed on failure, as all files run through this one line.
    EXPECT_EQ(parse_bitmap_file(c.data.data(), int32_t(c.data.size()), picture), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_GT(picture.size.cx, 0) << c.name;
    }
  }
}

TEST(BitmapFileTest, BitFieldsWithTheirMasksAreAccepted) {
  std::vector<uint8_t> data = bmp(2, 2, 32, BI_BITFIELDS);
  // Make room for the three masks between the header and the rows.
  data.insert(data.begin() + 54, 12, 0);
  const uint32_t offset = 66;
  std::memcpy(&data[10], &offset, 4);
  PackedPicture picture;
  ASSERT_TRUE(parse_bitmap_file(data.data(), int32_t(data.size()), picture));
  EXPECT_EQ(picture.size.cx, 2);
  EXPECT_EQ(picture.size.cy, 2);
  // The parser returns a pointer into the given bytes, not a copy, so the address itself can be
  // compared.
  EXPECT_EQ(static_cast<const uint8_t*>(picture.bits), data.data() + 66);
}

}  // namespace
}  // namespace cavalon
