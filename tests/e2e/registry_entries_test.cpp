// The configured registry entries and the merge file of a real installation
// under Wine, read back from outside in both registry views: keys, every
// type and action, quoted fields, a record with four fields reported and
// left out, "\HKAU\" in every loaded user hive and not in the machine's,
// the 64-bit view of a 64-bit product; the merge file imported by Wine's own
// regedit, or, when the editor cannot start, reported; and the [Registry2]
// section that the uninstaller reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "authoring/builder.h"
#include "tests/fixtures/installer_fixture.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kData[] = "C:\\RE\\App\\Uninstall";
constexpr unsigned kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kQword = 11;

std::string section_of(const std::string& file, const std::string& header) {
  const size_t at = file.find("\r\n" + header + "\r\n");
  if (at == std::string::npos) return "";
  const size_t start = at + header.size() + 4;
  const size_t end = file.find("\r\n\r\n[", start);
  return file.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

std::vector<uint8_t> utf16le(const std::string& ascii) {
  std::vector<uint8_t> out;
  for (char c : ascii) {
    out.push_back(uint8_t(c));
    out.push_back(0);
  }
  return out;
}

class RegistryEntriesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() /
           ("registry-entries-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "payload.txt") << "payload";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The project with `extra_lines` (ASCII records) added to the builder's
  // registry-entry text, as a record the builder itself never writes.
  fs::path build(const std::string& toml, const std::string& extra_lines = "") {
    authoring::ProjectLoad load = authoring::load_project_text(toml, "registry.toml", dir_);
    EXPECT_TRUE(load.project.has_value()) << (load.diagnostics.empty() ? "" : load.diagnostics[0].text());
    if (!load.project) return {};
    std::vector<uint8_t>& entries = load.project->config.registryEntries;
    const std::vector<uint8_t> extra = utf16le(extra_lines);
    entries.insert(entries.end(), extra.begin(), extra.end());
    const fs::path installer = dir_ / "setup.exe";
    fixture::write_file(installer, authoring::build_installer_image(*load.project, fixture::read_file(stub_path())));
    return installer;
  }

  fs::path dir_;
};

std::string project(const std::string& bitness, const std::string& more) {
  return R"([product]
name = "Registry Demo"
install_folder = 'C:\RE\App'
registry_key = 'CavRegE2E\Product'
bitness = ")" +
         bitness + R"("

[uninstall]
subdir = "Uninstall"

[[file]]
source = "payload.txt"
)" + more;
}

const std::string kEntries = R"(
[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\KeyOnly'

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Values'
value = "Folder"
data = '%InstallDir%\bin'

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Values'
value = "Expandable"
type = "expand_sz"
data = '%ProgramFiles%\x'

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Values'
value = "Bytes"
type = "binary"
data = "01 FF"

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Values'
value = "Number"
type = "dword"
data = 300

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Values'
value = "Big"
type = "qword"
data = 4294967296

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Values'
value = "a,b"
data = 'say "hi", twice'
action = "write"

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Old'
value = "Doomed"
data = "written anyway?"
action = "delete"

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Old'
value = "Kept"
data = "new"
action = "write_if_absent"

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Old'
value = "Fresh"
data = "new"
action = "write_if_absent"

[[registry.entry]]
key = 'HKLM\Software\CavRegE2E\Old'
value = "Later"
action = "remove_on_uninstall"

[[registry.entry]]
key = '\HKAU\Software\CavRegE2E\Users'
value = "Who"
data = "every user"
)";

TEST_F(RegistryEntriesTest, EveryRecordKindTypeAndActionAsReadFromOutside) {
  WinePrefix prefix("registry-entries");
  // What is there before: a value to delete and one to keep (32-bit view,
  // where a 32-bit product's machine keys live).
  for (const auto& [name, data] : {std::pair{"Doomed", "old"}, std::pair{"Kept", "old"}})
    ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", "\\HKLM\\Software\\CavRegE2E\\Old", name, data}).exitCode,
              0);
  const fs::path setup = build(project("any", kEntries), "HKLM\\Software\\CavRegE2E\\Four,V,1,x\r\n");
  ASSERT_FALSE(setup.empty());
  ASSERT_EQ(prefix.run(setup, {"/silent"}).exitCode, 1);

  const std::string values = "HKLM\\Software\\CavRegE2E\\Values";
  struct Expected {
    const char* name;
    unsigned type;
    std::string data;
  };
  const Expected expected[] = {
      {"Folder", kSz, "C:\\RE\\App\\bin"}, {"Expandable", kExpandSz, "%ProgramFiles%\\x"},
      {"Bytes", kBinary, "01FF"},          {"Number", kDword, "300"},
      {"Big", kQword, "0000000001000000"}, {"a,b", kSz, "say \"hi\", twice"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const RegistryValue v = prefix.reg_query(values, e.name, "32");
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.type, e.type);
    EXPECT_EQ(v.data, e.data);
    // A 32-bit product writes nothing into the 64-bit view.
    EXPECT_FALSE(prefix.reg_query(values, e.name, "64").found);
  }
  const std::string old = "HKLM\\Software\\CavRegE2E\\Old";
  EXPECT_FALSE(prefix.reg_query(old, "Doomed", "32").found);
  EXPECT_EQ(prefix.reg_query(old, "Kept", "32").data, "old");
  EXPECT_EQ(prefix.reg_query(old, "Fresh", "32").data, "new");
  EXPECT_FALSE(prefix.reg_query(old, "Later", "32").found);

  // Keys: the record with one field, the product's key; the four-field record made nothing.
  const RunResult key_only = prefix.run("reg", {"query", "HKLM\\Software\\CavRegE2E\\KeyOnly", "/reg:32"});
  EXPECT_EQ(key_only.exitCode, 0) << key_only.output;
  EXPECT_NE(prefix.run("reg", {"query", "HKLM\\Software\\CavRegE2E\\Four", "/reg:32"}).exitCode, 0);
  EXPECT_NE(prefix.run("reg", {"query", "HKLM\\Software\\CavRegE2E\\Four", "/reg:64"}).exitCode, 0);
  EXPECT_EQ(prefix.run("reg", {"query", "HKLM\\Software\\CavRegE2E\\Product", "/reg:32"}).exitCode, 0);
  EXPECT_EQ(prefix.run("reg", {"query", "HKCU\\Software\\CavRegE2E\\Product"}).exitCode, 0);

  // Every loaded user hive, and not the machine.
  const RunResult hives = prefix.run("reg", {"query", "HKU"});
  std::istringstream lines(hives.output);
  int users = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HKEY_USERS\\", 0) != 0) continue;
    const std::string sid = line.substr(11);
    std::string upper = sid;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == ".DEFAULT" || upper.find("_CLASSES") != std::string::npos) continue;
    ++users;
    EXPECT_EQ(prefix.reg_query("HKU\\" + sid + "\\Software\\CavRegE2E\\Users", "Who").data, "every user") << sid;
  }
  EXPECT_GE(users, 1) << hives.output;
  EXPECT_EQ(prefix.reg_query("HKCU\\Software\\CavRegE2E\\Users", "Who").data, "every user");
  for (const char* view : {"32", "64"})
    EXPECT_FALSE(prefix.reg_query("HKLM\\Software\\CavRegE2E\\Users", "Who", view).found) << view;

  const std::string log = prefix.read_file(std::string(kData) + "\\Install.log").value_or("");
  EXPECT_NE(log.find("Illegal registry entry: HKLM\\Software\\CavRegE2E\\Four,V,1,x\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to create registry"), std::string::npos) << log;

  // What the uninstaller removes: the values of actions 2, 3 and 5, then the
  // keys this installation made, deepest first (it deletes a key only when
  // it is empty). The records that only write or delete are not there.
  const std::string data = prefix.read_file(std::string(kData) + "\\Uninstall.DAT").value_or("");
  EXPECT_EQ(section_of(data, "[Registry2]"),
            "HKLM\\Software\\CavRegE2E\\Values,Folder,1,%InstallDir%\\bin,3\r\n"
            "HKLM\\Software\\CavRegE2E\\Values,Expandable,2,%ProgramFiles%\\x,3\r\n"
            "HKLM\\Software\\CavRegE2E\\Values,Bytes,3,01 FF,3\r\n"
            "HKLM\\Software\\CavRegE2E\\Values,Number,4,300,3\r\n"
            "HKLM\\Software\\CavRegE2E\\Values,Big,11,4294967296,3\r\n"
            "HKLM\\Software\\CavRegE2E\\Old,Later,1,,2\r\n"
            "\\HKAU\\Software\\CavRegE2E\\Users,Who,1,every user,3\r\n"
            "\\HKAU\\Software\\CavRegE2E\\Users\r\n"
            "HKLM\\Software\\CavRegE2E\\KeyOnly\r\n"
            "HKLM\\Software\\CavRegE2E\\Values\r\n")
      << data;
}

TEST_F(RegistryEntriesTest, SixtyFourBitProductWritesTheSixtyFourBitView) {
  WinePrefix prefix("registry-entries-64");
  const fs::path setup = build(project("64", R"(
[[registry.entry]]
key = 'HKLM\Software\CavRegE2E64'
value = "View"
data = "native"
)"));
  ASSERT_FALSE(setup.empty());
  ASSERT_EQ(prefix.run(setup, {"/silent"}).exitCode, 1);
  const RegistryValue native = prefix.reg_query("HKLM\\Software\\CavRegE2E64", "View", "64");
  EXPECT_TRUE(native.found);
  EXPECT_EQ(native.data, "native");
  EXPECT_FALSE(prefix.reg_query("HKLM\\Software\\CavRegE2E64", "View", "32").found);
  EXPECT_EQ(prefix.run64("reg", {"query", "HKLM\\Software\\CavRegE2E\\Product"}).exitCode, 0);
  const std::string data = prefix.read_file(std::string(kData) + "\\Uninstall.DAT").value_or("");
  EXPECT_EQ(section_of(data, "[Registry2]"),
            "HKLM\\Software\\CavRegE2E64,View,1,native,3\r\nHKLM\\Software\\CavRegE2E64\r\n")
      << data;
}

const std::string kMerge = R"(
[registry]
merge_file = "merge.reg"
)";

std::string pending_renames(WinePrefix& prefix) {
  return prefix
      .reg_query("HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "PendingFileRenameOperations", "64")
      .data;
}

TEST_F(RegistryEntriesTest, MergeFileIsImportedByTheSystemsRegistryEditor) {
  std::ofstream(dir_ / "merge.reg", std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\CavMergeE2E]\r\n\"Merged\"=\"from the file\"\r\n"
      << "\r\n[HKEY_LOCAL_MACHINE\\Software\\CavMergeE2E]\r\n\"Machine\"=\"32-bit view\"\r\n";
  WinePrefix prefix("registry-merge");
  const fs::path setup = build(project("any", kMerge));
  ASSERT_FALSE(setup.empty());
  ASSERT_EQ(prefix.run(setup, {"/silent"}).exitCode, 1);
  EXPECT_TRUE(eventually([&] { return prefix.reg_query("HKCU\\Software\\CavMergeE2E", "Merged").found; }));
  EXPECT_EQ(prefix.reg_query("HKCU\\Software\\CavMergeE2E", "Merged").data, "from the file");
  // The editor of a 32-bit product's bitness: machine keys land in its view.
  EXPECT_TRUE(eventually([&] { return prefix.reg_query("HKLM\\Software\\CavMergeE2E", "Machine", "32").found; }));
  EXPECT_FALSE(prefix.reg_query("HKLM\\Software\\CavMergeE2E", "Machine", "64").found);
  const std::string log = prefix.read_file(std::string(kData) + "\\Install.log").value_or("");
  EXPECT_NE(log.find("Merging registry file...OK\r\n"), std::string::npos) << log;
  EXPECT_NE(pending_renames(prefix).find(".reg"), std::string::npos) << pending_renames(prefix);
}

TEST_F(RegistryEntriesTest, MergeFileWhoseEditorCannotStartIsReportedAndItsFileScheduledForDeletion) {
  std::ofstream(dir_ / "merge.reg", std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\CavMergeE2E]\r\n\"Merged\"=\"never\"\r\n";
  WinePrefix prefix("registry-merge-fails");
  // The system's editors are no programs now, and Wine may not stand in for
  // them with its built-in one.
  for (const char* folder : {"windows", "windows/system32", "windows/syswow64"}) {
    const fs::path editor = prefix.drive_c() / folder / "regedit.exe";
    if (!fs::exists(editor)) continue;
    fs::remove(editor);
    std::ofstream(editor, std::ios::binary) << "not a program";
  }
  ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "64", "\\HKCU\\Software\\Wine\\DllOverrides", "regedit.exe", ""})
                .exitCode,
            0);
  const fs::path setup = build(project("any", kMerge));
  ASSERT_FALSE(setup.empty());
  ASSERT_EQ(prefix.run(setup, {"/silent"}).exitCode, 1);
  const std::string log = prefix.read_file(std::string(kData) + "\\Install.log").value_or("");
  EXPECT_NE(log.find("Merging registry file...FAILED!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to import the registry merge file: "), std::string::npos) << log;
  const std::string pending = pending_renames(prefix);
  const size_t reg = pending.find(".reg");
  ASSERT_NE(reg, std::string::npos) << pending;
  // A deletion: the name is followed by an empty target (the reader joins
  // the entries with "|" and drops the ones at the end).
  const std::string after = pending.substr(reg + 4);
  EXPECT_TRUE(after.empty() || after.rfind("||", 0) == 0) << pending;
  EXPECT_FALSE(prefix.reg_query("HKCU\\Software\\CavMergeE2E", "Merged").found);
}

}  // namespace
}  // namespace cavalon::test
