// crashprobe: what the crash dialog of another program holds, for the
// end-to-end crash tests.
//
//   crashprobe text TITLE ID FILE   writes the whole text of control ID of the
//                                   top-level window whose title contains
//                                   TITLE to FILE (UTF-8), prints
//                                   "enabled=<0|1>" for that control
//   crashprobe set TITLE ID TEXT    puts TEXT into that control ("\n" in
//                                   TEXT stands for a line break)
//   crashprobe clipboard FILE       writes the clipboard's CF_TEXT bytes to FILE
//
// Exit code 0 on success, 2 when the window, control or clipboard text is
// missing, 3 on a bad command line.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK match_title(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  if (IsWindowVisible(window) && std::wstring(text).find(search->title) != std::wstring::npos) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND control(const wchar_t* title, const wchar_t* id) {
  Search search{title, nullptr};
  EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
  return search.found ? GetDlgItem(search.found, _wtoi(id)) : nullptr;
}

bool write_file(const wchar_t* path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

int command_text(const wchar_t* title, const wchar_t* id, const wchar_t* file) {
  HWND item = control(title, id);
  if (!item) return 2;
  // WM_GETTEXT crosses the process boundary whole, unlike GetWindowText's fixed buffers.
  const LRESULT length = SendMessageW(item, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(size_t(length) + 1, L'\0');
  const LRESULT got = SendMessageW(item, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(got));
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), n, nullptr, nullptr);
  std::printf("enabled=%d\n", IsWindowEnabled(item) ? 1 : 0);
  return write_file(file, utf8) ? 0 : 2;
}

int command_set(const wchar_t* title, const wchar_t* id, const wchar_t* value) {
  HWND item = control(title, id);
  if (!item) return 2;
  std::wstring text;
  for (const wchar_t* p = value; *p; ++p) {
    if (p[0] == L'\\' && p[1] == L'n') {
      text += L"\r\n";
      ++p;
    } else {
      text += *p;
    }
  }
  SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return 0;
}

int command_clipboard(const wchar_t* file) {
  if (!OpenClipboard(nullptr)) return 2;
  std::string bytes;
  bool found = false;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* text = static_cast<const char*>(GlobalLock(data))) {
      bytes = text;
      found = true;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return found && write_file(file, bytes) ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 3;
  const std::wstring command = argv[1];
  if (command == L"text" && argc == 5) return command_text(argv[2], argv[3], argv[4]);
  if (command == L"set" && argc == 5) return command_set(argv[2], argv[3], argv[4]);
  if (command == L"clipboard" && argc == 3) return command_clipboard(argv[2]);
  return 3;
}
