/*
 * Turns a packed picture into a DIB section the caller owns. load_packed_bitmap finds the resource
 * bytes and hands them to bitmap_from_packed, which inflates them, checks the headers against the
 * inflated length and copies the pixels. A failed check gives null before any bitmap exists.
 */
#include "installer/wizard/packed_bitmap.h"

#include <zlib.h>

#include <cstring>

#include "core/string.h"

namespace cavalon {
namespace {

uint32_t le32(const uint8_t* p) {
  // The casts come before the shifts, since a byte of 128 or more shifted by 24 would overflow a
  // signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Larger than any picture of the wizard: a damaged length never asks for more.
constexpr uint32_t kMaxBitmapFile = 16u << 20;

}  // namespace

HBITMAP bitmap_from_packed(const uint8_t* data, size_t length) {
  if (!data || length < 4) return nullptr;
  const uint32_t file_length = le32(data);
  if (file_length < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || file_length > kMaxBitmapFile) return nullptr;
  String file;
  file.set_length(int32_t(file_length));
  // Goes in as the room available and comes back as the bytes written, so a stream shorter than
  // announced is caught too.
  uLongf inflated = file_length;
  if (uncompress(reinterpret_cast<Bytef*>(file.data()), &inflated, data + 4, uLong(length - 4)) != Z_OK ||
      inflated != file_length)
    return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.bytes());
  BITMAPFILEHEADER head;
  BITMAPINFOHEADER info;
  std::memcpy(&head, bytes, sizeof head);
  std::memcpy(&info, bytes + sizeof head, sizeof info);
  if (head.bfType != 0x4D42 || info.biSize < sizeof info || info.biCompression != BI_RGB ||
      (info.biBitCount != 24 && info.biBitCount != 32) || info.biWidth <= 0 || info.biWidth > 4096 ||
      info.biHeight == 0 || info.biHeight > 4096 || info.biHeight < -4096)
    return nullptr;
  // Rows are padded to four bytes: 37 pixels of 24 bits are 888 bits, which gives 112 bytes.
  const uint64_t stride = (uint64_t(info.biWidth) * info.biBitCount + 31) / 32 * 4;
  // A negative height marks a top-down bitmap; its sign stays in the header.
  const uint64_t rows = uint64_t(info.biHeight < 0 ? -int64_t(info.biHeight) : info.biHeight);
  const uint64_t pixels = stride * rows;
  if (head.bfOffBits < sizeof head + info.biSize || uint64_t(head.bfOffBits) + pixels > file_length) return nullptr;
  BITMAPINFO header = {};
  header.bmiHeader = info;
  // A longer header is cut to the plain one, the part that was copied.
  header.bmiHeader.biSize = sizeof info;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  std::memcpy(bits, bytes + head.bfOffBits, size_t(pixels));
  return bitmap;
}

HBITMAP load_packed_bitmap(HINSTANCE module, int id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return bitmap_from_packed(static_cast<const uint8_t*>(data), SizeofResource(module, found));
}

}  // namespace cavalon
