/*
 * Widens the access list of an existing folder so that Everyone gets full access, inherited by
 * what lies below. The current list is read, one entry is merged into a copy, and the copy is
 * written back. GrantFolderRights runs this under run_guarded and logs the result; the two step
 * functions call it when the run's flags ask for it and drop the code, so a failed grant shows
 * only in the log.
 */
#include "installer/actions/folder_rights.h"

#include <aclapi.h>
#include <windows.h>

#include "core/crash_guard.h"
#include "core/error_text.h"
#include "core/handle.h"
#include "format/product_flags.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { LocalFree(h); }
};
using LocalMemory = UniqueHandle<LocalMemoryTraits>;

uint32_t grant_everyone_full_access(const String& folder) {
  const DWORD attributes = GetFileAttributesW(folder.wide());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it needs its own test.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
  const DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (cleared != attributes) (void)SetFileAttributesW(folder.wide(), cleared);

  PACL current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetNamedSecurityInfoW(folder.wide(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &current, nullptr, &descriptor);
  // Taken over before the error check, so that every return frees it. `current` points into this
  // block, which must therefore live until SetEntriesInAclW has read it.
  const LocalMemory descriptor_owner(descriptor);
  if (error != ERROR_SUCCESS) return error;

  alignas(SID) BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof everyone;
  if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sid_size)) return GetLastError();

  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  PACL extended = nullptr;
  error = SetEntriesInAclW(1, &access, current, &extended);
  const LocalMemory extended_owner(extended);
  if (error != ERROR_SUCCESS) return error;
  // Only the DACL is named here, so owner, group and audit list stay as they are.
  return SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.wide()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, extended, nullptr);
}

}  // namespace

uint32_t GrantFolderRights(const String& folder) {
  log_wide(String(L"Granting rights to directory \"").append(folder.wide()).append(L"\"..."));
  uint32_t code = 0;
  // A crash leaves `code` at 0, which would read as success, so it is overwritten; the log's int
  // cast then shows -2147418113.
  if (run_guarded([&] { code = grant_everyone_full_access(folder); }).crashed) code = 0x8000FFFF;
  if (code == 0)
    log_text("OK\r\n");
  else
    log_wide(String::format(L"FAILED code %d: %ls\r\n\r\n", int(code), error_text(code).wide()));
  return code;
}

void grant_installation_folder_rights(InstallationRun& run) {
  if (run.has(flags::kGrantFolderRights)) (void)GrantFolderRights(run.state.installPath);
}

void grant_shared_folder_rights(InstallationRun& run) {
  if (run.has(flags::kGrantFolderRights) && run.has(flags::kSharedFolderRights) && !run.state.sharedFolder.empty())
    (void)GrantFolderRights(run.state.sharedFolder);
}

}  // namespace cavalon
