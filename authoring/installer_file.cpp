/*
 * Builds an installer in place on disk, holding the stub, the record and one archive block at a
 * time instead of the whole archive. It first works out how long the payload prefix will be, lets
 * the archive writer stream its blocks behind that gap, then fills in the prefix and the headers
 * from the totals the writer returns. The two checksums come last and in a fixed order: the stub
 * check goes into the prefix, and the PE checksum then covers the finished file. If the prefix
 * turns out to have another length than planned, the small archive is read back and the image is
 * assembled in memory.
 */
#include "authoring/installer_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "authoring/build_error.h"
#include "authoring/installer_image.h"
#include "authoring/pe_image.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

// Owns the output stream and turns a failed open, write, read or close into an OutputError that
// names the path. Writes are positioned, so they may come in any order and leave gaps to be filled
// later.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& path)
      : path_(path) {
    // Cleared first, so that a code left by some earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    // Reading is needed as well as writing, because the checksum is taken from the file itself;
    // trunc also creates a file that does not exist.
    file_.open(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    check();
  }
  void write_at(uint64_t at, const uint8_t* bytes, size_t length) {
    file_.seekp(std::streamoff(at));
    file_.write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
    check();
  }
  void write_at(uint64_t at, const Bytes& bytes) { write_at(at, bytes.data(), bytes.size()); }
  void zeros_at(uint64_t at, uint64_t count) {
    // At most 1 MiB of zeros is held and reused: a count of 2500000 goes out as 1048576, 1048576
    // and 402848 bytes. A count of 0 writes nothing.
    const Bytes zeros(size_t(std::min<uint64_t>(count, 1 << 20)), 0);
    for (uint64_t done = 0; done < count;) {
      const size_t n = size_t(std::min<uint64_t>(count - done, zeros.size()));
      write_at(at + done, zeros.data(), n);
      done += n;
    }
  }
  // The image checksum over the file as it stands, `length` bytes.
  uint32_t pe_checksum(uint32_t lfanew, uint64_t length) {
    // Buffered writes must reach the file before it is read back, and the stream switches from
    // writing to reading through the seek.
    file_.flush();
    file_.seekg(0);
    PeChecksum sum(lfanew);
    Bytes piece(1 << 20);
    for (uint64_t done = 0; done < length;) {
      const size_t n = size_t(std::min<uint64_t>(length - done, piece.size()));
      file_.read(reinterpret_cast<char*>(piece.data()), std::streamsize(n));
      check();
      sum.add(piece.data(), n);
      done += n;
    }
    return sum.value();
  }
  void close() {
    // Closing flushes what is still buffered, so a full disk may show up here; the stream's
    // destructor would swallow that error.
    file_.close();
    check();
  }

 private:
  // The streams keep no reason of their own; the system's is in errno.
  void check() {
    if (file_) return;
    const int error = errno;
    throw OutputError("cannot write \"" + path_.string() + "\"" + (error ? std::string(": ") + std::strerror(error) : ""));
  }
  fs::path path_;
  std::fstream file_;
};

// Little-endian: 0x11223344 is stored as 44 33 22 11. The at() call throws if the field does not
// fit the buffer.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

}  // namespace

void write_installer_file(const fs::path& path, const Bytes& stub, const Bytes& record, uint32_t flags2,
                          const PayloadOptions& payload_options, bool in_file, size_t part_count,
                          const ArchiveWriter& write_archive) {
  // The layout, the trial prefix and the section plan are computed before the file is opened, so a
  // stub rejected by them leaves an existing file at this path untouched.
  const PeLayout layout = read_pe_layout(stub);
  ArchiveFacts facts;
  // The number of parts is already known, their sizes are not; zeros keep the places until the
  // archive writer reports them.
  facts.partSizes.assign(part_count, 0);
  facts.inFile = in_file;
  facts.sectionAlignment = std::max(layout.fileAlignment, layout.sectionAlignment);
  // The prefix's length does not depend on the archive, except for an
  // archive in the file shorter than the section's padding (handled below):
  // its blocks can go to their place before the header is known.
  facts.length = in_file ? facts.sectionAlignment : 0;
  const size_t prefix_length = write_payload_prefix(record, flags2, payload_options, facts).bytes.size();
  // A length of 1 is enough to learn where the section starts. The final plan further down has to
  // give the same rawPointer, since the archive is placed by this one.
  const uint32_t raw_pointer = plan_section(stub, kPayloadSectionName, 1).rawPointer;

  OutputFile out(path);
  const uint64_t archive_at = uint64_t(raw_pointer) + prefix_length;
  uint64_t written = 0;
  // Blocks are laid end to end in the order they arrive; `written` is the offset of the next one
  // from the start of the archive.
  const ArchiveSummary archive = write_archive([&](const Bytes& block) {
    out.write_at(archive_at + written, block);
    written += block.size();
  });
  facts.partSizes = archive.partSizes;
  facts.length = archive.length;
  facts.check = archive.check;
  PayloadPrefix prefix = write_payload_prefix(record, flags2, payload_options, facts);

  uint64_t file_length = 0;
  if (prefix.bytes.size() != prefix_length) {
    // A tiny archive in the file: the configuration block grew to fill the
    // padding. The archive is shorter than one alignment unit; lay it out
    // in memory.
    out.close();
    Bytes bytes(size_t(archive.length));
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(archive_at));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
      throw OutputError("cannot read back \"" + path.string() + "\"");
    in.close();
    PayloadArchive whole;
    whole.bytes = std::move(bytes);
    whole.partSizes = archive.partSizes;
    whole.inFile = in_file;
    whole.sectionAlignment = facts.sectionAlignment;
    const PayloadImage payload = write_payload_with_archive(record, flags2, payload_options, whole);
    const Bytes image = assemble_installer(stub, payload.section, payload.overlay);
    OutputFile again(path);
    again.write_at(0, image);
    again.close();
    return;
  }

  // From here the prefix has its planned length, so the blocks already on disk lie directly behind
  // it.
  const uint64_t section_length = prefix.bytes.size() + prefix.archiveInSection;
  const AppendedSection section = plan_section(stub, kPayloadSectionName, section_length);
  const uint32_t lfanew = layout.lfanew;
  // The stub check covers bytes behind the PE CheckSum field, so patching that field at the end
  // does not upset it. It has to be in the prefix before the PE checksum is taken, which covers
  // the prefix too.
  const uint32_t check = stub_check_of(section.image, lfanew, section.rawPointer);
  put32(prefix.bytes, kHeaderStubCheckOffset, check);
  Bytes head = section.image;
  out.write_at(0, head);
  out.write_at(section.rawPointer, prefix.bytes);
  const uint64_t archive_end = archive_at + archive.length;
  const uint64_t section_end = uint64_t(section.rawPointer) + section.rawSize;
  // The section's raw size is rounded up, so the tail needs zeros: an archive ending at 0x1234 in
  // a section ending at 0x1400 gets 460 of them. An archive in the file lies outside the section
  // and needs none.
  if (!in_file && archive_end < section_end) out.zeros_at(archive_end, section_end - archive_end);
  file_length = std::max(archive_end, section_end);
  // Taken after all other bytes are in place; just the four bytes of the field are written
  // afterwards.
  put32(head, lfanew + kPeChecksumFieldOffset, out.pe_checksum(lfanew, file_length));
  out.write_at(lfanew + kPeChecksumFieldOffset, head.data() + lfanew + kPeChecksumFieldOffset, 4);
  out.close();
}

}  // namespace cavalon::authoring
