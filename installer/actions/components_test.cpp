/*
 * Runs the registration steps against a real log file, journal and error report, and compares the
 * texts they leave. COM servers, type libraries and the applet go through the real registry, so
 * these tests need the right to write there and remove keys afterwards. The setup library and the
 * Windows Installer are replaced by functions in this file, which makes their answers predictable
 * and installs nothing. Several tests queue a failing or crashing item ahead of a good one, to
 * show that the loop carries on.
 */
#include "installer/actions/components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/path_text.h"
#include "core/test_files.h"
#include "core/windows_installer.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

std::string narrow(const String& s) { return std::string(s.bytes(), size_t(s.length())); }
std::string utf8(const std::wstring& w) {
  String out;
  from_utf16(w.c_str(), int32_t(w.size()), out, 65001);
  return narrow(out);
}
// The queues hold 8-bit path text while the log is read as UTF-8, so a path needs this form when
// queued and utf8() when looked for in the log.
String path_text(const std::wstring& w) { return wide_to_path_text(w.c_str()); }

// Gives each test its own folder, log and run. The log has to be open before a step runs, because
// the expectations read it back.
class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(open_run_log()); }
  // The replaced functions are global and would outlive the test, so they are reset even where a
  // test never set them. The class identifiers cleared here end in 00 to 03; the COM server test
  // looks for the one ending in 01.
  void TearDown() override {
    discard_run_log();
    CopyOemInfForTesting::reset();
    WindowsInstallerForTesting::reset();
    for (int mode = 0; mode < 4; ++mode)
      RegDeleteTreeW(HKEY_CLASSES_ROOT,
                     (L"CLSID\\{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4B0" + std::to_wstring(mode) + L"}").c_str());
  }
  std::string log() const { return testing::read_text(run_log_path().wide()); }
  std::string report() const { return narrow(run.state.ErrorReport); }
  // The copy's name is chosen by the test, so the expected log and report lines are known. EXPECT
  // is used because ASSERT cannot stand in a function that returns a value.
  std::wstring tool_copy(const std::wstring& tool, const std::wstring& name) {
    const std::wstring path = dir / name;
    EXPECT_TRUE(testing::copy_file(testing::test_tool_path(tool), path));
    return path;
  }

  testing::TestFolder dir;
  // Must stay above run, which is built from it; members are initialized in the order of their
  // declaration.
  const InstallationSettings settings;
  InstallationRun run{settings};
};

// A crash in one server is logged and reported, and the servers after it are
// still registered; a server whose regsvr32 run fails but whose own entry
// works is registered; one whose entry fails too is not.
TEST_F(ComponentsTest, ComServersOneAfterTheOther) {
  const std::wstring plain = tool_copy(L"comserver_plain.dll", L"plain.dll");
  const std::wstring crashing = tool_copy(L"comserver_crashing.dll", L"crashing.dll");
  const std::wstring refusing = tool_copy(L"comserver_refuses_regsvr32.dll", L"refusing.dll");
  const std::wstring failing = tool_copy(L"comserver_failing.dll", L"failing.dll");
  // The crashing server goes first, so the results of the other three also show that the loop
  // outlived the crash.
  for (const std::wstring& p : {crashing, plain, refusing, failing}) run.queues.comServers.append(path_text(p));
  register_com_servers(run);

  const std::string text = log();
  EXPECT_NE(text.find("Registering COM File \"" + utf8(crashing) + "\"...CRASHED!\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Registering COM File \"" + utf8(plain) + "\"...OK\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Registering COM File \"" + utf8(refusing) + "\"...OK\r\n"), std::string::npos) << text;
  // Only the beginning is compared; the exit code that follows is left open.
  EXPECT_NE(text.find("Registering COM File \"" + utf8(failing) + "\"...FAILED, code "), std::string::npos) << text;
  // Compared as a whole: the failing server must not add a line, since only a crash is reported.
  EXPECT_EQ(report(), "Crashed while registering COM file crashing.dll\r\n");
  HKEY key = nullptr;
  // Looks past the log for the class key itself. ASSERT keeps RegCloseKey from running without an
  // open key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4B01}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(ComponentsTest, TypeLibrariesAreRegisteredOrTheirFailureLogged) {
  const std::wstring library = tool_copy(L"test_types.tlb", L"types.tlb");
  // Plain text under a .tlb name, so loading it fails in the ordinary way, without a crash.
  const std::wstring broken = dir.make_file(L"broken.tlb", "no type library");
  run.queues.typeLibraries.append(path_text(broken));
  run.queues.typeLibraries.append(path_text(library));
  register_type_libraries(run);

  const std::string text = log();
  // The error text comes after this line break and depends on the system, so the comparison stops
  // here.
  EXPECT_NE(text.find("Registering Type Library \"" + utf8(broken) + "\"...FAILED\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Registering Type Library \"" + utf8(library) + "\"...OK\r\n"), std::string::npos) << text;
  EXPECT_TRUE(report().empty());
  HKEY key = nullptr;
  EXPECT_EQ(
      RegOpenKeyExW(HKEY_CLASSES_ROOT, L"TypeLib\\{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4A01}\\1.0", 0, KEY_READ, &key),
      ERROR_SUCCESS);
  RegCloseKey(key);
  // Removed here because TearDown clears only keys below CLSID.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"TypeLib\\{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4A01}");
}

// What the setup library answers for each INF, by its file name.
BOOL WINAPI fake_copy(const wchar_t* source, const wchar_t*, DWORD media_type, DWORD style, wchar_t* destination,
                      DWORD size, DWORD*, wchar_t**) {
  // The source must contain a backslash, or wcsrchr would return null; the test puts each INF
  // below C:\Drv\.
  const std::wstring name = wcsrchr(source, L'\\') + 1;
  // Wrong arguments make even placed.inf fail, so the log comparison also checks the media type,
  // the style and the buffer size of 260.
  if (media_type != 1 || style != 0 || size != 260) return FALSE;
  if (name == L"placed.inf") {
    wcscpy(destination, L"C:\\Windows\\inf\\oem7.inf");
    return TRUE;
  }
  // Success with the destination untouched: the caller's zeroed buffer stays empty.
  if (name == L"unknown.inf") return TRUE;
  if (name == L"crash.inf") {
    // Both volatiles keep the compiler from dropping the write through the null pointer, whose
    // access violation the crash guard has to catch.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  SetLastError(name == L"unsigned.inf" ? 0xE000022F : ERROR_FILE_NOT_FOUND);
  return FALSE;
}

TEST_F(ComponentsTest, DriverInfsWithEveryAnswerOfTheSetupLibrary) {
  CopyOemInfForTesting::use(fake_copy);
  // placed.inf comes a second time at the end, behind the crash and the failures, and must be
  // installed and recorded again.
  for (const char* name : {"placed.inf", "unknown.inf", "unsigned.inf", "crash.inf", "missing.inf", "placed.inf"})
    run.queues.driverInfs.append(String("C:\\Drv\\").append(name));
  install_driver_infs(run);

  const std::string expected =
      "\r\n"
      "Installing driver \"C:\\Drv\\placed.inf\"...OK\r\nFinal driver location: C:\\Windows\\inf\\oem7.inf\r\n"
      "Installing driver \"C:\\Drv\\unknown.inf\"...OK, but resulting filepath is unknown\r\n"
      "Installing driver \"C:\\Drv\\unsigned.inf\"...FAILED!  Code 0xE000022F: The INF does not contain digital "
      "signature information.\r\n"
      "Installing driver \"C:\\Drv\\crash.inf\"...CRASHED!\r\n"
      "Installing driver \"C:\\Drv\\missing.inf\"...FAILED!  Code 0x00000002: " +
      utf8(std::wstring(error_text(ERROR_FILE_NOT_FOUND).wide())) +
      "\r\n"
      "Installing driver \"C:\\Drv\\placed.inf\"...OK\r\nFinal driver location: C:\\Windows\\inf\\oem7.inf\r\n";
  // An exact comparison, so order, line breaks and the absence of further lines count too; the
  // text for error 2 comes from error_text, as it varies with the system's language.
  EXPECT_EQ(log(), expected);
  // Of three successful copies two are recorded, both placed.inf; unknown.inf has no path to
  // record.
  ASSERT_EQ(run.journal.inf_lines().count(), 2);
  EXPECT_EQ(narrow(run.journal.inf_lines()[0]), "C:\\Windows\\inf\\oem7.inf");
  // A driver's crash is only logged, unlike that of a COM server.
  EXPECT_TRUE(report().empty());
}

TEST_F(ComponentsTest, WithoutTheSetupLibraryOneLineSaysWhy) {
  install_driver_infs(run);  // nothing queued: nothing to say
  EXPECT_EQ(log(), "");
  run.queues.driverInfs.append(String("C:\\Drv\\x.inf"));
  CopyOemInfForTesting::use_missing_library();
  install_driver_infs(run);
  // An active override without a function means that the library was found but lacks the export.
  CopyOemInfForTesting::use(nullptr);
  install_driver_infs(run);
  EXPECT_EQ(log(),
            "Cannot install INF files...unable to open Setupapi.dll\r\n"
            "Cannot install INF files...unable to link to SetupCopyOEMInf()\r\n");
}

// Global because the installer's callback has a fixed signature and no place for a test's own
// data.
UINT g_install_result = 0;
int WINAPI any_level(int, HWND*) { return 5; }
UINT WINAPI answer(const wchar_t*, const wchar_t*) { return g_install_result; }

// Only a package that installed and asks to be remembered gets its line; a
// failure reaches the error report with the installer's number and text.
TEST_F(ComponentsTest, PackagesLogTheirResultAndOnlyRememberedSuccessesAreKept) {
  WindowsInstallerForTesting::use(any_level, answer);
  const String kept(L"C:\\App\\kept.msi");
  const String other(L"C:\\App\\other.msi");
  const String failed(L"C:\\App\\failed.msi");
  g_install_result = 0;
  install_msi_package(run, kept, 2, true);
  install_msi_package(run, other, 5, false);
  g_install_result = 1603;
  install_msi_package(run, failed, 5, true);
  // Without an install function the step behaves as if no installer were present and yields 120.
  WindowsInstallerForTesting::use(any_level, nullptr);
  install_msi_package(run, failed, 2, true);

  // One line from four calls: other.msi is not to be remembered, and failed.msi fails twice
  // although it is.
  ASSERT_EQ(run.journal.msi_lines().count(), 1);
  EXPECT_EQ(narrow(run.journal.msi_lines()[0]), "\"C:\\App\\kept.msi\",2");
  const std::string failure =
      "Installing MSI package \"C:\\App\\failed.msi\"...FAILED code 1603: " + narrow(error_text_narrow(1603)) + "\r\n";
  const std::string missing =
      "Installing MSI package \"C:\\App\\failed.msi\"...FAILED code 120: " + narrow(error_text_narrow(120)) + "\r\n";
  // Both failures stand in call order, and the two successes add nothing.
  EXPECT_EQ(report(), failure + missing);
  const std::string text = log();
  EXPECT_NE(text.find("Installing MSI package \"C:\\App\\kept.msi\"...OK\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Installing MSI package \"C:\\App\\other.msi\"...OK\r\n"), std::string::npos) << text;
}

// Without a display name the applet is known by its destination.
TEST_F(ComponentsTest, AnAppletWithoutNameIsRegisteredUnderItsDestination) {
  const String destination(L"C:\\App\\panel.cpl");
  RegisterControlPanelApplet(run, AppletEntry{String(), String("{0A1B2C3D-0000-4000-8000-00000000C0DE}"), String()},
                             destination);
  const std::wstring key = L"Software\\Classes\\CLSID\\{0A1B2C3D-0000-4000-8000-00000000C0DE}";
  wchar_t value[260] = {};
  // One character less than the buffer holds, 520 - 2 = 518 bytes, because a registry string may
  // come back without its terminator; the zeroed last character then ends it.
  DWORD size = sizeof value - sizeof value[0];
  HKEY handle = nullptr;
  // The applet is written in the 64-bit view, so a 32-bit test has to ask for that view to find
  // it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (key + L"\\Shell\\Open\\Command").c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                          &handle),
            ERROR_SUCCESS);
  RegQueryValueExW(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(handle);
  EXPECT_STREQ(value, L"\"C:\\App\\panel.cpl\"");
  EXPECT_NE(log().find("Registering control panel applet \"C:\\App\\panel.cpl\"...OK\r\n"), std::string::npos) << log();
  HKEY root = nullptr;
  // With a null subkey RegDeleteTreeW empties the opened key but leaves the key itself, which
  // RegDeleteKeyExW then removes; that call needs a key without subkeys.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &root) == ERROR_SUCCESS) {
    RegDeleteTreeW(root, nullptr);
    RegCloseKey(root);
  }
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
}

}  // namespace
}  // namespace cavalon
