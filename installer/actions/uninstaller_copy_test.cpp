/*
 * Tests icon_resources on icon files built in memory, so neither an executable nor a file on disk
 * is needed. One test checks the split into images and group data, the other that malformed input
 * is refused.
 */
#include "installer/actions/uninstaller_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// An icon file: directory, 16-byte entries, images back to back.
std::string icon_file(const std::vector<std::string>& images) {
  std::string out;
  auto put16 = [&](uint32_t v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(0), put16(1), put16(uint32_t(images.size()));
  // Image data starts after the 6-byte header and the 16-byte entries: with two images the first
  // lies at 38, and the second at 49 after the 11 bytes of "first image".
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out += char(16 * (i + 1)), out += char(16 * (i + 1)), out += char(0), out += char(0);
    put16(1), put16(32), put32(uint32_t(images[i].size())), put32(offset);
    offset += uint32_t(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

// Both conversions pass the length explicitly, because icon data contains zero bytes that would
// end a C string.
std::string bytes(const String& s) { return std::string(s.bytes(), size_t(s.length())); }
String text(const std::string& s) {
  String out;
  out.append(s.data(), int32_t(s.size()));
  return out;
}

TEST(UninstallerIcon, EachImageBecomesAnIconAndTheGroupNamesThemByNumber) {
  const std::string file = icon_file({"first image", "second"});
  IconResources resources;
  ASSERT_TRUE(icon_resources(text(file), resources));
  ASSERT_EQ(resources.images.size(), 2u);
  EXPECT_EQ(bytes(resources.images[0]), "first image");
  EXPECT_EQ(bytes(resources.images[1]), "second");
  // Header as in the file, then each entry's first 12 bytes and its identifier.
  std::string group = file.substr(0, 6);
  // Twelve of the entry's 16 bytes are kept; the 4-byte file offset gives way to the 2-byte
  // identifier. The second entry starts at 6 + 16 = 22.
  group += file.substr(6, 12) + std::string("\x01\x00", 2);
  group += file.substr(22, 12) + std::string("\x02\x00", 2);
  EXPECT_EQ(bytes(resources.group), group);
}

TEST(UninstallerIcon, DataThatIsNoIconFileIsRefusedWithoutReadingPastIt) {
  const std::string good = icon_file({"image"});
  std::string cursor = good;
  cursor[2] = 2;  // type 2: a cursor file
  std::string beyond = good;
  // The low byte of the length field: 200 bytes from offset 22 do not fit a file of 27.
  beyond[6 + 8] = char(200);  // the image's length runs past the end
  std::string no_images = good.substr(0, 6);
  no_images[4] = 0;
  // The last case is cut inside its only directory entry: 12 bytes where the count asks for 22.
  for (const std::string& bad : {std::string(), std::string("BM"), cursor, beyond, no_images, good.substr(0, 12)}) {
    IconResources resources;
    EXPECT_FALSE(icon_resources(text(bad), resources));
    EXPECT_TRUE(resources.images.empty());
  }
}

}  // namespace
}  // namespace cavalon
