// peeksection EXE NAME COUNT: maps EXE as an image the way the loader does
// (without running it) and prints the first COUNT bytes of section NAME as
// the mapped image holds them:
//   va=0x00047000 bytes=E53DF2A4...
// Exit 0 when the section is mapped, 2 when there is no such section, 1 when
// the image cannot be loaded (the system error is printed).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: peeksection EXE NAME COUNT\n", stderr);
    return 1;
  }
  HMODULE image = LoadLibraryExW(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!image) {
    std::printf("load failed, error %lu\n", GetLastError());
    return 1;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  char name[9] = {};
  std::snprintf(name, sizeof name, "%ls", argv[2]);
  const unsigned count = unsigned(_wtoi(argv[3]));
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    char section_name[9] = {};
    std::memcpy(section_name, section->Name, 8);
    if (std::strcmp(section_name, name) != 0) continue;
    MEMORY_BASIC_INFORMATION info = {};
    const unsigned char* at = base + section->VirtualAddress;
    if (!VirtualQuery(at, &info, sizeof info) || info.State != MEM_COMMIT) {
      std::printf("va=0x%08lX not mapped\n", section->VirtualAddress);
      return 1;
    }
    std::printf("va=0x%08lX bytes=", section->VirtualAddress);
    for (unsigned k = 0; k < count && k < section->Misc.VirtualSize; ++k) std::printf("%02X", at[k]);
    std::printf("\n");
    return 0;
  }
  std::printf("no section %s\n", name);
  return 2;
}
