// An installer made by the builder is a valid executable for the Windows
// loader: it starts, and the loader maps the ".setup" section so that the
// stub can read the payload header from its own image.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "authoring/builder.h"
#include "authoring/installer_image.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;
using authoring::Bytes;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string hex(const Bytes& bytes, size_t from, size_t count) {
  std::string out;
  char buffer[4];
  for (size_t i = from; i < from + count; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02X", bytes.at(i));
    out += buffer;
  }
  return out;
}

TEST(BuiltInstaller, LoadsAndMapsItsPayloadUnderWine) {
  const fs::path dir = scratch_dir();
  for (const char* cipher : {"xor", "blowfish"}) {
    const fs::path project = dir / (std::string(cipher) + ".toml");
    std::ofstream(project) << "[product]\nname = \"Mapped\"\n[payload]\ncipher = \"" << cipher << "\"\n";
    const fs::path setup = dir / (std::string(cipher) + "-setup.exe");
    const authoring::BuildOutcome built = authoring::build_installer({project, setup, stub_path()});
    ASSERT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    const Bytes file = read_all(setup);
    const authoring::InstallerReadResult read = authoring::read_installer(file);
    ASSERT_EQ(read.errorCode, 0) << read.error;

    WinePrefix wine(std::string("built-installer-") + cipher);
    const fs::path peek = stub_path().parent_path() / "tests" / "tools" / "peeksection.exe";
    const RunResult mapped = wine.run(peek, {windows_path_of(setup), ".setup", "64"});
    ASSERT_EQ(mapped.exitCode, 0) << mapped.output;
    char va[32];
    std::snprintf(va, sizeof va, "va=0x%08X", read.section->virtualAddress);
    EXPECT_NE(mapped.output.find(va), std::string::npos) << mapped.output;
    EXPECT_NE(mapped.output.find("bytes=" + hex(file, read.section->rawPointer, 64)), std::string::npos)
        << mapped.output;

    // The stub starts from it and ends as a silent run ends: exit code 1.
    const RunResult run = wine.run(setup, {"/silent"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
  }
}

}  // namespace
}  // namespace cavalon::test
