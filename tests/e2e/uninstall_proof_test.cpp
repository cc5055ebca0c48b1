// The proof that an uninstallation leaves nothing behind, by snapshots of the
// whole Wine prefix (every file below drive_c, both registry views of the
// machine and every user's hive) taken before the installation and after the
// uninstallation, once the simulated restart has carried out what waited for
// it: the difference must be empty apart from the harness's short list of
// what Wine itself changes (tests/harness/prefix_snapshot.cpp).
//
// - A product that uses every install action: files of every kind (a COM
//   server, a type library, a font, an MSI package built with wixl, a driver
//   INF, a control-panel applet, shared and system-shared files, one of them
//   also counted by a second product), shortcuts, registry entries and a merge
//   file, an association over an extension that had a default of its own,
//   PATH, a firewall line and batches; removed through its "UninstallString"
//   with every question answered as a user would (only the system-shared
//   file stays, as such files always do), then installed and removed again
//   through "QuietUninstallString" and through Wine's own
//   "uninstaller --remove".
// - An update: version 1 with a file that version 2 no longer has, version 2
//   over it, one uninstallation.
// - A registration that names C:\ as the installation folder, with the
//   removal of the whole installation folder switched on.
// - An Uninstall.DAT altered after the installation: reported, nothing
//   removed; the same installation without the digest in its key: removed as
//   before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/prefix_snapshot.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kUninstallRoot[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kSharedDlls[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr char kControlPanelNameSpace[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace";
constexpr char kAppletClass[] = "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4E01}";
constexpr char kPackageCode[] = "{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4E02}";

fs::path tools() { return stub_path().parent_path() / "tests" / "tools"; }

std::string key_of(const std::string& product) { return kUninstallRoot + product; }

std::string package_source() {
  const std::string code = kPackageCode;
  return R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id=")" +
         code + R"(" Name="CavalonProofRuntime" Language="1033" Version="1.0.0"
           Manufacturer="Cavalon Tests" UpgradeCode=")" +
         code.substr(0, 34) + R"(FF}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="files.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="CavalonProofRuntime">
          <Component Id="Main" Guid=")" +
         code.substr(0, 34) + R"(EE}">
            <File Id="Readme" Source="runtime.txt" KeyPath="yes"/>
            <RegistryValue Root="HKLM" Key="Software\CavalonProofRuntime" Name="Level" Type="string" Value="[UILevel]"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Level="1"><ComponentRef Id="Main"/></Feature>
  </Product>
</Wix>
)";
}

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
Vendor="Cavalon Proof"
)";

// The product that uses every install action built so far.
std::string everything_project() {
  return std::string(R"toml([product]
name = "Proof Demo"
version = "1.0"
install_folder = 'C:\Proof\App'
registry_key = 'CavProof\Product'

[installer]
add_to_path_subfolder = "bin"

[shared]
path = 'C:\Proof\Shared'

[uninstall]
subdir = "Uninstall"

[flags]
add_to_path = true
uninstaller_start_menu_shortcut = true

[shortcuts]
desktop_folder = "Proof Tools"

[batches]
post_install = 'echo made> "%InstallDir%\batch-made.txt"'
uninstall_before = 'del "%InstallDir%\batch-made.txt"'
uninstall_after = "echo after"

[registry]
merge_file = "merge.reg"

[[registry.entry]]
key = 'HKLM\Software\CavProofEntries\Values'
value = "Folder"
data = '%InstallDir%'

[[registry.entry]]
key = 'HKCU\Software\CavProofEntries'
value = "Level"
type = "dword"
data = 3

[[association]]
extension = ".cavp"
file_type = "CavProof.Document"
command = '"%InstallDir%\bin\app.exe" "%1"'

[[firewall]]
port = 8089
protocols = ["tcp"]
name = "Proof Web"

[[shortcut]]
name = 'Tools\Proof App'
target = '%InstallDir%\bin\app.exe'
desktop = true
start_menu = true

[[shortcut]]
name = "Proof Agent"
target = 'bin\app.exe'
startup = true

[[file]]
source = "app.exe"
name = 'bin\app.exe'

[[file]]
source = "readme.txt"
destination = 'docs\deep\readme.txt'

[[file]]
source = "agent.exe"
kind = "startup_application"
shortcut_name = "Proof Startup"

[[file]]
source = "versioned.dll"
kind = "versioned"

[[file]]
source = "proof-shared.dll"
kind = "shared"

[[file]]
source = "proof-system.dll"
kind = "system_shared"

[[file]]
source = "cavalon-proof-com.dll"
kind = "system_com_server"

[[file]]
source = "cavalon-proof.tlb"
kind = "system_type_library"

[[file]]
source = "CavalonProofSans.ttf"
kind = "font"
font_name = "Cavalon Proof Sans (TrueType)"

[[file]]
source = "runtime.msi"
kind = "msi_package"
remember_msi_package = true

[[file]]
source = "cavalon-proof.inf"
kind = "driver_inf"

[[file]]
source = "proof.cpl"
kind = "control_panel_applet"
applet_name = "Proof Panel"
applet_clsid = ")toml") +
         kAppletClass + "\"\n";
}

// A second product that counts the same shared file.
const char kPartnerProject[] = R"([product]
name = "Proof Partner"
install_folder = 'C:\Proof\Partner'

[shared]
path = 'C:\Proof\Shared'

[[file]]
source = "partner.txt"

[[file]]
source = "proof-shared.dll"
kind = "shared"
)";

std::string small_project(const std::string& name, const std::string& folder, const std::string& extra) {
  return "[product]\nname = \"" + name + "\"\ninstall_folder = '" + folder +
         "'\n\n[uninstall]\nsubdir = \"Uninstall\"\n" + extra + "\n[[file]]\nsource = \"kept.txt\"\n";
}

class UninstallProofTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() / ("proof-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path build(const std::string& project_text, const std::string& name) {
    const fs::path project = dir_ / (name + ".toml");
    std::ofstream(project) << project_text;
    const fs::path installer = dir_ / (name + ".exe");
    const authoring::BuildOutcome built = authoring::build_installer({project, installer, stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }

  // A prefix as a user's machine is: real user folders instead of links to
  // the host's home (shortcuts land there), the shared-file table and the
  // control panel's name space that every Windows has (a fresh Wine prefix
  // lacks them), and an extension with a default of its own.
  static void prepare(WinePrefix& prefix) {
    for (const fs::directory_entry& user : fs::directory_iterator(prefix.drive_c() / "users"))
      for (const fs::directory_entry& entry : fs::directory_iterator(user.path())) {
        if (!entry.is_symlink()) continue;
        fs::remove(entry.path());
        fs::create_directory(entry.path());
      }
    ASSERT_EQ(prefix.run("reg", {"add", kSharedDlls, "/f"}).exitCode, 0);
    ASSERT_EQ(prefix.run64("reg", {"add", kControlPanelNameSpace, "/f"}).exitCode, 0);
    ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", "\\HKCR\\.cavp", "", "txtfile"}).exitCode, 0);
  }

  // The machine at rest: what waited for the restart is done.
  static PrefixSnapshot settled_snapshot(WinePrefix& prefix) {
    EXPECT_TRUE(prefix.restart());
    return take_snapshot(prefix);
  }

  static void install(WinePrefix& prefix, const fs::path& installer, const std::string& product) {
    const RunResult run = prefix.run(installer, {"/silent"});
    ASSERT_EQ(run.exitCode, 1) << run.output;
    ASSERT_TRUE(prefix.reg_query(key_of(product), "UninstallString", "32").found) << product << " not registered";
  }

  // The quiet command line asks nothing; the uninstaller's copy removes
  // itself after the run, so the folder it lives in is waited for.
  static void uninstall_quietly(WinePrefix& prefix, const std::string& product, const std::string& folder) {
    const std::string quiet = prefix.reg_query(key_of(product), "QuietUninstallString", "32").data;
    ASSERT_FALSE(quiet.empty()) << product;
    EXPECT_EQ(prefix.run_exact(quiet).exitCode, 0) << quiet;
    EXPECT_TRUE(eventually([&] { return !fs::exists(prefix.host_path(folder)); })) << folder << " stays";
  }

  // Answers each question as a user who wants the product gone: "Yes" to
  // removing (the product, a font, a shared file), "No" to restarting now,
  // "OK" to a message; until `done` holds. `shown` gets every listing that
  // was answered.
  template <typename Done>
  static void answer_questions(WinePrefix& prefix, Done done, std::string& shown) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!done() && std::chrono::steady_clock::now() < end) {
      const std::string listing = prefix.windows();
      if (listing.find("|&Yes") != std::string::npos) {
        shown += listing;
        (void)prefix.click("*", listing.find("restart") != std::string::npos ? "&No" : "&Yes", 5000);
      } else if (listing.find("window|#32770|") != std::string::npos && listing.find("|OK") != std::string::npos) {
        shown += listing;
        (void)prefix.click("*", "OK", 5000);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }

  // Runs an exact command line, answering its questions; the exit code.
  static int run_answering_yes(WinePrefix& prefix, const std::string& command, std::string& shown) {
    WinePrefix::Background run = prefix.start_exact(command);
    answer_questions(
        prefix, [&] { return run.wait_for_output("exit=", std::chrono::seconds(0)); }, shown);
    const RunResult result = run.wait();
    const size_t at = result.output.find("exit=");
    return at == std::string::npos ? -1 : std::stoi(result.output.substr(at + 5));
  }

  fs::path dir_;
};

TEST_F(UninstallProofTest, EveryInstallActionIsUndoneByTheUninstallString) {
  for (const char* name : {"readme.txt", "agent.exe", "versioned.dll", "proof-shared.dll", "proof-system.dll",
                           "partner.txt", "runtime.txt"})
    write(name, std::string("content of ") + name);
  write("app.exe", "MZ proof");
  write("proof.cpl", "applet");
  write("cavalon-proof.inf", kDriverInf);
  write("merge.reg",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\CavProof\\Product\\Merged]\r\n\"From\"=\"the file\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\CavProof\\Product\\Merged]\r\n\"Machine\"=\"32-bit view\"\r\n");
  fs::copy_file(tools() / "comserver_plain.dll", dir_ / "cavalon-proof-com.dll");
  fs::copy_file(tools() / "test_types.tlb", dir_ / "cavalon-proof.tlb");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir_ / "CavalonProofSans.ttf");
  write("package.wxs", package_source());
  const std::string wixl = "cd '" + dir_.string() + "' && wixl -o runtime.msi package.wxs 2>&1";
  ASSERT_EQ(std::system(wixl.c_str()), 0) << wixl;
  const fs::path partner = build(kPartnerProject, "partner");
  const fs::path everything = build(everything_project(), "everything");

  WinePrefix prefix("proof-everything");
  prepare(prefix);
  install(prefix, partner, "Proof Partner");
  ASSERT_EQ(prefix.reg_query(kSharedDlls, "C:\\Proof\\Shared\\proof-shared.dll", "32").data, "1");
  const PrefixSnapshot before = settled_snapshot(prefix);

  install(prefix, everything, "Proof Demo");
  // The actions really happened: a few facts of each.
  const std::string app = "C:\\Proof\\App";
  EXPECT_TRUE(fs::exists(prefix.host_path(app + "\\batch-made.txt"))) << "the post-installation batch";
  EXPECT_EQ(prefix.reg_query(kSharedDlls, "C:\\Proof\\Shared\\proof-shared.dll", "32").data, "2");
  EXPECT_EQ(prefix.reg_query("HKCR\\.cavp", "Proof Demo Backup").data, "txtfile");
  EXPECT_TRUE(prefix.reg_query("HKCU\\Software\\CavProof\\Product\\Merged", "From").found) << "the merge file";
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\windows\\Fonts\\CavalonProofSans.ttf")));
  EXPECT_TRUE(prefix.reg_query("HKLM\\Software\\CavalonProofRuntime", "Level", "32").found) << "the MSI package";
  EXPECT_NE(prefix.reg_query("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "Path")
                .data.find("C:\\Proof\\App\\bin"),
            std::string::npos);
  const SnapshotDifference installed = compare_snapshots(before, take_snapshot(prefix));
  EXPECT_GT(installed.added.size(), 20u) << installed.text();

  const std::string plain = prefix.reg_query(key_of("Proof Demo"), "UninstallString", "32").data;
  std::string shown;
  EXPECT_EQ(run_answering_yes(prefix, plain, shown), 0) << shown;
  EXPECT_NE(shown.find("Do you want to remove Proof Demo"), std::string::npos) << shown;
  EXPECT_TRUE(eventually([&] { return !fs::exists(prefix.host_path(app)); })) << "the installation folder stays";

  const PrefixSnapshot at_rest = settled_snapshot(prefix);
  SnapshotDifference left = compare_snapshots(before, at_rest);
  // A system-shared file is never removed; its count went with the product.
  const std::string system_shared = "C:\\windows\\syswow64\\proof-system.dll: ";
  const auto kept = std::find_if(left.added.begin(), left.added.end(),
                                 [&](const std::string& entry) { return entry.rfind(system_shared, 0) == 0; });
  ASSERT_NE(kept, left.added.end()) << left.text();
  left.added.erase(kept);
  EXPECT_TRUE(left.empty()) << left.text();

  // The same through the quiet command line (nothing asked) and through a
  // client that is not ours, Wine's own list of installed programs.
  {
    SCOPED_TRACE("QuietUninstallString");
    install(prefix, everything, "Proof Demo");
    const std::string quiet = prefix.reg_query(key_of("Proof Demo"), "QuietUninstallString", "32").data;
    EXPECT_EQ(prefix.run_exact(quiet).exitCode, 0) << quiet;
    EXPECT_TRUE(eventually([&] { return !fs::exists(prefix.host_path(app)); })) << "the installation folder stays";
    const SnapshotDifference quiet_left = compare_snapshots(at_rest, settled_snapshot(prefix));
    EXPECT_TRUE(quiet_left.empty()) << quiet_left.text();
  }
  {
    SCOPED_TRACE("wine uninstaller --remove");
    install(prefix, everything, "Proof Demo");
    std::string asked;
    WinePrefix::Background client = prefix.start_exact("uninstaller.exe --remove \"Proof Demo\"");
    answer_questions(
        prefix,
        [&] {
          return !prefix.reg_query(key_of("Proof Demo"), "UninstallString", "32").found &&
                 !fs::exists(prefix.host_path(app));
        },
        asked);
    (void)client.wait();
    EXPECT_NE(asked.find("Do you want to remove Proof Demo"), std::string::npos) << asked;
    const SnapshotDifference wine_left = compare_snapshots(at_rest, settled_snapshot(prefix));
    EXPECT_TRUE(wine_left.empty()) << wine_left.text();
  }
}

// One prefix, three cases one after the other; each compares with the
// machine as it was before its own installation.
TEST_F(UninstallProofTest, UpdatesRootFoldersAndAlteredDataLeaveNothingOrTouchNothing) {
  write("kept.txt", "in every version");
  write("dropped.txt", "only in version 1");
  const fs::path v1 = build(small_project("Proof Update", "C:\\ProofUpdate", "") +
                                "\n[[file]]\nsource = \"dropped.txt\"\nname = 'old\\dropped.txt'\n",
                            "v1");
  const fs::path v2 = build(small_project("Proof Update", "C:\\ProofUpdate", ""), "v2");
  const fs::path root = build(
      small_project("Proof Root", "C:\\ProofRoot", "\n[flags]\nremove_install_folder_on_uninstall = true\n"), "root");
  const fs::path trust = build(small_project("Proof Trust", "C:\\ProofTrust", ""), "trust");

  WinePrefix prefix("proof-cases");
  prepare(prefix);
  // Files of others beside and above the products.
  std::ofstream(prefix.host_path("C:\\canary.txt")) << "not a product's";
  fs::create_directories(prefix.host_path("C:\\Other"));
  std::ofstream(prefix.host_path("C:\\Other\\keep.txt")) << "not a product's";

  {
    SCOPED_TRACE("update");
    const PrefixSnapshot before = settled_snapshot(prefix);
    install(prefix, v1, "Proof Update");
    install(prefix, v2, "Proof Update");
    ASSERT_TRUE(fs::exists(prefix.host_path("C:\\ProofUpdate\\old\\dropped.txt")));
    uninstall_quietly(prefix, "Proof Update", "C:\\ProofUpdate");
    const SnapshotDifference left = compare_snapshots(before, settled_snapshot(prefix));
    EXPECT_TRUE(left.empty()) << left.text();
  }
  {
    SCOPED_TRACE("C:\\ as the installation folder");
    const PrefixSnapshot before = settled_snapshot(prefix);
    install(prefix, root, "Proof Root");
    // The registration now names the drive's root; the uninstall folder is
    // still found below it.
    const std::string key = "\\" + key_of("Proof Root");
    ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", key, "InstallLocation", "C:\\"}).exitCode, 0);
    ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", key, "UninstallSubdir", "ProofRoot\\Uninstall"}).exitCode,
              0);
    uninstall_quietly(prefix, "Proof Root", "C:\\ProofRoot");
    EXPECT_TRUE(fs::exists(prefix.host_path("C:\\canary.txt")));
    EXPECT_TRUE(fs::exists(prefix.host_path("C:\\windows\\system32\\kernel32.dll")));
    const SnapshotDifference left = compare_snapshots(before, settled_snapshot(prefix));
    EXPECT_TRUE(left.empty()) << left.text();
  }
  {
    SCOPED_TRACE("altered Uninstall.DAT, then no digest");
    const PrefixSnapshot before = settled_snapshot(prefix);
    install(prefix, trust, "Proof Trust");
    const fs::path data = prefix.host_path("C:\\ProofTrust\\Uninstall\\Uninstall.DAT");
    const std::string original = prefix.read_file("C:\\ProofTrust\\Uninstall\\Uninstall.DAT").value_or("");
    ASSERT_FALSE(original.empty());
    std::ofstream(data, std::ios::binary | std::ios::trunc) << "C:\\canary.txt\r\n~C:\\Other\r\n" << original;
    const PrefixSnapshot altered = take_snapshot(prefix);
    const std::string plain = prefix.reg_query(key_of("Proof Trust"), "UninstallString", "32").data;
    const auto refused = prefix.run_exact_and_answer(plain, "Error", "OK");
    EXPECT_NE(refused.result.output.find("exit=1"), std::string::npos) << refused.result.output;
    EXPECT_FALSE(refused.windows.empty()) << "the change is reported";
    const SnapshotDifference touched = compare_snapshots(altered, take_snapshot(prefix));
    EXPECT_TRUE(touched.empty()) << "nothing removed:\n" << touched.text();

    // Put back as written, and the key without its digest: an installation
    // from before the digest is uninstalled as ever.
    std::ofstream(data, std::ios::binary | std::ios::trunc) << original;
    ASSERT_EQ(prefix.run("reg", {"delete", key_of("Proof Trust"), "/v", "UninstallDataDigest", "/f"}).exitCode, 0);
    uninstall_quietly(prefix, "Proof Trust", "C:\\ProofTrust");
    const SnapshotDifference left = compare_snapshots(before, settled_snapshot(prefix));
    EXPECT_TRUE(left.empty()) << left.text();
  }
}

}  // namespace
}  // namespace cavalon::test
