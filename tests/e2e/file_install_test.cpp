// A real installation under Wine: a builder-made installer with a few
// hundred files in nested folders (ASCII and non-ASCII names) is installed
// silently; every file arrives byte for byte with its time stamp and
// attributes, Install.log and Uninstall.DAT name every file and folder; a
// second installation follows the overwrite rules; a locked destination is
// replaced at the next start of the prefix where its kind allows it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// The odd second matters: a store that keeps times in two-second steps would fail the exact
// comparisons below. The overwrite test also has this moment written out in an expected log line.
constexpr time_t kSourceTime = 1588748889;  // 2020-05-06 07:08:09 UTC
// Has to stay equal to install_folder in kProduct; several expected log and record lines spell the
// same path out.
constexpr char kInstallFolder[] = "C:\\FT\\App";

// The stream is a temporary, closed at the end of its statement. Only then is the time set,
// because a later flush would move it to the present again.
void write(const fs::path& path, const std::string& bytes, time_t mtime = kSourceTime) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  const utimbuf times{mtime, mtime};
  utime(path.c_str(), &times);
}

// A missing file reads as an empty string, so comparing with non-empty content also catches a file
// that was never installed.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Gives 0 when stat fails, a value that no test expects as a time.
time_t mtime_of(const fs::path& path) {
  struct stat s{};
  return stat(path.c_str(), &s) == 0 ? s.st_mtime : 0;
}

fs::path filetool() { return stub_path().parent_path() / "tests" / "tools" / "filetool.exe"; }

// Content that differs per file and is not all text.
std::string content_of(int i) {
  std::string s = "file " + std::to_string(i) + "\n";
  // The length varies with i: none for 0, 37 bytes for 1, 34 for 82 (3034 % 3000). Steps of 7
  // reach all 256 byte values before repeating, so a tail of 256 bytes or more holds zeros, CR and
  // LF, which a text-mode copy would damage.
  for (int k = 0; k < (i * 37) % 3000; ++k) s += char((i * 31 + k * 7) & 0xFF);
  return s;
}

struct Tree {
  // The position in this list is the number given to content_of, so the order must stay that of
  // creation.
  std::vector<std::string> names;  // UTF-8, '/' separated, below tree/
};

Tree make_tree(const fs::path& root) {
  Tree tree;
  // The last entry creates a parent folder that holds only "sub" and no file of its own; the
  // records must name it too.
  const char* folders[] = {"", "bin/", "data/", "data/deep/", "data/deep/er/", "Caf\xC3\xA9/", "\xD0\xB4\xD0\xB0\xD1\x82\xD0\xB0/sub/"};
  int i = 0;
  for (const char* folder : folders) {
    // k starts again in each folder while i runs on, so the 315 files share base names across
    // folders but differ in content. A file put into the wrong folder is noticed.
    for (int k = 0; k < 45; ++k, ++i) {
      // The literal is split after \xBC because a hex escape takes every hex digit that follows,
      // and the "be" of "ber-" would become part of it.
      const std::string name = std::string(folder) + (k % 5 == 0 ? "\xC3\xBC" "ber-" : "file-") + std::to_string(k) + ".bin";
      write(root / name, content_of(i));
      tree.names.push_back(name);
    }
  }
  return tree;
}

// Replacing single bytes is sound for UTF-8, since the bytes of a multi-byte character are all
// 0x80 or above and never equal '/'.
std::string backslashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Project and installer go into dir, next to the source files that the project texts name by
// relative paths.
authoring::BuildOutcome build(const fs::path& dir, const std::string& project_text, const std::string& name) {
  const fs::path project = dir / (name + ".toml");
  std::ofstream(project) << project_text;
  return authoring::build_installer({project, dir / (name + ".exe"), stub_path()});
}

// Ends inside the [uninstall] table, so appended text has to open a table of its own first; bare
// keys would land in [uninstall].
const std::string kProduct = R"([product]
name = "File Test"
install_folder = 'C:\FT\App'

[uninstall]
subdir = "Uninstall"
)";

// Each test creates wine itself after building its installers. installed() and install()
// dereference it, so they may be called only after that.
class FileInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() / "file-install";
    // Clears what an interrupted run left behind, which a source pattern could otherwise pick up.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path installed(const std::string& name) { return wine->host_path(std::string(kInstallFolder) + "\\" + backslashed(name)); }
  RunResult install(const std::string& exe) { return wine->run(dir / (exe + ".exe"), {"/silent"}); }

  fs::path dir;
  std::unique_ptr<WinePrefix> wine;
};

TEST_F(FileInstallation, SilentInstallationReproducesTheTreeAndNamesItInTheRecords) {
  const Tree tree = make_tree(dir / "tree");
  // Lies outside tree/ so that the pattern does not take it as well. It gets the usual source
  // time, which the project's time_stamp has to override.
  write(dir / "marked.txt", "read-only and hidden");
  const std::string project = kProduct + R"(
[[file]]
source = "tree/**/*"

[[file]]
source = "marked.txt"
attributes = ["readonly", "hidden"]
time_stamp = 2019-01-02T03:04:05Z

[flags]
detailed_log = true
)";
  const authoring::BuildOutcome built = build(dir, project, "setup");
  ASSERT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());

  wine = std::make_unique<WinePrefix>("file-install");
  const RunResult run = install("setup");
  // A completed installation returns 1, whereas a successful build returns 0.
  ASSERT_EQ(run.exitCode, 1) << run.output;

  for (size_t i = 0; i < tree.names.size(); ++i) {
    SCOPED_TRACE(tree.names[i]);
    const fs::path path = installed(tree.names[i]);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(read(path), content_of(int(i)));
    EXPECT_EQ(mtime_of(path), kSourceTime);
  }
  EXPECT_EQ(read(installed("marked.txt")), "read-only and hidden");
  // 2019-01-02 03:04:05 UTC, the time_stamp from the project and not the time of the source file.
  EXPECT_EQ(mtime_of(installed("marked.txt")), time_t(1546398245));
  // Asked inside Wine, because the hidden attribute is not part of what stat reports on the host.
  const RunResult attrs = wine->run(filetool(), {"attrs", std::string(kInstallFolder) + "\\marked.txt"});
  EXPECT_NE(attrs.output.find("attrs=0x"), std::string::npos) << attrs.output;
  const unsigned value = unsigned(std::stoul(attrs.output.substr(attrs.output.find("attrs=0x") + 8), nullptr, 16));
  // The mask keeps read-only (1), hidden (2) and system (4): the first two must be set and system
  // clear. Other bits are ignored, so 0x23 with the archive bit passes as 3.
  EXPECT_EQ(value & 0x7u, 0x3u) << attrs.output;

  const auto data = wine->read_file(std::string(kInstallFolder) + "\\Uninstall\\Uninstall.DAT");
  ASSERT_TRUE(data.has_value());
  const auto log = wine->read_file(std::string(kInstallFolder) + "\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  for (const std::string& name : tree.names) {
    const std::string windows = std::string(kInstallFolder) + "\\" + backslashed(name);
    bool ascii = true;
    // With a signed char, bytes from 0x80 up would be negative and pass as ASCII.
    for (unsigned char c : windows) ascii = ascii && c < 128;
    const std::string item = (ascii ? "" : "|") + windows + "\r\n";
    // The line break in front anchors the item to the start of its line, so an ASCII path recorded
    // with a "|" does not match.
    EXPECT_NE(data->find("\r\n" + item), std::string::npos) << item;
    // For a name without a folder rfind gives npos, and adding 1 wraps to 0, which keeps the whole
    // name.
    const std::string file_name = name.substr(name.rfind('/') + 1);
    EXPECT_NE(log->find(file_name + " >>> " + windows + "\r\n"), std::string::npos) << windows;
  }
  for (const char* folder : {"bin", "data", "data\\deep", "data\\deep\\er", "|C:\\FT\\App\\Caf\xC3\xA9",
                             "|C:\\FT\\App\\\xD0\xB4\xD0\xB0\xD1\x82\xD0\xB0",
                             "|C:\\FT\\App\\\xD0\xB4\xD0\xB0\xD1\x82\xD0\xB0\\sub"}) {
    // Folders carry "~" before the optional "|". "bin" becomes "~C:\FT\App\bin", while entries
    // starting with "|" are already full paths.
    const std::string item = folder[0] == '|' ? std::string("~") + folder : "~" + std::string(kInstallFolder) + "\\" + folder;
    // The closing line break keeps "data" from being satisfied by the line for "data\deep".
    EXPECT_NE(data->find(item + "\r\n"), std::string::npos) << item;
  }
  EXPECT_NE(data->find("~C:\\FT\\App\r\n"), std::string::npos);
  // After the items: every text the uninstaller needs, the window title
  // last; a product without closing list, associations, firewall entries,
  // drivers, packages, registry script or deletions has none of their sections.
  const size_t strings = data->find("\r\n\r\n[Strings]\r\n~10\r\n");
  ASSERT_NE(strings, std::string::npos);
  EXPECT_GT(data->find("\r\n~111\r\n", strings), strings);
  EXPECT_GT(data->find("\r\n~999\r\n", strings), data->find("\r\n~111\r\n", strings));
  // The match begins with two line breaks, four bytes, so the bracket of [Strings] stands at
  // strings + 4 and must be the first in the file.
  EXPECT_EQ(data->find('['), strings + 4);  // no section before it
  for (const char* header : {"[AutoClose]", "[Associations]", "[Firewall]", "[INF]", "[MSI]", "[Registry2]",
                             "[ConditionalDelete]"})
    EXPECT_EQ(data->find(header), std::string::npos) << header;
  EXPECT_NE(log->find("File Test"), std::string::npos) << *log;
}

TEST_F(FileInstallation, SecondInstallationFollowsTheOverwriteRules) {
  write(dir / "v1/plain.txt", "plain 1");
  write(dir / "v1/absent.txt", "absent 1");
  write(dir / "v1/newer.txt", "newer 1");
  write(dir / "v1/present.txt", "present 1");
  write(dir / "v1/shared.dll", "shared 1");
  write(dir / "v1/skip.txt", "skip 1");
  const std::string first = kProduct + R"(
[[file]]
source = "v1/*"
)";
  ASSERT_EQ(build(dir, first, "first").exitCode, 0);

  // The second one: the same names with other rules and a later time.
  const time_t later = kSourceTime + 3600;
  // missing.txt exists only in this version, so only_if_present finds nothing at its destination.
  for (const char* n : {"plain.txt", "absent.txt", "newer.txt", "present.txt", "shared.dll", "skip.txt", "missing.txt"})
    write(dir / "v2" / n, std::string("version 2 of ") + n, later);
  const std::string second = kProduct + R"(
[[file]]
source = "v2/plain.txt"
[[file]]
source = "v2/absent.txt"
overwrite = "only_if_absent"
[[file]]
source = "v2/newer.txt"
overwrite = "unless_existing_newer"
[[file]]
source = "v2/present.txt"
overwrite = "only_if_present"
[[file]]
source = "v2/missing.txt"
overwrite = "only_if_present"
[[file]]
source = "v2/skip.txt"
overwrite = "skip"
[[file]]
source = "v2/shared.dll"
destination = 'shared.dll'
kind = "versioned"
)";
  ASSERT_EQ(build(dir, second, "second").exitCode, 0);

  wine = std::make_unique<WinePrefix>("file-overwrite");
  ASSERT_EQ(install("first").exitCode, 1);
  // newer.txt is changed after the first installation, so it is newer than
  // the second one's entry.
  const time_t much_later = kSourceTime + 86400 * 400;
  const utimbuf times{much_later, much_later};
  // Only the time changes; the content stays "newer 1", which shows below that the file was left
  // alone.
  utime(installed("newer.txt").c_str(), &times);
  ASSERT_EQ(install("second").exitCode, 1);

  EXPECT_EQ(read(installed("plain.txt")), "version 2 of plain.txt");
  EXPECT_EQ(read(installed("absent.txt")), "absent 1");
  EXPECT_EQ(read(installed("newer.txt")), "newer 1");
  EXPECT_EQ(read(installed("present.txt")), "version 2 of present.txt");
  EXPECT_FALSE(fs::exists(installed("missing.txt")));
  EXPECT_EQ(read(installed("skip.txt")), "skip 1");
  EXPECT_EQ(read(installed("shared.dll")), "version 2 of shared.dll");  // later date, no versions

  const auto log = wine->read_file(std::string(kInstallFolder) + "\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("C:\\FT\\App\\absent.txt was not installed because it already exists."), std::string::npos)
      << *log;
  EXPECT_NE(log->find("C:\\FT\\App\\newer.txt was not installed because the existing file is newer."),
            std::string::npos);
  EXPECT_NE(log->find("C:\\FT\\App\\missing.txt was not installed because it does not already exist."),
            std::string::npos);
  EXPECT_NE(log->find("C:\\FT\\App\\shared.dll needs replacement because its date (2020/05/06 08:08:09) is newer "
                      "than 2020/05/06 07:08:09"),
            std::string::npos);
  // A skipped file leaves no line at all, unlike the refusals above, which give their reason.
  EXPECT_EQ(log->find("skip.txt"), std::string::npos);
}

// Polls for a file that another program makes; false after the limit.
bool appears(const fs::path& path, std::chrono::seconds limit = std::chrono::seconds(90)) {
  // The steady clock keeps the limit right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Both destinations are locked during the second installation: the
// versioned file, compared with the one there, waits for the next start; the
// plain program is reported (its kind never passes on that a file was there,
// and the product does not allow new files to wait).
TEST_F(FileInstallation, LockedDestinationIsReplacedAtTheNextStartWhereItsKindAllows) {
  write(dir / "one/app.exe", "old program");
  write(dir / "one/lib.dll", "old library");
  const std::string files = "\n[[file]]\nsource = \"%s/app.exe\"\n[[file]]\nsource = \"%s/lib.dll\"\nkind = \"versioned\"\n";
  auto project = [&](const std::string& folder) {
    std::string text = files;
    // Not a printf format: the loop replaces each "%s" until none is left, so a folder name
    // containing "%s" would never let it end.
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, folder);
    return kProduct + text;
  };
  ASSERT_EQ(build(dir, project("one"), "one").exitCode, 0);
  write(dir / "two/app.exe", "new program", kSourceTime + 60);
  // Neither library holds version data, so the date decides, as for shared.dll above; the extra
  // minute makes this one newer.
  write(dir / "two/lib.dll", "new library", kSourceTime + 60);
  ASSERT_EQ(build(dir, project("two"), "two").exitCode, 0);

  wine = std::make_unique<WinePrefix>("file-locked");
  ASSERT_EQ(install("one").exitCode, 1);
  ASSERT_EQ(read(installed("app.exe")), "old program");

  // Each lock holds until its marker is deleted.
  std::vector<WinePrefix::Background> locks;
  std::vector<fs::path> markers;
  for (const char* name : {"app.exe", "lib.dll"}) {
    const std::string marker = std::string("C:\\FT\\locked-") + name;
    locks.push_back(wine->start(filetool(), {"lock", std::string(kInstallFolder) + "\\" + name, "300", marker}));
    markers.push_back(wine->host_path(marker));
  }
  // Both locks must be in place before the installer starts, or it could replace a file that is
  // not yet held.
  for (const fs::path& marker : markers) ASSERT_TRUE(appears(marker)) << marker;
  ASSERT_EQ(install("two").exitCode, 1);
  for (const fs::path& marker : markers) fs::remove(marker);
  // The lock programs have to be gone before the restart, which replaces the file they held.
  for (WinePrefix::Background& lock : locks) EXPECT_EQ(lock.wait().exitCode, 0);

  EXPECT_EQ(read(installed("app.exe")), "old program");
  EXPECT_EQ(read(installed("lib.dll")), "old library");
  const auto log = wine->read_file(std::string(kInstallFolder) + "\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("\"C:\\FT\\App\\lib.dll\" was successfully registered for replacement."), std::string::npos)
      << *log;
  EXPECT_EQ(log->find("\"C:\\FT\\App\\app.exe\" was successfully registered"), std::string::npos) << *log;
  // The leading space and the line break match a line that ends with the path, as the quoted
  // registration message does not.
  EXPECT_NE(log->find(" C:\\FT\\App\\app.exe\r\n"), std::string::npos) << *log;  // the error report

  ASSERT_TRUE(wine->restart());
  EXPECT_EQ(read(installed("lib.dll")), "new library");
  // The time stamp must survive the delayed replacement too, not only a direct installation.
  EXPECT_EQ(mtime_of(installed("lib.dll")), kSourceTime + 60);
  // Nothing was registered for app.exe, so the restart leaves the old program in place.
  EXPECT_EQ(read(installed("app.exe")), "old program");
}

}  // namespace
}  // namespace cavalon::test
