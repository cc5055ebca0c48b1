// The PE32 structure of the stub, as far as appending the payload needs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "authoring/configuration.h"

namespace cavalon::authoring {

struct PeSection {
  std::string name;  // up to 8 characters
  uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0, characteristics = 0;
};

struct PeLayout {
  uint32_t lfanew = 0;
  uint32_t sectionTableOffset = 0;
  uint32_t fileAlignment = 0, sectionAlignment = 0;
  uint32_t sizeOfImage = 0, sizeOfHeaders = 0;
  std::vector<PeSection> sections;
};

// Reads the headers of a 32-bit PE image. Throws BuildError (naming what is
// wrong) for anything that is not a well-formed PE32 file.
PeLayout read_pe_layout(const Bytes& image);

// The section named exactly `name`, if any.
std::optional<PeSection> find_section(const PeLayout& layout, const std::string& name);

struct AppendedSection {
  Bytes image;
  uint32_t rawPointer = 0;  // file offset of the new section's data
  uint32_t rawSize = 0;
};

// A copy of `stub` with one more section that holds `data`, mapped read-only
// by the loader. The section's raw size is `data` rounded up to the larger of
// the file and section alignments; its data starts at a 4 KiB boundary of
// the file (a multiple of the file alignment too), its address at the old SizeOfImage, so
// SizeOfImage and SizeOfInitializedData grow by exactly that raw size (and
// the installer can undo both for its payload-free uninstaller). The PE
// checksum field is left for set_pe_checksum. Throws BuildError when the
// section table has no room, the stub already has a section of that name,
// or the stub is signed.
AppendedSection append_section(const Bytes& stub, const std::string& name, const Bytes& data);
// The same for `dataSize` bytes written elsewhere: `image` is the stub with
// its headers changed, up to rawPointer; the data and the zeros up to
// rawPointer + rawSize are the caller's to write after it.
AppendedSection plan_section(const Bytes& stub, const std::string& name, uint64_t dataSize);

// The image checksum as the Windows loader and tools compute it (16-bit sums
// with carry, the checksum field itself taken as 0, plus the file length).
uint32_t pe_checksum(const Bytes& image, uint32_t lfanew);
// The same over a file that comes in pieces, from its first byte on.
class PeChecksum {
 public:
  explicit PeChecksum(uint32_t lfanew) : lfanew_(lfanew) {}
  void add(const uint8_t* bytes, size_t length);
  uint32_t value() const;

 private:
  uint32_t lfanew_;
  uint64_t position_ = 0;
  uint64_t sum_ = 0;
  uint32_t low_ = 0;  // the first byte of a word not yet complete
};
void set_pe_checksum(Bytes& image, uint32_t lfanew);

}  // namespace cavalon::authoring
