// Deletions and moves left for the next restart, carried out for real: the
// foundation library schedules them in a fresh prefix, `wineboot -r`
// restarts it, and the host side checks what happened to the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSessionManager = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenames = "PendingFileRenameOperations";
constexpr unsigned kDeleteAtReboot = 0x2;
constexpr unsigned kDeleteRebootFallback = 0x10;
constexpr unsigned kMoveAtReboot = 0x8;
constexpr const char* kScheduled = "result=1 error=170";

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// fsoptool's "result=... error=..." line.
std::string run_tool(WinePrefix& prefix, const std::vector<std::string>& args) {
  const RunResult run = prefix.run(fsoptool_path(), args);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string line = run.output.substr(0, run.output.find_first_of("\r\n"));
  return line;
}

TEST(DeferredFileOpsTest, ScheduledWithTheSystemAndDoneAtRestart) {
  WinePrefix prefix("deferred");
  write(prefix.host_path("C:\\data\\old.txt"), "old");
  write(prefix.host_path("C:\\data\\locked.dll"), "locked");
  write(prefix.host_path("C:\\data\\new.dll"), "new");
  write(prefix.host_path("C:\\data\\app.dll"), "replaced");

  EXPECT_EQ(run_tool(prefix, {"delete", std::to_string(kDeleteAtReboot), "C:\\data\\old.txt"}), kScheduled);
  // The fallback only schedules what cannot be deleted now.
  EXPECT_EQ(run_tool(prefix, {"delete-locked", std::to_string(kDeleteRebootFallback), "C:\\data\\locked.dll"}),
            kScheduled);
  EXPECT_EQ(run_tool(prefix, {"move", std::to_string(kMoveAtReboot), "C:\\data\\new.dll", "C:\\data\\app.dll"}),
            kScheduled);

  // Nothing has happened yet; the system holds the list.
  EXPECT_EQ(read(prefix.host_path("C:\\data\\old.txt")), "old");
  EXPECT_EQ(read(prefix.host_path("C:\\data\\locked.dll")), "locked");
  EXPECT_EQ(read(prefix.host_path("C:\\data\\app.dll")), "replaced");
  const RegistryValue pending = prefix.reg_query(kSessionManager, kPendingRenames);
  ASSERT_TRUE(pending.found);
  EXPECT_EQ(pending.type, 7u);  // REG_MULTI_SZ
  EXPECT_EQ(pending.data,
            "\\??\\C:\\data\\old.txt||\\??\\C:\\data\\locked.dll||\\??\\C:\\data\\new.dll|!\\??\\C:\\data\\app.dll");

  ASSERT_TRUE(prefix.restart());
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\data\\old.txt")));
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\data\\locked.dll")));
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\data\\new.dll")));
  EXPECT_EQ(read(prefix.host_path("C:\\data\\app.dll")), "new");
  EXPECT_FALSE(prefix.reg_query(kSessionManager, kPendingRenames).found);
}

TEST(DeferredFileOpsTest, MissingFileWithFallbackSchedulesNothing) {
  WinePrefix prefix("deferred-missing");
  EXPECT_EQ(run_tool(prefix, {"delete", std::to_string(kDeleteRebootFallback), "C:\\data\\none.txt"}),
            "result=0 error=3");  // the folder is missing: ERROR_PATH_NOT_FOUND
  EXPECT_FALSE(prefix.reg_query(kSessionManager, kPendingRenames).found);
}

// Windows 95/98/Me have no PendingFileRenameOperations: the entries go into
// the [rename] section of wininit.ini, which Wine's restart also performs.
TEST(DeferredFileOpsTest, Windows98UsesWininitIni) {
  WinePrefix prefix("deferred-9x", WineArch::Win32);
  ASSERT_TRUE(prefix.set_windows_version("win98"));
  write(prefix.host_path("C:\\data\\old.txt"), "old");
  write(prefix.host_path("C:\\data\\a long name.txt"), "long");
  write(prefix.host_path("C:\\data\\new.dll"), "new");
  write(prefix.host_path("C:\\data\\app.dll"), "replaced");

  EXPECT_EQ(run_tool(prefix, {"delete", std::to_string(kDeleteAtReboot), "C:\\data\\old.txt"}), kScheduled);
  EXPECT_EQ(run_tool(prefix, {"delete", std::to_string(kDeleteAtReboot), "C:\\data\\a long name.txt"}), kScheduled);
  EXPECT_EQ(run_tool(prefix, {"move", std::to_string(kMoveAtReboot), "C:\\data\\new.dll", "C:\\data\\app.dll"}),
            kScheduled);

  const std::string ini = read(prefix.host_path("C:\\windows\\wininit.ini"));
  // Newest first, right below the header; long names in their 8.3 form.
  EXPECT_EQ(ini.rfind("[rename]\r\nC:\\data\\app.dll=C:\\data\\new.dll\r\nNUL=C:\\data\\", 0), 0u) << ini;
  EXPECT_EQ(ini.find("a long name"), std::string::npos) << ini;
  EXPECT_NE(ini.find("~"), std::string::npos) << ini;
  EXPECT_EQ(ini.substr(ini.size() - std::string("\r\nNUL=C:\\data\\old.txt").size()), "\r\nNUL=C:\\data\\old.txt");
  EXPECT_FALSE(prefix.reg_query(kSessionManager, kPendingRenames).found);
  EXPECT_EQ(read(prefix.host_path("C:\\data\\old.txt")), "old");

  ASSERT_TRUE(prefix.restart());
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\data\\old.txt")));
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\data\\a long name.txt")));
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\data\\new.dll")));
  EXPECT_EQ(read(prefix.host_path("C:\\data\\app.dll")), "new");
}

// A folder link inside a tree (here a host symbolic link, which Wine shows
// as a reparse point) is not entered: what it points to survives.
TEST(FolderTreeTest, LinkedFolderIsNotEntered) {
  WinePrefix prefix("tree-link");
  write(prefix.host_path("C:\\outside\\keep.txt"), "keep");
  write(prefix.host_path("C:\\tree\\a.txt"), "a");
  write(prefix.host_path("C:\\tree\\sub\\b.txt"), "b");
  fs::create_directory_symlink("../outside", prefix.host_path("C:\\tree\\link"));

  const std::string result = run_tool(prefix, {"remove-tree", "0", "C:\\tree"});
  EXPECT_EQ(read(prefix.host_path("C:\\outside\\keep.txt")), "keep") << result;
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\tree\\a.txt")));
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\tree\\sub")));
}

}  // namespace
}  // namespace cavalon::test
