// filetool.exe: what the host cannot see of an installed file under Wine.
//   filetool attrs <path>           prints "attrs=0x%X" (the Windows attributes), exit 0; 1 when missing
//   filetool lock <path> <seconds>  holds the file open without sharing, prints "locked" once it does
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
    Sleep(DWORD(_wtoi(argv[3])) * 1000);
    CloseHandle(file);
    return 0;
  }
  return 2;
}
