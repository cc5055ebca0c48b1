// The archive under Wine: builder-made installers hand every file entry to
// the file phase in order, for each cipher, with and without compression,
// with the archive in the section or in the file; and every kind of archive
// damage ends the run with its numbered corrupt-installer error before the
// damaged entry is handed on.
//
// The runs are silent and observed through the settings dump: "run.archive"
// and one "run.entry = <index> <name> <size> <ok|checksum|damaged|streamed>" per entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#include "authoring/builder.h"
#include "authoring/installer_image.h"
#include "authoring/project.h"
#include "format/checksum.h"
#include "format/payload_format.h"
#include "tests/fixtures/installer_fixture.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct StubRun {
  int exitCode = -1;
  std::vector<std::string> entries;  // the run.entry values in order
  std::string archive;               // the last run.archive value
  std::string fatal;
  std::string dump;
  std::string installPath;  // run.install_path, unescaped
};

uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) | (uint32_t(b.at(at + 1)) << 8) | (uint32_t(b.at(at + 2)) << 16) |
         (uint32_t(b.at(at + 3)) << 24);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

std::string corrupt_message(int code) {
  return "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
         "caused by a virus on your computer.  The installation cannot proceed.\\r\\n\\r\\nDelete the corrupted "
         "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
         "viruses.\\r\\n\\r\\nError code: " +
         std::to_string(code);
}

// Where the archive and its header fields lie in an installer file.
struct Layout {
  size_t section = 0;  // file offset of the payload section
  size_t archive = 0;  // file offset of the archive (in the section or after it)
  uint32_t archiveLength = 0;
  std::vector<int32_t> partSizes;
};

Layout layout_of(const Bytes& file) {
  const authoring::InstallerReadResult r = authoring::read_installer(file);
  EXPECT_EQ(r.errorCode, 0) << r.error;
  Layout l;
  l.section = r.section->rawPointer;
  l.archive = l.section + r.payload->header.configEndOffset;
  l.archiveLength = uint32_t(r.payload->header.archiveLength);
  l.partSizes = r.payload->header.partSizes;
  return l;
}

// The header's archive checksum made to match damaged archive bytes, so that
// the damage reaches the block checks.
void refresh_archive_check(Bytes& file, const Layout& l, uint32_t archive_length) {
  put32(file, l.section + kHeaderArchiveLengthOffset, archive_length);
  put32(file, l.section + kHeaderArchiveCheckOffset,
        payloadChecksum(file.data() + l.archive, int32_t(archive_length)));
}

// Offset (in the file) of block `k`.
size_t block_at(const Bytes& file, const Layout& l, int k) {
  size_t at = l.archive;
  for (int i = 0; i < k; ++i) at += 8 + get32(file, at);
  return at;
}

class ArchiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<WinePrefix>("archive");
    make_tree();
  }
  static void TearDownTestSuite() {
    prefix_.reset();
    fs::remove_all(scratch_dir());
  }

  // A few hundred files in nested folders, ASCII and non-ASCII names, empty
  // and larger files among them.
  static void make_tree() {
    const fs::path root = scratch_dir() / "tree";
    fs::remove_all(root);
    for (int i = 0; i < 240; ++i) {
      const std::string folder = i % 3 == 0 ? "" : i % 3 == 1 ? "lib/" : "lib/deep/x/";
      const std::string name = folder + (i % 20 == 7 ? "d\xC3\xA9j\xC3\xA0_" : "file_") + std::to_string(i) + ".dat";
      std::string content;
      const size_t size = i % 50 == 0 ? 0 : i % 50 == 1 ? 300000 : size_t(i) * 13;
      uint32_t x = uint32_t(i) + 1;
      for (size_t k = 0; k < size; ++k) {
        x = x * 1103515245u + 12345u;
        content.push_back(char('a' + (x >> 16) % 11));
      }
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary) << content;
      files_.push_back({name, size});
    }
    std::sort(files_.begin(), files_.end());
  }

  static Bytes build(const std::string& options, const std::string& name) {
    const std::string toml = "[product]\nname = \"Archive " + name + "\"\n" + options +
                             "\n[[file]]\nsource = \"tree/**/*.dat\"\n";
    const authoring::ProjectLoad load = authoring::load_project_text(toml, "p.toml", scratch_dir());
    EXPECT_TRUE(load.project.has_value()) << (load.diagnostics.empty() ? "" : load.diagnostics[0].text());
    return authoring::build_installer_image(*load.project, fixture::read_file(stub_path()));
  }

  static StubRun run(const Bytes& image, const std::string& name) {
    const fs::path program = scratch_dir() / (name + ".exe");
    fixture::write_file(program, image);
    const fs::path dump = scratch_dir() / "dump.txt";
    fs::remove(dump);
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    StubRun result;
    result.exitCode = prefix_->run(program, {"/silent"}).exitCode;
    unsetenv("CAVALON_DUMP_SETTINGS");
    std::ifstream in(dump, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    result.dump = text.str();
    std::istringstream lines(result.dump);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("run.entry = ", 0) == 0) result.entries.push_back(line.substr(12));
      if (line.rfind("run.archive = open", 0) == 0) result.archive = line.substr(19);
      if (line.rfind("fatal = ", 0) == 0) result.fatal = line.substr(8);
      if (line.rfind("run.install_path = ", 0) == 0) {
        for (size_t i = 19; i < line.size(); ++i) {
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          result.installPath += line[i];
        }
      }
    }
    fs::remove(program);
    return result;
  }

  // What the dump says for entry i of the tree, in install order.
  static std::string expected_entry(size_t i) {
    std::string name = files_[i].first;
    std::replace(name.begin(), name.end(), '/', '\\');
    std::string escaped;
    for (char c : name) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // Above 64 KB an entry is inflated as it is written: its check comes then.
    const char* state = files_[i].second > (64 << 10) ? " streamed" : " ok";
    return std::to_string(i) + " " + escaped + " " + std::to_string(files_[i].second) + state;
  }

  // The tree's files that exist below the run's installation folder.
  static size_t installed_tree_files(const StubRun& r) {
    if (r.installPath.empty()) return 0;
    const fs::path folder = prefix_->host_path(r.installPath);
    size_t count = 0;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file() && it->path().extension() == ".dat") ++count;
    return count;
  }
  static bool entry_installed(const StubRun& r, size_t i) {
    return !r.installPath.empty() && fs::exists(prefix_->host_path(r.installPath) / files_[i].first);
  }

  static inline std::unique_ptr<WinePrefix> prefix_;
  static inline std::vector<std::pair<std::string, size_t>> files_;  // relative path below tree, size
};

TEST_F(ArchiveTest, EveryCodingAndPlaceDeliversEveryEntryInOrder) {
  struct Variant {
    const char* name;
    const char* options;
  };
  const Variant variants[] = {
      {"xor-compressed", ""},
      {"xor-plain", "[flags]\ncompress_archive = false\n"},
      {"blowfish-compressed", "[payload]\ncipher = \"blowfish\"\n"},
      {"blowfish-plain", "[payload]\ncipher = \"blowfish\"\n[flags]\ncompress_archive = false\n"},
      {"in-file-xor", "[installer]\narchive_in_file = true\n"},
      {"in-file-blowfish", "[installer]\narchive_in_file = true\n[payload]\ncipher = \"blowfish\"\n"},
  };
  for (const Variant& v : variants) {
    const Bytes image = build(v.options, v.name);
    const Layout l = layout_of(image);
    const StubRun r = run(image, v.name);
    EXPECT_EQ(r.fatal, "") << v.name;
    EXPECT_EQ(r.archive, std::to_string(l.archiveLength) + " bytes, " + std::to_string(files_.size()) + " entries")
        << v.name;
    ASSERT_EQ(r.entries.size(), files_.size()) << v.name << "\n" << r.dump.substr(0, 2000);
    for (size_t i = 0; i < files_.size(); ++i) EXPECT_EQ(r.entries[i], expected_entry(i)) << v.name;
  }
}

TEST_F(ArchiveTest, ArchiveInTheFileIsAValidPeFile) {
  const Bytes image = build("[installer]\narchive_in_file = true\n", "pe");
  const authoring::InstallerReadResult read = authoring::read_installer(image);
  ASSERT_EQ(read.errorCode, 0) << read.error;
  const authoring::PeLayout pe = authoring::read_pe_layout(image);
  const authoring::PeSection& s = *read.section;
  EXPECT_EQ(s.rawSize % pe.fileAlignment, 0u);
  EXPECT_EQ(s.rawPointer % pe.fileAlignment, 0u);
  EXPECT_EQ(s.rawPointer, pe.sections.back().rawPointer) << "the payload section is the last one";
  EXPECT_EQ(read.peChecksumStored, read.peChecksumComputed);
  EXPECT_EQ(read.payload->header.stubCheck, read.stubCheckComputed);
  // The archive runs from the end of the configuration block to the end of the file.
  const Layout l = layout_of(image);
  EXPECT_GT(image.size(), size_t(s.rawPointer) + s.rawSize) << "the archive goes on past the section";
  EXPECT_EQ(l.archive + l.archiveLength, image.size());
  EXPECT_EQ(get32(image, l.section + kHeaderArchiveCheckOffset),
            payloadChecksum(image.data() + l.archive, int32_t(l.archiveLength)));
  // It loads and passes its archive checks (delivery is shown above).
  const StubRun r = run(image, "pe");
  EXPECT_EQ(r.fatal, "");
  EXPECT_EQ(r.entries.size(), files_.size());
}

TEST_F(ArchiveTest, DamageEndsWithItsNumberBeforeTheDamagedEntry) {
  const Bytes in_section = build("", "damage");
  const Bytes in_file = build("[installer]\narchive_in_file = true\n", "damage-file");
  const Bytes blowfish = build("[payload]\ncipher = \"blowfish\"\n", "damage-blowfish");
  struct Row {
    const char* what;
    const Bytes* base;
    std::function<void(Bytes&, const Layout&)> damage;
    int code;
    size_t delivered;  // entries handed on before the error
  };
  const Row rows[] = {
      {"archive longer than the header says (in the section)", &in_section,
       [](Bytes& f, const Layout& l) {
         put32(f, l.section + kHeaderPayloadLengthOffset, get32(f, l.section + kHeaderPayloadLengthOffset) + 1);
       },
       46, 0},
      // Length and payload length raised together: consistent, but past what the
      // loader maps; reading on would leave the mapping.
      {"archive claimed beyond the mapped section", &in_section,
       [](Bytes& f, const Layout& l) {
         const uint32_t more = 1u << 20;
         put32(f, l.section + kHeaderPayloadLengthOffset, get32(f, l.section + kHeaderPayloadLengthOffset) + more);
         put32(f, l.section + kHeaderArchiveLengthOffset, l.archiveLength + more);
       },
       46, 0},
      {"bytes appended after an archive in the file", &in_file, [](Bytes& f, const Layout&) { f.push_back(0); }, 46,
       0},
      {"archive cut short (in the file)", &in_file, [](Bytes& f, const Layout&) { f.pop_back(); }, 46, 0},
      {"one archive byte changed", &in_section, [](Bytes& f, const Layout& l) { f[l.archive + 100] ^= 1; }, 55, 0},
      {"one archive byte changed (in the file)", &in_file,
       [](Bytes& f, const Layout& l) { f[l.archive + l.archiveLength - 1] ^= 1; }, 55, 0},
      {"second block's storedLength 0", &in_section,
       [](Bytes& f, const Layout& l) {
         put32(f, block_at(f, l, 1), 0);
         refresh_archive_check(f, l, l.archiveLength);
       },
       61, 1},
      {"second block's storedLength negative", &in_section,
       [](Bytes& f, const Layout& l) {
         put32(f, block_at(f, l, 1), 0xFFFFFFF0u);
         refresh_archive_check(f, l, l.archiveLength);
       },
       61, 1},
      {"second block's storedLength beyond the archive", &in_section,
       [](Bytes& f, const Layout& l) {
         put32(f, block_at(f, l, 1), l.archiveLength);
         refresh_archive_check(f, l, l.archiveLength);
       },
       63, 1},
      {"last block cut short (in the file)", &in_file,
       [](Bytes& f, const Layout& l) {
         f.pop_back();
         refresh_archive_check(f, l, l.archiveLength - 1);
       },
       63, 239},
      {"a byte of the second block changed", &in_section,
       [](Bytes& f, const Layout& l) {
         f[block_at(f, l, 1) + 9] ^= 0x10;
         refresh_archive_check(f, l, l.archiveLength);
       },
       62, 1},
      {"second block's enciphered form not whole 8-byte units", &blowfish,
       [](Bytes& f, const Layout& l) {
         const size_t at = block_at(f, l, 1);
         const uint32_t shorter = get32(f, at) - 1;
         put32(f, at, shorter);
         put32(f, at + 4, payloadChecksum(f.data() + at + 8, int32_t(shorter)));
         refresh_archive_check(f, l, l.archiveLength);
       },
       60, 1},
      {"an extra block after the last entry (in the file)", &in_file,
       [](Bytes& f, const Layout& l) {
         const uint8_t block[] = {1, 0, 0, 0, 0, 0, 0, 0, 'x'};
         f.insert(f.end(), block, block + sizeof block);
         put32(f, l.archive + l.archiveLength + 4, payloadChecksum("x", 1));
         refresh_archive_check(f, l, l.archiveLength + sizeof block);
       },
       80, 240},
  };
  for (const Row& row : rows) {
    Bytes file = *row.base;
    const Layout l = layout_of(file);
    row.damage(file, l);
    const StubRun r = run(file, "damaged");
    EXPECT_EQ(r.exitCode, 1) << row.what;
    EXPECT_EQ(r.fatal, corrupt_message(row.code)) << row.what;
    EXPECT_EQ(r.entries.size(), row.delivered) << row.what;
    ASSERT_FALSE(r.installPath.empty()) << row.what << ": the run got as far as its destination";
    if (row.code == 46 || row.code == 55) {
      // Caught before anything is read from the archive: no deletions run, no
      // entry handed on, no file of the archive written.
      EXPECT_EQ(r.dump.find("run.archive"), std::string::npos) << row.what;
      EXPECT_EQ(r.dump.find("run.phase = install_files"), std::string::npos) << row.what;
      EXPECT_EQ(installed_tree_files(r), 0u) << row.what;
    }
    // The damaged entry itself is never written.
    if (row.delivered < files_.size()) {
      EXPECT_FALSE(entry_installed(r, row.delivered)) << row.what;
    }
  }
}

TEST_F(ArchiveTest, NoFilesStillChecksTheArchive) {
  const std::string toml = "[product]\nname = \"Archive none\"\n";
  const authoring::ProjectLoad load = authoring::load_project_text(toml, "p.toml", scratch_dir());
  ASSERT_TRUE(load.project);
  Bytes image = authoring::build_installer_image(*load.project, fixture::read_file(stub_path()));
  const StubRun good = run(image, "none");
  EXPECT_EQ(good.fatal, "");
  EXPECT_EQ(good.archive, "0 bytes, 0 entries");
  EXPECT_TRUE(good.entries.empty());
  const Layout l = layout_of(image);
  put32(image, l.section + kHeaderArchiveCheckOffset, get32(image, l.section + kHeaderArchiveCheckOffset) + 1);
  EXPECT_EQ(run(image, "none").fatal, corrupt_message(55));
}

}  // namespace
}  // namespace cavalon::test
