// Shared-file reference counts under Wine, read from outside: the system's
// SharedDLLs table after installing a product, installing it again and
// installing a second product that shares one file; a file listed twice, the
// same path with and without a marker, a name outside every code page; no
// counting without uninstall support; a missing table reported once.
#include <gtest/gtest.h>

#include <fstream>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kSharedDlls[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr char kUninstallRoot[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kCommon[] = "C:\\SharedTest\\Common\\common.dll";
constexpr char kBoth[] = "C:\\SharedTest\\Common\\both.dll";
// "Ünï日本.dll": no ANSI code page holds it.
constexpr char kUnicode[] = "C:\\SharedTest\\Common\\\xC3\x9Cn\xC3\xAF\xE6\x97\xA5\xE6\x9C\xAC.dll";

fs::path componenttool() { return stub_path().parent_path() / "tests" / "tools" / "componenttool.exe"; }

// "SharedFiles" is 8-bit text stored through the ANSI code page (1252 in
// the test prefixes): a "|" path's UTF-8 bytes come back as those
// characters. The UTF-8 of what the harness reads for `bytes`.
std::string as_stored(const std::string& bytes) {
  static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                    0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  std::string out;
  for (unsigned char c : bytes) {
    const char16_t u = (c >= 0x80 && c < 0xA0) ? high[c - 0x80] : c;
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SharedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() /
           ("shared-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"common.dll", "both.dll", "unicode.dll", "c-only.dll"})
      std::ofstream(dir_ / name, std::ios::binary) << "shared " << name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path build(const std::string& name, const std::string& body) {
    const std::string project =
        "[product]\nname = \"" + name + "\"\ninstall_folder = 'C:\\SharedTest\\" + name +
        "'\n\n[shared]\npath = 'C:\\SharedTest\\Common'\n\n[uninstall]\nsubdir = \"Uninstall\"\n" + body;
    const fs::path project_file = dir_ / (name + ".toml");
    std::ofstream(project_file) << project;
    const fs::path installer = dir_ / (name + ".exe");
    // The builder refuses two entries with one destination; the installer
    // must still cope with a payload that has them. An entry named
    // "X~again" is put into the payload as a second "X".
    authoring::ProjectLoad load = authoring::load_project(project_file);
    EXPECT_TRUE(load.project.has_value()) << (load.diagnostics.empty() ? "" : load.diagnostics[0].text());
    if (!load.project) return installer;
    for (authoring::FileSpec& f : load.project->files)
      if (const size_t again = f.entry.name.find(kAgain); again != std::string::npos) f.entry.name.erase(again);
    std::ifstream in(stub_path(), std::ios::binary);
    const authoring::Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const authoring::Bytes image = authoring::build_installer_image(*load.project, stub);
    std::ofstream(installer, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));
    return installer;
  }
  static constexpr const char* kAgain = "~again";
  // The table exists on every Windows; a fresh Wine prefix lacks it.
  void make_table(WinePrefix& wine) { ASSERT_EQ(wine.run("reg", {"add", kSharedDlls, "/f"}).exitCode, 0); }
  static std::string count(WinePrefix& wine, const std::string& path) {
    const RunResult r = wine.run(componenttool(), {"shared-count", path});
    const size_t at = r.output.find("count=");
    return at == std::string::npos ? "?" : r.output.substr(at + 6, r.output.find_first_of("\r\n", at) - at - 6);
  }
  static void install(WinePrefix& wine, const fs::path& installer) {
    const RunResult r = wine.run(installer, {"/silent"});
    ASSERT_EQ(r.exitCode, 1) << r.output;
  }

  fs::path dir_;
};

const std::string kProductA = R"(
[[file]]
source = "common.dll"
kind = "shared"

[[file]]
source = "common.dll"
name = "common.dll~again"
kind = "shared"

[[file]]
source = "both.dll"
kind = "shared"

[[file]]
source = "both.dll"
name = "both.dll~again"
kind = "shared"
permanent = true

[[file]]
source = "unicode.dll"
kind = "shared"
destination = "Ünï日本.dll"
)";

TEST_F(SharedFiles, EachProductCountsEachFileOnce) {
  const fs::path a = build("Shared A", kProductA);
  const fs::path b = build("Shared B", "\n[[file]]\nsource = \"common.dll\"\nkind = \"shared\"\n");
  WinePrefix wine("shared-files-counts");
  make_table(wine);

  install(wine, a);
  EXPECT_EQ(count(wine, kCommon), "1");   // listed twice, counted once; a missing count ends at 1
  EXPECT_EQ(count(wine, kBoth), "2");     // with and without a marker: two entries
  EXPECT_EQ(count(wine, kUnicode), "1");  // under its real name
  const RegistryValue listed = wine.reg_query(std::string(kUninstallRoot) + "Shared A", "SharedFiles", "32");
  ASSERT_TRUE(listed.found);
  EXPECT_EQ(listed.data,
            "\"C:\\SharedTest\\Common\\common.dll\";\"C:\\SharedTest\\Common\\both.dll\";"
            "\"C:\\SharedTest\\Common\\both.dll \";\"|" +
                as_stored(kUnicode) + "\"");

  // The same product again: its list says what it counted before.
  install(wine, a);
  EXPECT_EQ(count(wine, kCommon), "1");
  EXPECT_EQ(count(wine, kBoth), "2");
  EXPECT_EQ(count(wine, kUnicode), "1");
  EXPECT_EQ(wine.reg_query(std::string(kUninstallRoot) + "Shared A", "SharedFiles", "32").data, listed.data);

  // Another product sharing one of the files.
  install(wine, b);
  EXPECT_EQ(count(wine, kCommon), "2");
  EXPECT_EQ(count(wine, kBoth), "2");
  EXPECT_EQ(wine.reg_query(std::string(kUninstallRoot) + "Shared B", "SharedFiles", "32").data,
            "\"C:\\SharedTest\\Common\\common.dll\"");
}

// Nobody would ever release what a product without uninstaller counted.
TEST_F(SharedFiles, WithoutUninstallSupportNothingIsCounted) {
  const fs::path c =
      build("Shared C", "\n[flags]\nuninstaller = false\n\n[[file]]\nsource = \"c-only.dll\"\nkind = \"shared\"\n");
  WinePrefix wine("shared-files-no-uninstaller");
  make_table(wine);
  install(wine, c);
  EXPECT_TRUE(fs::exists(wine.host_path("C:\\SharedTest\\Common\\c-only.dll")));
  EXPECT_EQ(count(wine, "C:\\SharedTest\\Common\\c-only.dll"), "missing");
}

// The table is opened, never made: without it the installation reports it
// once, and the files are still installed.
TEST_F(SharedFiles, AMissingTableIsReportedOnce) {
  const fs::path a = build("Shared A", kProductA);
  WinePrefix wine("shared-files-no-table");
  install(wine, a);
  EXPECT_TRUE(fs::exists(wine.host_path(kCommon)));
  EXPECT_FALSE(wine.reg_query(kSharedDlls, kCommon, "32").found);
  const std::string log = read(wine.host_path("C:\\SharedTest\\Shared A\\Uninstall\\Install.log"));
  const std::string line = "Registry error: unable to increment shared file reference counts.";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace cavalon::test
