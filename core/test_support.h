// Helpers shared by core's tests under Wine (header only: not part of the library).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "core/string.h"

namespace cavalon::testing_support {

// The harness's Windows tool, built beside the unit tests:
// <tree>\core\core_tests.exe -> <tree>\tests\tools\wintool.exe
inline std::wstring wintool_path() {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring path(module);
  path = path.substr(0, path.find_last_of(L'\\'));  // <tree>\core
  path = path.substr(0, path.find_last_of(L'\\'));  // <tree>
  return path + L"\\tests\\tools\\wintool.exe";
}

inline void delete_tree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) delete_tree(child);
      else DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// A message-only window of its own class whose procedure is `procedure`, for
// tests that check what gets dispatched. Null when it cannot be made.
inline HWND make_message_window(const wchar_t* class_name, WNDPROC procedure) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassW(&window_class);
  return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
}

// A fresh folder below the temporary folder, removed with its content.
class TempFolder {
 public:
  explicit TempFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    delete_tree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { delete_tree(path_); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// The UTF-8 form of a UTF-16 String, for readable expectations and failures.
inline std::string utf8(const String& wide) {
  String out;
  from_utf16(wide.wide(), wide.wide_length(), out, CP_UTF8);
  return std::string(out.bytes(), size_t(out.length()));
}

inline std::string read_file_utf8(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

// Waits until a program another process runs has written `path` and closed
// it (the file exists and no handle to it is open), or until `limit_ms` has
// passed. False when that time ran out.
inline bool wait_until_written(const std::wstring& path, DWORD limit_ms = 120000) {
  const DWORD start = GetTickCount();
  for (;;) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    if (GetTickCount() - start >= limit_ms) return false;
    Sleep(50);
  }
}

// Waits on its own thread for a dialog of this process (a message box when
// `title` is given and matches exactly, else any "#32770" window), keeps
// its caption and message text, and presses the button `button_id` once
// `ready` (when given) says the dialog shows what the test waits for, or
// when the time is up (then `ready_seen()` is false). The limit is generous:
// under load a dialog can take many seconds to open, and one found early
// costs nothing.
class DialogWatcher {
 public:
  using Ready = std::function<bool(HWND)>;
  DialogWatcher(const wchar_t* title, int button_id, DWORD limit_ms = 120000, Ready ready = nullptr)
      : title_(title ? title : L""), button_(button_id), ready_(std::move(ready)) {
    thread_ = std::thread([this, limit_ms] { watch(limit_ms); });
  }
  ~DialogWatcher() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool found() {
    join();
    return found_;
  }
  const std::wstring& caption() {
    join();
    return caption_;
  }
  const std::wstring& message() {
    join();
    return message_;
  }
  bool ready_seen() {
    join();
    return ready_seen_;
  }

 private:
  struct Search {
    DialogWatcher* self;
    HWND window;
  };
  static BOOL CALLBACK visit(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    wchar_t class_name[64] = {}, text[512] = {};
    GetClassNameW(window, class_name, 64);
    GetWindowTextW(window, text, 512);
    if (std::wstring(class_name) != L"#32770") return TRUE;
    if (!search->self->title_.empty() && search->self->title_ != text) return TRUE;
    search->window = window;
    return FALSE;
  }
  void watch(DWORD limit_ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < limit_ms) {
      Search search{this, nullptr};
      EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
      // A dialog is listed from its creation on, but its texts are set while
      // it initialises; it is shown only after that.
      if (search.window && IsWindowVisible(search.window)) {
        wchar_t text[2048] = {};
        GetWindowTextW(search.window, text, 2048);
        caption_ = text;
        text[0] = 0;
        GetDlgItemTextW(search.window, 0xFFFF, text, 2048);  // a message box's text control
        message_ = text;
        found_ = true;
        while (ready_ && !ready_(search.window) && GetTickCount() - start < limit_ms) Sleep(50);
        ready_seen_ = !ready_ || ready_(search.window);
        // Posted: the dialog's own loop takes it after what its start queued.
        PostMessageW(search.window, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(search.window, button_)));
        return;
      }
      Sleep(50);
    }
  }

  std::wstring title_;
  int button_;
  Ready ready_;
  std::thread thread_;
  std::atomic<bool> found_{false};
  bool ready_seen_ = false;
  std::wstring caption_, message_;
};

}  // namespace cavalon::testing_support
