// Shortcuts made by a real installation under Wine: every configured place
// for the current user and for all users, the files' own shortcut, the
// uninstaller's and the log's; each link read back from the host side with
// lnkinfo (liblnk-utils) and its header, and each one named in
// Uninstall.DAT with the folders it added. The uninstaller's shortcuts fail
// without a line in the error report; the taskbar pin is tried on Windows 7
// only (Wine has no pin verb, so it fails there) and never on Windows 10;
// Windows 98 gets the all-users Start-menu shortcut twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kInstall[] = "C:\\ST\\App";
constexpr char kData[] = "C:\\ST\\App\\Uninstall";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a link holds, as a reader that is not the shell's own sees it.
struct LinkFacts {
  bool found = false;
  std::string target, arguments, workingFolder, icon;
  int showCommand = -1;
  std::string raw;  // lnkinfo's output, for messages
};

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// lnkinfo prints "\tName\t\t: value" lines; it prints the show command as 0
// whatever it is, so that comes from the header (a 32-bit value at 0x3C).
LinkFacts read_link(const fs::path& file) {
  LinkFacts facts;
  if (!fs::exists(file)) return facts;
  facts.found = true;
  FILE* pipe = popen(("lnkinfo " + shell_quoted(file.string()) + " 2>&1").c_str(), "r");
  if (pipe) {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) facts.raw += buffer;
    pclose(pipe);
  }
  std::istringstream lines(facts.raw);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == '\t' || name.back() == ' ')) name.pop_back();
    while (!name.empty() && (name.front() == '\t' || name.front() == ' ')) name.erase(0, 1);
    if (!values.count(name)) values[name] = line.substr(colon + 2);
  }
  facts.target = values["Local path"];
  facts.arguments = values["Command line arguments"];
  facts.workingFolder = values["Working directory"];
  facts.icon = values["Icon location"];
  const std::string bytes = read(file);
  if (bytes.size() >= 0x40)
    facts.showCommand = int(uint8_t(bytes[0x3C])) | int(uint8_t(bytes[0x3D])) << 8 |
                        int(uint8_t(bytes[0x3E])) << 16 | int(uint8_t(bytes[0x3F])) << 24;
  return facts;
}

// The prefix's user folders: real folders instead of links to the host's
// home, and a D: drive that exists.
class ShortcutPrefix {
 public:
  ShortcutPrefix(const std::string& name, WineArch arch = WineArch::Win64)
      : prefix(std::make_unique<WinePrefix>(name, arch)) {
    for (const fs::directory_entry& user : fs::directory_iterator(prefix->drive_c() / "users")) {
      if (user.path().filename() == "Public") continue;
      userName = user.path().filename().string();
      for (const fs::directory_entry& entry : fs::directory_iterator(user.path())) {
        if (!entry.is_symlink()) continue;
        const fs::path link = entry.path();
        fs::remove(link);
        fs::create_directory(link);
      }
    }
    fs::create_directories(prefix->drive_c() / "drive-d");
    fs::create_directory_symlink("../drive_c/drive-d", prefix->path() / "dosdevices" / "d:");
  }
  std::string user_folder() const { return "C:\\users\\" + userName; }
  std::string desktop(bool all_users) const {
    return all_users ? "C:\\users\\Public\\Desktop" : user_folder() + "\\Desktop";
  }
  std::string programs(bool all_users) const {
    return all_users ? "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
                     : user_folder() + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
  }
  std::string startup(bool all_users) const { return programs(all_users) + "\\StartUp"; }

  std::unique_ptr<WinePrefix> prefix;
  std::string userName;
};

struct Expected {
  std::string what;
  std::string link;  // Windows path of the .lnk file
  std::string target, arguments, workingFolder, icon;
  int showCommand = 1;
};

void expect_link(WinePrefix& prefix, const Expected& e) {
  SCOPED_TRACE(e.what + ": " + e.link);
  const LinkFacts link = read_link(prefix.host_path(e.link));
  ASSERT_TRUE(link.found);
  EXPECT_EQ(link.target, e.target) << link.raw;
  EXPECT_EQ(link.arguments, e.arguments) << link.raw;
  EXPECT_EQ(link.workingFolder, e.workingFolder) << link.raw;
  EXPECT_EQ(link.icon, e.icon) << link.raw;
  EXPECT_EQ(link.showCommand, e.showCommand);
}

class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() / ("shortcuts-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    write(dir / "app.exe", "not a program, only a target");
    write(dir / "tool.exe", "a tool");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path build(const std::string& project_text) {
    const fs::path project = dir / "setup.toml";
    std::ofstream(project) << project_text;
    const authoring::BuildOutcome built = authoring::build_installer({project, dir / "setup.exe", stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return dir / "setup.exe";
  }
  std::string uninstall_data(WinePrefix& prefix) {
    return prefix.read_file(std::string(kData) + "\\Uninstall.DAT").value_or("<missing Uninstall.DAT>");
  }
  std::string install_log(WinePrefix& prefix) {
    return prefix.read_file(std::string(kData) + "\\Install.log").value_or("<missing Install.log>");
  }

  fs::path dir;
};

std::string product(const char* mode, const std::string& more = "") {
  return std::string(R"([product]
name = "Shortcut Test"
install_folder = 'C:\ST\App'

[installer]
shortcut_mode = ")") + mode + R"("

[uninstall]
subdir = "Uninstall"

[flags]
detailed_log = true
)" + more;
}

const std::string kEveryPlace = R"(
uninstaller_desktop_shortcut = true
uninstaller_shortcut_in_uninstall_folder = true
install_log_shortcut = true

[shortcuts]
pin_command = '"%InstallDir%\app.exe" --pinned'
pin_name = "<product> Pin"

[[file]]
source = "app.exe"
desktop_shortcut = true
shortcut_name = "App From File"
arguments = "--from-file"

[[file]]
source = "tool.exe"
name = 'bin\tool.exe'

[[shortcut]]
name = 'Tools\Sub Demo'
target = '%InstallDir%\app.exe'
arguments = "--sub"
desktop = true
start_menu = true

[[shortcut]]
name = "Relative"
target = 'bin\tool.exe'
startup = true
show = "minimized"

[[shortcut]]
name = "Missing Folder"
target = '%InstallDir%\app.exe'
working_folder = 'C:\no\such\folder'
other_folder = '%InstallDir%\Links'
show = "maximized"

[[shortcut]]
name = "Drive D"
target = 'C:\ST\App\app.exe'
working_folder = "D:"
desktop = true

[[shortcut]]
name = "Bare Icon"
target = 'C:\ST\App\app.exe'
icon = "product.ico"
desktop = true

[[shortcut]]
name = "Kept"
target = 'C:\ST\App\app.exe'
desktop = true
permanent = true
)";

// The links of kEveryPlace in the folders of one shortcut mode.
std::vector<Expected> every_place(const ShortcutPrefix& p, bool all_users) {
  const std::string app = std::string(kInstall) + "\\app.exe";
  const std::string desktop = p.desktop(all_users);
  const std::string menu = p.programs(all_users) + "\\Shortcut Test";
  const std::string uninstaller = std::string(kData) + "\\Uninstall.exe";
  return {
      {"sub-folder on the desktop", desktop + "\\Tools\\Sub Demo.LNK", app, "--sub", kInstall, app},
      {"sub-folder in the Start menu", menu + "\\Tools\\Sub Demo.LNK", app, "--sub", kInstall, app},
      {"relative target, minimized", p.startup(all_users) + "\\Relative.LNK", std::string(kInstall) + "\\bin\\tool.exe",
       "", kInstall, std::string(kInstall) + "\\bin\\tool.exe", 7},
      {"missing working folder, other folder, maximized", std::string(kInstall) + "\\Links\\Missing Folder.LNK", app,
       "", kInstall, app, 3},
      {"a bare drive as working folder", desktop + "\\Drive D.LNK", app, "", "D:\\", app},
      {"bare icon name", desktop + "\\Bare Icon.LNK", app, "", kInstall, std::string(kData) + "\\product.ico"},
      {"permanent", desktop + "\\Kept.LNK", app, "", kInstall, app},
      {"the file's own shortcut", desktop + "\\App From File.LNK", app, "--from-file", kInstall, app},
      {"uninstaller in the Start menu", menu + "\\Uninstall Shortcut Test.LNK", uninstaller,
       "/u:\"Shortcut Test\"", kInstall, uninstaller},
      {"uninstaller on the desktop", desktop + "\\Uninstall Shortcut Test.LNK", uninstaller, "/u:\"Shortcut Test\"",
       kInstall, uninstaller},
      {"uninstaller in the uninstall folder", std::string(kData) + "\\Uninstall Shortcut Test.LNK", uninstaller,
       "/u:\"Shortcut Test\"", kInstall, uninstaller},
      {"the log", menu + "\\Installation Log.LNK", std::string(kData) + "\\Install.log", "", kInstall,
       std::string(kData) + "\\Install.log"},
  };
}

void expect_every_place(WinePrefix& prefix, const ShortcutPrefix& p, bool all_users, const std::string& data,
                        const std::string& log) {
  for (const Expected& e : every_place(p, all_users)) {
    expect_link(prefix, e);
    const bool recorded = data.find("\r\n" + e.link + "\r\n") != std::string::npos;
    EXPECT_EQ(recorded, e.what != "permanent") << e.link << "\n" << data;
  }
  const std::string menu = p.programs(all_users) + "\\Shortcut Test";
  for (const std::string& folder : {p.desktop(all_users) + "\\Tools", menu, menu + "\\Tools",
                                    std::string(kInstall) + "\\Links"})
    EXPECT_NE(data.find("\r\n~" + folder + "\r\n"), std::string::npos) << folder << "\n" << data;
  // The sub-folders exist, below the folders of this mode only.
  EXPECT_TRUE(fs::is_directory(prefix.host_path(p.desktop(all_users) + "\\Tools")));
  EXPECT_FALSE(fs::exists(prefix.host_path(p.desktop(!all_users) + "\\Tools")));
  EXPECT_EQ(data.find("Kept"), std::string::npos);
  EXPECT_NE(log.find("Desktop Shortcut(Tools\\Sub Demo) >>> " + p.desktop(all_users) + "\\Tools\\Sub Demo.LNK\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Start Menu Shortcut(Tools\\Sub Demo) >>> " + menu + "\\Tools\\Sub Demo.LNK\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("Startup Shortcut(Relative) >>> " + p.startup(all_users) + "\\Relative.LNK\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("Shortcut(Missing Folder) >>> C:\\ST\\App\\Links\\Missing Folder.LNK\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Failed:"), std::string::npos) << log;
}

std::string pinned_file(const ShortcutPrefix& p) {
  return p.user_folder() +
         "\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\Shortcut Test Pin.lnk";
}

// Windows 7, the prefix's own version: the current user's folders; the pin
// is tried, fails for want of the verb, and is still recorded.
TEST_F(Shortcuts, CurrentUserOnWindows7EveryPlaceAndAFailedPin) {
  const fs::path setup = build(product("current_user", kEveryPlace));
  ShortcutPrefix p("shortcuts-user");
  const RunResult run = p.prefix->run(setup, {"/silent"});
  ASSERT_EQ(run.exitCode, 1) << run.output;
  const std::string data = uninstall_data(*p.prefix);
  const std::string log = install_log(*p.prefix);
  expect_every_place(*p.prefix, p, false, data, log);

  const std::string failed = "Pin to taskbar(C:\\ST\\App\\app.exe): FAIL\r\n";
  const size_t pin = log.find(failed);
  ASSERT_NE(pin, std::string::npos) << log;
  // The system's reason follows on a line of its own. (Wine, lacking the
  // verb, tries to start the target, which is no program.)
  const size_t reason = pin + failed.size();
  const size_t reason_end = log.find("\r\n", reason);
  ASSERT_NE(reason_end, std::string::npos);
  EXPECT_GT(reason_end, reason) << log;
  EXPECT_EQ(log.find("Pin to taskbar", reason), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(p.prefix->host_path(p.user_folder() + "\\Temp\\Shortcut Test Pin.LNK")));
  EXPECT_NE(data.find("\r\n" + pinned_file(p) + "\r\n"), std::string::npos) << data;
}

// Windows 10: the folders of all users, and no pin at all.
TEST_F(Shortcuts, AllUsersOnWindows10EveryPlaceAndNoPin) {
  const fs::path setup = build(product("all_users", kEveryPlace));
  ShortcutPrefix p("shortcuts-all");
  ASSERT_TRUE(p.prefix->set_windows_version("win10"));
  const RunResult run = p.prefix->run(setup, {"/silent"});
  ASSERT_EQ(run.exitCode, 1) << run.output;
  const std::string data = uninstall_data(*p.prefix);
  const std::string log = install_log(*p.prefix);
  expect_every_place(*p.prefix, p, true, data, log);
  EXPECT_EQ(log.find("Pin to taskbar"), std::string::npos) << log;
  EXPECT_EQ(data.find("TaskBar"), std::string::npos);
}

// The uninstaller's shortcuts are quiet: a link that cannot be saved (a
// folder stands where the file would go) leaves the error report alone,
// while the same failure of a configured shortcut is reported.
TEST_F(Shortcuts, TheUninstallersShortcutsFailWithoutAReport) {
  const fs::path setup = build(product("current_user", R"(
uninstaller_desktop_shortcut = true

[[shortcut]]
name = "Loud"
target = 'C:\ST\App\app.exe'
start_menu = true

[[file]]
source = "app.exe"
)"));
  ShortcutPrefix p("shortcuts-quiet");
  const std::string menu = p.programs(false) + "\\Shortcut Test";
  for (const std::string& blocked : {menu + "\\Loud.LNK", menu + "\\Uninstall Shortcut Test.LNK",
                                     p.desktop(false) + "\\Uninstall Shortcut Test.LNK"})
    fs::create_directories(p.prefix->host_path(blocked));
  const RunResult run = p.prefix->run(setup, {"/silent"});
  ASSERT_EQ(run.exitCode, 1) << run.output;
  const std::string log = install_log(*p.prefix);
  EXPECT_NE(log.find("Failed: " + menu + "\\Loud.LNK\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Uninstall Shortcut Test"), std::string::npos) << log;
  const std::string data = uninstall_data(*p.prefix);
  EXPECT_EQ(data.find(".LNK"), std::string::npos) << data;
}

// A product folder on the desktop: the links go into it, and it shows the
// configured icon through its Desktop.ini.
TEST_F(Shortcuts, AProductFolderOnTheDesktopHoldsTheDesktopShortcuts) {
  const std::string icon_bytes = std::string("\0\0\1\0", 4) + "icon of the folder";
  write(dir / "folder.ico", icon_bytes);
  const fs::path setup = build(product("all_users", R"(
uninstaller_start_menu_shortcut = false
uninstaller_desktop_shortcut = true

[shortcuts]
desktop_folder = "Acme Tools"
desktop_folder_icon = "folder.ico"

[[shortcut]]
name = "In The Folder"
target = 'C:\ST\App\app.exe'
desktop = true

[[file]]
source = "app.exe"
)"));
  ShortcutPrefix p("shortcuts-folder");
  const RunResult run = p.prefix->run(setup, {"/silent"});
  ASSERT_EQ(run.exitCode, 1) << run.output;
  const std::string folder = p.desktop(true) + "\\Acme Tools";
  const std::string app = std::string(kInstall) + "\\app.exe";
  const std::string uninstaller = std::string(kData) + "\\Uninstall.exe";
  expect_link(*p.prefix, {"configured", folder + "\\In The Folder.LNK", app, "", kInstall, app});
  expect_link(*p.prefix, {"uninstaller", folder + "\\Uninstall Shortcut Test.LNK", uninstaller,
                          "/u:\"Shortcut Test\"", kInstall, uninstaller});
  const std::string icon = std::string(kData) + "\\Desktop Icon.ico";
  EXPECT_EQ(p.prefix->read_file(icon).value_or("<missing>"), icon_bytes);
  const std::string ini = p.prefix->read_file(folder + "\\Desktop.ini").value_or("<missing>");
  EXPECT_NE(ini.find("[.ShellClassInfo]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("IconFile=" + icon), std::string::npos) << ini;
  EXPECT_NE(ini.find("IconIndex=0"), std::string::npos) << ini;
  // Desktop.ini and the folder come first, once; then the icon and the links.
  const std::string data = uninstall_data(*p.prefix);
  const std::string expected = "\r\n" + folder + "\\Desktop.ini\r\n~" + folder + "\r\n" + icon + "\r\n" + folder +
                               "\\In The Folder.LNK\r\n" + folder + "\\Uninstall Shortcut Test.LNK\r\n";
  EXPECT_NE(data.find(expected), std::string::npos) << data;
  EXPECT_FALSE(fs::exists(p.prefix->host_path(p.desktop(true) + "\\In The Folder.LNK")));
}

// Windows 98 shows only the user's own Start menu: a shortcut for all users
// is made in both, and both are recorded.
TEST_F(Shortcuts, AllUsersOnWindows98GetTheStartMenuShortcutTwice) {
  const fs::path setup = build(product("all_users", R"(
uninstaller_start_menu_shortcut = false

[[shortcut]]
name = "Twice"
target = 'C:\ST\App\app.exe'
start_menu = true

[[file]]
source = "app.exe"
)"));
  ShortcutPrefix p("shortcuts-98", WineArch::Win32);
  ASSERT_TRUE(p.prefix->set_windows_version("win98"));
  const RunResult run = p.prefix->run(setup, {"/silent"});
  ASSERT_EQ(run.exitCode, 1) << run.output;
  const std::string data = uninstall_data(*p.prefix);
  const std::string app = std::string(kInstall) + "\\app.exe";
  for (bool all_users : {true, false}) {
    const std::string link = p.programs(all_users) + "\\Shortcut Test\\Twice.LNK";
    expect_link(*p.prefix, {all_users ? "all users" : "current user", link, app, "", kInstall, app});
    EXPECT_NE(data.find("\r\n" + link + "\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("\r\n~" + p.programs(all_users) + "\\Shortcut Test\r\n"), std::string::npos) << data;
  }
}

}  // namespace
}  // namespace cavalon::test
