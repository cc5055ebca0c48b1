// Signed installers under Wine: built with --sign and osslsigncode (a
// certificate made by openssl for this test), they install for both archive
// placements with the executable check on, and the uninstaller they write
// carries a signature that verifies: the payload-free one the table the builder
// signed for it, the copy the installer's own. A signature whose table the
// directory entry misnames is damage, as before; so is an uninstaller table
// that does not fit the image.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "authoring/builder.h"
#include "authoring/installer_image.h"
#include "authoring/project.h"
#include "format/authenticode.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;
using authoring::Bytes;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& p) {
  const Bytes b = read_all(p);
  return std::string(b.begin(), b.end());
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SigningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(scratch_dir());
    ASSERT_EQ(shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key().string() + " -out " +
                    certificate().string() + " -days 2 -subj /CN=Cavalon-Signing-Test >/dev/null 2>&1"),
              0);
    prefix_ = std::make_unique<WinePrefix>("signing");
  }
  static void TearDownTestSuite() {
    prefix_.reset();
    fs::remove_all(scratch_dir());
  }
  static fs::path key() { return scratch_dir() / "key.pem"; }
  static fs::path certificate() { return scratch_dir() / "cert.pem"; }

  static fs::path build_signed(const std::string& name, const std::string& project_text) {
    const fs::path project = scratch_dir() / (name + ".toml");
    std::ofstream(project) << project_text;
    std::ofstream(scratch_dir() / "app.txt") << std::string(5003, 'x');  // the archive's end is no multiple of 8
    authoring::BuildRequest request{project, scratch_dir() / (name + ".exe"), stub_path()};
    request.signCommand = "osslsigncode sign -certs " + certificate().string() + " -key " + key().string() +
                          " -n \"Cavalon signing test\" -in {in} -out {out}";
    const authoring::BuildOutcome built = authoring::build_installer(request);
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return request.output;
  }

  static bool verifies(const fs::path& file) {
    return shell("osslsigncode verify -CAfile " + certificate().string() + " " + file.string() + " >/dev/null 2>&1") == 0;
  }

  // A silent run with the settings dump; the dump's text.
  static std::string run_silent(const fs::path& program, int& exit_code) {
    const fs::path dump = scratch_dir() / "dump.txt";
    fs::remove(dump);
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    exit_code = prefix_->run(program, {"/silent"}).exitCode;
    unsetenv("CAVALON_DUMP_SETTINGS");
    return read_text(dump);
  }

  static std::unique_ptr<WinePrefix> prefix_;
};
std::unique_ptr<WinePrefix> SigningTest::prefix_;

std::string project(const std::string& name, bool archive_in_file, bool uninstaller_without_payload,
                    bool verify_executable = true) {
  return "[product]\nname = \"" + name + "\"\ninstall_folder = 'C:\\Signed\\" + name + "'\n" +
         "[installer]\narchive_in_file = " + (archive_in_file ? "true" : "false") + "\n" +
         "[flags]\nverify_executable = " + (verify_executable ? "true" : "false") + "\nuninstaller_without_payload = " +
         (uninstaller_without_payload ? "true" : "false") + "\n" +
         "[[file]]\nsource = \"app.txt\"\n";
}

std::string project_text_for_unfit() { return project("Unfit", false, true, false); }

TEST_F(SigningTest, SignedInstallersInstall) {
  struct Row {
    const char* name;
    bool archiveInFile, uninstallerWithoutPayload;
  };
  const Row rows[] = {
      {"InSection", false, true},
      {"InFile", true, true},
      {"InFileCopied", true, false},
  };
  for (const Row& row : rows) {
    const fs::path setup = build_signed(row.name, project(row.name, row.archiveInFile, row.uninstallerWithoutPayload));
    ASSERT_TRUE(verifies(setup)) << row.name;
    int code = -1;
    const std::string dump = run_silent(setup, code);
    EXPECT_EQ(code, 1) << row.name;  // every installation run ends with 1 by default
    EXPECT_EQ(dump.find("fatal = "), std::string::npos) << row.name << "\n" << dump;
    const std::string folder = std::string("C:\\Signed\\") + row.name;
    EXPECT_EQ(prefix_->read_file(folder + "\\app.txt").value_or(""), std::string(5003, 'x')) << row.name;

    const fs::path uninstaller = prefix_->host_path(folder + "\\Uninstall.exe");
    ASSERT_TRUE(fs::exists(uninstaller)) << row.name;
    const Bytes image = read_all(uninstaller);
    MemoryFileBytes bytes(image.data(), image.size());
    // Either way the uninstaller carries a signature that verifies: the copy
    // the installer's own, the payload-free one the table the builder made for it.
    EXPECT_EQ(find_signature(bytes).state, SignatureState::kSigned) << row.name;
    EXPECT_TRUE(verifies(uninstaller)) << row.name;
    if (row.uninstallerWithoutPayload) {
      // A program that the loader starts and that knows it has no payload.
      EXPECT_EQ(authoring::read_installer(image).errorCode, -2) << row.name;
      const std::string bare = run_silent(uninstaller, code);
      EXPECT_NE(bare.find("There is no installation data present"), std::string::npos) << row.name << "\n" << bare;
    }
  }
}

// Only what a signer writes is left out: a directory entry that misnames the
// table still makes the installer report itself damaged.
TEST_F(SigningTest, AMisnamedTableIsDamage) {
  struct Row {
    const char* name;
    bool archiveInFile, verifyExecutable;
    const char* error;
  };
  const Row rows[] = {{"BadInSection", false, true, "Error code: 40"},
                      {"BadInFile", true, true, "Error code: 40"},
                      {"BadInFileUnchecked", true, false, "Error code: 46"}};
  for (const Row& row : rows) {
    const fs::path setup = build_signed(row.name, project(row.name, row.archiveInFile, true, row.verifyExecutable));
    Bytes image = read_all(setup);
    MemoryFileBytes bytes(image.data(), image.size());
    const Signature s = find_signature(bytes);
    ASSERT_EQ(s.state, SignatureState::kSigned);
    image[s.directoryEntryOffset + 4] += 8;  // the table's size now reaches beyond the file
    std::ofstream(setup, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));
    int code = -1;
    const std::string dump = run_silent(setup, code);
    EXPECT_EQ(code, 1) << row.name;
    EXPECT_NE(dump.find(row.error), std::string::npos) << row.name << "\n" << dump;
    EXPECT_FALSE(prefix_->read_file(std::string("C:\\Signed\\") + row.name + "\\app.txt")) << row.name;
  }
}

// The record's table is put on the uninstaller only when the result is a
// sound signature; anything else leaves the uninstaller unsigned and working.
TEST_F(SigningTest, AnUnfitUninstallerTableIsLeftOff) {
  const fs::path project = scratch_dir() / "unfit.toml";
  std::ofstream(project) << project_text_for_unfit();
  std::ofstream(scratch_dir() / "app.txt") << std::string(5003, 'x');
  authoring::ProjectLoad load = authoring::load_project(project);
  ASSERT_TRUE(load.project);
  load.project->config.reservedText = {16, 0, 0, 0, 0, 2, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8};  // type 9: no such entry
  const Bytes image = authoring::build_installer_image(*load.project, read_all(stub_path()));
  const fs::path setup = scratch_dir() / "unfit.exe";
  std::ofstream(setup, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));
  int code = -1;
  const std::string dump = run_silent(setup, code);
  EXPECT_EQ(dump.find("fatal = "), std::string::npos) << dump;
  const Bytes uninstaller = read_all(prefix_->host_path("C:\\Signed\\Unfit\\Uninstall.exe"));
  ASSERT_FALSE(uninstaller.empty());
  MemoryFileBytes bytes(uninstaller.data(), uninstaller.size());
  EXPECT_EQ(find_signature(bytes).state, SignatureState::kUnsigned);
  EXPECT_EQ(uninstaller, authoring::payload_free_image(image)) << "the plain payload-free image";
}

}  // namespace
}  // namespace cavalon::test
