// Registering and unregistering a COM server the way installers do: first
// the system folder's regsvr32.exe with "/s" ("/s /u" to unregister) and the
// path, both in double quotes, hidden, in the system folder, waited for (by
// its full path: a regsvr32.exe beside the installer is never started); when that cannot start or ends
// with a code other than 0, the module's own "DllRegisterServer" (or
// "DllUnregisterServer") in this process, behind the crash guard.
//
//   const ComServerOutcome r = run_com_server_step(L"C:\\Windows\\system32\\x.ocx", ComServerStep::kRegister);
//   r.result == ComServerResult::kDone   // by regsvr32, or by the entry itself
//
// The fallback counts only when the entry reports success: a server whose
// regsvr32 run failed and whose own entry fails too is not registered.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/string.h"

namespace cavalon {

enum class ComServerStep { kRegister, kUnregister };

enum class ComServerResult {
  kDone,
  kFailed,   // regsvr32 failed and the entry is missing, cannot be loaded or reports an error
  kCrashed,  // the entry crashed: the module stays loaded
};

struct ComServerOutcome {
  ComServerResult result = ComServerResult::kFailed;
  uint32_t exitCode = 0;       // regsvr32's: 0, its code, or kProcessNotStarted (process.h)
  bool entryCalled = false;    // the fallback reached the module's entry
  HRESULT entryResult = S_OK;  // what the entry returned, when called and not crashed
  uint32_t exceptionCode = 0;  // kCrashed: the exception that ended the entry
};

// The regsvr32 command line:
//   regsvr32_command(L"C:\\a b\\x.dll", kRegister, L"C:\\Windows\\system32")
//   -> "\"C:\\Windows\\system32\\regsvr32.exe\" /s \"C:\\a b\\x.dll\"" (" /u" after "/s" to unregister)
String regsvr32_command(const wchar_t* path, ComServerStep step, const wchar_t* system_folder);

[[nodiscard]] ComServerOutcome run_com_server_step(const wchar_t* path, ComServerStep step);

}  // namespace cavalon
