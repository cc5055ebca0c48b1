// Component registration under Wine with real components, read from outside:
// COM servers of ours (one whose regsvr32 run fails, one that crashes) and a
// type library compiled with widl; Windows Installer packages built with
// wixl, run by Wine's own Windows Installer and removed by it again; real
// fonts; control-panel applets (one without a name, one whose file waits for
// the next restart); a driver INF handed to Wine's setup library. Every
// registration shows text 77 in the status line (seen through the settings
// dump).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// Has no trailing backslash, so users of it add one before a file name.
constexpr char kApp[] = "C:\\CT\\App";
// This path and the next end in a backslash, so that a class identifier can be appended directly.
constexpr char kClasses[] = "HKLM\\Software\\Classes\\CLSID\\";
constexpr char kNameSpace[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\";

// The helper programs and test components lie in a directory below the one that holds the stub.
fs::path tools() { return stub_path().parent_path() / "tests" / "tools"; }

// Binary mode keeps the "\r\n" line ends that the tests compare. A file that cannot be opened
// gives an empty string instead of an error.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test builds an installer in its own directory, runs it silently and compares three records
// of the run: the settings dump, Install.log and Uninstall.DAT. The registry in the Wine prefix is
// queried beside them.
class Components : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        scratch_dir() / ("components-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The body follows the [uninstall] table and has to open with a table header, or its keys would
  // fall into that table. The subdir set here is where log() and uninstall_data() look, so the
  // three belong together.
  fs::path build(const std::string& body) {
    const std::string project = std::string("[product]\nname = \"Component Test\"\ninstall_folder = '") + kApp +
                                "'\n\n[uninstall]\nsubdir = \"Uninstall\"\n" + body;
    const fs::path project_file = dir_ / "setup.toml";
    std::ofstream(project_file) << project;
    const fs::path installer = dir_ / "setup.exe";
    const authoring::BuildOutcome built = authoring::build_installer({project_file, installer, stub_path()});
    // Not fatal, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }
  // A silent run with the settings dump; gives the dump's text.
  std::string install(WinePrefix& wine, const fs::path& installer) {
    const fs::path dump = dir_ / "dump.txt";
    // The installer inherits the variable at its start. It is removed after the run, so that other
    // programs started by the test do not get it.
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    const RunResult r = wine.run(installer, {"/silent"});
    unsetenv("CAVALON_DUMP_SETTINGS");
    // A run that ends with a fatal error is expected to give 1 too, as in the corrupt applet test.
    // Callers must look at the dump, the log or the registry to learn what was really done.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    return read(dump);
  }
  // The log and the uninstall data lie inside the prefix, so their Windows paths are turned into
  // host paths before reading.
  std::string log(WinePrefix& wine) { return read(wine.host_path(std::string(kApp) + "\\Uninstall\\Install.log")); }
  std::string uninstall_data(WinePrefix& wine) {
    return read(wine.host_path(std::string(kApp) + "\\Uninstall\\Uninstall.DAT"));
  }
  // Text 77 of the builder's catalog, as the dump records it.
  static std::string status_line(const std::string& file) { return "run.status = Registering " + file + "...\n"; }
  // Backslashes are doubled in the dump, so C:\CT\App appears there as C:\\CT\\App. Paths need
  // this before they go into status_line(); a bare file name does not.
  static std::string escaped(std::string text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  }

  fs::path dir_;
};

// tests/tools/comserver.cpp: the class identifier ends in the mode's number.
std::string class_of(int mode) { return "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4B0" + std::to_string(mode) + "}"; }

// Four files cover the outcomes: a server that refuses regsvr32 but is registered all the same,
// one that crashes, a plain one and a type library. The crash of the second must not keep the
// files after it from being registered.
TEST_F(Components, ComServersAndTypeLibraries) {
  fs::copy_file(tools() / "comserver_refuses_regsvr32.dll", dir_ / "cavalon-refusing.dll");
  fs::copy_file(tools() / "comserver_crashing.dll", dir_ / "cavalon-crashing.dll");
  fs::copy_file(tools() / "comserver_plain.dll", dir_ / "cavalon-plain.dll");
  fs::copy_file(tools() / "test_types.tlb", dir_ / "cavalon-types.tlb");
  const fs::path installer = build(R"(
[[file]]
source = "cavalon-refusing.dll"
kind = "system_com_server"

[[file]]
source = "cavalon-crashing.dll"
kind = "system_com_server"

[[file]]
source = "cavalon-plain.dll"
kind = "system_com_server"

[[file]]
source = "cavalon-types.tlb"
kind = "system_type_library"
)");
  WinePrefix wine("components-com");
  const std::string dump = install(wine, installer);

  const std::string system = "C:\\windows\\system32\\";
  // The digit passed to class_of() is the mode built into the DLL: 1 refuses regsvr32, 0 is the
  // plain server and 3 the crashing one. The registered path is the full destination, and the key
  // is read from the 32-bit view.
  EXPECT_EQ(wine.reg_query(std::string(kClasses) + class_of(1) + "\\InprocServer32", "", "32").data,
            system + "cavalon-refusing.dll");
  EXPECT_EQ(wine.reg_query(std::string(kClasses) + class_of(0) + "\\InprocServer32", "", "32").data,
            system + "cavalon-plain.dll");
  // The crashing server leaves no key behind.
  EXPECT_FALSE(wine.reg_query(std::string(kClasses) + class_of(3) + "\\InprocServer32", "", "32").found);
  EXPECT_TRUE(
      wine.reg_query("HKLM\\Software\\Classes\\TypeLib\\{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4A01}\\1.0", "", "32").found);

  const std::string text = log(wine);
  EXPECT_TRUE(contains(text, "Registering COM File \"" + system + "cavalon-refusing.dll\"...OK\r\n")) << text;
  // A crash gets its own result word in the log and a separate line with the bare file name.
  EXPECT_TRUE(contains(text, "Registering COM File \"" + system + "cavalon-crashing.dll\"...CRASHED!\r\n")) << text;
  EXPECT_TRUE(contains(text, "Crashed while registering COM file cavalon-crashing.dll\r\n")) << text;
  EXPECT_TRUE(contains(text, "Registering COM File \"" + system + "cavalon-plain.dll\"...OK\r\n")) << text;
  EXPECT_TRUE(contains(text, "Registering Type Library \"" + system + "cavalon-types.tlb\"...OK\r\n")) << text;
  // The status line is shown for the crashing file as well, since it announces the attempt and not
  // the result.
  for (const char* file : {"cavalon-refusing.dll", "cavalon-crashing.dll", "cavalon-plain.dll", "cavalon-types.tlb"})
    EXPECT_TRUE(contains(dump, status_line(escaped(system + file)))) << file << "\n" << dump;
}

// Gives the WiX source of a package that installs runtime.txt and writes one registry value.
// Windows Installer replaces [UILevel] with the level the package really runs at, so the test can
// read afterwards how it was started.
std::string package_source(const std::string& product_code, const std::string& name, const std::string& value_key) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id=")" +
         product_code + R"(" Name=")" + name + R"(" Language="1033" Version="1.0.0"
           Manufacturer="Cavalon Tests" UpgradeCode=")" +
         product_code.substr(0, 34) + R"(FF}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="files.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name=")" +
         name + R"(">
          <Component Id="Main" Guid=")" +
         product_code.substr(0, 34) + R"(EE}">
            <File Id="Readme" Source="runtime.txt" KeyPath="yes"/>
            <RegistryValue Root="HKLM" Key="Software\)" +
         value_key + R"(" Name="UILevel" Type="string" Value="[UILevel]"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Main"/></Feature>
  </Product>
</Wix>
)";
}

// The two codes differ in their last digit, so the state of each package can be asked for
// separately.
constexpr char kRememberedCode[] = "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4C01}";
constexpr char kForgottenCode[] = "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4C02}";

// Both packages are installed, but only the one with remember_msi_package may get a line in the
// [MSI] section. The other shows that the setting is off by default.
TEST_F(Components, WindowsInstallerPackagesRunSilentlyAndOnlyTheRememberedOneIsKept) {
  // Both package sources name this file by a relative path, so it must exist before wixl runs.
  std::ofstream(dir_ / "runtime.txt") << "runtime";
  const struct {
    const char* file;
    const char* code;
    const char* key;
  } packages[] = {{"remembered.msi", kRememberedCode, "CavalonRemembered"},
                  {"forgotten.msi", kForgottenCode, "CavalonForgotten"}};
  for (const auto& p : packages) {
    std::ofstream(dir_ / "package.wxs") << package_source(p.code, p.key, p.key);
    // The shell changes to the test directory first, because wixl has to find package.wxs and
    // runtime.txt there. The source file is overwritten for each package, so every round must
    // compile before the next one writes.
    const std::string command = "cd '" + dir_.string() + "' && wixl -o '" + p.file + "' package.wxs 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const fs::path installer = build(R"(
[[file]]
source = "remembered.msi"
kind = "msi_package"
msi_ui_level = 5
remember_msi_package = true

[[file]]
source = "forgotten.msi"
kind = "msi_package"
)");
  WinePrefix wine("components-msi");
  const fs::path componenttool = tools() / "componenttool.exe";
  const std::string dump = install(wine, installer);

  // Known to Wine's Windows Installer (5: installed), and run without user interface.
  for (const char* code : {kRememberedCode, kForgottenCode})
    EXPECT_TRUE(contains(wine.run(componenttool, {"product-state", code}).output, "state=5")) << code;
  // The project asks for level 5, yet the package saw 2, which is Windows Installer's level
  // without user interface. The silent run takes precedence over the project's setting.
  EXPECT_EQ(wine.reg_query("HKLM\\Software\\CavalonRemembered", "UILevel", "32").data, "2");
  const std::string remembered = std::string(kApp) + "\\remembered.msi";
  const std::string data = uninstall_data(wine);
  // The line holds the quoted path of the installed package and the level 2 that was really used,
  // not the 5 from the project.
  EXPECT_TRUE(contains(data, "[MSI]\r\n\"" + remembered + "\",2\r\n")) << data;
  EXPECT_FALSE(contains(data, "forgotten.msi\",")) << data;  // an item to delete, no package to remove
  const std::string text = log(wine);
  EXPECT_TRUE(contains(text, "Installing MSI package \"" + remembered + "\"...OK\r\n")) << text;
  EXPECT_TRUE(contains(dump, status_line(escaped(remembered)))) << dump;

  // What the uninstaller will do with the [MSI] line: the same package,
  // level and "REBOOT=R REMOVE=ALL", through Wine's installer.
  const RunResult removed = wine.run("msiexec", {"/i", remembered, "/qn", "REBOOT=R", "REMOVE=ALL"});
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  // The product was in state 5 before, so its absence now shows that the recorded path was enough
  // to remove it.
  EXPECT_FALSE(contains(wine.run(componenttool, {"product-state", kRememberedCode}).output, "state=5"));
}

// Two fonts are installed, so a broadcast per font would be counted as 2 by the watcher.
TEST_F(Components, FontsAreRegisteredAndTheChangeBroadcastOnce) {
  // Real fonts of the host are copied under new names. The test needs the DejaVu fonts at this
  // path.
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir_ / "CavalonSans.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", dir_ / "CavalonSansBold.ttf");
  const fs::path installer = build(R"toml(
[[file]]
source = "CavalonSans.ttf"
kind = "font"
font_name = "Cavalon Sans (TrueType)"

[[file]]
source = "CavalonSansBold.ttf"
kind = "font"
font_name = "Cavalon Sans Bold (TrueType)"
)toml");
  WinePrefix wine("components-fonts");
  const fs::path stop = dir_ / "stop";
  WinePrefix::Background watcher =
      wine.start(tools() / "componenttool.exe", {"watch-fontchange", windows_path_of(stop)});
  // The installer may start only once the watcher is listening, or the broadcast could pass
  // unseen.
  ASSERT_TRUE(watcher.wait_for_output("watching"));
  const std::string dump = install(wine, installer);
  // Written only after the installation has ended. The watcher then finishes and its output holds
  // the count for the whole run.
  std::ofstream(stop) << "stop";
  const RunResult watched = watcher.wait();

  EXPECT_TRUE(contains(watched.output, "fontchange=1")) << watched.output;
  const std::string fonts = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  // The value's name is the font_name from the project and its data the bare file name, without
  // the path of the Fonts directory.
  EXPECT_EQ(wine.reg_query(fonts, "Cavalon Sans (TrueType)", "32").data, "CavalonSans.ttf");
  EXPECT_EQ(wine.reg_query(fonts, "Cavalon Sans Bold (TrueType)", "32").data, "CavalonSansBold.ttf");
  EXPECT_EQ(read(wine.host_path("C:\\windows\\Fonts\\CavalonSans.ttf")),
            read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  // Font status lines carry only the file name, unlike those for COM servers and packages, so
  // there are no backslashes to escape.
  EXPECT_TRUE(contains(dump, status_line("CavalonSans.ttf"))) << dump;
  EXPECT_TRUE(contains(dump, status_line("CavalonSansBold.ttf"))) << dump;
}

constexpr char kNamedApplet[] = "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4D01}";
constexpr char kNamelessApplet[] = "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4D02}";
constexpr char kLockedApplet[] = "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4D03}";

// Three applets are installed in one run: one with name and arguments, one without a name, and one
// whose destination file is held open by another program.
TEST_F(Components, AppletsInThe64BitViewAlsoWhenTheirFileWaitsForTheRestart) {
  // Each file holds its own name as text. The applets are registered here, not opened, so no real
  // control-panel module is needed.
  for (const char* name : {"named.cpl", "nameless.cpl", "locked.cpl"}) std::ofstream(dir_ / name) << name;
  const fs::path installer = build(std::string(R"(
[flags]
replace_locked_new_files_at_restart = true

[[file]]
source = "named.cpl"
kind = "control_panel_applet"
applet_name = "Cavalon Panel"
applet_clsid = ")") + kNamedApplet +
                                   R"("
arguments = "/page 2"

[[file]]
source = "nameless.cpl"
kind = "control_panel_applet"
applet_clsid = ")" + kNamelessApplet +
                                   R"("

[[file]]
source = "locked.cpl"
kind = "control_panel_applet"
applet_name = "Locked Panel"
applet_clsid = ")" + kLockedApplet +
                                   R"("
)");
  WinePrefix wine("components-applets");
  const std::string locked = std::string(kApp) + "\\locked.cpl";
  // The installer has to find an older file at the destination, and that file has to be locked
  // before the run starts.
  fs::create_directories(wine.host_path(kApp));
  std::ofstream(wine.host_path(locked)) << "old";
  const fs::path release = dir_ / "release";
  std::ofstream(release) << "held";
  // The tool holds the file while the release file exists. It is created before the tool starts
  // and removed after the installation, so the lock covers the whole run.
  WinePrefix::Background lock = wine.start(tools() / "filetool.exe", {"lock", locked, "300", windows_path_of(release)});
  ASSERT_TRUE(lock.wait_for_output("locked"));
  const std::string dump = install(wine, installer);
  fs::remove(release);
  (void)lock.wait();

  const std::string app = kApp;
  EXPECT_EQ(wine.reg_query(std::string(kClasses) + kNamedApplet, "", "64").data, "Cavalon Panel");
  EXPECT_EQ(wine.reg_query(std::string(kClasses) + kNamedApplet + "\\DefaultIcon", "", "64").data, app + "\\named.cpl");
  // The file is put in quotes and the project's arguments follow after a space, outside the
  // quotes.
  EXPECT_EQ(wine.reg_query(std::string(kClasses) + kNamedApplet + "\\Shell\\Open\\Command", "", "64").data,
            "\"" + app + "\\named.cpl\" /page 2");
  EXPECT_EQ(wine.reg_query(std::string(kNameSpace) + kNamedApplet, "", "64").data, "Cavalon Panel");
  // Without display text the destination is the name.
  EXPECT_EQ(wine.reg_query(std::string(kClasses) + kNamelessApplet, "", "64").data, app + "\\nameless.cpl");
  EXPECT_EQ(wine.reg_query(std::string(kNameSpace) + kNamelessApplet, "", "64").data, app + "\\nameless.cpl");
  // The locked file waits for the restart; its applet is registered already.
  EXPECT_EQ(read(wine.host_path(locked)), "old");
  EXPECT_EQ(wine.reg_query(std::string(kClasses) + kLockedApplet, "", "64").data, "Locked Panel");
  EXPECT_EQ(wine.reg_query(std::string(kNameSpace) + kLockedApplet, "", "64").data, "Locked Panel");
  // Not below the 32-bit view's classes.
  EXPECT_FALSE(wine.reg_query(std::string(kClasses) + kNamedApplet, "", "32").found);

  const std::string data = uninstall_data(wine);
  // Every applet leaves two registry keys to remove, its class and its entry below NameSpace,
  // which makes six lines for the three. The applet with the locked file is recorded like the
  // others.
  for (const char* id : {kNamedApplet, kNamelessApplet, kLockedApplet}) {
    EXPECT_TRUE(contains(data, "*\\HKLM\\Software\\Classes\\CLSID\\" + std::string(id) + "\r\n")) << data;
    EXPECT_TRUE(contains(data, "*\\" + std::string(kNameSpace) + id + "\r\n")) << data;
  }
  const std::string text = log(wine);
  EXPECT_TRUE(contains(text, "Registering control panel applet \"Cavalon Panel\"...OK\r\n")) << text;
  EXPECT_TRUE(contains(text, "Registering control panel applet \"Locked Panel\"...OK\r\n")) << text;
  EXPECT_TRUE(contains(dump, "run.status = Registering Control Panel extension \"Cavalon Panel\"...\n")) << dump;
}

// An applet without class identifier is a damaged configuration: the run
// ends with its number before anything is registered.
TEST_F(Components, AnAppletWithoutClassIdentifierEndsTheRunAsCorrupt) {
  // The project gives a name but no applet_clsid. The builder still accepts it, so the error shows
  // up only when the installer runs.
  std::ofstream(dir_ / "broken.cpl") << "applet";
  const fs::path installer =
      build("\n[[file]]\nsource = \"broken.cpl\"\nkind = \"control_panel_applet\"\napplet_name = \"Broken\"\n");
  WinePrefix wine("components-applet-corrupt");
  const std::string dump = install(wine, installer);
  EXPECT_TRUE(contains(dump, "fatal = ") && contains(dump, "Error code: 79")) << dump;
  // No status line for the applet means that the run ended before its registration was announced.
  EXPECT_FALSE(contains(dump, "run.status = Registering Control Panel extension")) << dump;
}

// The [Models] section is empty, so the INF describes no device. It has just enough content for
// the setup library to accept it and copy it to its place.
const char kDriverInf[] = R"([Version]
Signature="$Windows NT$"
Class=System
ClassGuid={4D36E97D-E325-11CE-BFC1-08002BE10318}
Provider=%Vendor%
DriverVer=01/01/2024,1.0.0.0

[Manufacturer]
%Vendor%=Models

[Models]

[Strings]
Vendor="Cavalon Tests"
)";

TEST_F(Components, ADriverInfGoesThroughTheSetupLibrary) {
  // Binary mode writes the text unchanged, since the placed copy is compared with kDriverInf byte
  // for byte.
  std::ofstream(dir_ / "cavalon.inf", std::ios::binary) << kDriverInf;
  const fs::path installer = build("\n[[file]]\nsource = \"cavalon.inf\"\nkind = \"driver_inf\"\n");
  WinePrefix wine("components-driver");
  const std::string dump = install(wine, installer);

  const std::string inf = std::string(kApp) + "\\cavalon.inf";
  const std::string text = log(wine);
  const std::string start = "Installing driver \"" + inf + "\"...";
  const size_t at = text.find(start);
  // Has to be fatal: compare() below throws when its start position is past the end of the text,
  // as npos would be.
  ASSERT_NE(at, std::string::npos) << text;
  // Wine's setup library takes the INF and names where it put it; the
  // uninstaller finds it there.
  const std::string placed = start + "OK\r\nFinal driver location: C:\\windows\\inf\\";
  ASSERT_EQ(text.compare(at, placed.size(), placed), 0) << text.substr(at, 200);
  // The file name in the inf directory is chosen by Wine and not known beforehand, so it is cut
  // out of the log, from the directory up to the line end. The assertion above guarantees that the
  // directory is found.
  const size_t path_at = text.find("C:\\windows\\inf\\", at);
  const std::string final_path = text.substr(path_at, text.find("\r\n", path_at) - path_at);
  EXPECT_TRUE(fs::exists(wine.host_path(final_path))) << final_path;
  EXPECT_EQ(read(wine.host_path(final_path)), kDriverInf);
  // The uninstaller is given the placed file, not the copy in the application's directory.
  EXPECT_TRUE(contains(uninstall_data(wine), "[INF]\r\n" + final_path + "\r\n")) << uninstall_data(wine);
  EXPECT_TRUE(contains(dump, status_line(escaped(inf)))) << dump;
}

}  // namespace
}  // namespace cavalon::test
