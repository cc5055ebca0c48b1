/*
 * Opens and closes a system restore point through SRSetRestorePointW. The function is looked up in
 * srclient.dll at run time, so the program also starts where that library is missing. The two
 * calls share no state: the caller carries the sequence number from create_restore_point to
 * commit_restore_point.
 */
#include "installer/actions/restore_point.h"

#include <windows.h>
// After windows.h, which it needs.
#include <srrestoreptapi.h>

#include "core/error_text.h"
#include "core/handle.h"
#include "core/module_export.h"
#include "installer/support/install_log.h"

namespace cavalon {

namespace {
using SetRestorePoint = BOOL(WINAPI*)(RESTOREPOINTINFOW*, STATEMGRSTATUS*);
}  // namespace

RestorePointResult create_restore_point(const String& description, uint32_t* error_out, int64_t* sequence) {
  log_text("Creating restore point...");
  ModuleHandle library(LoadLibraryW(L"srclient.dll"));
  const auto set_point = module_export<SetRestorePoint>(library.get(), "SRSetRestorePointW");
  RESTOREPOINTINFOW info = {};
  info.dwEventType = BEGIN_SYSTEM_CHANGE;
  info.dwRestorePtType = APPLICATION_INSTALL;
  // Cuts a long description so that it fits with its terminating zero.
  lstrcpynW(info.szDescription, description.wide(), MAX_DESC_W);
  STATEMGRSTATUS status = {};
  if (set_point && set_point(&info, &status)) {
    log_text("OK\r\n");
    if (error_out) *error_out = 0;
    if (sequence) *sequence = status.llSequenceNumber;
    return RestorePointResult::kCreated;
  }
  // The service's own status comes first; GetLastError serves when that is 0 or the function was
  // not found.
  const DWORD error = set_point ? (status.nStatus ? status.nStatus : GetLastError()) : GetLastError();
  log_format("FAILED\r\n%s (%u)\r\n", error_text_narrow(error).bytes(), unsigned(error));
  // On failure `sequence` is left untouched.
  if (error_out) *error_out = error;
  return RestorePointResult::kFailed;
}

RestorePointResult commit_restore_point(int64_t sequence) {
  ModuleHandle library(LoadLibraryW(L"srclient.dll"));
  const auto set_point = module_export<SetRestorePoint>(library.get(), "SRSetRestorePointW");
  RESTOREPOINTINFOW info = {};
  info.dwEventType = END_SYSTEM_CHANGE;
  info.dwRestorePtType = APPLICATION_INSTALL;
  // Ties this end to the point that was begun earlier.
  info.llSequenceNumber = sequence;
  STATEMGRSTATUS status = {};
  if (set_point && set_point(&info, &status)) return RestorePointResult::kCreated;
  log_text("Failed to commit restore point.\r\n");
  return RestorePointResult::kFailed;
}

}  // namespace cavalon
