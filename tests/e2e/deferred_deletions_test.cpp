// The deferred file operations of a real run under Wine, checked from the
// host side: the configured conditional deletions of an installation (each
// condition kind, the restart flags, a locked file, the records kept for the
// uninstaller), the clean-up of stale pending renames after the file loop,
// and the uninstaller's self-removal batch with a stand-in uninstaller.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kInstallFolder[] = "C:\\DD\\App";
constexpr const char* kSessionManager = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenames = "PendingFileRenameOperations";

time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

const time_t kOlder = utc(2021, 3, 3, 12, 0, 0);
const time_t kExact = utc(2021, 3, 4, 5, 6, 7);
const time_t kNewer = utc(2021, 3, 5, 12, 0, 0);

void write(const fs::path& path, const std::string& bytes, time_t mtime = 0) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  if (mtime) {
    const utimbuf times{mtime, mtime};
    utime(path.c_str(), &times);
  }
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path tool(const char* name) { return stub_path().parent_path() / "tests" / "tools" / name; }

const std::string kProduct = R"([product]
name = "Deferred Test"
install_folder = 'C:\DD\App'

[uninstall]
subdir = "Uninstall"

[[file]]
source = "app.txt"
)";

class DeferredDeletions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() / ("deferred-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(dir / "app.txt", "the application");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path build(const std::string& project_text) {
    std::ofstream(dir / "project.toml") << project_text;
    const authoring::BuildOutcome built = authoring::build_installer({dir / "project.toml", dir / "setup.exe", stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return dir / "setup.exe";
  }
  // A silent installation with the settings dump on; the dump's text.
  std::string install(WinePrefix& prefix, const fs::path& installer) {
    const fs::path dump = dir / "dump.txt";
    fs::remove(dump);
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    const RunResult run = prefix.run(installer, {"/silent"});
    unsetenv("CAVALON_DUMP_SETTINGS");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    return read(dump);
  }
  fs::path installed(WinePrefix& prefix, const std::string& name) {
    return prefix.host_path(std::string(kInstallFolder) + "\\" + name);
  }
  std::string log_of(WinePrefix& prefix) {
    return prefix.read_file(std::string(kInstallFolder) + "\\Uninstall\\Install.log").value_or("<no log>");
  }
  std::string uninstall_data_of(WinePrefix& prefix) {
    return prefix.read_file(std::string(kInstallFolder) + "\\Uninstall\\Uninstall.DAT").value_or("<no data>");
  }

  fs::path dir;
};

// Each condition kind decides over three files that differ only in what it
// looks at; the log names exactly the files that went.
TEST_F(DeferredDeletions, EachConditionKindDeletesOnlyTheFilesThatMeetIt) {
  struct Row {
    const char* folder;
    const char* condition;
    const char* value;  // TOML: a quoted text or an integer
    std::set<std::string> gone;
  };
  const Row dates[] = {
      {"date_equals", "date_equals", "\"2021/03/04 05:06:07\"", {"exact"}},
      {"date_not_before", "date_not_before", "\"2021/03/04 05:06:07\"", {"exact", "newer"}},
      {"date_not_after", "date_not_after", "\"2021-03-04\"", {"older", "exact"}},  // the day alone
  };
  const Row sizes[] = {
      {"size_equals", "size_equals", "10", {"s10"}},
      {"size_at_least", "size_at_least", "10", {"s10", "s20"}},
      {"size_at_most", "size_at_most", "10", {"s0", "s10"}},
      {"size_at_least_0", "size_at_least", "0", {"s0", "s10", "s20"}},
  };
  const std::map<std::string, time_t> dated = {{"older", kOlder}, {"exact", kExact}, {"newer", kNewer}};
  const std::map<std::string, size_t> sized = {{"s0", 0}, {"s10", 10}, {"s20", 20}};

  WinePrefix prefix("deferred-conditions");
  std::string project = kProduct;
  const auto add = [&project](const std::string& path, const std::string& condition, const std::string& value,
                              const std::string& more = "") {
    project += "\n[[file_deletion]]\npath = '" + path + "'\ncondition = \"" + condition + "\"\nvalue = " + value +
               "\n" + more;
  };
  for (const Row& row : dates) {
    for (const auto& [name, time] : dated) write(installed(prefix, std::string(row.folder) + "\\" + name + ".txt"), name, time);
    add(std::string(row.folder) + "\\*.txt", row.condition, row.value);
  }
  for (const Row& row : sizes) {
    for (const auto& [name, size] : sized) write(installed(prefix, std::string(row.folder) + "\\" + name + ".bin"), std::string(size, 'x'), kExact);
    add(std::string(row.folder) + "\\*.bin", row.condition, row.value);
  }
  // No condition, a variable, and attributes that must not protect the file.
  write(installed(prefix, "plain.txt"), "plain");
  ASSERT_EQ(prefix.run("cmd", {"/c", "attrib", "+r", "+h", "+s", "C:\\DD\\App\\plain.txt"}).exitCode, 0);
  add("%InstallDir%\\plain.txt", "none", "\"\"");
  // Everything below a folder, with " /s".
  write(installed(prefix, "tree\\a.log"), "a");
  write(installed(prefix, "tree\\deep\\b.log"), "bb");
  add("tree\\*.log /s", "size_at_least", "0");
  // Only for the uninstaller: stays now.
  write(installed(prefix, "later\\keep.txt"), "keep");
  add("later\\keep.txt", "none", "\"\"", "at_install = false\nat_uninstall = true\n");

  const std::string dump = install(prefix, build(project));
  EXPECT_EQ(dump.find("run.restart = "), std::string::npos) << dump;  // nothing waits for a restart

  const std::string log = log_of(prefix);
  std::string deleted_lines;
  const auto check = [&](const std::string& name, bool gone) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::exists(installed(prefix, name)), !gone);
    const std::string line = "Deleted file: " + std::string(kInstallFolder) + "\\" + name + "\r\n";
    EXPECT_EQ(log.find(line) != std::string::npos, gone) << log;
  };
  for (const Row& row : dates)
    for (const auto& [name, time] : dated) check(std::string(row.folder) + "\\" + name + ".txt", row.gone.count(name) > 0);
  for (const Row& row : sizes)
    for (const auto& [name, size] : sized) check(std::string(row.folder) + "\\" + name + ".bin", row.gone.count(name) > 0);
  check("plain.txt", true);
  check("tree\\a.log", true);
  check("tree\\deep\\b.log", true);
  check("later\\keep.txt", false);
  EXPECT_EQ(read(installed(prefix, "app.txt")), "the application");
  // The part of the deletions ends with an empty line.
  const size_t last = log.rfind("Deleted file: ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(log.compare(log.find("\r\n", last), 4, "\r\n\r\n"), 0) << log;

  // Records for the uninstallation only are kept for it, as configured.
  const std::string data = uninstall_data_of(prefix);
  EXPECT_NE(data.find("\r\n\r\n[ConditionalDelete]\r\nlater\\keep.txt,0,,8\r\n"), std::string::npos) << data;
  EXPECT_EQ(data.find("plain.txt,"), std::string::npos) << data;
}

// A deletion left for the restart: the log says so, the run asks for a
// restart, and the file goes only when the prefix restarts. A locked file
// waits there only when its record allows it. A record for both passes is
// done now and kept in [ConditionalDelete], byte for byte.
TEST_F(DeferredDeletions, RestartDeletionsLockedFilesAndRecordsForTheUninstaller) {
  WinePrefix prefix("deferred-restart");
  write(installed(prefix, "later.txt"), "later");
  write(installed(prefix, "locked.dll"), "locked");
  write(installed(prefix, "stuck.dll"), "stuck");
  write(installed(prefix, "free.dll"), "free");
  write(installed(prefix, "old\\a.log"), "a");
  write(installed(prefix, "old\\b.log"), "");
  const std::string project = kProduct + R"(
[[file_deletion]]
path = 'later.txt'
at_restart_only = true

[[file_deletion]]
path = 'locked.dll'
at_restart_if_locked = true

[[file_deletion]]
path = 'stuck.dll'

[[file_deletion]]
path = 'free.dll'
at_restart_if_locked = true

[[file_deletion]]
path = 'old\*.log'
condition = "size_at_least"
value = 0
at_uninstall = true

[[file_deletion]]
path = '%InstallDir%\a,b.log'
at_install = false
at_uninstall = true
)";
  const fs::path installer = build(project);

  // Each lock holds until its marker is deleted.
  std::vector<WinePrefix::Background> locks;
  std::vector<fs::path> markers;
  for (const char* name : {"locked.dll", "stuck.dll"}) {
    const std::string marker = std::string("C:\\DD\\lock-") + name;
    locks.push_back(prefix.start(tool("filetool.exe"), {"lock", std::string(kInstallFolder) + "\\" + name, "300", marker}));
    markers.push_back(prefix.host_path(marker));
  }
  for (const fs::path& marker : markers) ASSERT_TRUE(eventually([&] { return fs::exists(marker); })) << marker;
  const std::string dump = install(prefix, installer);
  for (const fs::path& marker : markers) fs::remove(marker);
  for (WinePrefix::Background& lock : locks) EXPECT_EQ(lock.wait().exitCode, 0);

  EXPECT_NE(dump.find("run.restart = process_file_deletions\n"), std::string::npos) << dump;
  const std::string log = log_of(prefix);
  EXPECT_NE(log.find("File \"C:\\DD\\App\\later.txt\" will be deleted after rebooting.\r\n"), std::string::npos) << log;
  const std::string locked_line = "File \"C:\\DD\\App\\locked.dll\" will be deleted after rebooting: ";
  const size_t locked_at = log.find(locked_line);
  ASSERT_NE(locked_at, std::string::npos) << log;
  EXPECT_GT(log.find("\r\n", locked_at), locked_at + locked_line.size()) << "the reason follows";
  EXPECT_NE(log.find("Failed to delete file \"C:\\DD\\App\\stuck.dll\": "), std::string::npos) << log;
  EXPECT_NE(log.find("Deleted file: C:\\DD\\App\\free.dll\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Deleted file: C:\\DD\\App\\old\\a.log\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Deleted file: C:\\DD\\App\\old\\b.log\r\n"), std::string::npos) << log;

  EXPECT_EQ(read(installed(prefix, "later.txt")), "later");
  EXPECT_EQ(read(installed(prefix, "locked.dll")), "locked");
  EXPECT_FALSE(fs::exists(installed(prefix, "free.dll")));
  EXPECT_FALSE(fs::exists(installed(prefix, "old\\a.log")));
  const RegistryValue pending = prefix.reg_query(kSessionManager, kPendingRenames);
  EXPECT_EQ(pending.data, "\\??\\C:\\DD\\App\\later.txt||\\??\\C:\\DD\\App\\locked.dll");  // the last empty entry is not shown

  const std::string data = uninstall_data_of(prefix);
  EXPECT_NE(data.find("\r\n\r\n[ConditionalDelete]\r\nold\\*.log,5,0,12\r\n\"%InstallDir%\\a,b.log\",0,,8\r\n"),
            std::string::npos)
      << data;

  ASSERT_TRUE(prefix.restart());
  EXPECT_FALSE(fs::exists(installed(prefix, "later.txt")));
  EXPECT_FALSE(fs::exists(installed(prefix, "locked.dll")));
  EXPECT_EQ(read(installed(prefix, "stuck.dll")), "stuck");
  EXPECT_EQ(read(installed(prefix, "app.txt")), "the application");
}

// Entries an earlier run left in the pending renames that would undo this
// run's files are taken off (the replacement they would have moved in goes
// to the Recycle Bin, which Wine's shell empties at once), so are nameless
// deletions; another program's entries stay and still happen at the restart.
TEST_F(DeferredDeletions, StalePendingRenamesAreRemovedAndOthersStay) {
  write(dir / "data.txt", "the data");
  const std::string project = kProduct + R"(
[[file]]
source = "data.txt"
)";
  const fs::path installer = build(project);
  WinePrefix prefix("deferred-pending");
  write(prefix.host_path("C:\\DD\\stale.tmp"), "an earlier run's replacement");
  write(prefix.host_path("C:\\Other\\keep.txt"), "to be deleted at the restart");
  write(prefix.host_path("C:\\Other\\new.tmp"), "the other program's new file");
  write(prefix.host_path("C:\\Other\\target.txt"), "the other program's old file");
  const RunResult seeded = prefix.run(tool("deferredtool.exe"),
                                      {"pending", "\\??\\C:\\DD\\stale.tmp", "!\\??\\C:\\DD\\APP\\App.TXT",
                                       "\\??\\C:\\DD\\App\\data.txt", "<empty>",  //
                                       "<empty>", "<empty>",                      //
                                       "\\??\\C:\\Other\\keep.txt", "<empty>",    //
                                       "\\??\\C:\\Other\\new.tmp", "!\\??\\C:\\Other\\target.txt"});
  ASSERT_EQ(seeded.exitCode, 0) << seeded.output;

  install(prefix, installer);
  EXPECT_EQ(prefix.reg_query(kSessionManager, kPendingRenames).data,
            "\\??\\C:\\Other\\keep.txt||\\??\\C:\\Other\\new.tmp|!\\??\\C:\\Other\\target.txt");
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\DD\\stale.tmp")));
  const std::string log = log_of(prefix);
  EXPECT_NE(log.find("\r\nFile \"c:\\dd\\app\\app.txt\" was removed from the list of pending moves.\r\n"
                     "File \"c:\\dd\\app\\data.txt\" was removed from the list of pending deletions.\r\n"),
            std::string::npos)
      << log;

  ASSERT_TRUE(prefix.restart());
  EXPECT_EQ(read(installed(prefix, "app.txt")), "the application");
  EXPECT_EQ(read(installed(prefix, "data.txt")), "the data");
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\Other\\keep.txt")));
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\Other\\new.tmp")));
  EXPECT_EQ(read(prefix.host_path("C:\\Other\\target.txt")), "the other program's new file");
}

// The uninstaller's self-removal, with a stand-in uninstaller (deferredtool)
// copied into a two-level uninstall folder: the batch waits until the
// uninstaller has ended, then removes it, the folders that are empty, and
// itself.
TEST_F(DeferredDeletions, SelfRemovalBatchLeavesNothingOfTheProduct) {
  const struct Case {
    const char* what;
    bool userFile;
  } cases[] = {{"nothing else in the folders", false}, {"a file the user keeps", true}};
  WinePrefix prefix("deferred-self-removal");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string uninstaller = "C:\\SR\\App\\Uninstall\\Sub\\uninstall.exe";
    fs::create_directories(prefix.host_path("C:\\SR\\App\\Uninstall\\Sub"));
    fs::copy_file(tool("deferredtool.exe"), prefix.host_path(uninstaller), fs::copy_options::overwrite_existing);
    if (c.userFile) write(prefix.host_path("C:\\SR\\App\\notes.txt"), "mine");
    const fs::path release = prefix.host_path("C:\\SR\\release");
    fs::remove(release);

    WinePrefix::Background running =
        prefix.start(uninstaller, {"self-remove", "C:\\SR\\App", "Uninstall\\Sub", "C:\\SR\\release"});
    // The batch tried to delete the running uninstaller, failed, and waits.
    ASSERT_TRUE(running.wait_for_output("batch=looping"));
    EXPECT_TRUE(fs::exists(prefix.host_path(uninstaller)));
    write(release, "");
    const RunResult ended = running.wait();
    ASSERT_EQ(ended.exitCode, 0) << ended.output;
    const std::string output = ended.output.substr(0, ended.output.find_first_of("\r\n"));
    const fs::path batch = prefix.host_path(output.substr(std::string("batch=started ").size()));
    EXPECT_EQ(batch.filename(), "delunins.bat");

    // The batch deletes itself last.
    ASSERT_TRUE(eventually([&] { return !fs::exists(batch); })) << batch;
    EXPECT_FALSE(fs::exists(prefix.host_path(uninstaller)));
    EXPECT_FALSE(fs::exists(prefix.host_path("C:\\SR\\App\\Uninstall")));
    if (c.userFile) {
      EXPECT_EQ(read(prefix.host_path("C:\\SR\\App\\notes.txt")), "mine");
      fs::remove_all(prefix.host_path("C:\\SR\\App"));
    } else {
      EXPECT_FALSE(fs::exists(prefix.host_path("C:\\SR\\App")));
    }
  }
}

}  // namespace
}  // namespace cavalon::test
