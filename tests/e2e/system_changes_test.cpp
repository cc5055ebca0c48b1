// The installation's system changes under Wine, read from outside: the
// system search path ("Path") after installations and after the
// uninstaller's removal; the firewall exceptions as the run logs and records
// them, with Wine's firewall objects and with none; full access for
// Everyone on the installation and shared folders, read back from the
// folders' security descriptors.
//
// Wine 8's firewall objects accept every call but keep nothing (every
// exception reads as present already, so nothing is ever added and nothing
// can be listed); removing an open port is not implemented there.
#include <gtest/gtest.h>

#include <fstream>

#include "authoring/builder.h"
#include "authoring/project.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kEnvironment[] = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

constexpr char kKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\System Demo";

fs::path acltool() { return wintool_path().parent_path() / "acltool.exe"; }

// The product's own uninstaller, unattended, as Windows starts it.
RunResult uninstall(WinePrefix& prefix) {
  const std::string quiet = prefix.reg_query(kKey, "QuietUninstallString").data;
  EXPECT_FALSE(quiet.empty()) << "not installed";
  return prefix.run_exact(quiet);
}

class SystemChangesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() / ("system-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "server.exe") << "MZ";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path build(const std::string& extra_flags = "") {
    const fs::path project = dir_ / "project.toml";
    std::ofstream(project) << project_text(extra_flags);
    const fs::path installer = dir_ / "setup.exe";
    const authoring::BuildOutcome built = authoring::build_installer({project, installer, stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }

  static std::string project_text(const std::string& extra_flags = "") {
    return R"([product]
name = "System Demo"
version = "1.0"
install_folder = 'C:\SysDemo'

[installer]
add_to_path_subfolder = "bin"

[shared]
path = 'C:\Shared\SysDemo'

[flags]
show_destination_page = false
add_to_path = true
grant_folder_rights = true
shared_folder_rights = true
show_start_menu_page = false
)" + extra_flags +
           R"(
[[file]]
source = "server.exe"
name = 'bin\server.exe'

# A file keeps the shared folder: an empty one is removed at the end.
[[file]]
source = "server.exe"
name = 'note.txt'
destination = '%SharedDir%\note.txt'

[[firewall]]
port = 8080
protocols = ["tcp", "udp"]
name = "Demo Web"

[[firewall]]
program = 'bin\server.exe'
name = "Demo Server"

[[firewall]]
program = 'missing.exe'

[[firewall]]
port = 443
keep_after_uninstall = true
)";
  }

  static void set_path(WinePrefix& prefix, const std::string& value) {
    ASSERT_EQ(prefix
                  .run_exact(std::string("reg.exe add \"") + kEnvironment + "\" /v Path /t REG_EXPAND_SZ /d \"" +
                             value + "\" /f")
                  .exitCode,
              0);
  }
  static std::string path_value(WinePrefix& prefix) {
    const RegistryValue value = prefix.reg_query(kEnvironment, "Path");
    EXPECT_TRUE(value.found);
    EXPECT_EQ(value.type, 2u);  // REG_EXPAND_SZ
    return value.data;
  }

  fs::path dir_;
};

TEST_F(SystemChangesTest, TheFolderIsAppendedToPathOnceAndItsRemovalGivesThePreviousTextBack) {
  WinePrefix prefix("system-path");
  const fs::path installer = build();
  const std::string folder = "C:\\SysDemo\\bin";
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"%SystemRoot%\\system32;C:\\Tools", "%SystemRoot%\\system32;C:\\Tools;" + folder},
      {"C:\\Tools;", "C:\\Tools;" + folder},                         // no doubled ";"
      {"C:\\Tools;" + folder, "C:\\Tools;" + folder},                // already last: unchanged
      {"C:\\SYSDEMO\\BIN;C:\\Tools", "C:\\SYSDEMO\\BIN;C:\\Tools"},  // already there, in any letter case
  };
  for (const auto& c : cases) {
    set_path(prefix, c.before);
    ASSERT_EQ(prefix.run(installer, {"/silent"}).exitCode, 1);
    EXPECT_EQ(path_value(prefix), c.after) << c.before;
    // A second installation adds nothing.
    ASSERT_EQ(prefix.run(installer, {"/silent"}).exitCode, 1);
    EXPECT_EQ(path_value(prefix), c.after) << c.before;
  }

  // The uninstaller takes out what an installation added, and only that.
  set_path(prefix, "%SystemRoot%\\system32;C:\\Tools");
  ASSERT_EQ(prefix.run(installer, {"/silent"}).exitCode, 1);
  ASSERT_EQ(path_value(prefix), "%SystemRoot%\\system32;C:\\Tools;" + folder);
  const RunResult removed = uninstall(prefix);
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_EQ(path_value(prefix), "%SystemRoot%\\system32;C:\\Tools");
  EXPECT_FALSE(prefix.reg_query(kKey, "UninstallString").found);

  // A folder that does not exist is not added, and the log says so.
  fs::remove_all(prefix.host_path("C:\\SysDemo\\bin"));
  const fs::path no_bin = [&] {
    const fs::path project = dir_ / "nobin.toml";
    std::ofstream(project) << "[product]\nname = \"System Demo\"\nversion = \"1.0\"\ninstall_folder = 'C:\\SysDemo'\n"
                              "[installer]\nadd_to_path_subfolder = \"bin\"\n"
                              "[flags]\nshow_destination_page = false\nadd_to_path = true\n";
    const fs::path setup = dir_ / "nobin.exe";
    EXPECT_EQ(authoring::build_installer({project, setup, stub_path()}).exitCode, 0);
    return setup;
  }();
  ASSERT_EQ(prefix.run(no_bin, {"/silent"}).exitCode, 1);
  EXPECT_EQ(path_value(prefix), "%SystemRoot%\\system32;C:\\Tools");
  const auto log = prefix.read_file("C:\\SysDemo\\Install.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Couldn't add \"C:\\SysDemo\\bin\" to the PATH because it does not exist.\r\n"),
            std::string::npos)
      << *log;
}

TEST_F(SystemChangesTest, FirewallLinesAreLoggedAndOnlyRemovableAdditionsAreRecorded) {
  WinePrefix prefix("system-firewall");
  ASSERT_EQ(prefix.run(build(), {"/silent"}).exitCode, 1);
  const auto log = prefix.read_file("C:\\SysDemo\\Install.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Added firewall exception: TCP port 8080\r\n"
                      "Added firewall exception: UDP port 8080\r\n"
                      "Added firewall exception: C:\\SysDemo\\bin\\server.exe\r\n"
                      "Failed to add firewall exception for \"C:\\SysDemo\\missing.exe\": file does not exist\r\n"
                      "Added firewall exception: TCP port 443\r\n"),
            std::string::npos)
      << *log;
  const auto data = prefix.read_file("C:\\SysDemo\\Uninstall.DAT");
  ASSERT_TRUE(data);
  // The port once for both protocols, the program; not the missing program
  // nor the exception that stays.
  EXPECT_NE(data->find("\r\n\r\n[Firewall]\r\n8080;Demo Web;3;\r\nbin\\server.exe;Demo Server;;\r\n"),
            std::string::npos)
      << *data;
  EXPECT_EQ(data->find("missing.exe"), std::string::npos);
  EXPECT_EQ(data->find("443;"), std::string::npos);

  // The uninstaller's removal runs over both lines without failing the run.
  const RunResult removed = uninstall(prefix);
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_FALSE(prefix.reg_query(kKey, "UninstallString").found);
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\SysDemo\\bin\\server.exe")));
}

// The builder writes four fields on every line; a payload whose firewall
// text says otherwise is damaged, and the run ends with code 90 and is
// rolled back.
TEST_F(SystemChangesTest, AFirewallLineWithoutFourFieldsIsADamagedInstaller) {
  WinePrefix prefix("system-firewall-damage");
  authoring::ProjectLoad load = authoring::load_project_text(project_text(), "p.toml", dir_);
  ASSERT_TRUE(load.project.has_value());
  load.project->config.firewallText = u"8080;Web;1;\r\n8081;Web;1\r\n";
  std::ifstream stub(stub_path(), std::ios::binary);
  const authoring::Bytes image = authoring::build_installer_image(
      *load.project, authoring::Bytes((std::istreambuf_iterator<char>(stub)), std::istreambuf_iterator<char>()));
  const fs::path setup = dir_ / "damaged.exe";
  std::ofstream(setup, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  const fs::path dump = dir_ / "dump.txt";
  setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
  const RunResult run = prefix.run(setup, {"/silent"});
  unsetenv("CAVALON_DUMP_SETTINGS");
  EXPECT_EQ(run.exitCode, 1);
  std::ifstream in(dump);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Error code: 90"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\SysDemo\\bin\\server.exe")));
}

TEST_F(SystemChangesTest, WithoutTheFirewallsObjectsTheRunLogsOneLineAndGoesOn) {
  WinePrefix prefix("system-no-firewall");
  // Wine's firewall objects switched off: the manager cannot be created.
  ASSERT_EQ(prefix.run_exact("reg.exe add \"HKCU\\Software\\Wine\\DllOverrides\" /v hnetcfg /d \"\" /f").exitCode, 0);
  ASSERT_EQ(prefix.run(build(), {"/silent"}).exitCode, 1);
  const auto log = prefix.read_file("C:\\SysDemo\\Install.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Failed to connect to the firewall service: code 2\r\n"), std::string::npos) << *log;
  EXPECT_EQ(log->find("firewall exception"), std::string::npos) << *log;
  const auto data = prefix.read_file("C:\\SysDemo\\Uninstall.DAT");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->find("[Firewall]"), std::string::npos) << *data;
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\SysDemo\\bin\\server.exe")));
  const std::string path = path_value(prefix);
  EXPECT_EQ(path.substr(path.size() - 15), ";C:\\SysDemo\\bin") << path;
}

TEST_F(SystemChangesTest, EveryoneGetsFullAccessOnTheInstallationAndSharedFolders) {
  WinePrefix prefix("system-rights");
  ASSERT_EQ(prefix.run(build(), {"/silent"}).exitCode, 1);
  const auto log = prefix.read_file("C:\\SysDemo\\Install.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Granting rights to directory \"C:\\SysDemo\"...OK\r\n"), std::string::npos) << *log;
  EXPECT_NE(log->find("Granting rights to directory \"C:\\Shared\\SysDemo\"...OK\r\n"), std::string::npos) << *log;
  // Wine stores GENERIC_ALL on a folder as 0x1301FF (Windows: 0x1F01FF),
  // inherited by files and sub-folders (OBJECT_INHERIT_ACE |
  // CONTAINER_INHERIT_ACE). Wine does not pass inheritable entries on to
  // what is created below afterwards: "bin" gets Wine's default entry.
  for (const char* folder : {"C:\\SysDemo", "C:\\Shared\\SysDemo"})
    EXPECT_EQ(prefix.run(acltool(), {"folder-everyone", folder}).output, "everyone=0x1301ff flags=0x3\r\n") << folder;
}

// An interactive run without the destination page has not made the folder
// when the rights are granted: it is made for them.
TEST_F(SystemChangesTest, AnInteractiveRunWithoutDestinationPageGrantsTheRightsToo) {
  WinePrefix prefix("system-rights-interactive");
  const fs::path installer = build("no_greeting_page = true\n");
  WinePrefix::Background run = prefix.start(installer, {});
  ASSERT_TRUE(prefix.click("Installation Complete", "OK")) << prefix.windows();
  EXPECT_EQ(run.wait().exitCode, 1);
  const auto log = prefix.read_file("C:\\SysDemo\\Install.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Granting rights to directory \"C:\\SysDemo\"...OK\r\n"), std::string::npos) << *log;
  EXPECT_EQ(prefix.run(acltool(), {"folder-everyone", "C:\\SysDemo"}).output, "everyone=0x1301ff flags=0x3\r\n");
}

}  // namespace
}  // namespace cavalon::test
