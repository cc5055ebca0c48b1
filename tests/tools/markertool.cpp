// markertool.exe: the evidence of a program that an installation started or
// a document it opened. "markertool <name> [more ...]" writes "<name>.marker"
// with two UTF-8 lines, "cmd=<its command line>" and "cwd=<its current
// folder>", and ends with 0 (2 without a name, 1 when the file cannot be made).
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::string text = "cmd=" + utf8(GetCommandLineW()) + "\r\ncwd=" + utf8(folder) + "\r\n";
  // Written under another name first, so that a test never reads half of it.
  const std::wstring marker = std::wstring(argv[1]) + L".marker";
  const std::wstring partial = marker + L".part";
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return ok && MoveFileExW(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
