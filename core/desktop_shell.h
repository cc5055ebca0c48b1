// Starting a program through the desktop's own shell, so that it runs as
// the user who is logged on (not elevated like an installer may be):
// the desktop window's folder view hands out the shell that started it.
//
//   if (!shell_execute_as_desktop_user(L"C:\\App\\app.exe", L"/first", L"C:\\App")) ... start it directly
#pragma once

namespace cavalon {

// True when the desktop's shell accepted the request. False, with the
// last error set (ERROR_NOT_SUPPORTED when no desktop shell answers), when
// the caller must start the program another way.
[[nodiscard]] bool shell_execute_as_desktop_user(const wchar_t* program, const wchar_t* arguments,
                                                 const wchar_t* folder);

}  // namespace cavalon
