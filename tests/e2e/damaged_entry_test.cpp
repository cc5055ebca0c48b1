// A damaged file entry ends the installation with its corrupt-installer
// number, and the run is rolled back: nothing of it, nor of the entries
// before it, stays on the disk, and a file it replaced has its old content
// again. The entries are made here with the builder's own writers, then
// damaged as the builder never would.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "authoring/archive.h"
#include "authoring/installer_image.h"
#include "authoring/payload.h"
#include "authoring/pe_image.h"
#include "authoring/project.h"
#include "authoring/record_writer.h"
#include "format/file_entry.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;
using authoring::Bytes;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An installer whose archive holds these plain parts (FileEntry records),
// with the header's part sizes as given.
Bytes installer_with_parts(const std::vector<Bytes>& parts, const std::vector<int32_t>& part_sizes) {
  const authoring::ProjectLoad load = authoring::load_project_text(
      "[product]\nname = \"Damage\"\ninstall_folder = 'C:\\Damage'\n", "damage.toml", scratch_dir());
  EXPECT_TRUE(load.project.has_value());
  const authoring::Project& project = *load.project;
  const Bytes record = authoring::write_record(project.config);
  const uint32_t flags2 = project.config.productFlags2;
  authoring::ArchiveOptions options;
  options.compress = true;
  options.cipherKey = authoring::payload_cipher_key(record, flags2, project.payload);
  authoring::PayloadArchive archive;
  for (const Bytes& part : parts) {
    const Bytes block = authoring::make_archive_block(part, options);
    archive.bytes.insert(archive.bytes.end(), block.begin(), block.end());
  }
  archive.partSizes = part_sizes;
  const Bytes stub = read_all(stub_path());
  const authoring::PeLayout layout = authoring::read_pe_layout(stub);
  archive.sectionAlignment = std::max(layout.fileAlignment, layout.sectionAlignment);
  const authoring::PayloadImage payload =
      authoring::write_payload_with_archive(record, flags2, project.payload, archive);
  return authoring::assemble_installer(stub, payload.section, payload.overlay);
}

Bytes entry_record(const std::string& name, int32_t kind, const std::string& content) {
  FileEntry entry;
  entry.name = name;
  entry.kind = kind;
  ByteWriter out;
  EXPECT_TRUE(write_file_entry(out, entry, content.data(), content.size()));
  return out.take();
}

// What a folder holds, name by name, with each file's bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (e.is_directory()) {
      files[name + "/"] = "";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      files[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

TEST(DamagedEntry, EndsWithItsNumberAndRollsBackTheRun) {
  struct Row {
    const char* what;
    int code;
    size_t size = 16;  // above 64 KB the entry is streamed: its check comes as it is written
  };
  // (A negative part size or one above the limit never gets this far: the
  // header's own check refuses it with 28 at the start.)
  const Row rows[] = {{"empty name", 70},
                      {"content checksum", 100},
                      {"kind 3", 110},
                      {"content checksum of a streamed entry", 100, 5 << 20},
                      {"content checksum of a streamed entry whose block is read whole", 100, 100 << 10}};
  const fs::path dir = scratch_dir() / "damaged-entry";
  fs::create_directories(dir);
  WinePrefix wine("damaged-entry");
  std::map<std::string, std::string> before;  // nothing: C:\Damage does not exist
  ASSERT_FALSE(fs::exists(wine.host_path("C:\\Damage")));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string content = "the damaged file";
    content.resize(r.size, 'd');
    Bytes damaged = entry_record("bad.txt", r.code == 110 ? 3 : 0, content);
    const int32_t size = int32_t(content.size());
    if (r.code == 70) damaged.erase(damaged.begin(), damaged.begin() + 7);  // "bad.txt", its NUL stays
    if (r.code == 100) damaged[damaged.size() - 5] ^= 0x20;  // the last content byte
    // A good entry first: it is installed; the damaged one ends the run.
    const Bytes good = entry_record("good.txt", 0, "fine");
    const fs::path setup = dir / ("setup-" + std::to_string(r.code) + "-" + std::to_string(r.size) + ".exe");
    const Bytes image = installer_with_parts({good, damaged}, {4, size});
    std::ofstream(setup, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));

    const fs::path dump = dir / ("dump-" + std::to_string(r.code) + "-" + std::to_string(r.size) + ".txt");
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    const RunResult run = wine.run(setup, {"/silent"});
    unsetenv("CAVALON_DUMP_SETTINGS");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Error code: " + std::to_string(r.code)), std::string::npos) << text;
    // The first run installed into a new folder, which is gone again; the
    // later ones replaced good.txt of an earlier installation, which is back.
    EXPECT_EQ(snapshot(wine.host_path("C:\\Damage")), before);
    if (&r == &rows[0]) {
      fs::create_directories(wine.host_path("C:\\Damage\\sub"));
      std::ofstream(wine.host_path("C:\\Damage\\good.txt"), std::ios::binary) << "the earlier version";
      before = snapshot(wine.host_path("C:\\Damage"));
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cavalon::test
