/*
 * Carries out one registration step in up to two attempts that fill the same ComServerOutcome.
 * run_com_server_step starts regsvr32 and returns on exit code 0; otherwise call_entry loads the
 * module into this process and calls its export under the crash guard. The result starts as
 * kFailed, so a path that returns early reports failure without setting it.
 */
#include "core/com_server.h"

#include "core/crash_guard.h"
#include "core/module_export.h"
#include "core/process.h"
#include "core/string.h"

namespace cavalon {
namespace {

String system_directory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  // Returns the length without the terminator, 0 on failure, or the size needed when the buffer is
  // too small; the last two give an empty string.
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? String(buffer, int32_t(n)) : String();
}

using RegistrationEntry = HRESULT(STDAPICALLTYPE*)();

// The module's own entry. The module is released only after a call that
// came back: one that crashed may have left it in any state, and unloading
// would run its code again.
void call_entry(const wchar_t* path, ComServerStep step, ComServerOutcome& outcome) {
  HMODULE module = LoadLibraryW(path);
  const auto entry = module_export<RegistrationEntry>(
      module, step == ComServerStep::kRegister ? "DllRegisterServer" : "DllUnregisterServer");
  if (!entry) {
    if (module) FreeLibrary(module);
    return;
  }
  outcome.entryCalled = true;
  HRESULT result = E_FAIL;
  const CrashGuardResult guarded = run_guarded([&] { result = entry(); });
  if (guarded.crashed) {
    outcome.result = ComServerResult::kCrashed;
    outcome.exceptionCode = guarded.exceptionCode;
    return;
  }
  outcome.entryResult = result;
  // Any success code counts, S_FALSE included, not just S_OK.
  if (SUCCEEDED(result)) outcome.result = ComServerResult::kDone;
  FreeLibrary(module);
}

}  // namespace

String regsvr32_command(const wchar_t* path, ComServerStep step, const wchar_t* system_folder) {
  String command(L"\"");
  command.append(system_folder).append(L"\\regsvr32.exe\"");
  command.append(step == ComServerStep::kRegister ? L" /s \"" : L" /s /u \"");
  command.append(path);
  command.append(L"\"");
  return command;
}

ComServerOutcome run_com_server_step(const wchar_t* path, ComServerStep step) {
  ComServerOutcome outcome;
  const String folder = system_directory();
  // Without a system folder no program is started, and the step goes on to the module's own entry.
  outcome.exitCode = folder.empty() ? kProcessNotStarted
                                    : run_process(regsvr32_command(path, step, folder.wide()).wide(),
                                                  RunFlags::Wait | RunFlags::Hidden, folder.wide());
  if (outcome.exitCode == 0) {
    outcome.result = ComServerResult::kDone;
    return outcome;
  }
  call_entry(path, step, outcome);
  return outcome;
}

}  // namespace cavalon
