// filetool.exe: what the host cannot see of an installed file under Wine.
//   filetool attrs <path>           prints "attrs=0x%X" (the Windows attributes), exit 0; 1 when missing
//   filetool lock <path> <seconds> [<marker>]
//                                   holds the file open without sharing, prints "locked" once it does;
//                                   with a marker, creates that file once locked and lets go as soon
//                                   as it is deleted (at the latest after <seconds>)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"attrs") {
    const DWORD attributes = GetFileAttributesW(argv[2]);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
    std::printf("attrs=0x%lX\n", static_cast<unsigned long>(attributes));
    return 0;
  }
  if (command == L"lock" && argc >= 4) {
    const HANDLE file = CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    const DWORD limit = GetTickCount() + DWORD(_wtoi(argv[3])) * 1000;
    if (argc >= 5) {
      const HANDLE marker = CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (marker == INVALID_HANDLE_VALUE) return 1;
      CloseHandle(marker);
      while (GetFileAttributesW(argv[4]) != INVALID_FILE_ATTRIBUTES && LONG(limit - GetTickCount()) > 0) Sleep(50);
    } else {
      Sleep(DWORD(_wtoi(argv[3])) * 1000);
    }
    CloseHandle(file);
    return 0;
  }
  return 2;
}
