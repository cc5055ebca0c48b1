// acltool: access lists as the tests need to set or read them.
//
// A registry key below HKEY_LOCAL_MACHINE as a standard user meets it:
// readable but not writable, or not even readable (the key's own access
// list only, RegSetKeySecurity); these print "ok" (exit 0) or "error=<code>"
// (exit 2):
//   acltool key-read-only KEY   Everyone may read; nobody may write or delete
//   acltool key-no-access KEY   an empty access list: nobody may open it
//   acltool key-full KEY        Everyone may do anything again
//   acltool key-probe KEY       prints "read=<error> write=<error>" for opening
//                               the key for reading and for writing
// A folder's rights:
//   acltool folder-everyone FOLDER
//                               prints "everyone=<mask> flags=<ace flags>" for each
//                               entry that allows the world SID, or "everyone=none"
#include <aclapi.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "core/handle.h"

namespace cavalon {
namespace {

using Key = UniqueHandle<RegistryKeyTraits>;

struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { LocalFree(h); }
};
using LocalMemory = UniqueHandle<LocalMemoryTraits>;

int report(LONG error) {
  if (error == ERROR_SUCCESS) {
    std::printf("ok\n");
    return 0;
  }
  std::printf("error=%ld\n", error);
  return 2;
}

// An access list with one entry for Everyone (none when mask is 0).
LONG set_everyone(const wchar_t* key_path, DWORD mask) {
  Key key;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, WRITE_DAC | READ_CONTROL, key.put());
  if (error != ERROR_SUCCESS) return error;
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size)) return LONG(GetLastError());
  LocalMemory list_memory;
  PACL list = nullptr;
  if (mask != 0) {
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = mask;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<wchar_t*>(everyone);
    const DWORD made = SetEntriesInAclW(1, &access, nullptr, &list);
    if (made != ERROR_SUCCESS) return LONG(made);
    list_memory.reset(list);
  } else {
    static BYTE empty[sizeof(ACL)];
    list = reinterpret_cast<PACL>(empty);
    if (!InitializeAcl(list, sizeof empty, ACL_REVISION)) return LONG(GetLastError());
  }
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE))
    return LONG(GetLastError());
  // Protected: nothing inherited from the parent adds rights back.
  SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  return RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &descriptor);
}

int folder_everyone(const wchar_t* folder) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                            nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return report(LONG(error));
  const LocalMemory descriptor_memory(descriptor);
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  bool found = false;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !EqualSid(&allowed->SidStart, everyone)) continue;
    std::printf("everyone=0x%lx flags=0x%x\n", allowed->Mask, unsigned(allowed->Header.AceFlags));
    found = true;
  }
  if (!found) std::printf("everyone=none\n");
  return 0;
}

int probe(const wchar_t* key_path) {
  Key read_key, write_key;
  const LONG read = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, read_key.put());
  const LONG write = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ | KEY_WRITE | DELETE, write_key.put());
  std::printf("read=%ld write=%ld\n", read, write);
  return 0;
}

}  // namespace
}  // namespace cavalon

int wmain(int argc, wchar_t** argv) {
  using namespace cavalon;
  if (argc != 3) return 3;
  if (std::wcscmp(argv[1], L"key-read-only") == 0) return report(set_everyone(argv[2], KEY_READ));
  if (std::wcscmp(argv[1], L"key-no-access") == 0) return report(set_everyone(argv[2], 0));
  if (std::wcscmp(argv[1], L"key-full") == 0) return report(set_everyone(argv[2], KEY_ALL_ACCESS));
  if (std::wcscmp(argv[1], L"key-probe") == 0) return probe(argv[2]);
  if (std::wcscmp(argv[1], L"folder-everyone") == 0) return folder_everyone(argv[2]);
  return 3;
}
