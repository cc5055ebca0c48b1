// File associations of a real installation under Wine, read back from
// outside: a new extension with its type, icon, verb and command; an
// extension that already names a type is extended, not replaced (an empty
// type name and a "!" name alike); a "!" name for an extension without a
// type makes that type; a replaced default stays under the backup name, and
// replacing a text by itself leaves no backup; an association for another
// language is skipped without a trace. The shell then opens a document with
// the associated program (a probe that leaves a marker beside the document),
// and [Associations] in Uninstall.DAT names what the uninstaller undoes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kData[] = "C:\\AS\\App\\Uninstall";
constexpr char kBackup[] = "Assoc Demo Backup";

std::string section_of(const std::string& file, const std::string& header) {
  const size_t at = file.find("\r\n" + header + "\r\n");
  if (at == std::string::npos) return "";
  const size_t start = at + header.size() + 4;
  const size_t end = file.find("\r\n\r\n[", start);
  return file.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

class AssociationsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        scratch_dir() / ("associations-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "payload.txt") << "payload";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path build(const std::string& toml) {
    const fs::path project = dir_ / "setup.toml";
    std::ofstream(project) << toml;
    const fs::path installer = dir_ / "setup.exe";
    const authoring::BuildOutcome built = authoring::build_installer({project, installer, stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }

  fs::path dir_;
};

// The probe writes "<document><suffix>" when the shell starts it.
std::string probe_command(const std::string& suffix) {
  return "\"" + windows_path_of(wintool_path()) + "\" probe \"%1" + suffix + "\"";
}

std::string toml_literal(const std::string& text) { return "'" + text + "'"; }

void set_default(WinePrefix& prefix, const std::string& key, const std::string& text) {
  ASSERT_EQ(prefix.run(coreprobe_path(), {"regwrite", "32", "\\HKCR\\" + key, "", text}).exitCode, 0) << key;
}

TEST_F(AssociationsTest, EveryRuleOfTheAssociationsAsTheRegistryAndTheShellSeeThem) {
  WinePrefix prefix("associations");
  const std::string marker = probe_command(".marker");
  const std::string extended = probe_command(".extended");
  // What other programs registered before.
  set_default(prefix, ".cavx", "Cav.Existing");
  set_default(prefix, "Cav.Existing\\shell\\open\\command", "old command");
  set_default(prefix, ".cavb2", "Cav.Other");
  set_default(prefix, "Cav.Same\\shell\\open\\command", marker);
  set_default(prefix, ".cavr", "Old.Type");

  const fs::path setup = build(R"([product]
name = "Assoc Demo"
install_folder = 'C:\AS\App'

[uninstall]
subdir = "Uninstall"

[[file]]
source = "payload.txt"

[[association]]
extension = "cavn"
file_type = "Cav.New"
description = "Cav New Document"
verb_label = "&Open with the probe"
command = )" + toml_literal(marker) +
                               R"(
icon = 'app.ico,1'

[[association]]
extension = ".cavx"
command = )" + toml_literal(extended) +
                               R"(

[[association]]
extension = ".cavb"
file_type = "!Cav.Bang"
command = )" + toml_literal(marker) +
                               R"(

[[association]]
extension = ".cavb2"
file_type = "!Cav.Ignored"
command = )" + toml_literal(marker) +
                               R"(

[[association]]
extension = ".cavs"
file_type = "Cav.Same"
command = )" + toml_literal(marker) +
                               R"(

[[association]]
extension = ".cavr"
file_type = "Cav.Replaced"
command = )" + toml_literal(marker) +
                               R"(

[[association]]
extension = ".cavl"
file_type = "Cav.Lang"
command = )" + toml_literal(marker) +
                               R"(
language = "Deutsch"
)");
  ASSERT_EQ(prefix.run(setup, {"/silent"}).exitCode, 1);

  struct Expected {
    std::string key, value, data;
  };
  const Expected expected[] = {
      {".cavn", "", "Cav.New"},
      {".cavn\\OpenWithProgids", "Cav.New", ""},
      {"Cav.New", "", "Cav New Document"},
      {"Cav.New\\DefaultIcon", "", "C:\\AS\\App\\app.ico,1"},
      {"Cav.New\\shell\\open", "", "&Open with the probe"},
      {"Cav.New\\shell\\open\\command", "", marker},
      // Extended: the extension keeps its type, the type gets the new command.
      {".cavx", "", "Cav.Existing"},
      {"Cav.Existing\\shell\\open\\command", "", extended},
      {"Cav.Existing\\shell\\open\\command", kBackup, "old command"},
      {".cavb", "", "Cav.Bang"},
      {"Cav.Bang\\shell\\open\\command", "", marker},
      {".cavb2", "", "Cav.Other"},
      {"Cav.Other\\shell\\open\\command", "", marker},
      {"Cav.Same\\shell\\open\\command", "", marker},
      {".cavr", "", "Cav.Replaced"},
      {".cavr", kBackup, "Old.Type"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key + " / " + e.value);
    const RegistryValue v = prefix.reg_query("HKCR\\" + e.key, e.value);
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.data, e.data);
  }
  const Expected absent[] = {
      {".cavx", kBackup, ""},
      {"Cav.Same\\shell\\open\\command", kBackup, ""},
      {"Cav.Ignored\\shell\\open\\command", "", ""},
      {".cavl", "", ""},
      {"Cav.Lang\\shell\\open\\command", "", ""},
  };
  for (const Expected& e : absent)
    EXPECT_FALSE(prefix.reg_query("HKCR\\" + e.key, e.value).found) << e.key << " / " << e.value;

  const std::string log = prefix.read_file(std::string(kData) + "\\Install.log").value_or("");
  EXPECT_NE(log.find("Associated .cavn with " + marker + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to associate"), std::string::npos) << log;
  const std::string data = prefix.read_file(std::string(kData) + "\\Uninstall.DAT").value_or("");
  EXPECT_EQ(section_of(data, "[Associations]"),
            ".cavn~!~Cav.New~!~open~!~C:\\AS\\App\\app.ico,1\r\n"
            ".cavx~!~Cav.Existing~!~open~!~\r\n"
            ".cavb~!~Cav.Bang~!~open~!~\r\n"
            ".cavb2~!~Cav.Other~!~open~!~\r\n"
            ".cavs~!~Cav.Same~!~open~!~\r\n"
            ".cavr~!~Cav.Replaced~!~open~!~\r\n")
      << data;

  // The shell opens documents with what was registered.
  fs::create_directories(prefix.drive_c() / "AS");
  for (const char* document : {"doc.cavn", "doc.cavx"}) std::ofstream(prefix.drive_c() / "AS" / document) << "doc";
  for (const auto& [document, left] :
       {std::pair{"doc.cavn", "doc.cavn.marker"}, std::pair{"doc.cavx", "doc.cavx.extended"}}) {
    SCOPED_TRACE(document);
    const RunResult started = prefix.run("start", {std::string("C:\\AS\\") + document});
    EXPECT_EQ(started.exitCode, 0) << started.output;
    EXPECT_TRUE(eventually([&] { return fs::exists(prefix.drive_c() / "AS" / left); }));
  }
}

}  // namespace
}  // namespace cavalon::test
