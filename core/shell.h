// Opening documents and programs through the Windows shell.
//
//   shell_execute(L"C:\\App\\readme.txt", nullptr, nullptr, nullptr, SW_SHOWNORMAL);
//
// With no operation or "open", an "access denied" answer is retried once
// with "runas" (elevated); any other operation fails on it.
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

// True when the shell reports success (a result above 32); the last error is
// then 0. A blank file gives ERROR_INVALID_NAME.
[[nodiscard]] bool shell_execute(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                                 const wchar_t* operation, int show_command);
// 8-bit form: path texts ("|" + UTF-8 sends everything through the UTF-16
// form), and a "file:///" URL is opened as the file it names (as written,
// URL-decoded in ANSI, or URL-decoded as UTF-8, whichever exists first).
[[nodiscard]] bool shell_execute(const char* file, const char* parameters, const char* folder,
                                 const char* operation, int show_command);

// "%41b%20c" -> "Ab c" (bytes as they are; an incomplete escape stays).
String url_decode(const String& text);

// For tests: the shell call behind shell_execute (nullptr restores ShellExecuteW).
using ShellExecuteCall = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
struct ShellExecuteForTesting {
  static void set(ShellExecuteCall call);
};

}  // namespace cavalon
