// componenttool.exe: what the host cannot see of registered components under Wine.
//   componenttool shared-count <path>     prints "count=N", or "count=missing" (the 32-bit
//                                         view's SharedDLLs value of that path, any Unicode name)
//   componenttool product-state <code>    prints "state=N": MsiQueryProductStateW of a product code
//   componenttool watch-fontchange <stop> a hidden top-level window that counts WM_FONTCHANGE;
//                                         prints "watching" once it exists, and "fontchange=N"
//                                         once the file <stop> exists
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int g_font_changes = 0;

LRESULT CALLBACK watch_window(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_FONTCHANGE) ++g_font_changes;
  return DefWindowProcW(window, message, w, l);
}

int watch_fontchange(const wchar_t* stop_file) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = watch_window;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CavalonFontWatch";
  if (!RegisterClassW(&window_class)) return 1;
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"font watch", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, window_class.hInstance, nullptr);
  if (!window) return 1;
  std::printf("watching\n");
  std::fflush(stdout);
  while (GetFileAttributesW(stop_file) == INVALID_FILE_ATTRIBUTES) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  std::printf("fontchange=%d\n", g_font_changes);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"shared-count") {
    DWORD value = 0, size = sizeof value, type = 0;
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                                KEY_READ | KEY_WOW64_32KEY, &key);
    if (status == ERROR_SUCCESS) {
      status = RegQueryValueExW(key, argv[2], nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
      RegCloseKey(key);
      if (type != REG_DWORD) status = ERROR_INVALID_DATA;
    }
    if (status == ERROR_SUCCESS)
      std::printf("count=%lu\n", static_cast<unsigned long>(value));
    else
      std::printf("count=missing\n");
    return 0;
  }
  if (command == L"product-state") {
    using QueryState = int(WINAPI*)(const wchar_t*);
    HMODULE msi = LoadLibraryW(L"msi.dll");
    const auto query = msi ? reinterpret_cast<QueryState>(GetProcAddress(msi, "MsiQueryProductStateW")) : nullptr;
    if (!query) return 1;
    std::printf("state=%d\n", query(argv[2]));
    return 0;
  }
  if (command == L"watch-fontchange") return watch_fontchange(argv[2]);
  return 2;
}
