// uninstallprobe: the uninstaller's steps of the firewall, the search path
// and the closing of programs, one per run, with what an installation left
// (until the uninstaller exists, the tests call them through this).
//
//   uninstallprobe close DATFILE PASS [silent]
//                        CloseApplications over the "[AutoClose]" entries of
//                        the file with its texts 107 and 55; prints "done" or
//                        "cancelled" (exit code 1)
//   uninstallprobe path-remove FOLDER SUBFOLDER
//                        AddToSearchPath(FOLDER, SUBFOLDER, false); prints the result number
//   uninstallprobe firewall-remove DATFILE FOLDER
//                        remove_firewall_exceptions over the "[Firewall]" lines
//   uninstallprobe rights FOLDER
//                        prints "everyone=<mask> flags=<ace flags>" for the folder's
//                        entry that allows the world SID, or "everyone=none"
#include <aclapi.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "core/com_ptr.h"
#include "installer/actions/close_programs.h"
#include "installer/actions/firewall.h"
#include "installer/actions/search_path.h"
#include "installer/uninstall/uninstall_data.h"

namespace cavalon {
namespace {

int close(const wchar_t* file, uint8_t pass, bool silent) {
  UninstallData data;
  if (read_uninstall_data(file, data) != FileError::Success) return 2;
  const Vector<CloseApplication>& entries = data.sections.closeApplications;
  std::vector<CloseApplication> list;
  for (int32_t i = 0; i < entries.count(); ++i) list.push_back(entries.at(i));
  CloseQuestion question;
  question.text = data.sections.messages.get(107);
  question.caption = data.sections.messages.get(55);
  question.silent = silent;
  const CloseResult result = CloseApplications(list.data(), int32_t(list.size()), pass, question);
  std::printf(result == CloseResult::kCancelled ? "cancelled\n" : "done\n");
  return result == CloseResult::kCancelled ? 1 : 0;
}

int remove_firewall(const wchar_t* file, const wchar_t* folder) {
  UninstallData data;
  if (read_uninstall_data(file, data) != FileError::Success) return 2;
  ComApartment com;
  remove_firewall_exceptions(data.sections.firewallLines, windows_firewall(), nullptr, String(folder));
  std::printf("removed %d\n", int(data.sections.firewallLines.count()));
  return 0;
}

int rights(const wchar_t* folder) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                            nullptr, &descriptor);
  if (error != 0) {
    std::printf("error=%lu\n", error);
    return 2;
  }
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
  LocalFree(descriptor);
  return 0;
}

}  // namespace
}  // namespace cavalon

int wmain(int argc, wchar_t** argv) {
  using namespace cavalon;
  if (argc >= 4 && std::wcscmp(argv[1], L"close") == 0)
    return close(argv[2], uint8_t(_wtoi(argv[3])), argc >= 5 && std::wcscmp(argv[4], L"silent") == 0);
  if (argc == 4 && std::wcscmp(argv[1], L"path-remove") == 0) {
    std::printf("%d\n", int(AddToSearchPath(String(argv[2]), String(argv[3]), false)));
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"firewall-remove") == 0) return remove_firewall(argv[2], argv[3]);
  if (argc == 3 && std::wcscmp(argv[1], L"rights") == 0) return rights(argv[2]);
  return 3;
}
