/*
 * Runs the registration step against real server DLLs and the machine's registry. The fixture
 * copies one variant of the test server into a folder, a test runs the step on that copy, and
 * registered_module then reads back what the server wrote about itself. The variants steer the
 * step through its outcomes: regsvr32 succeeds, only the entry succeeds, both fail, or the entry
 * crashes. TearDown deletes the keys, so that one test's registration cannot satisfy the next.
 */
#include "core/com_server.h"

#include <gtest/gtest.h>

#include "core/process.h"
#include "core/test_files.h"

namespace cavalon {
namespace {

// The class identifiers of tests/tools/comserver.cpp: the mode's number last.
std::wstring class_key(int mode) {
  // The mode supplies the twelfth digit of the last group, so it must be a single digit: mode 1
  // ends in 4B01.
  return L"CLSID\\{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4B0" + std::to_wstring(mode) + L"}";
}

// The module the server registered for itself, or "" when its key is missing.
std::wstring registered_module(int mode) {
  wchar_t value[MAX_PATH] = {};
  // The size is in bytes, not characters, as RegQueryValueW expects.
  LONG size = sizeof value;
  const std::wstring key = class_key(mode) + L"\\InprocServer32";
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return L"";
  return value;
}

class ComServerTest : public ::testing::Test {
 protected:
  // A copy of the variant in a folder with a blank, so the quoting shows.
  std::wstring server(const std::wstring& mode) {
    const std::wstring folder = dir.make_folder(L"with blank");
    const std::wstring path = folder + L"\\" + mode + L".dll";
    // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this method
    // has to return the path.
    EXPECT_TRUE(testing::copy_file(testing::test_tool_path(L"comserver_" + mode + L".dll"), path));
    return path;
  }
  void TearDown() override {
    // Deleting a key that was never created just fails, and the result is ignored, so every mode
    // can be tried after each test.
    for (int mode = 0; mode < 4; ++mode) RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key(mode).c_str());
  }

  testing::TestFolder dir;
};

// The program by its full path, so that no regsvr32.exe beside the installer
// is started instead; both paths quoted.
TEST(ComServerCommand, NamesTheSystemsProgramAndQuotesBothPaths) {
  EXPECT_TRUE(regsvr32_command(L"C:\\a b\\x.dll", ComServerStep::kRegister, L"C:\\Win dows\\system32")
                  .equals(L"\"C:\\Win dows\\system32\\regsvr32.exe\" /s \"C:\\a b\\x.dll\""));
  EXPECT_TRUE(regsvr32_command(L"C:\\a b\\x.dll", ComServerStep::kUnregister, L"C:\\Win dows\\system32")
                  .equals(L"\"C:\\Win dows\\system32\\regsvr32.exe\" /s /u \"C:\\a b\\x.dll\""));
}

TEST_F(ComServerTest, Regsvr32RegistersAndUnregistersAWorkingServer) {
  const std::wstring path = server(L"plain");
  const ComServerOutcome on = run_com_server_step(path.c_str(), ComServerStep::kRegister);
  EXPECT_EQ(on.result, ComServerResult::kDone);
  EXPECT_EQ(on.exitCode, 0u);
  // Shows that regsvr32 did the work: the entry is called in this process only after a nonzero
  // exit code.
  EXPECT_FALSE(on.entryCalled);
  EXPECT_EQ(registered_module(0), path);

  const ComServerOutcome off = run_com_server_step(path.c_str(), ComServerStep::kUnregister);
  EXPECT_EQ(off.result, ComServerResult::kDone);
  EXPECT_EQ(off.exitCode, 0u);
  EXPECT_EQ(registered_module(0), L"");
}

// regsvr32 fails; the server's own entry, called here, works.
TEST_F(ComServerTest, WhenRegsvr32FailsTheServersOwnEntryRegistersIt) {
  const std::wstring path = server(L"refuses_regsvr32");
  const ComServerOutcome on = run_com_server_step(path.c_str(), ComServerStep::kRegister);
  EXPECT_EQ(on.result, ComServerResult::kDone);
  // The exact code is left open; being nonzero is what leads to the fallback.
  EXPECT_NE(on.exitCode, 0u);
  EXPECT_TRUE(on.entryCalled);
  EXPECT_EQ(on.entryResult, S_OK);
  EXPECT_EQ(registered_module(1), path);

  const ComServerOutcome off = run_com_server_step(path.c_str(), ComServerStep::kUnregister);
  EXPECT_EQ(off.result, ComServerResult::kDone);
  EXPECT_TRUE(off.entryCalled);
  EXPECT_EQ(registered_module(1), L"");
}

// Both ways report an error: that is no registration.
TEST_F(ComServerTest, AServerWhoseEntryFailsTooIsNotRegistered) {
  const std::wstring path = server(L"failing");
  const ComServerOutcome r = run_com_server_step(path.c_str(), ComServerStep::kRegister);
  EXPECT_EQ(r.result, ComServerResult::kFailed);
  EXPECT_NE(r.exitCode, 0u);
  EXPECT_TRUE(r.entryCalled);
  // The cast makes the literal a signed HRESULT like the field; its top bit is set, which marks a
  // failure.
  EXPECT_EQ(r.entryResult, HRESULT(0x80040201));
}

TEST_F(ComServerTest, ACrashInTheEntryIsCaughtAndTheNextServerStillRegisters) {
  const ComServerOutcome crashed = run_com_server_step(server(L"crashing").c_str(), ComServerStep::kRegister);
  EXPECT_EQ(crashed.result, ComServerResult::kCrashed);
  EXPECT_EQ(crashed.exceptionCode, uint32_t(EXCEPTION_ACCESS_VIOLATION));
  // The crashed module is still loaded in this process at this point, since call_entry skips
  // FreeLibrary after a crash.
  const std::wstring next = server(L"plain");
  EXPECT_EQ(run_com_server_step(next.c_str(), ComServerStep::kRegister).result, ComServerResult::kDone);
  EXPECT_EQ(registered_module(0), next);
}

TEST_F(ComServerTest, AFileThatIsNoModuleFailsWithoutAnEntryCall) {
  // Plain text under a .dll name: LoadLibraryW fails, so there is no entry to call and the result
  // keeps its initial kFailed.
  const std::wstring path = dir.make_file(L"not a module.dll", "text, not code");
  const ComServerOutcome r = run_com_server_step(path.c_str(), ComServerStep::kRegister);
  EXPECT_EQ(r.result, ComServerResult::kFailed);
  EXPECT_NE(r.exitCode, 0u);
  EXPECT_FALSE(r.entryCalled);
}

}  // namespace
}  // namespace cavalon
