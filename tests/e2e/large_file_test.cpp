// Files larger than the streaming threshold are inflated into the file as
// they are written: they arrive byte for byte whatever the block form
// (compressed or not, enciphered or not, archive in the section or in the
// file), and the settings dump shows that they were streamed. A streamed
// entry whose content fails its check: damaged_entry_test.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Half text that compresses, half bytes that do not.
std::string large_content(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s;
  s.reserve(size);
  while (s.size() < size / 2) s += "line " + std::to_string(s.size()) + " of a large file\n";
  while (s.size() < size) s += char(random() & 0xFF);
  return s;
}

TEST(LargeFiles, AreStreamedIntoPlaceInEveryBlockForm) {
  const fs::path dir = scratch_dir() / "large-files";
  fs::remove_all(dir);
  fs::create_directories(dir / "files");
  const std::string big = large_content(9 << 20, 1), bigger = large_content(13 << 20, 2);
  std::ofstream(dir / "files" / "big.bin", std::ios::binary) << big;
  std::ofstream(dir / "files" / "bigger.bin", std::ios::binary) << bigger;
  std::ofstream(dir / "files" / "small.txt") << "small";
  const struct {
    const char* name;
    const char* settings;
  } forms[] = {
      {"compressed", ""},
      {"stored", "[flags]\ncompress_archive = false\n"},
      {"blowfish", "[payload]\ncipher = \"blowfish\"\n"},
      {"in-file", "[payload]\ncipher = \"blowfish\"\n[installer]\narchive_in_file = true\n"},
  };
  WinePrefix wine("large-files");
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string folder = std::string("C:\\Large\\") + form.name;
    // A product of its own per form: a second one of the same name would
    // install over the first, in its folder.
    std::ofstream(dir / "p.toml") << "[product]\nname = \"Large " << form.name << "\"\ninstall_folder = '" << folder << "'\n"
                                  << form.settings << "[[file]]\nsource = \"files/*\"\n";
    const fs::path exe = dir / (std::string(form.name) + ".exe");
    ASSERT_EQ(authoring::build_installer({dir / "p.toml", exe, stub_path()}).exitCode, 0);
    const fs::path dump = dir / "dump.txt";
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    EXPECT_EQ(wine.run(exe, {"/silent"}).exitCode, 1);
    unsetenv("CAVALON_DUMP_SETTINGS");
    const std::string events = read(dump);
    EXPECT_NE(events.find("big.bin 9437184 streamed"), std::string::npos) << events;
    EXPECT_NE(events.find("bigger.bin 13631488 streamed"), std::string::npos) << events;
    EXPECT_NE(events.find("small.txt 5 ok"), std::string::npos) << events;
    EXPECT_TRUE(read(wine.host_path(folder + "\\big.bin")) == big);
    EXPECT_TRUE(read(wine.host_path(folder + "\\bigger.bin")) == bigger);
    EXPECT_EQ(read(wine.host_path(folder + "\\small.txt")), "small");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cavalon::test
