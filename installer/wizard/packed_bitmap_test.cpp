/*
 * Checks the unpacking against .bmp files built in memory. bmp_file makes a file with a known
 * pattern, packed puts it into the stored form, and the tests either compare the resulting pixels
 * or damage one thing and expect null.
 */
#include "installer/wizard/packed_bitmap.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

// A bottom-up .bmp file of `bpp` bits whose pixel (x, y) has the bytes x, y, x ^ y (and 200).
Bytes bmp_file(int width, int height, int bpp) {
  // At 37 pixels of 24 bits a row has 111 bytes of colour and one of padding, so the tests cover
  // padded rows.
  const int stride = (width * bpp + 31) / 32 * 4;
  Bytes pixels(size_t(stride) * size_t(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + size_t(y) * size_t(stride) + size_t(x) * size_t(bpp / 8);
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
      if (bpp == 32) p[3] = 200;
    }
  BITMAPFILEHEADER head = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = WORD(bpp);
  info.biCompression = BI_RGB;
  info.biSizeImage = DWORD(pixels.size());
  head.bfType = 0x4D42;
  head.bfOffBits = sizeof head + sizeof info;
  head.bfSize = DWORD(head.bfOffBits + pixels.size());
  Bytes file(head.bfSize);
  std::memcpy(file.data(), &head, sizeof head);
  std::memcpy(file.data() + sizeof head, &info, sizeof info);
  std::memcpy(file.data() + head.bfOffBits, pixels.data(), pixels.size());
  return file;
}

// Writes the length prefix byte by byte, lowest first, then the zlib stream. The buffer starts at
// the worst-case size and is cut to what compress2 reports.
Bytes packed(const Bytes& file) {
  uLongf size = compressBound(uLong(file.size()));
  Bytes out(4 + size);
  const uint32_t n = uint32_t(file.size());
  for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(n >> (8 * i));
  EXPECT_EQ(compress2(out.data() + 4, &size, file.data(), uLong(file.size()), 9), Z_OK);
  out.resize(4 + size);
  return out;
}

TEST(PackedBitmap, GivesTheFilesPixelsInItsFormat) {
  for (int bpp : {24, 32}) {
    const Bytes file = bmp_file(37, 5, bpp);
    const Bytes p = packed(file);
    HBITMAP bitmap = bitmap_from_packed(p.data(), p.size());
    ASSERT_NE(bitmap, nullptr) << bpp;
    DIBSECTION dib = {};
    // GetObject returns the full DIBSECTION size for a DIB section alone; a device-dependent
    // bitmap would give less.
    ASSERT_EQ(GetObjectW(bitmap, sizeof dib, &dib), int(sizeof dib)) << bpp;
    EXPECT_EQ(dib.dsBm.bmWidth, 37);
    EXPECT_EQ(dib.dsBm.bmHeight, 5);
    EXPECT_EQ(dib.dsBm.bmBitsPixel, bpp);
    const size_t offset = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    // Compares whole rows, padding included.
    EXPECT_EQ(std::memcmp(dib.dsBm.bmBits, file.data() + offset, file.size() - offset), 0) << bpp;
    DeleteObject(bitmap);
  }
}

TEST(PackedBitmap, DamagedOrUnknownFormsGiveNoBitmap) {
  const Bytes good = packed(bmp_file(8, 8, 24));
  Bytes wrong_length = good;
  // The file has 54 + 8 * 24 = 246 bytes; the flipped bit announces 247.
  wrong_length[0] ^= 1;  // the stream inflates to another length
  // Six bytes take away the stream's four-byte checksum and the end of its data.
  Bytes cut(good.begin(), good.end() - 6);
  Bytes eight_bits = bmp_file(8, 8, 24);
  reinterpret_cast<BITMAPINFOHEADER*>(eight_bits.data() + sizeof(BITMAPFILEHEADER))->biBitCount = 8;
  Bytes not_bmp = bmp_file(8, 8, 24);
  not_bmp[0] = 'X';
  // The last row is too short even for the length prefix.
  const Bytes rows[] = {wrong_length, cut, packed(eight_bits), packed(not_bmp), Bytes{1, 0}};
  for (const Bytes& row : rows) EXPECT_EQ(bitmap_from_packed(row.data(), row.size()), nullptr) << row.size();
  EXPECT_EQ(bitmap_from_packed(nullptr, 0), nullptr);
  EXPECT_EQ(load_packed_bitmap(GetModuleHandleW(nullptr), 4242), nullptr);  // no such resource
}

}  // namespace
}  // namespace cavalon
