// wintool: the Windows half of the end-to-end test harness.
//
//   wintool run                  runs the command line in %WINTOOL_CMDLINE% exactly as
//                                given (CreateProcessW), waits, prints "exit=<code>"
//   wintool windows              lists top-level windows and their controls
//   wintool click TITLE BUTTON [TIMEOUT_MS]
//                                waits for a top-level window whose title contains TITLE
//                                ("*" = any) with a button BUTTON (& ignored), presses it
//   wintool mutex NAME FILE      holds the named mutex until FILE exists (at most ten
//                                minutes), printing "held" once it owns it
//   wintool regget KEY VALUE [32|64]
//                                prints "type=<n>" and "data=<text>" of a registry value
//   wintool type TITLE ID TEXT   replaces the text of edit ID as a user types it (the old
//                                text selected, then one character message per character;
//                                an empty TEXT deletes it) and waits until the edit holds it
//   wintool select TITLE ID INDEX [double]
//                                clicks item INDEX of list box ID (or double-clicks it)
//   wintool push TITLE ID        clicks button ID (by id, whatever its label)
//   wintool check TITLE ID       clicks check box ID; prints "checked=0|1"
//   wintool key TITLE return|escape|tab
//                                presses the key in the window's focused control (tab then
//                                waits for the focus to move and prints "focus=<id>")
//   wintool focus TITLE          prints "focus=<id>" of the window's focused control
//   wintool queryend TITLE       asks the window whether the Windows session may end;
//                                prints "answer=<its answer>"
//   wintool state TITLE ID       prints "text=", "enabled=", "visible=" and "checked=" of ID
//                                (TITLE as for click; each waits up to TIMEOUT_MS in
//                                WINTOOL_TIMEOUT_MS, default two minutes, for the window)
//   wintool items TITLE ID       prints "item=<text>" for each item of list box ID, in
//                                order, then "selected=<index>" (-1 for none)
//   wintool exit CODE            ends at once with that exit code (decimal or 0x hex)
//   wintool sleep MS             waits, then ends with 0
//   wintool probe FILE [HANDLE]  writes how it was started to FILE: "show=" the start-up
//                                window state (-1 without one), "priority=" the priority
//                                class, "cwd=" the working folder and, given a handle
//                                number, "handle=1" when writing "inherited" to it worked
//
// Exit code 0 on success, 2 when the window, button or value is not found,
// 3 on a bad command line.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Asked with WM_GETTEXT: for a window of another process GetWindowText
// gives only the text the system keeps, which an edit control never sets.
std::wstring window_text(HWND window) {
  wchar_t buffer[4096];
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 10000, &n))
    n = DWORD_PTR(std::max(0, GetWindowTextW(window, buffer, 4096)));
  return std::wstring(buffer, size_t(n));
}
std::wstring class_name(HWND window) {
  wchar_t buffer[256];
  const int n = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, n > 0 ? n : 0);
}
std::wstring without_ampersands(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c != L'&') out += c;
  return out;
}

// Output as UTF-8 so the host side can read any text.
void print(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
}
// with_backslashes: also "\\" for "\", so that the text reads back exactly
// (registry data holds paths; window listings stay as they are shown).
std::wstring escaped(const std::wstring& text, bool with_backslashes = false) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\\' && with_backslashes) out += L"\\\\";
    else if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else if (c == L'\t') out += L"\\t";
    else out += c;
  }
  return out;
}

BOOL CALLBACK collect_visible(HWND window, LPARAM context) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}
BOOL CALLBACK collect_all(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}
std::vector<HWND> top_level_windows() {
  std::vector<HWND> windows;
  EnumWindows(collect_visible, reinterpret_cast<LPARAM>(&windows));
  return windows;
}
std::vector<HWND> children(HWND parent) {
  std::vector<HWND> list;
  EnumChildWindows(parent, collect_all, reinterpret_cast<LPARAM>(&list));
  return list;
}

int command_run() {
  const wchar_t* text = _wgetenv(L"WINTOOL_CMDLINE");
  if (!text) return 3;
  std::wstring command_line(text);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("error=%lu\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("exit=%lu\n", code);
  return 0;
}

int command_windows() {
  for (HWND window : top_level_windows()) {
    print(L"window|" + class_name(window) + L"|" + escaped(window_text(window)) + L"\n");
    for (HWND child : children(window)) {
      print(L"  control|" + class_name(child) + L"|" + std::to_wstring(GetDlgCtrlID(child)) + L"|" +
            escaped(window_text(child)) + L"\n");
    }
  }
  return 0;
}

int command_click(const wchar_t* title, const wchar_t* button, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  const std::wstring wanted = without_ampersands(button);
  do {
    for (HWND window : top_level_windows()) {
      if (std::wcscmp(title, L"*") != 0 && window_text(window).find(title) == std::wstring::npos) continue;
      for (HWND child : children(window)) {
        if (_wcsicmp(class_name(child).c_str(), L"Button") != 0) continue;
        if (without_ampersands(window_text(child)) != wanted) continue;
        PostMessageW(GetParent(child), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED),
                     reinterpret_cast<LPARAM>(child));
        return 0;
      }
    }
    Sleep(100);
  } while (GetTickCount() - start < timeout_ms);
  return 2;
}

DWORD control_timeout() {
  const wchar_t* text = _wgetenv(L"WINTOOL_TIMEOUT_MS");
  return text ? DWORD(wcstoul(text, nullptr, 10)) : 120000;
}

// The first visible top-level window whose title contains `title` ("*" any)
// and that has a control `id`; waits for one up to the tool's limit.
HWND find_control(const wchar_t* title, int id, HWND* window_out = nullptr) {
  const DWORD start = GetTickCount();
  do {
    for (HWND window : top_level_windows()) {
      if (std::wcscmp(title, L"*") != 0 && window_text(window).find(title) == std::wstring::npos) continue;
      if (HWND control = GetDlgItem(window, id)) {
        if (window_out) *window_out = window;
        return control;
      }
    }
    Sleep(100);
  } while (GetTickCount() - start < control_timeout());
  return nullptr;
}

HWND find_window_titled(const wchar_t* title) {
  const DWORD start = GetTickCount();
  do {
    for (HWND window : top_level_windows())
      if (std::wcscmp(title, L"*") == 0 || window_text(window).find(title) != std::wstring::npos) return window;
    Sleep(100);
  } while (GetTickCount() - start < control_timeout());
  return nullptr;
}

// A message answered by the window's own thread, with a limit so that a
// hung program cannot hang the tool.
LRESULT ask(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 30000, &answer)) return -1;
  return LRESULT(answer);
}

// Polls `done` every 50 ms up to the tool's limit.
template <typename Done> bool wait_until(Done done) {
  const DWORD start = GetTickCount();
  do {
    if (done()) return true;
    Sleep(50);
  } while (GetTickCount() - start < control_timeout());
  return false;
}

int command_type(const wchar_t* title, int id, const wchar_t* text) {
  HWND edit = find_control(title, id);
  if (!edit) return 2;
  ask(edit, EM_SETSEL, 0, -1);
  if (!*text) PostMessageW(edit, WM_CHAR, VK_BACK, 1);
  for (const wchar_t* c = text; *c; ++c) PostMessageW(edit, WM_CHAR, WPARAM(*c), 1);
  return wait_until([&] { return window_text(edit) == text; }) ? 0 : 2;
}

int command_select(const wchar_t* title, int id, int index, bool twice) {
  HWND list = find_control(title, id);
  if (!list || index < 0 || index >= ask(list, LB_GETCOUNT)) return 2;
  ask(list, LB_SETTOPINDEX, WPARAM(index));
  const LRESULT top = ask(list, LB_GETTOPINDEX);
  const LRESULT height = ask(list, LB_GETITEMHEIGHT, WPARAM(index));
  const LPARAM point = MAKELPARAM(4, (index - top) * height + height / 2);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(list, WM_LBUTTONUP, 0, point);
  if (twice) {
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
    PostMessageW(list, WM_LBUTTONUP, 0, point);
    return 0;  // the page may close at once
  }
  return wait_until([&] { return ask(list, LB_GETCURSEL) == index; }) ? 0 : 2;
}

int command_push(const wchar_t* title, int id) {
  HWND window = nullptr;
  HWND button = find_control(title, id, &window);
  if (!button) return 2;
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return 0;
}

int command_check(const wchar_t* title, int id) {
  HWND box = find_control(title, id);
  if (!box) return 2;
  const LRESULT before = ask(box, BM_GETCHECK);
  ask(box, BM_CLICK);
  LRESULT after = before;
  if (!wait_until([&] { return (after = ask(box, BM_GETCHECK)) != before; })) return 2;
  std::printf("checked=%d\n", after == BST_CHECKED ? 1 : 0);
  return 0;
}

HWND focus_of(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

int command_focus(const wchar_t* title) {
  HWND window = find_window_titled(title);
  if (!window) return 2;
  HWND focus = focus_of(window);
  std::printf("focus=%d\n", focus && IsChild(window, focus) ? GetDlgCtrlID(focus) : 0);
  return 0;
}

int command_key(const wchar_t* title, const std::wstring& key) {
  HWND window = find_window_titled(title);
  if (!window) return 2;
  const UINT vk = key == L"return" ? VK_RETURN : key == L"escape" ? VK_ESCAPE : key == L"tab" ? VK_TAB : 0;
  if (!vk) return 3;
  HWND before = focus_of(window);
  HWND target = before && IsChild(window, before) ? before : window;
  PostMessageW(target, WM_KEYDOWN, vk, 1);
  PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
  if (vk != VK_TAB) return 0;
  HWND after = nullptr;
  if (!wait_until([&] { return (after = focus_of(window)) != before && after; })) return 2;
  std::printf("focus=%d\n", GetDlgCtrlID(after));
  return 0;
}

int command_items(const wchar_t* title, int id) {
  HWND list = find_control(title, id);
  if (!list) return 2;
  const LRESULT count = ask(list, LB_GETCOUNT);
  if (count < 0) return 3;
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = ask(list, LB_GETTEXTLEN, WPARAM(i));
    if (length < 0) return 3;
    std::wstring text(size_t(length) + 1, L'\0');
    const LRESULT got = ask(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got < 0 ? 0 : size_t(got));
    print(L"item=" + escaped(text) + L"\n");
  }
  std::printf("selected=%ld\n", long(ask(list, LB_GETCURSEL)));
  return 0;
}

int command_queryend(const wchar_t* title) {
  HWND window = find_window_titled(title);
  if (!window) return 2;
  std::printf("answer=%ld\n", long(ask(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP)));
  return 0;
}

int command_state(const wchar_t* title, int id) {
  HWND control = find_control(title, id);
  if (!control) return 2;
  print(L"text=" + escaped(window_text(control)) + L"\n");
  std::printf("enabled=%d\nvisible=%d\nchecked=%d\n", IsWindowEnabled(control) ? 1 : 0,
              IsWindowVisible(control) ? 1 : 0, ask(control, BM_GETCHECK) == BST_CHECKED ? 1 : 0);
  return 0;
}

HKEY root_of(std::wstring& path) {
  const struct {
    const wchar_t* name;
    HKEY key;
  } roots[] = {{L"HKLM", HKEY_LOCAL_MACHINE}, {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
               {L"HKCU", HKEY_CURRENT_USER},  {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
               {L"HKCR", HKEY_CLASSES_ROOT},  {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
               {L"HKU", HKEY_USERS},          {L"HKEY_USERS", HKEY_USERS}};
  const size_t slash = path.find(L'\\');
  const std::wstring head = path.substr(0, slash);
  for (const auto& root : roots) {
    if (_wcsicmp(head.c_str(), root.name) == 0) {
      path = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
      return root.key;
    }
  }
  return nullptr;
}

int command_regget(const wchar_t* key_path, const wchar_t* value_name, const wchar_t* view) {
  std::wstring path(key_path);
  HKEY root = root_of(path);
  if (!root) return 3;
  REGSAM access = KEY_QUERY_VALUE;
  if (view && std::wcscmp(view, L"64") == 0) access |= KEY_WOW64_64KEY;
  if (view && std::wcscmp(view, L"32") == 0) access |= KEY_WOW64_32KEY;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return 2;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, value_name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return 2;
  }
  std::vector<BYTE> data(size + 4, 0);
  RegQueryValueExW(key, value_name, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  std::printf("type=%lu\n", type);
  if (type == REG_DWORD) {
    std::printf("data=%lu\n", *reinterpret_cast<DWORD*>(data.data()));
  } else if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring text(reinterpret_cast<wchar_t*>(data.data()), size / 2);
    for (wchar_t& c : text)
      if (c == 0) c = L'|';
    while (!text.empty() && text.back() == L'|') text.pop_back();
    print(L"data=" + escaped(text, true) + L"\n");
  } else {
    std::printf("data=");
    for (DWORD i = 0; i < size; ++i) std::printf("%02X", data[i]);
    std::printf("\n");
  }
  return 0;
}

int command_probe(const wchar_t* file, const wchar_t* handle_text) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? int(startup.wShowWindow) : -1;
  std::wstring text = L"show=" + std::to_wstring(show) + L"\npriority=" +
                      std::to_wstring(GetPriorityClass(GetCurrentProcess())) + L"\ncwd=" + folder + L"\n";
  if (handle_text) {
    // A write shows inheritance better than a handle test: the number may
    // name some other handle of this process.
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wcstoul(handle_text, nullptr, 0)));
    DWORD written = 0;
    const bool ok = WriteFile(handle, "inherited", 9, &written, nullptr) && written == 9;
    text += L"handle=" + std::to_wstring(ok ? 1 : 0) + L"\n";
  }
  const HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 2;
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), n, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(out);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 3;
  const std::wstring command = argv[1];
  if (command == L"run") return command_run();
  if (command == L"windows") return command_windows();
  if (command == L"click" && argc >= 4) return command_click(argv[2], argv[3], argc > 4 ? _wtoi(argv[4]) : 10000);
  if (command == L"type" && argc >= 5) return command_type(argv[2], _wtoi(argv[3]), argv[4]);
  if (command == L"select" && argc >= 5)
    return command_select(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), argc > 5 && std::wcscmp(argv[5], L"double") == 0);
  if (command == L"push" && argc >= 4) return command_push(argv[2], _wtoi(argv[3]));
  if (command == L"check" && argc >= 4) return command_check(argv[2], _wtoi(argv[3]));
  if (command == L"key" && argc >= 4) return command_key(argv[2], argv[3]);
  if (command == L"focus" && argc >= 3) return command_focus(argv[2]);
  if (command == L"queryend" && argc >= 3) return command_queryend(argv[2]);
  if (command == L"items" && argc >= 4) return command_items(argv[2], _wtoi(argv[3]));
  if (command == L"state" && argc >= 4) return command_state(argv[2], _wtoi(argv[3]));
  if (command == L"exit" && argc >= 3) return int(wcstoul(argv[2], nullptr, 0));
  if (command == L"sleep" && argc >= 3) {
    Sleep(DWORD(wcstoul(argv[2], nullptr, 0)));
    return 0;
  }
  if (command == L"probe" && argc >= 3) return command_probe(argv[2], argc > 3 ? argv[3] : nullptr);
  if (command == L"mutex" && argc >= 4) {
    // Holds a named mutex as another running installer would, until the test
    // says it is done with it: no clock decides how long.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, argv[2]);
    if (!mutex) return 2;
    std::printf("held\n");
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 600000) Sleep(50);
    CloseHandle(mutex);
    return 0;
  }
  if (command == L"regget" && argc >= 4) return command_regget(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
  return 3;
}
