#include "core/windows_installer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_files.h"

namespace cavalon {
namespace {

struct Seen {
  // No test passes -1, so it shows that set_ui was not called.
  int level = -1;
  HWND parent = nullptr;
  std::wstring package;
  std::wstring properties;
  UINT result = 0;
};
Seen g_seen;

int WINAPI set_ui(int level, HWND* parent) {
  g_seen.level = level;
  g_seen.parent = parent ? *parent : nullptr;
  // An arbitrary previous level; run_windows_installer does not use it.
  return 5;
}
// Copies both texts into strings, so neither may be null.
UINT WINAPI install(const wchar_t* package, const wchar_t* properties) {
  g_seen.package = package;
  g_seen.properties = properties;
  return g_seen.result;
}
UINT WINAPI crash(const wchar_t*, const wchar_t*) {
  // The volatile qualifiers keep the compiler from dropping the write through null that raises the
  // fault.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

class WindowsInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_seen = Seen(); }
  void TearDown() override { WindowsInstallerForTesting::reset(); }
};

TEST_F(WindowsInstallerTest, SetsTheLevelAndParentThenInstallsWithTheProperties) {
  WindowsInstallerForTesting::use(set_ui, install);
  HWND parent = GetDesktopWindow();
  // Has to follow SetUp, which clears g_seen; install then hands 1603 back, and it must come
  // through unchanged.
  g_seen.result = 1603;
  EXPECT_EQ(run_windows_installer(L"C:\\App\\runtime.msi", 2, parent, L"REBOOT=R"), 1603u);
  EXPECT_EQ(g_seen.level, 2);
  EXPECT_EQ(g_seen.parent, parent);
  EXPECT_EQ(g_seen.package, L"C:\\App\\runtime.msi");
  EXPECT_EQ(g_seen.properties, L"REBOOT=R");
}

TEST_F(WindowsInstallerTest, AMissingInstallerAndACrashInsideHaveResultsOfTheirOwn) {
  WindowsInstallerForTesting::use(set_ui, nullptr);
  EXPECT_EQ(run_windows_installer(L"C:\\x.msi", 2, nullptr, L"REBOOT=R"), kWindowsInstallerMissing);
  EXPECT_EQ(g_seen.level, -1);  // nothing of the installer was called
  WindowsInstallerForTesting::use(set_ui, crash);
  EXPECT_EQ(run_windows_installer(L"C:\\x.msi", 2, nullptr, L"REBOOT=R"), kWindowsInstallerCrashed);
}

// The system's own installer refuses a file that is no package, with its
// own error number (1620 on Windows), and nothing shows: level 2.
TEST_F(WindowsInstallerTest, TheSystemsInstallerRefusesAFileThatIsNoPackage) {
  testing::TestFolder dir;
  const std::wstring path = dir.make_file(L"not a package.msi", "text");
  const uint32_t result = run_windows_installer(path.c_str(), 2, nullptr, L"REBOOT=R");
  EXPECT_NE(result, 0u);
  EXPECT_NE(result, kWindowsInstallerMissing);
  EXPECT_NE(result, kWindowsInstallerCrashed);
}

}  // namespace
}  // namespace cavalon
