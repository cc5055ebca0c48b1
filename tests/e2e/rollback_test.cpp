// An installation that ends early leaves the machine as it was: an upgrade
// killed at known points of its file phase is put back by the next run of
// the installer, and an upgrade that fills the disk puts itself back. The
// installation folder, Install.log and Uninstall.DAT are compared byte for
// byte with their state before the run. (A damaged entry: damaged_entry_test.)
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

using Snapshot = std::map<std::string, std::string>;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every folder and file below `folder`, each file with its bytes.
Snapshot snapshot(const fs::path& folder) {
  Snapshot files;
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    files[fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : "")] =
        e.is_directory() ? "" : read(e.path());
  return files;
}

// The names whose presence or bytes differ, for a failure message.
std::string differences(const Snapshot& a, const Snapshot& b) {
  std::string out;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) out += "  " + name + (b.count(name) ? " differs\n" : " only after\n");
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += "  " + name + " only before\n";
  return out;
}

std::string names(const Snapshot& s) {
  std::string out;
  for (const auto& [name, bytes] : s) out += name + " (" + std::to_string(bytes.size()) + ")\n";
  return out;
}

bool file_contains(const fs::path& path, const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (read(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string content(int version, int i, size_t size) {
  std::string s = "version " + std::to_string(version) + " of file " + std::to_string(i) + "\n";
  while (s.size() < size) s += char((i * 131 + s.size() * 7 + version) & 0xFF);
  return s;
}

class Rollback : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() / ("rollback-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Version `version` of a product whose files lie below v<version>/ of the
  // test's folder; version 2 adds a file in a new folder.
  fs::path build(int version, const std::string& folder, int files, size_t size) {
    const fs::path source = dir / ("v" + std::to_string(version));
    for (int i = 0; i < files; ++i) {
      fs::create_directories(source / "data");
      std::ofstream(source / "data" / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << content(version, i, size);
    }
    if (version == 2) {
      fs::create_directories(source / "added");
      std::ofstream(source / "added" / "new.txt") << "only in version 2";
    }
    const fs::path project = dir / ("v" + std::to_string(version) + ".toml");
    std::ofstream(project) << "[product]\nname = \"Rollback Demo\"\nversion = \"" << version << ".0\"\n"
                           << "install_folder = '" << folder << "'\n[uninstall]\nsubdir = \"Uninstall\"\n"
                           << "[flags]\ndetailed_log = true\n"
                           << "[[file]]\nsource = \"v" << version << "/**/*\"\n";
    const fs::path exe = dir / ("v" + std::to_string(version) + ".exe");
    const authoring::BuildOutcome built = authoring::build_installer({project, exe, stub_path()});
    EXPECT_EQ(built.exitCode, 0);
    return exe;
  }

  fs::path dir;
};

TEST_F(Rollback, AKilledUpgradeIsPutBackByTheNextRun) {
  const std::string folder = "C:\\RB\\App";
  const fs::path v1 = build(1, folder, 12, 64 * 1024);
  const fs::path v2 = build(2, folder, 12, 64 * 1024);
  WinePrefix wine("rollback-kill");
  ASSERT_EQ(wine.run(v1, {"/silent"}).exitCode, 1);
  const fs::path installed = wine.host_path(folder);
  const Snapshot before = snapshot(installed);
  ASSERT_TRUE(before.count("Uninstall/Uninstall.DAT")) << names(before);
  ASSERT_TRUE(before.count("Uninstall/Install.log")) << names(before);

  // Entries 0 and 5 replace files, 12 is the new file in a new folder, and
  // "finish" comes after every file.
  for (const std::string point : {"entry0", "entry5", "entry12", "finish"}) {
    SCOPED_TRACE(point);
    const fs::path dump = dir / ("dump-" + point + ".txt");
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    setenv("CAVALON_PAUSE_BEFORE", point.c_str(), 1);
    WinePrefix::Background upgrade = wine.start(v2, {"/silent"});
    unsetenv("CAVALON_PAUSE_BEFORE");
    ASSERT_TRUE(file_contains(dump, "run.paused = " + point, std::chrono::seconds(120))) << read(dump);
    upgrade.kill_now();
    if (point != "entry0") EXPECT_NE(snapshot(installed), before);  // half an upgrade is on the disk

    // The next run puts it back first; it is stopped right after that.
    const fs::path next_dump = dir / ("next-" + point + ".txt");
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(next_dump).c_str(), 1);
    setenv("CAVALON_STOP_BEFORE", "shared_folder", 1);
    EXPECT_EQ(wine.run(v2, {"/silent"}).exitCode, 1);
    unsetenv("CAVALON_STOP_BEFORE");
    unsetenv("CAVALON_DUMP_SETTINGS");
    EXPECT_NE(read(next_dump).find("run.recovered = "), std::string::npos) << read(next_dump);
    const Snapshot after = snapshot(installed);
    EXPECT_TRUE(after == before) << differences(after, before);
  }

  // And the upgrade itself still works.
  ASSERT_EQ(wine.run(v2, {"/silent"}).exitCode, 1);
  EXPECT_EQ(read(installed / "data" / "f3.bin"), content(2, 3, 64 * 1024));
  EXPECT_EQ(read(installed / "added" / "new.txt"), "only in version 2");
  for (const auto& [name, bytes] : snapshot(installed))
    EXPECT_EQ(name.find(".cs~"), std::string::npos) << name;  // no temporary file or backup is left
}

// A small volume of its own, mapped as drive R: of the prefix.
class SmallDrive {
 public:
  SmallDrive(const WinePrefix& wine, const fs::path& mount_point, const char* size) : mount_(mount_point) {
    fs::create_directories(mount_);
    mounted_ = mount("tmpfs", mount_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    if (!mounted_) return;
    link_ = wine.path() / "dosdevices" / "r:";
    fs::remove(link_);
    fs::create_directory_symlink(mount_, link_);
  }
  ~SmallDrive() {
    if (!link_.empty()) fs::remove(link_);
    if (mounted_) umount(mount_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path mount_, link_;
  bool mounted_ = false;
};

TEST_F(Rollback, AnUpgradeThatFillsTheDiskPutsItselfBack) {
  const std::string folder = "R:\\App";
  const fs::path v1 = build(1, folder, 4, 200 * 1024);
  const fs::path v2 = build(2, folder, 8, 400 * 1024);  // needs more than the drive has left
  WinePrefix wine("rollback-full");
  SmallDrive drive(wine, dir / "small-drive", "2m");
  if (!drive.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  ASSERT_EQ(wine.run(v1, {"/silent"}).exitCode, 1);
  const fs::path installed = dir / "small-drive" / "App";
  const Snapshot before = snapshot(installed);
  ASSERT_TRUE(before.count("Uninstall/Uninstall.DAT")) << names(before);

  const fs::path dump = dir / "dump.txt";
  setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
  EXPECT_EQ(wine.run(v2, {"/silent"}).exitCode, 1);
  unsetenv("CAVALON_DUMP_SETTINGS");
  const std::string events = read(dump);
  EXPECT_NE(events.find("run.error = "), std::string::npos) << events;
  // The system's own words for it: "There is not enough space on the disk."
  // on Windows, "Disk full." under Wine.
  EXPECT_TRUE(events.find("space on the disk") != std::string::npos || events.find("Disk full") != std::string::npos)
      << events;
  EXPECT_EQ(events.find("run.phase = finish"), std::string::npos) << events;
  const Snapshot after = snapshot(installed);
  EXPECT_TRUE(after == before) << differences(after, before);
}

}  // namespace
}  // namespace cavalon::test
