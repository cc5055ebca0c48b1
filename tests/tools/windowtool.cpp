// windowtool: a program with one top-level window of a known class and
// title, for the tests of the closing of running programs.
//
//   windowtool CLASS TITLE STOPFILE
//
// Prints "ready" once the window exists. Ends with 7 when the window gets
// WM_CLOSE, 9 when the thread gets WM_QUIT, 8 when STOPFILE exists (looked
// for every 100 ms); it never ends with 0 by itself, so exit code 0 means it
// was terminated with that code.
#include <windows.h>

#include <cstdio>

namespace {

const wchar_t* g_stop_file = nullptr;
int g_exit_code = 9;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      g_exit_code = 7;
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (GetFileAttributesW(g_stop_file) != INVALID_FILE_ATTRIBUTES) {
        g_exit_code = 8;
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(g_exit_code);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 3;
  g_stop_file = argv[3];
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = argv[1];
  if (!RegisterClassW(&window_class)) return 4;
  HWND window = CreateWindowW(argv[1], argv[2], WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                              window_class.hInstance, nullptr);
  if (!window) return 5;
  ShowWindow(window, SW_SHOWNORMAL);
  SetTimer(window, 1, 100, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A WM_QUIT posted from outside ends the loop with the window still there.
  return message.message == WM_QUIT && IsWindow(window) ? 9 : g_exit_code;
}
