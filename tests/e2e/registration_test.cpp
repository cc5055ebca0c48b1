// The product's registration under Wine: after a silent installation the
// uninstall key holds every value with its exact type, read from outside
// with the harness's registry query, in the registry view of a 32-bit
// process for 32-bit and 64-bit products alike; Wine's own list of
// installed programs names the product; the key holds the digest of
// Uninstall.DAT; the deletion rules hold on a first
// installation and on an update; an update's Uninstall.DAT keeps what
// the earlier one named and it dropped; a key the registry refuses leaves the two
// report lines in Install.log while Uninstall.DAT is still written.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "authoring/builder.h"
#include "format/sha256.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// Written without WOW6432Node on purpose. The view passed to each query, "32" or "64", decides
// which of the two keys a 64-bit prefix opens.
constexpr char kUninstallRoot[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Where a 64-bit reader finds what a 32-bit process wrote below HKLM\Software.
constexpr char kUninstallRoot32[] = "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The registry's own type numbers: REG_SZ, REG_EXPAND_SZ and REG_DWORD.
constexpr unsigned kText = 1, kExpandableText = 2, kNumber = 4;

std::string lower(std::string s) {
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // have for bytes above 127.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The date in local time as eight digits, for example 20240131; with the closing zero this takes 9
// of the 16 bytes.
std::string local_date(std::time_t when) {
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&when));
  return text;
}

// Gives every test its own directory, named after the test, for project files, sources and
// installers. The Wine prefix is not part of the fixture: each test makes its own and so starts
// with a registry free of other tests' products.
class RegistrationTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() / ("registration-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left, since TearDown does not run when the
    // process is killed.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // a following build reads them. Binary mode keeps the size exact, which the EstimatedSize
    // checks depend on.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // Writes the project text next to the files its `source` lines name and builds an installer from
  // it. A failed build is recorded but the path is returned all the same, so the next run of that
  // installer fails as well.
  fs::path build(const std::string& project_text, const std::string& name) {
    const fs::path project_file = dir_ / (name + ".toml");
    std::ofstream(project_file) << project_text;
    const fs::path installer = dir_ / (name + ".exe");
    const authoring::BuildOutcome built = authoring::build_installer({project_file, installer, stub_path()});
    // Only the first diagnostic is shown, and the list is tested first because a build may leave
    // it empty.
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }

  fs::path dir_;
};

// The rest of a project whose beginning the test supplies. The text opens inside the [product]
// table, so the keys before [installer] belong to the product and must stay ahead of the first
// table header.
const std::string kFullProject = R"(
company = "Acme & Sons"
version = "2.5.1"
registry_key = 'Acme\RegDemo'
no_downgrade_below = "2.0"
install_path_source = 'HKLM\Software\AcmeRegDemo\Path'

[installer]
shortcut_mode = "all_users"
add_to_path_subfolder = "bin"

[shared]
path = 'C:\Shared\Acme'

[uninstall]
subdir = "Uninstall"
display_icon = "product.ico"
support_offer = "Call us"

[[uninstall.value]]
name = "Comments"
data = "Hello"

[[uninstall.value]]
name = "Readme"
type = "expand_text"
data = '%ProgramFiles%\readme.txt'

[[uninstall.value]]
name = 'Support\Phone'
type = "number"
data = 1234

[background]
taskbar_text = "Demo Taskbar"
title = "Demo Title"
title_size = 1.5
title_color = "#102030"
title_shadow = 2
title_position = "top_centre"
title_font = "Arial Black"
top_color = "#0000FF"
bottom_color = "#000000"

[background.copyright]
position = "bottom_left"
color = "#FFFFFF"
size = 0.75
text = "(c) Acme"
font = "Verdana"

[shortcuts]
desktop_folder = "Demo Folder"

[batches]
uninstall_before = "echo before"
uninstall_after = "echo after"

[notify]
uninstall_url = "http://example.test/bye"

[[file]]
source = "payload.bin"
)";

// Data is compared as text for all types; a number is given in decimal, as the registry query
// returns it.
struct Expected {
  const char* name;
  unsigned type;
  std::string data;
};

TEST_F(RegistrationTest, EveryValueWithItsTypeInThe32BitViewForBothBitnesses) {
  // 1024 bytes are exactly one unit of EstimatedSize, which is expected as "1" below. The other
  // test uses 1023 bytes and expects no such value.
  write("payload.bin", std::string(1024, 'p'));
  write("product.ico", "not really an icon");
  struct Product {
    const char* name;
    const char* bitness;
    const char* folder;
    const char* bitness_value;
  };
  // The two products differ in name and folder so that both can be installed in the same prefix
  // and appear together in the program list at the end.
  const Product products[] = {{"Registered Demo", "any", "C:\\RegDemo", "0"},
                              {"Registered Demo 64", "64", "C:\\RegDemo64", "1"}};
  WinePrefix prefix("registration-full");
  for (const Product& p : products) {
    SCOPED_TRACE(p.name);
    const fs::path installer =
        build("[product]\nname = \"" + std::string(p.name) + "\"\nbitness = \"" + p.bitness + "\"\ninstall_folder = '" +
                  p.folder + "'\n" + kFullProject,
              p.bitness);
    // Taken before and after the run because midnight may pass during it; InstallDate may then
    // match either day.
    const std::time_t before = std::time(nullptr);
    const RunResult run = prefix.run(installer, {"/silent"});
    const std::time_t after = std::time(nullptr);
    // An installer that finished its work exits with 1, not 0, as in the other installations here.
    ASSERT_EQ(run.exitCode, 1) << run.output;

    const std::string key = std::string(kUninstallRoot) + p.name;
    const std::string folder = p.folder;
    const std::string uninstaller = "\"" + folder + "\\Uninstall\\Uninstall.exe\" ";
    const Expected values[] = {
        {"UninstallString", kText, uninstaller + "/u:\"" + p.name + "\""},
        {"QuietUninstallString", kText, uninstaller + "/a /u:\"" + p.name + "\""},
        {"DisplayName", kText, p.name},
        {"Publisher", kText, "Acme & Sons"},
        {"Bitness", kNumber, p.bitness_value},
        {"DisplayVersion", kText, "2.5.1"},
        {"NoDowngradeBelow", kText, "2.0"},
        {"DisplayIcon", kText, folder + "\\Uninstall\\product.ico"},
        {"VersionMajor", kNumber, "2"},
        {"VersionMinor", kNumber, "5"},
        {"ProductRegistry", kText, "Acme\\RegDemo"},
        {"ProductStartMenu", kText, p.name},
        {"SharedPath", kText, "C:\\Shared\\Acme"},
        {"UninstallBatch1", kText, "echo before"},
        {"UninstallBatch2", kText, "echo after"},
        {"UninstallSubdir", kText, "Uninstall"},
        {"AddToPathSubfolder", kText, "bin"},
        {"ShortcutMode", kNumber, "1"},
        {"NotifyURL", kText, "http://example.test/bye"},
        {"SupportOffer", kText, "Call us"},
        {"DesktopFolder", kText, "Demo Folder"},
        {"EstimatedSize", kNumber, "1"},
        {"DisplayTitle", kText, "Demo Title"},
        {"TitleColor", kNumber, std::to_string(0x302010)},
        {"TitleSize", kText, "1.5"},
        {"TopColor", kNumber, std::to_string(0xFF0000)},
        {"BottomColor", kNumber, "0"},
        {"MonoColor", kNumber, "0"},
        {"TitleShadow", kNumber, "2"},
        {"TitlePosition", kNumber, "2"},
        {"TitleFont", kText, "Arial Black"},
        {"TaskbarText", kText, "Demo Taskbar"},
        {"CopyrightText", kText, "(c) Acme"},
        {"CopyrightFont", kText, "Verdana"},
        {"CopyrightSize", kText, "0.75"},
        {"CopyrightColor", kText, std::to_string(0xFFFFFF)},
        {"CopyrightPos", kNumber, "4"},
        {"Comments", kText, "Hello"},
        {"Readme", kExpandableText, "%ProgramFiles%\\readme.txt"},
        {"InstallLocation", kText, folder},
    };
    for (const Expected& e : values) {
      // The "32" view is used for the 64-bit product too, since its uninstall key is also expected
      // where a 32-bit process writes.
      const RegistryValue value = prefix.reg_query(key, e.name, "32");
      ASSERT_TRUE(value.found) << e.name;
      EXPECT_EQ(value.type, e.type) << e.name;
      EXPECT_EQ(value.data, e.data) << e.name;
    }
    const RegistryValue source = prefix.reg_query(key, "InstallSource", "32");
    EXPECT_EQ(source.type, kText);
    // Windows paths ignore case, and the installer may see its own path in a different spelling,
    // so both sides are lowered first.
    EXPECT_EQ(lower(source.data), lower(windows_path_of(installer)));
    for (const char* flags : {"ProductFlags", "ProductFlags2"}) {
      const RegistryValue value = prefix.reg_query(key, flags, "32");
      EXPECT_EQ(value.type, kText) << flags;
      EXPECT_FALSE(value.data.empty()) << flags;
      // An empty string would pass this digits-only test, which is why emptiness is checked
      // separately just before.
      EXPECT_EQ(value.data.find_first_not_of("0123456789"), std::string::npos) << flags << " " << value.data;
    }
    EXPECT_EQ(std::stoull(prefix.reg_query(key, "ProductFlags", "32").data) & 4u, 4u) << "the uninstaller bit";
    const RegistryValue date = prefix.reg_query(key, "InstallDate", "32");
    EXPECT_EQ(date.type, kText);
    EXPECT_TRUE(date.data == local_date(before) || date.data == local_date(after)) << date.data;
    // The project's 'Support\\Phone' splits at the backslash: "Support" becomes a subkey and
    // "Phone" the value in it. The list of absent names below includes "Phone" to show it was not
    // also written to the main key.
    const RegistryValue phone = prefix.reg_query(key + "\\Support", "Phone", "32");
    EXPECT_EQ(phone.type, kNumber);
    EXPECT_EQ(phone.data, "1234");
    for (const char* absent : {"ProductFonts", "SharedFiles", "BitmapSize", "BitmapTPI", "StretchMode", "Phone"})
      EXPECT_FALSE(prefix.reg_query(key, absent, "32").found) << absent;
    // The icon's content is no real image; it only has to arrive byte for byte under the uninstall
    // folder.
    EXPECT_EQ(prefix.read_file(folder + "\\Uninstall\\product.ico").value_or(""), "not really an icon");
    // The folder is also remembered where the configuration says, in the product's own view.
    const RegistryValue remembered =
        prefix.reg_query("HKLM\\Software\\AcmeRegDemo", "Path", std::string(p.bitness) == "64" ? "64" : "32");
    EXPECT_EQ(remembered.type, kText);
    EXPECT_EQ(remembered.data, folder);

    // Seen by a 64-bit reader under WOW6432Node, and not in the native key.
    EXPECT_TRUE(prefix.reg_query(std::string(kUninstallRoot32) + p.name, "DisplayName", "64").found);
    // The same path in the 64-bit view must be empty, or a 64-bit product would be registered in
    // the native key as well.
    EXPECT_FALSE(prefix.reg_query(key, "DisplayName", "64").found);
    // The uninstaller removes the icon.
    const auto data = prefix.read_file(folder + "\\Uninstall\\Uninstall.DAT");
    ASSERT_TRUE(data.has_value());
    // The search includes the line end, so a longer path that merely begins with this one does not
    // count.
    EXPECT_NE(data->find(folder + "\\Uninstall\\product.ico\r\n"), std::string::npos);
    // The key vouches for the file's bytes as written.
    const RegistryValue digest = prefix.reg_query(key, "UninstallDataDigest", "32");
    EXPECT_EQ(digest.type, kText);
    // The digest is computed over the bytes just read back, so any write to Uninstall.DAT after
    // the key was filled would show up here.
    EXPECT_EQ(digest.data, sha256_hex(data->data(), data->size()));
  }
  // One line per product: "KEY|||DisplayName".
  const RunResult list = prefix.run("uninstaller", {"--list"});
  std::vector<std::string> lines;
  std::istringstream in(list.output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Whole lines are compared. The key name and the display name are the same text because these
  // projects set no uninstall_key_name.
  for (const Product& p : products)
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(p.name) + "|||" + p.name), lines.end()) << list.output;
}

TEST_F(RegistrationTest, DeletionRulesHoldOnAFirstInstallationAndOnAnUpdate) {
  WinePrefix prefix("registration-rules");
  write("small.bin", std::string(1023, 's'));
  // Chosen to leave values out: version "7" has no second part, there is no company, the file is
  // one byte short of 1024, and the two background colours are equal.
  const fs::path bare = build(R"([product]
name = "Bare Demo"
version = "7"
install_folder = 'C:\Bare'

[background]
top_color = "#336699"
bottom_color = "#336699"

[[file]]
source = "small.bin"
)",
                              "bare");
  ASSERT_EQ(prefix.run(bare, {"/silent"}).exitCode, 1);
  const std::string bare_key = std::string(kUninstallRoot) + "Bare Demo";
  ASSERT_TRUE(prefix.reg_query(bare_key, "DisplayName", "32").found);
  EXPECT_EQ(prefix.reg_query(bare_key, "DisplayVersion", "32").data, "7");
  for (const char* absent : {"VersionMajor", "VersionMinor", "Publisher", "EstimatedSize", "BottomColor"})
    EXPECT_FALSE(prefix.reg_query(bare_key, absent, "32").found) << absent;
  // Equal colours make the background a single one: MonoColor is 1, TopColor carries the colour
  // and BottomColor is absent.
  EXPECT_EQ(prefix.reg_query(bare_key, "MonoColor", "32").data, "1");
  EXPECT_EQ(prefix.reg_query(bare_key, "TopColor", "32").data, std::to_string(0x996633));

  write("exact.bin", std::string(1024, 'e'));
  const std::string update_project = R"(
name = "Update Demo"
install_folder = 'C:\Update'

[[file]]
source = "exact.bin"
)";
  // The raw string starts with a line break, which ends the version line here; without it `name`
  // would run into the version and the project would not parse.
  const fs::path with_company = build("[product]\ncompany = \"Acme\"\nversion = \"1.0\"" + update_project, "first");
  const fs::path without_company = build("[product]\nversion = \"1.1\"" + update_project, "second");
  const std::string update_key = std::string(kUninstallRoot) + "Update Demo";
  ASSERT_EQ(prefix.run(with_company, {"/silent"}).exitCode, 1);
  EXPECT_EQ(prefix.reg_query(update_key, "Publisher", "32").data, "Acme");
  EXPECT_EQ(prefix.reg_query(update_key, "EstimatedSize", "32").data, "1");
  ASSERT_EQ(prefix.run(without_company, {"/silent"}).exitCode, 1);
  // The first version wrote Publisher into the same key, so its absence now shows that an update
  // removes values its own configuration lacks instead of leaving them behind.
  EXPECT_FALSE(prefix.reg_query(update_key, "Publisher", "32").found);
  EXPECT_EQ(prefix.reg_query(update_key, "DisplayVersion", "32").data, "1.1");
  EXPECT_EQ(prefix.reg_query(update_key, "VersionMinor", "32").data, "1");
}

// Version 1 installs a file that version 2 no longer has: version 2's
// Uninstall.DAT still names it, so the uninstaller removes it too; an earlier
// file that the key's digest does not vouch for lends version 2 nothing.
TEST_F(RegistrationTest, AnUpdateKeepsTheEarlierRecordsOfFilesItNoLongerInstalls) {
  WinePrefix prefix("registration-carry-over");
  write("kept.txt", "in both versions");
  write("dropped.txt", "only in version 1");
  const std::string product = R"([product]
name = "Carry Demo"
install_folder = 'C:\Carry'

[uninstall]
subdir = "Uninstall"

[[file]]
source = "kept.txt"
)";
  // The added table must come last, after the shared text, so that it becomes a second [[file]]
  // entry. Version 2 is the shared text alone.
  const fs::path v1 = build(product + "\n[[file]]\nsource = \"dropped.txt\"\n", "v1");
  const fs::path v2 = build(product, "v2");
  const std::string data_path = "C:\\Carry\\Uninstall\\Uninstall.DAT";
  const std::string key = std::string(kUninstallRoot) + "Carry Demo";
  // Counts occurrences, not just presence, because merging the earlier records could name a file
  // twice.
  const auto count_of = [](const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };

  ASSERT_EQ(prefix.run(v1, {"/silent"}).exitCode, 1);
  const auto first = prefix.read_file(data_path);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(count_of(*first, "C:\\Carry\\dropped.txt\r\n"), 1u) << *first;

  ASSERT_EQ(prefix.run(v2, {"/silent"}).exitCode, 1);
  const auto second = prefix.read_file(data_path);
  ASSERT_TRUE(second.has_value());
  // Version 2 does not install this file, so the line can only come from version 1's
  // Uninstall.DAT. The next two checks show that entries known to both versions are not doubled.
  EXPECT_EQ(count_of(*second, "C:\\Carry\\dropped.txt\r\n"), 1u) << *second;
  EXPECT_EQ(count_of(*second, "C:\\Carry\\kept.txt\r\n"), 1u) << *second;
  EXPECT_EQ(count_of(*second, "~C:\\Carry\r\n"), 1u) << *second;
  EXPECT_EQ(prefix.reg_query(key, "UninstallDataDigest", "32").data, sha256_hex(second->data(), second->size()));

  // Someone with rights on the folder adds a line the key never vouched for.
  std::ofstream(prefix.host_path("C:\\victim.txt"), std::ios::binary) << "not the product's";
  // The contents were read into memory before, so opening the file for writing loses nothing. The
  // key keeps the digest of the earlier bytes, and the added line makes the file differ from it.
  std::ofstream(prefix.host_path(data_path), std::ios::binary) << "C:\\victim.txt\r\n" << *second;
  ASSERT_EQ(prefix.run(v2, {"/silent"}).exitCode, 1);
  const auto third = prefix.read_file(data_path);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->find("victim"), std::string::npos) << *third;
  // Acceptance is all or nothing: dropped.txt was a genuine entry, but it was known only through
  // the refused file and so is lost together with the added line.
  EXPECT_EQ(third->find("dropped.txt"), std::string::npos) << "nothing of that file is carried over";
  // The newly written file gets a digest of its own, which lets the key vouch for it again.
  EXPECT_EQ(prefix.reg_query(key, "UninstallDataDigest", "32").data, sha256_hex(third->data(), third->size()));
  const auto log = prefix.read_file("C:\\Carry\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("was not carried over: the uninstall key does not vouch for it."), std::string::npos) << *log;
}

TEST_F(RegistrationTest, AKeyNameTheRegistryRefusesIsReportedAndUninstallDataIsStillWritten) {
  WinePrefix prefix("registration-refused");
  // Registry key names end at 255 characters.
  const std::string name(300, 'K');
  // The long name is used only for the key. Product name and folder are ordinary, so the registry
  // step is the one that fails.
  const fs::path installer = build("[product]\nname = \"Refused Demo\"\nuninstall_key_name = \"" + name +
                                       "\"\ninstall_folder = 'C:\\Refused'\n\n[uninstall]\nsubdir = \"Uninstall\"\n",
                                   "refused");
  // The run still ends with 1, the same code as a complete installation, so the failure has to be
  // looked for in the log.
  ASSERT_EQ(prefix.run(installer, {"/silent"}).exitCode, 1);
  const auto log = prefix.read_file("C:\\Refused\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  const size_t system_error = log->find("System error: ");
  const size_t unable = log->find("\r\n\r\nUnable to save the uninstall information to the registry.  "
                                  "Uninstall will not work properly.\r\n");
  // Both positions must be valid before they are compared, as npos is the largest value and would
  // make the order test meaningless.
  ASSERT_NE(system_error, std::string::npos) << *log;
  ASSERT_NE(unable, std::string::npos) << *log;
  // "System error: " is 14 characters long. The strict comparison therefore demands at least one
  // character of reason between it and the blank line that opens the second report.
  EXPECT_LT(system_error + 14, unable) << "the system's reason comes between";
  EXPECT_TRUE(prefix.read_file("C:\\Refused\\Uninstall\\Uninstall.DAT").has_value());
}

}  // namespace
}  // namespace cavalon::test
