/*
 * Turns Windows error numbers into text. The layers build on each other: the system's message,
 * then fixed texts and a numbered fallback, then the 8-bit form.
 */
#include "core/error_text.h"

#include <windows.h>

#include "core/handle.h"

namespace cavalon {

String system_error_text(uint32_t error) {
  wchar_t* buffer = nullptr;
  // No arguments are passed, so inserts such as %1 must be ignored and stay in the text.
  const DWORD chars = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  String text;
  if (chars > 0 && buffer) text = String(buffer, int32_t(chars));
  // FormatMessageW allocated this buffer with LocalAlloc; `text` is trimmed afterwards on its own.
  if (buffer) LocalFree(buffer);
  text.trim_right_w();
  return text;
}

String error_text(uint32_t error) {
  if (error == 0) return String();
  if (error == 86) return String(L"Incorrect password.");
  String text = system_error_text(error);
  // For example, 0x2000FFFF becomes "Error 0x2000FFFF".
  if (text.empty()) text.assign_format(L"Error 0x%08X", unsigned(error));
  return text;
}

String last_error_text() { return error_text(GetLastError()); }

String error_text_narrow(uint32_t error) {
  String text = error_text(error);
  text.to_narrow();
  return text;
}

String last_error_text_narrow() { return error_text_narrow(GetLastError()); }

}  // namespace cavalon
