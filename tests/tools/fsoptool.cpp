// fsoptool: runs one file-system operation of the foundation library in a
// Wine prefix, for end-to-end tests that check its effect from the host
// side (the deferred operations after a restart above all).
//
//   fsoptool delete FLAGS PATH          delete_file (DeleteFlags in decimal or 0x hex)
//   fsoptool delete-locked FLAGS PATH   the same while this program holds PATH open
//   fsoptool move FLAGS SOURCE DEST     move_file (MoveFlags)
//   fsoptool remove-tree FLAGS PATH     remove_folder_tree (DeleteFlags)
//
// Prints "result=<0|1> error=<last error>" and exits 0; exit code 3 for a
// bad command line, 2 when PATH cannot be held open.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "core/file_ops.h"

namespace {

int report(bool result) {
  const DWORD error = GetLastError();
  std::printf("result=%d error=%lu\n", result ? 1 : 0, error);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 3;
  const std::wstring command = argv[1];
  const uint32_t flags = uint32_t(std::wcstoul(argv[2], nullptr, 0));
  if (command == L"delete") return report(cavalon::delete_file(argv[3], flags));
  if (command == L"delete-locked") {
    const HANDLE lock = CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return 2;
    const bool result = cavalon::delete_file(argv[3], flags);
    const DWORD error = GetLastError();
    CloseHandle(lock);
    SetLastError(error);
    return report(result);
  }
  if (command == L"move" && argc >= 5) return report(cavalon::move_file(argv[3], argv[4], flags));
  if (command == L"remove-tree") return report(cavalon::remove_folder_tree(argv[3], flags));
  return 3;
}
