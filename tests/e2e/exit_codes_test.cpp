// Installation runs as deployment tools see them: with
// `[installer] exit_codes = "msi"` each outcome ends with its own code
// (0, 3010, 1602, 1603, 1618, 1638); without it every run ends with 1.
// The codes are read in full (run_exact), not as the low 8 bits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "authoring/builder.h"
#include "authoring/installer_image.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// A file that is missing or can't be opened gives an empty string, not an error.
// AnotherInstallationRunning relies on this when it polls a dump that may not exist yet.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One prefix serves the whole suite, so what one test installs is still there for the next. Tests
// therefore use product names of their own; only NewerVersionInstalled reuses a name, on purpose.
class ExitCodesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(scratch_dir());
    // Every project that build writes names this file as its source, so it has to exist before the
    // first test.
    std::ofstream(scratch_dir() / "app.txt") << "the application";
    prefix_ = std::make_unique<WinePrefix>("exit-codes");
  }
  static void TearDownTestSuite() {
    // The static pointer would otherwise keep the prefix until the program ends, after its scratch
    // folder is gone.
    prefix_.reset();
    fs::remove_all(scratch_dir());
  }

  // A product installed into C:\EC\<name>; `more` is further TOML.
  static fs::path build(const std::string& file, const std::string& name, bool automation_codes,
                        const std::string& more = "") {
    const fs::path project = scratch_dir() / (file + ".toml");
    // The place of `more` matters: it follows the [product] keys, so a bare line such as bitness =
    // "32" still belongs to [product], while text that starts with [flags] opens its own table.
    // The temporary stream closes at the end of the statement, so the project is complete on disk
    // before the builder reads it.
    std::ofstream(project) << "[product]\nname = \"" << name << "\"\ninstall_folder = 'C:\\EC\\" << name << "'\n"
                           << more << "\n[installer]\nexit_codes = \"" << (automation_codes ? "msi" : "fixed")
                           << "\"\n[[file]]\nsource = \"app.txt\"\n";
    const fs::path setup = scratch_dir() / (file + ".exe");
    const authoring::BuildOutcome built = authoring::build_installer({project, setup, stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return setup;
  }

  // Only the setup path is quoted here. Arguments go in as they are, so a caller quotes its own
  // values, as the NoDrive row does.
  static std::string command(const fs::path& setup, const std::string& args = "/silent") {
    return "\"" + windows_path_of(setup) + "\" " + args;
  }
  static int run(const fs::path& setup, const std::string& args = "/silent") {
    return prefix_->run_exact(command(setup, args)).exitCode;
  }
  static bool installed(const std::string& name) {
    return prefix_->read_file("C:\\EC\\" + name + "\\app.txt").has_value();
  }

  static std::unique_ptr<WinePrefix> prefix_;
};
std::unique_ptr<WinePrefix> ExitCodesTest::prefix_;

// Silent runs: each outcome once with the codes and once without.
TEST_F(ExitCodesTest, SilentOutcomes) {
  setenv("CAVALON_NO_RESTART", "1", 1);  // the restart is decided, Wine keeps running
  struct Row {
    const char* name;
    std::string more, args;
    int automation, fixed;
    bool installs;
  };
  // With fixed codes even a successful run ends with 1, so there only the check for the installed
  // file tells success from failure.
  const Row rows[] = {
      {"Done", "", "/silent", 0, 1, true},
      {"Restart", "[flags]\nrestart_required = true\n", "/silent", 3010, 1, true},
      {"NoDrive", "", "/silent /d:\"Q:\\Nowhere\"", 1603, 1, false},
      {"Bitness", "bitness = \"32\"", "/silent", 1603, 1, false},
  };
  for (const Row& row : rows) {
    for (const bool automation : {true, false}) {
      // The suffix gives both modes separate folders. With a shared one, the file left by the
      // first run would satisfy the check of the second.
      const std::string name = std::string(row.name) + (automation ? " A" : " F");
      const fs::path setup = build(name, name, automation, row.more);
      EXPECT_EQ(run(setup, row.args), automation ? row.automation : row.fixed) << name;
      EXPECT_EQ(installed(name), row.installs) << name;
    }
  }
  unsetenv("CAVALON_NO_RESTART");
}

// A damaged installer reports itself through the fatal path: failed too.
TEST_F(ExitCodesTest, ADamagedInstallerFails) {
  const fs::path setup = build("damaged", "Damaged", true);
  std::ifstream in(setup, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  authoring::Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const authoring::InstallerReadResult sound = authoring::read_installer(image);
  ASSERT_EQ(sound.errorCode, 0) << sound.error;
  const auto& header = sound.payload->header;
  // The sum is the offset of the archive's last byte: with a section at 1000, a configEndOffset of
  // 200 and an archive of 50 bytes, it is 1249. XOR with a nonzero value is sure to change the
  // byte, and the image keeps its length.
  image.at(sound.section->rawPointer + header.configEndOffset + header.archiveLength - 1) ^= 0x55;  // checksum fails
  std::ofstream(setup, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));
  EXPECT_EQ(run(setup), 1603);
  EXPECT_FALSE(installed("Damaged"));
}

TEST_F(ExitCodesTest, CancelOnTheGreetingPage) {
  for (const bool automation : {true, false}) {
    const std::string name = automation ? "Cancel A" : "Cancel F";
    const fs::path setup = build(name, name, automation);
    // The empty arguments leave out /silent, so that a wizard opens with a button to press.
    const WinePrefix::AnsweredRun answered = prefix_->run_exact_and_answer(command(setup, ""), name, "Cancel");
    ASSERT_FALSE(answered.windows.empty()) << "no wizard appeared";
    EXPECT_EQ(answered.result.exitCode, automation ? 1602 : 1) << name << answered.result.output;
    EXPECT_FALSE(installed(name));
  }
}

// A second installation while the first holds the single-instance lock.
TEST_F(ExitCodesTest, AnotherInstallationRunning) {
  const fs::path first = build("first", "Single One", true, "[flags]\nsingle_instance = true\n");
  const fs::path second = build("second", "Single Two", true, "[flags]\nsingle_instance = true\n");
  const fs::path second_fixed = build("second-fixed", "Single Three", false, "[flags]\nsingle_instance = true\n");
  const fs::path dump = scratch_dir() / "first-dump.txt";
  setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
  // Set only around the start of the first installation; the later two must run through without
  // pausing.
  setenv("CAVALON_PAUSE_BEFORE", "previous_installation", 1);
  WinePrefix::Background holder = prefix_->start_exact(command(first));
  unsetenv("CAVALON_PAUSE_BEFORE");
  unsetenv("CAVALON_DUMP_SETTINGS");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The loop ends on the pause or after 120 seconds, and the assertion below tells which it was.
  // Starting the second installation earlier could find the lock not yet taken.
  while (read_text(dump).find("paused") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(read_text(dump).find("paused"), std::string::npos) << "the first installation did not reach its pause";
  EXPECT_EQ(run(second), 1618);
  EXPECT_EQ(run(second_fixed), 1);
  holder.kill_now();
  EXPECT_FALSE(installed("Single Two"));
}

// The installed version refuses an older one.
TEST_F(ExitCodesTest, NewerVersionInstalled) {
  // The newer version has to go in first, and under the same product name, or the older ones would
  // have nothing to be refused by. The limit comes from this setup alone: neither 1.0 project sets
  // one.
  const fs::path newer = build("v2", "Versioned", true, "version = \"2.0\"\nno_downgrade_below = \"2.0\"\n");
  ASSERT_EQ(run(newer), 0);
  const fs::path older = build("v1", "Versioned", true, "version = \"1.0\"\n");
  EXPECT_EQ(run(older), 1638);
  const fs::path older_fixed = build("v1-fixed", "Versioned", false, "version = \"1.0\"\n");
  EXPECT_EQ(run(older_fixed), 1);
}

}  // namespace
}  // namespace cavalon::test
