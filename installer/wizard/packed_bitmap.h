// The wizard's bitmaps as the program carries them: a .bmp file compressed
// with zlib (resources/art/make_bitmaps.py writes them), an RCDATA resource
// each. Stored so, the artwork takes a tenth of its room in the program.
//
// Packed form: the .bmp file's length (u32, little-endian), then the file as
// one zlib stream. Example: load_packed_bitmap(instance, 2) is the side picture.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace cavalon {

// A DIB section of the packed .bmp file at `data` (what LoadImage with
// LR_CREATEDIBSECTION gives for the plain file); null when it is damaged or
// not a 24- or 32-bit uncompressed bitmap. The caller deletes it.
HBITMAP bitmap_from_packed(const uint8_t* data, size_t length);

// The same for RCDATA resource `id` of `module`; null when it is missing.
HBITMAP load_packed_bitmap(HINSTANCE module, int id);

}  // namespace cavalon
