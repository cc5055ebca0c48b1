/*
 * Checks, on a real stub executable read from disk, that a section can be appended to a PE image
 * and that the result can be read back. The fixture loads the stub before each test; the tests
 * build images with append_section or assemble_installer and compare header fields, sizes and
 * checksums with the stub's own. The refusal and reading tests run tables of rows, where a row
 * damages a fresh copy of an image and names the outcome expected. Header offsets written as
 * numbers are counted from the PE signature at lfanew.
 */
#include "authoring/pe_image.h"

#include <gtest/gtest.h>

#include <fstream>

#include "authoring/build_error.h"
#include "authoring/installer_image.h"
#include "authoring/payload.h"
#include "authoring/test_fixtures.h"
#include "format/checksum.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

Bytes read_stub() {
  // A file that cannot be opened gives an empty buffer here, not an exception; SetUp turns that
  // into a test failure.
  std::ifstream in(CAVALON_STUB, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t get32(const Bytes& b, size_t at) {
  // The lowest byte comes first, so the bytes 78 56 34 12 give 0x12345678. Using at() makes an
  // offset past the end throw instead of reading outside the buffer.
  return uint32_t(b.at(at)) | (uint32_t(b.at(at + 1)) << 8) | (uint32_t(b.at(at + 2)) << 16) |
         (uint32_t(b.at(at + 3)) << 24);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

class PeImage : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = read_stub();
    // A fatal failure in SetUp keeps the test body from running, so the tests may index into stub_
    // without checking it.
    ASSERT_FALSE(stub_.empty()) << "build the stub first: " << CAVALON_STUB;
  }
  Bytes stub_;
};

TEST_F(PeImage, ChecksumAgreesWithTheLinker) {
  // The mingw linker writes the stub's checksum with its own implementation.
  const PeLayout layout = read_pe_layout(stub_);
  const uint32_t stored = get32(stub_, layout.lfanew + kPeChecksumFieldOffset);
  // A stored zero would mean that the linker wrote no checksum, and the comparison below would
  // then say nothing about the algorithm.
  ASSERT_NE(stored, 0u);
  EXPECT_EQ(pe_checksum(stub_, layout.lfanew), stored);
}

TEST_F(PeImage, AppendedSectionIsAlignedAndCounted) {
  const PeLayout before = read_pe_layout(stub_);
  // 5000 is a multiple of neither 512 nor 4096, so the exact virtual size and the padded raw size
  // have to differ. With a section alignment of 4096, for example, the raw size is at least 8192.
  const Bytes data(5000, 0xAB);
  const AppendedSection out = append_section(stub_, ".setup", data);
  const PeLayout after = read_pe_layout(out.image);
  ASSERT_EQ(after.sections.size(), before.sections.size() + 1);
  for (size_t i = 0; i < before.sections.size(); ++i) EXPECT_EQ(after.sections[i].name, before.sections[i].name);
  const PeSection& s = after.sections.back();
  EXPECT_EQ(s.name, ".setup");
  EXPECT_EQ(s.virtualSize, 5000u);
  EXPECT_EQ(s.rawPointer % before.fileAlignment, 0u);
  EXPECT_EQ(s.rawPointer % 4096, 0u);  // a page of the file: the loader maps it, Wine included
  EXPECT_GE(s.rawPointer, stub_.size());
  EXPECT_EQ(s.virtualAddress % before.sectionAlignment, 0u);
  EXPECT_EQ(s.rawSize % before.sectionAlignment, 0u);
  EXPECT_EQ(s.rawSize % before.fileAlignment, 0u);
  EXPECT_GE(s.virtualAddress, before.sizeOfImage);
  EXPECT_EQ(s.characteristics, 0x40000040u);  // initialised data, readable: mapped by the loader
  // The raw size can stand in for the virtual extent because it is itself a multiple of the
  // section alignment, as checked above.
  EXPECT_EQ(after.sizeOfImage, s.virtualAddress + s.rawSize);
  EXPECT_EQ(out.image.size(), size_t(s.rawPointer) + s.rawSize);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.image.begin() + s.rawPointer));
  const uint32_t lfanew = before.lfanew;
  EXPECT_EQ(get32(out.image, lfanew + 32), get32(stub_, lfanew + 32) + s.rawSize);  // SizeOfInitializedData
}

// The installer builds its payload-free uninstaller by taking the file up to
// the payload, dropping the section and reducing the two sizes by its raw
// size. Done to our output, that must give back the stub.
TEST_F(PeImage, RemovingTheSectionAsTheInstallerDoesGivesBackTheStub) {
  const Bytes installer = assemble_installer(stub_, write_payload(testing::full_configuration(), {}));
  const PeLayout layout = read_pe_layout(installer);
  const PeSection& s = layout.sections.back();
  Bytes image(installer.begin(), installer.begin() + s.rawPointer);
  const uint32_t pe = layout.lfanew;
  // The section count lies 6 bytes into the PE header. Reducing its low byte alone is enough while
  // the count is 1 to 255.
  image[pe + 6] -= 1;
  put32(image, pe + 32, get32(image, pe + 32) - s.rawSize);
  // Offset 80 is SizeOfImage: 4 bytes of signature, 20 of file header and 56 into the optional
  // header.
  put32(image, pe + 80, get32(image, pe + 80) - s.rawSize);
  std::fill(image.begin() + layout.sectionTableOffset + 40 * (layout.sections.size() - 1),
            image.begin() + layout.sectionTableOffset + 40 * layout.sections.size(), 0);
  Bytes stub = stub_;
  stub.resize(image.size(), 0);  // up to the page where the section began: zeros
  ASSERT_EQ(stub_.size() % read_pe_layout(stub_).fileAlignment, 0u);
  for (size_t i = pe + 88; i < pe + 92; ++i) image[i] = stub[i];  // only the PE checksum differs
  EXPECT_TRUE(image == stub);
}

TEST_F(PeImage, InstallerChecksumsAreConsistent) {
  Configuration c = testing::full_configuration();
  c.archiveInFile = 0;  // the payload's (empty) archive lies in the section
  const Bytes installer = assemble_installer(stub_, write_payload(c, {}));
  const InstallerReadResult read = read_installer(installer);
  ASSERT_EQ(read.errorCode, 0) << read.error;
  EXPECT_EQ(read.payload->header.stubCheck, read.stubCheckComputed);
  // The stub check covers the bytes from a fixed offset behind lfanew up to the section's raw
  // data, so the payload itself is outside it.
  const uint32_t start = read.layout->lfanew + kStubCheckStartOffset;
  EXPECT_EQ(read.stubCheckComputed,
            payloadChecksum(installer.data() + start, int32_t(read.section->rawPointer - start)));
  EXPECT_EQ(read.peChecksumStored, read.peChecksumComputed);
  EXPECT_EQ(read.peChecksumStored, pe_checksum(installer, read.layout->lfanew));
}

TEST_F(PeImage, StubsThatCannotTakeTheSectionAreRefused) {
  const PeLayout layout = read_pe_layout(stub_);
  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // The optional header begins 24 bytes after lfanew. Its magic 0x020B marks the 64-bit form; in
  // the 32-bit form the data directories begin 96 bytes in, and the size of entry 4, the
  // certificate table, is its second word. The row about the section table sets a byte where the
  // next 40-byte header would go.
  const Row rows[] = {
      {"already an installer", [&](Bytes& b) { b = append_section(b, ".setup", {1}).image; }},
      {"no MZ", [](Bytes& b) { b[0] = 'X'; }},
      {"no PE signature", [&](Bytes& b) { b[layout.lfanew] = 'X'; }},
      {"64-bit optional header", [&](Bytes& b) { b[layout.lfanew + 24] = 0x0B; b[layout.lfanew + 25] = 0x02; }},
      {"signed", [&](Bytes& b) { put32(b, layout.lfanew + 24 + 96 + 8 * 4 + 4, 0x100); }},
      {"no room in the section table",
       [&](Bytes& b) { b[layout.sectionTableOffset + 40 * layout.sections.size() + 3] = 1; }},
      {"cut short", [](Bytes& b) { b.resize(100); }},
  };
  for (const Row& row : rows) {
    Bytes stub = stub_;
    row.damage(stub);
    EXPECT_THROW(append_section(stub, ".setup", {1, 2, 3}), StubError) << row.what;
  }
}

TEST_F(PeImage, ReadingFindsTheInstallersNumbers) {
  const Bytes installer = assemble_installer(stub_, write_payload(testing::full_configuration(), {}));
  const PeLayout layout = read_pe_layout(installer);
  // File offset of the last section header. Within it, byte 6 follows the six characters of
  // ".setup", and PointerToRawData lies at 20.
  const size_t entry = layout.sectionTableOffset + 40 * (layout.sections.size() - 1);
  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
    int code;
  };
  // The bytes 0x01 0x10 read lowest first are 0x1001, which is 4097. A renamed section gives -2,
  // the same code as the bare stub below, because the section is found by its name.
  const Row rows[] = {
      {"e_lfanew 63", [](Bytes& b) { b[60] = 63; b[61] = 0; }, 43},
      {"e_lfanew 4097", [](Bytes& b) { b[60] = 0x01; b[61] = 0x10; }, 43},
      {"3 sections", [&](Bytes& b) { b[layout.lfanew + 6] = 3; b[layout.lfanew + 7] = 0; }, 44},
      {"100 sections", [&](Bytes& b) { b[layout.lfanew + 6] = 100; b[layout.lfanew + 7] = 0; }, 44},
      {"name .setup2", [&](Bytes& b) { b[entry + 6] = '2'; }, -2},
      {"PointerToRawData 0", [&](Bytes& b) { put32(b, entry + 20, 0); }, 9},
  };
  for (const Row& row : rows) {
    Bytes damaged = installer;
    row.damage(damaged);
    EXPECT_EQ(read_installer(damaged).errorCode, row.code) << row.what;
  }
  EXPECT_EQ(read_installer(stub_).errorCode, -2) << "the bare stub has no installation data";
}

}  // namespace
}  // namespace cavalon::authoring
