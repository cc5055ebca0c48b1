// The configured batches under Wine: a builder-made installer runs its
// pre-installation batch with the system's command interpreter; what the
// batch saw (its variables, its folder, its own file, its code page) is
// written by the batch itself into files that the test reads afterwards,
// and its console output is looked for in Install.log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "Name=value" lines of `set` output, names in small letters.
std::map<std::string, std::string> environment_of(const std::string& set_output) {
  std::map<std::string, std::string> variables;
  for (const std::string& line : lines_of(set_output)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos && equals > 0) variables[lower(line.substr(0, equals))] = line.substr(equals + 1);
  }
  return variables;
}

// A TOML literal string holds backslashes as they are; the batch goes in a
// multi-line literal string.
std::string project(const std::string& name, const std::string& install_folder, const std::string& batch,
                    const std::string& flags = "") {
  return "[product]\nname = \"" + name + "\"\ncompany = \"Batch & Co\"\nversion = \"3.1.4\"\ninstall_folder = '" +
         install_folder + "'\n\n[uninstall]\nsubdir = \"Uninstall\"\n\n[batches]\npre_install = '''\n" + batch +
         "'''\n\n[flags]\n" + flags + "\n";
}

class BatchTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() / ("batch-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path build(const std::string& project_text, const std::string& name = "setup") {
    const fs::path project_file = dir_ / (name + ".toml");
    std::ofstream(project_file) << project_text;
    const fs::path installer = dir_ / (name + ".exe");
    const authoring::BuildOutcome built = authoring::build_installer({project_file, installer, stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }

  fs::path dir_;
};

TEST_F(BatchTest, TitledBatchSeesEveryVariableAndLogsItsOutputInASilentRun) {
  const std::string batch =
      "copy \"%~f0\" \"C:\\batch-copy.txt\" >nul\n"
      "echo hello from the batch\n"
      "echo second line\n"
      "set > \"C:\\set-output.txt\"\n"
      "cd > \"C:\\where.txt\"\n"
      "pause\n"
      "  @ Pause  \n"
      "pause <nul >\"C:\\pause-kept.txt\"\n";
  const fs::path installer =
      build(project("Batch Demo", "C:\\Tom & Jerry", batch, "pre_install_batch_titled = true"));
  WinePrefix prefix("batch-titled");
  const RunResult run = prefix.run(installer, {"/silent"});
  EXPECT_EQ(run.exitCode, 1) << run.output;

  const auto log = prefix.read_file("C:\\Tom & Jerry\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("\r\nRunning Pre-Installation Batch...\r\nhello from the batch\r\nsecond line\r\n"),
            std::string::npos)
      << *log;

  // The batch file as the interpreter read it.
  const auto copy = prefix.read_file("C:\\batch-copy.txt");
  ASSERT_TRUE(copy.has_value());
  const std::vector<std::string> lines = lines_of(*copy);
  ASSERT_GE(lines.size(), 2u + 48u);
  EXPECT_EQ(lines[0], "@chcp 1252 >nul");
  EXPECT_EQ(lines[1], "@echo off");
  EXPECT_EQ(lines[2], "SET \"InstallDir=C:\\Tom & Jerry\"");
  EXPECT_EQ(lines[41], "SET Version=3.1.4");
  // Silent: the bare pause lines are gone, the redirected one stays.
  const std::vector<std::string> commands(lines.begin() + 50, lines.end());
  const std::vector<std::string> expected_commands = {
      "copy \"%~f0\" \"C:\\batch-copy.txt\" >nul", "echo hello from the batch", "echo second line",
      "set > \"C:\\set-output.txt\"", "cd > \"C:\\where.txt\"", "pause <nul >\"C:\\pause-kept.txt\""};
  EXPECT_EQ(commands, expected_commands) << *copy;
  const auto kept = prefix.read_file("C:\\pause-kept.txt");
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(kept->empty());

  const auto where = prefix.read_file("C:\\where.txt");
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(lower(*where), "c:\\tom & jerry\r\n");

  const auto set_output = prefix.read_file("C:\\set-output.txt");
  ASSERT_TRUE(set_output.has_value());
  std::map<std::string, std::string> env = environment_of(*set_output);
  // What the installer defined, against what Wine's own environment says
  // about the same folders (paths compared without regard to case).
  const std::string app_data = env["appdata"], profile = env["userprofile"], common = env["programdata"];
  const std::string windows = env["systemroot"], start_menu = app_data + "\\Microsoft\\Windows\\Start Menu";
  const std::string all_start_menu = common + "\\Microsoft\\Windows\\Start Menu";
  const std::map<std::string, std::string> expected = {
      {"installdir", "C:\\Tom & Jerry"},
      {"bits", "64"},
      {"uninstalldir", "C:\\Tom & Jerry\\Uninstall"},
      {"shareddir", env["commonprogramfiles"] + "\\Batch & Co"},
      {"installerfilepath", windows_path_of(installer)},
      {"installerdir", windows_path_of(installer.parent_path())},
      {"installerfilename", "setup.exe"},
      {"installerdrive", "Z:"},
      {"systemdir", windows + "\\system32"},
      {"devicedir", windows + "\\inf"},
      {"mediadir", windows + "\\Media"},
      {"favoritesdir", profile + "\\Favorites"},
      {"fontdir", windows + "\\Fonts"},
      {"desktopdir", profile + "\\Desktop"},
      {"desktopalldir", env["public"] + "\\Desktop"},
      {"desktopshortcuts", profile + "\\Desktop"},
      {"documentdir", profile + "\\Documents"},
      {"documentalldir", env["public"] + "\\Documents"},
      {"productname", "Batch Demo"},
      {"companyname", "Batch & Co"},
      {"programsdir", env["programfiles"]},
      {"programsdir32", env["programfiles(x86)"]},
      {"programsdir64", env["programw6432"]},
      {"startmenualldir", all_start_menu},
      {"startmenuchosen", start_menu + "\\Programs\\Batch Demo"},
      {"startmenudir", start_menu},
      {"smprogramsdir", start_menu + "\\Programs"},
      {"smprogramsalldir", all_start_menu + "\\Programs"},
      {"startupdir", start_menu + "\\Programs\\Startup"},
      {"startupalldir", all_start_menu + "\\Programs\\Startup"},
      {"commondir", env["commonprogramfiles"]},
      {"commondir32", env["commonprogramfiles(x86)"]},
      {"commondir64", env["commonprogramw6432"]},
      {"inetpub", "C:\\Inetpub"},
      {"appdatadir", app_data},
      {"appdataalldir", common},
      {"installdrive", "C:"},
      {"bootdrive", "C:"},
      {"version", "3.1.4"},
      {"portable", "0"},
      {"os", "36"},
      {"osmajor", "6"},
      {"osminor", "1"},
      {"osname", "7"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(lower(env[name]), lower(value)) << name;
  EXPECT_FALSE(env["favoritesalldir"].empty());
  // A SET line with nothing after "=" defines nothing: no version was overwritten.
  for (const char* name : {"oldversion", "oldversionmajor", "oldversionminor"}) EXPECT_EQ(env.count(name), 0u) << name;

  for (const char* file : {"C:\\Tom & Jerry\\SETUPBAT.BAT", "C:\\Tom & Jerry\\cs_batch.log"})
    EXPECT_FALSE(prefix.read_file(file).has_value()) << file;
}

// The SET line of a non-ASCII folder makes the script non-ASCII: UTF-8 where
// the interpreter knows it (Windows 7 and later), code page 1252 before.
TEST_F(BatchTest, NonAsciiFolderChoosesTheCodePageBySystem) {
  struct Case {
    const char* name;
    WineArch arch;
    const char* version;  // empty: as the prefix comes (Windows 7)
    const char* code_page;
    std::string folder_bytes;
  };
  const Case cases[] = {
      {"win7", WineArch::Win64, "", "65001", "C:\\Caf\xC3\xA9 Folder"},
      {"winxp", WineArch::Win32, "winxp", "1252", "C:\\Caf\xE9 Folder"},
  };
  const fs::path installer = build(project("Code Page Demo", "C:\\Caf\xC3\xA9 Folder",
                                           "copy \"%~f0\" \"C:\\batch-copy.txt\" >nul\n"
                                           "chcp > \"C:\\chcp.txt\"\n"
                                           "cd> \"C:\\folder.txt\"\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinePrefix prefix(std::string("batch-codepage-") + c.name, c.arch);
    if (*c.version) {
      ASSERT_TRUE(prefix.set_windows_version(c.version));
    }
    const RunResult run = prefix.run(installer, {"/silent"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // The file as written: the code-page line, and the folder in that code page.
    const auto copy = prefix.read_file("C:\\batch-copy.txt");
    ASSERT_TRUE(copy.has_value());
    const std::vector<std::string> lines = lines_of(*copy);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string("@chcp ") + c.code_page + " >nul");
    EXPECT_EQ(lines[2], "SET \"InstallDir=" + c.folder_bytes + "\"");
    // The interpreter runs under it: it says so, and its output is spelt in it.
    EXPECT_EQ(prefix.read_file("C:\\chcp.txt").value_or("<missing>"),
              std::string("Active code page: ") + c.code_page + "\r\n");
    EXPECT_EQ(prefix.read_file("C:\\folder.txt").value_or("<missing>"), c.folder_bytes + "\r\n");
  }
}

TEST_F(BatchTest, MissingInstallationFolderRunsTheBatchInTheTemporaryFolder) {
  WinePrefix prefix("batch-temp");
  // A file where the installation folder's parent should be: the folder cannot be made.
  std::ofstream(prefix.drive_c() / "Blocker") << "not a folder";
  const fs::path installer = build(project("Temp Demo", "C:\\Blocker\\App",
                                           "cd > \"C:\\where.txt\"\n"
                                           "echo %TEMP%>> \"C:\\where.txt\"\n"
                                           "set InstallDir>> \"C:\\where.txt\"\n"));
  const RunResult run = prefix.run(installer, {"/silent"});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const auto where = prefix.read_file("C:\\where.txt");
  ASSERT_TRUE(where.has_value());
  const std::vector<std::string> lines = lines_of(*where);
  ASSERT_EQ(lines.size(), 3u) << *where;
  EXPECT_EQ(lower(lines[0]), lower(lines[1])) << *where;
  EXPECT_EQ(lines[2], "InstallDir=C:\\Blocker\\App");
  EXPECT_FALSE(fs::exists(prefix.host_path(lines[1] + "\\SETUPBAT.BAT")));
}

// The folder named like the batch file makes any attempt to write it fail,
// and the failure is logged: a blank batch leaves no such line, a batch with
// commands does.
TEST_F(BatchTest, BlankBatchWritesNoFileWhileABatchWithCommandsTriesTo) {
  WinePrefix prefix("batch-blank");
  fs::create_directories(prefix.drive_c() / "Blank" / "App" / "SETUPBAT.BAT");
  const std::string titled = "pre_install_batch_titled = true";
  const fs::path blank = build(project("Blank Batch", "C:\\Blank\\App", "\n   \n\t\n", titled), "blank");
  const fs::path blocked = build(project("Blocked Batch", "C:\\Blank\\App", "echo never\n", titled), "blocked");

  EXPECT_EQ(prefix.run(blank, {"/silent"}).exitCode, 1);
  const auto first = prefix.read_file("C:\\Blank\\App\\Uninstall\\Install.log");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->find("Running "), std::string::npos) << *first;
  EXPECT_EQ(first->find("Unable to create batch file"), std::string::npos) << *first;

  EXPECT_EQ(prefix.run(blocked, {"/silent"}).exitCode, 1);
  const auto second = prefix.read_file("C:\\Blank\\App\\Uninstall\\Install.log");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->find("\r\nRunning Pre-Installation Batch...\r\n"
                         "Unable to create batch file \"C:\\Blank\\App\\SETUPBAT.BAT\".\r\n\r\n"),
            std::string::npos)
      << *second;
  EXPECT_EQ(second->find("never"), std::string::npos) << *second;
}

// The upgrade and reinstall batches need the earlier installation, which the
// run finds through the product's registration. Automatic runs: a silent run
// compares no versions.
TEST_F(BatchTest, UpgradeAndReinstallBatchesRunOverAnEarlierInstallation) {
  const auto versioned = [&](const std::string& version) {
    return build("[product]\nname = \"Upgrade Demo\"\nversion = \"" + version +
                     "\"\ninstall_folder = 'C:\\Upgrade'\n\n[uninstall]\nsubdir = \"Uninstall\"\n\n[batches]\n"
                     "upgrade = '''\necho upgrade %OldVersion% to %Version%> \"C:\\upgrade.txt\"\necho upgrading\n'''\n"
                     "reinstall = '''\necho reinstall %OldVersion%> \"C:\\reinstall.txt\"\n'''\n\n[flags]\n"
                     "compare_installed_version = true\nreinstall_batch_same_version_only = true\n"
                     "upgrade_batch_titled = true\nreinstall_batch_titled = true\n",
                 "v" + version);
  };
  const fs::path first = versioned("1.0");
  const fs::path second = versioned("2.0");
  WinePrefix prefix("batch-upgrade");

  ASSERT_EQ(prefix.run(first, {"/a"}).exitCode, 1);
  EXPECT_FALSE(prefix.read_file("C:\\upgrade.txt").has_value()) << "nothing was installed before";
  EXPECT_FALSE(prefix.read_file("C:\\reinstall.txt").has_value());

  ASSERT_EQ(prefix.run(second, {"/a"}).exitCode, 1);
  EXPECT_EQ(prefix.read_file("C:\\upgrade.txt").value_or("<missing>"), "upgrade 1.0 to 2.0\r\n");
  EXPECT_FALSE(prefix.read_file("C:\\reinstall.txt").has_value()) << "only for the same version";
  const auto log = prefix.read_file("C:\\Upgrade\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("\r\nRunning Upgrade Batch...\r\nupgrading\r\n"), std::string::npos) << *log;

  fs::remove(prefix.host_path("C:\\upgrade.txt"));
  ASSERT_EQ(prefix.run(second, {"/a"}).exitCode, 1);
  EXPECT_EQ(prefix.read_file("C:\\reinstall.txt").value_or("<missing>"), "reinstall 2.0\r\n");
  EXPECT_FALSE(prefix.read_file("C:\\upgrade.txt").has_value()) << "the same version is no upgrade";
}

}  // namespace
}  // namespace cavalon::test
