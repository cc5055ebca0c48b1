/*
 * Wraps the Windows calls that expand and read environment variables, and builds on them to find
 * the command interpreter. Results are put together in a separate buffer and handed to the
 * caller's String only on success.
 */
#include "core/environment.h"

#include <windows.h>

#include "core/os_version.h"

namespace cavalon {
namespace {
constexpr DWORD kExpandBufferChars = 32000;
constexpr DWORD kMaxVariableChars = 65536;
}  // namespace

bool expand_environment(String& text) {
  String buffer;
  buffer.set_wide_length(int32_t(kExpandBufferChars));
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = ExpandEnvironmentStringsW(text.wide(), buffer.wide_data(), kExpandBufferChars);
  // A result that does not fit is not in the buffer at all: no half text.
  if (needed == 0 || needed > kExpandBufferChars) return false;
  buffer.wide_data()[kExpandBufferChars - 1] = 0;
  // Built anew from the terminated text, so the length is that of the result and not the 32,000 of
  // the buffer.
  text = String(buffer.wide());
  return true;
}

bool expand_environment_narrow(String& text) {
  String wide;
  to_utf16(text.bytes(), text.length(), wide, -1);
  if (!expand_environment(wide)) return false;
  return from_utf16(wide.wide(), wide.wide_length(), text, -1, "?");
}

bool environment_variable(const wchar_t* name, String& value) {
  value.clear();
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0 || needed > kMaxVariableChars) return false;  // `needed` counts the terminator
  String buffer;
  buffer.set_wide_length(int32_t(needed));
  // On success this count leaves out the terminator: "abc" gives 4 in the first call and 3 here.
  // An empty variable gives 1 and then 0, and succeeds.
  const DWORD length = GetEnvironmentVariableW(name, buffer.wide_data(), needed);
  // A value that changed length between the two calls counts as missing.
  if (length + 1 != needed) return false;
  buffer.set_wide_length(int32_t(length));
  value = buffer;
  return true;
}

String command_interpreter() {
  String comspec(L"%comspec%");
  // Windows leaves an undefined %NAME% as it stands, so getting the same text back means that the
  // variable is not set.
  if (expand_environment(comspec) && !comspec.is_blank_w() && comspec.compare_nocase(L"%comspec%") != 0)
    return comspec;
  wchar_t folder[MAX_PATH] = {};
  String path;
  if (is_win9x()) {
    GetWindowsDirectoryW(folder, MAX_PATH);
    path = String(folder);
    path.ensure_trailing(L'\\');
    path.append(L"command.com");
  } else {
    GetSystemDirectoryW(folder, MAX_PATH);
    path = String(folder);
    path.ensure_trailing(L'\\');
    path.append(L"cmd.exe");
  }
  return path;
}

}  // namespace cavalon
