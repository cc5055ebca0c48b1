/*
 * Asks the Windows shell to open documents and run programs. The 8-bit shell_execute converts its
 * texts to UTF-16 and hands them to the UTF-16 overload, which rejects a blank file, makes the
 * call and decides on the elevated retry. Both requests go through call_shell, which reads
 * g_shell_execute each time, so a test's replacement catches the retry too.
 */
#include "core/shell.h"

#include <shellapi.h>

#include "core/path_text.h"

namespace cavalon {
namespace {

ShellExecuteCall g_shell_execute = nullptr;

INT_PTR call_shell(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                   int show_command) {
  const ShellExecuteCall call = g_shell_execute ? g_shell_execute : &ShellExecuteW;
  return reinterpret_cast<INT_PTR>(call(nullptr, operation, file, parameters, folder, show_command));
}

// Keeps null apart from empty: wide() gives a pointer even for an empty String, so an argument the
// caller left out must be turned back into null before it reaches the shell.
const wchar_t* or_null(const String& text, const char* original) { return original ? text.wide() : nullptr; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool file_exists(const String& wide) { return GetFileAttributesW(wide.wide()) != INVALID_FILE_ATTRIBUTES; }

String ansi_to_wide(const char* text) {
  String wide;
  if (text) to_utf16(text, kUpToZero, wide, -1);
  return wide;
}

}  // namespace

void ShellExecuteForTesting::set(ShellExecuteCall call) { g_shell_execute = call; }

bool shell_execute(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder, const wchar_t* operation,
                   int show_command) {
  if (!file || String(file).is_blank_w()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  const bool has_operation = operation && *operation;
  INT_PTR result = call_shell(has_operation ? operation : nullptr, file, parameters, folder, show_command);
  // The second answer replaces the first, so a refused elevation (again 5) falls under the 32
  // check below and fails.
  if (result == SE_ERR_ACCESSDENIED) {
    if (has_operation && String(operation).compare_nocase(L"open") != 0) return false;
    result = call_shell(L"runas", file, parameters, folder, show_command);
  }
  if (result <= 32) return false;
  SetLastError(ERROR_SUCCESS);
  return true;
}

String url_decode(const String& text) {
  String out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char c = text.bytes()[i];
    // Both digits must lie inside the text: in "%41", i + 2 is 2 and the length 3, giving 4 * 16 +
    // 1 = 65, 'A'. Otherwise the '%' is copied alone and its followers are looked at afresh.
    if (c == '%' && i + 2 < text.length() && hex_value(text.bytes()[i + 1]) >= 0 &&
        hex_value(text.bytes()[i + 2]) >= 0) {
      out.append(char(hex_value(text.bytes()[i + 1]) * 16 + hex_value(text.bytes()[i + 2])));
      i += 2;
    } else {
      out.append(c);
    }
  }
  return out;
}

bool shell_execute(const char* file, const char* parameters, const char* folder, const char* operation,
                   int show_command) {
  // A "|" on either the file or the folder switches file, folder and parameters to
  // path_text_to_wide; the operation is converted as ANSI in both cases.
  const bool utf8 = (file && file[0] == '|') || (folder && folder[0] == '|');
  String wide_file;
  if (utf8) {
    wide_file = path_text_to_wide(file ? file : "");
  } else {
    String narrow(file);
    if (narrow.remove_prefix_if("file:///", true)) {
      // The URL's path as written, decoded in ANSI, or decoded as UTF-8.
      wide_file = ansi_to_wide(narrow.bytes());
      if (!file_exists(wide_file)) {
        const String decoded = url_decode(narrow);
        wide_file = ansi_to_wide(decoded.bytes());
        // This last form is kept even when no such file exists; the shell then decides the
        // outcome.
        if (!file_exists(wide_file)) to_utf16(decoded.bytes(), decoded.length(), wide_file, 65001);
      }
    } else {
      wide_file = ansi_to_wide(file);
    }
  }
  const String wide_parameters = utf8 ? path_text_to_wide(parameters ? parameters : "") : ansi_to_wide(parameters);
  const String wide_folder = utf8 ? path_text_to_wide(folder ? folder : "") : ansi_to_wide(folder);
  const String wide_operation = ansi_to_wide(operation);
  return shell_execute(wide_file.wide(), or_null(wide_parameters, parameters), or_null(wide_folder, folder),
                       or_null(wide_operation, operation), show_command);
}

}  // namespace cavalon
