#include "core/lazy_imports.h"

#include <windows.h>

#include <cstring>

#include "core/module_export.h"

// How a slot works: the import slot `__imp__Name@N` that the headers'
// declarations call through first holds a thunk. The thunk hands the slot's
// address to cavalon_resolve_lazy, which loads the library, looks the
// function up and stores it in the slot, and jumps to it with the caller's
// stack untouched (all of these are stdcall functions; eax, ecx and edx are
// free at their entry). Later calls go to the function straight away. When
// the function cannot be had, the thunk returns the table's failure value
// and removes the N bytes of arguments itself, as the function would have.

namespace cavalon {

enum LazyLibrary : int { kWs2, kWininet, kWinmm, kMsimg32, kComctl32, kOle32, kOleaut32, kShell32, kVersion };

const wchar_t* const kLazyLibraries[] = {L"ws2_32.dll",   L"wininet.dll",  L"winmm.dll",
                                         L"msimg32.dll",  L"comctl32.dll", L"ole32.dll",
                                         L"oleaut32.dll", L"shell32.dll",  L"version.dll"};
const int kLazyLibraryCount = int(sizeof kLazyLibraries / sizeof kLazyLibraries[0]);

}  // namespace cavalon

// The slot, its thunk and the thunk's failure return, in assembly: the
// names carry the stdcall decoration, which C++ cannot spell.
#define CAVALON_LAZY_SLOT(name, bytes)                                       \
  asm(".data\n"                                                              \
      ".align 4\n"                                                           \
      ".globl __imp__" #name "@" #bytes "\n"                                 \
      "__imp__" #name "@" #bytes ":\n"                                       \
      "  .long _cavalon_lazy_thunk_" #name "\n"                              \
      ".text\n"                                                              \
      "_cavalon_lazy_thunk_" #name ":\n"                                     \
      "  pushl $__imp__" #name "@" #bytes "\n"                               \
      "  call _cavalon_resolve_lazy@4\n"                                     \
      "  testl %eax, %eax\n"                                                 \
      "  jz 1f\n"                                                            \
      "  jmp *%eax\n"                                                        \
      "1:\n"                                                                 \
      "  movl _cavalon_lazy_failure, %eax\n"                                 \
      "  ret $" #bytes "\n");                                                \
  extern "C" void* cavalon_slot_##name asm("__imp__" #name "@" #bytes);

#define CAVALON_LAZY_SLOT0(name)                                             \
  asm(".data\n"                                                              \
      ".align 4\n"                                                           \
      ".globl __imp__" #name "@0\n"                                          \
      "__imp__" #name "@0:\n"                                                \
      "  .long _cavalon_lazy_thunk_" #name "\n"                              \
      ".text\n"                                                              \
      "_cavalon_lazy_thunk_" #name ":\n"                                     \
      "  pushl $__imp__" #name "@0\n"                                        \
      "  call _cavalon_resolve_lazy@4\n"                                     \
      "  testl %eax, %eax\n"                                                 \
      "  jz 1f\n"                                                            \
      "  jmp *%eax\n"                                                        \
      "1:\n"                                                                 \
      "  movl _cavalon_lazy_failure, %eax\n"                                 \
      "  ret\n");                                                            \
  extern "C" void* cavalon_slot_##name asm("__imp__" #name "@0");

CAVALON_LAZY_SLOT0(WSACleanup)
CAVALON_LAZY_SLOT(WSAStartup, 8)
CAVALON_LAZY_SLOT(closesocket, 4)
CAVALON_LAZY_SLOT(connect, 12)
CAVALON_LAZY_SLOT(freeaddrinfo, 4)
CAVALON_LAZY_SLOT(getaddrinfo, 16)
CAVALON_LAZY_SLOT(recv, 16)
CAVALON_LAZY_SLOT(send, 16)
CAVALON_LAZY_SLOT(setsockopt, 20)
CAVALON_LAZY_SLOT(socket, 12)
CAVALON_LAZY_SLOT(HttpOpenRequestW, 32)
CAVALON_LAZY_SLOT(HttpQueryInfoW, 20)
CAVALON_LAZY_SLOT(HttpSendRequestA, 20)
CAVALON_LAZY_SLOT(InternetCloseHandle, 4)
CAVALON_LAZY_SLOT(InternetConnectW, 32)
CAVALON_LAZY_SLOT(InternetCrackUrlW, 16)
CAVALON_LAZY_SLOT(InternetOpenUrlW, 24)
CAVALON_LAZY_SLOT(InternetOpenW, 20)
CAVALON_LAZY_SLOT(InternetReadFile, 16)
CAVALON_LAZY_SLOT(InternetSetOptionW, 16)
CAVALON_LAZY_SLOT(PlaySoundW, 12)
CAVALON_LAZY_SLOT(GradientFill, 24)
CAVALON_LAZY_SLOT(ImageList_Add, 12)
CAVALON_LAZY_SLOT(ImageList_Create, 20)
CAVALON_LAZY_SLOT(ImageList_Destroy, 4)
CAVALON_LAZY_SLOT(ImageList_GetIconSize, 12)
CAVALON_LAZY_SLOT(InitCommonControlsEx, 4)
CAVALON_LAZY_SLOT(CoCreateInstance, 20)
CAVALON_LAZY_SLOT(CoInitializeEx, 8)
CAVALON_LAZY_SLOT(CoTaskMemFree, 4)
CAVALON_LAZY_SLOT0(CoUninitialize)
CAVALON_LAZY_SLOT(OleInitialize, 4)
CAVALON_LAZY_SLOT0(OleUninitialize)
CAVALON_LAZY_SLOT(LoadTypeLib, 8)
CAVALON_LAZY_SLOT(RegisterTypeLib, 12)
CAVALON_LAZY_SLOT(SysAllocString, 4)
CAVALON_LAZY_SLOT(SysAllocStringLen, 8)
CAVALON_LAZY_SLOT(SysFreeString, 4)
CAVALON_LAZY_SLOT(UnRegisterTypeLib, 20)
CAVALON_LAZY_SLOT(VariantInit, 4)
CAVALON_LAZY_SLOT(SHBrowseForFolderW, 4)
CAVALON_LAZY_SLOT(SHChangeNotify, 16)
CAVALON_LAZY_SLOT(SHFileOperationW, 4)
CAVALON_LAZY_SLOT(SHGetFolderPathW, 20)
CAVALON_LAZY_SLOT(SHGetPathFromIDListW, 8)
CAVALON_LAZY_SLOT(ShellExecuteW, 24)
CAVALON_LAZY_SLOT(GetFileVersionInfoSizeW, 8)
CAVALON_LAZY_SLOT(GetFileVersionInfoW, 16)
CAVALON_LAZY_SLOT(VerQueryValueW, 16)

namespace cavalon {
namespace {

struct LazyFunction {
  void** slot;
  LazyLibrary library;
  const char* name;
  long failure;  // what the call returns when the function cannot be had
};

constexpr long kFailedWithError = ERROR_PROC_NOT_FOUND;  // nonzero: an error number
constexpr long kSocketError = -1;                        // SOCKET_ERROR, INVALID_SOCKET

#define CAVALON_LAZY(library, name, failure) {&cavalon_slot_##name, library, #name, long(failure)}

const LazyFunction kFunctions[] = {
    CAVALON_LAZY(kWs2, WSACleanup, kSocketError),
    CAVALON_LAZY(kWs2, WSAStartup, kFailedWithError),
    CAVALON_LAZY(kWs2, closesocket, kSocketError),
    CAVALON_LAZY(kWs2, connect, kSocketError),
    CAVALON_LAZY(kWs2, freeaddrinfo, 0),
    CAVALON_LAZY(kWs2, getaddrinfo, kFailedWithError),
    CAVALON_LAZY(kWs2, recv, kSocketError),
    CAVALON_LAZY(kWs2, send, kSocketError),
    CAVALON_LAZY(kWs2, setsockopt, kSocketError),
    CAVALON_LAZY(kWs2, socket, kSocketError),
    CAVALON_LAZY(kWininet, HttpOpenRequestW, 0),
    CAVALON_LAZY(kWininet, HttpQueryInfoW, 0),
    CAVALON_LAZY(kWininet, HttpSendRequestA, 0),
    CAVALON_LAZY(kWininet, InternetCloseHandle, 0),
    CAVALON_LAZY(kWininet, InternetConnectW, 0),
    CAVALON_LAZY(kWininet, InternetCrackUrlW, 0),
    CAVALON_LAZY(kWininet, InternetOpenUrlW, 0),
    CAVALON_LAZY(kWininet, InternetOpenW, 0),
    CAVALON_LAZY(kWininet, InternetReadFile, 0),
    CAVALON_LAZY(kWininet, InternetSetOptionW, 0),
    CAVALON_LAZY(kWinmm, PlaySoundW, 0),
    CAVALON_LAZY(kMsimg32, GradientFill, 0),
    CAVALON_LAZY(kComctl32, ImageList_Add, -1),
    CAVALON_LAZY(kComctl32, ImageList_Create, 0),
    CAVALON_LAZY(kComctl32, ImageList_Destroy, 0),
    CAVALON_LAZY(kComctl32, ImageList_GetIconSize, 0),
    CAVALON_LAZY(kComctl32, InitCommonControlsEx, 0),
    CAVALON_LAZY(kOle32, CoCreateInstance, E_NOTIMPL),
    CAVALON_LAZY(kOle32, CoInitializeEx, E_NOTIMPL),
    CAVALON_LAZY(kOle32, CoTaskMemFree, 0),
    CAVALON_LAZY(kOle32, CoUninitialize, 0),
    CAVALON_LAZY(kOle32, OleInitialize, E_NOTIMPL),
    CAVALON_LAZY(kOle32, OleUninitialize, 0),
    CAVALON_LAZY(kOleaut32, LoadTypeLib, E_NOTIMPL),
    CAVALON_LAZY(kOleaut32, RegisterTypeLib, E_NOTIMPL),
    CAVALON_LAZY(kOleaut32, SysAllocString, 0),
    CAVALON_LAZY(kOleaut32, SysAllocStringLen, 0),
    CAVALON_LAZY(kOleaut32, SysFreeString, 0),
    CAVALON_LAZY(kOleaut32, UnRegisterTypeLib, E_NOTIMPL),
    CAVALON_LAZY(kOleaut32, VariantInit, 0),
    CAVALON_LAZY(kShell32, SHBrowseForFolderW, 0),
    CAVALON_LAZY(kShell32, SHChangeNotify, 0),
    CAVALON_LAZY(kShell32, SHFileOperationW, kFailedWithError),  // 0 is its success
    CAVALON_LAZY(kShell32, SHGetFolderPathW, E_NOTIMPL),
    CAVALON_LAZY(kShell32, SHGetPathFromIDListW, 0),
    CAVALON_LAZY(kShell32, ShellExecuteW, 0),  // at most 32: a failure
    CAVALON_LAZY(kVersion, GetFileVersionInfoSizeW, 0),
    CAVALON_LAZY(kVersion, GetFileVersionInfoW, 0),
    CAVALON_LAZY(kVersion, VerQueryValueW, 0),
};

HMODULE lazy_library(LazyLibrary library) {
  // Loaded once and kept for the process: its functions stay in the slots.
  static HMODULE loaded[sizeof kLazyLibraries / sizeof kLazyLibraries[0]] = {};
  HMODULE& module = loaded[library];
  if (!module) {
    // The common controls of the manifest's activation context (version 6)
    // are the ones a bare name finds; the search flag keeps every other
    // candidate to the system folder, never a file beside the program.
    module = library == kComctl32 ? LoadLibraryExW(kLazyLibraries[library], nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)
                                  : nullptr;
    if (!module) module = load_system_library(kLazyLibraries[library]);
  }
  return module;
}

}  // namespace
}  // namespace cavalon

extern "C" long cavalon_lazy_failure = 0;

extern "C" void* __stdcall cavalon_resolve_lazy(void** slot) {
  using namespace cavalon;
  for (const LazyFunction& f : kFunctions) {
    if (f.slot != slot) continue;
    const DWORD error = GetLastError();
    void* target = reinterpret_cast<void*>(GetProcAddress(lazy_library(f.library), f.name));
    if (target) {
      SetLastError(error);
      *slot = target;
      return target;
    }
    cavalon_lazy_failure = f.failure;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  cavalon_lazy_failure = 0;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}
