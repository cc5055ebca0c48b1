// deferredtool: the uninstaller's deferred operations in a Wine prefix, for
// end-to-end tests that check their effect from the host side.
//
//   deferredtool self-remove INSTALL SUBFOLDER RELEASE
//       The stand-in uninstaller: a test copies this program into the
//       uninstall folder and runs the copy. It works in its own folder (as an
//       uninstaller started there does), writes and starts the self-removal
//       batch for its own file and prints "batch=<started|not started|not
//       written> <batch path>". It watches the batch's console (the batch
//       echoes its commands) and prints "batch=looping" once the batch has
//       failed to delete this running program and gone round its loop again,
//       or "batch=ended without waiting" (and ends with 2). Then it keeps
//       running until the file RELEASE exists (at most ten minutes in all).
//   deferredtool pending ENTRY...
//       Sets PendingFileRenameOperations to exactly these entries, in order;
//       "<empty>" stands for an empty one.
//
// Exit code 0 on success, 2 when the batch or the value could not be
// written, 3 on a bad command line.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/string.h"
#include "installer/uninstall/deferred_operations.h"
#include "installer/uninstall/self_removal.h"

namespace {

void print_utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// The batch's interpreter: the cmd.exe this program started.
DWORD batch_process() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"cmd.exe") == 0)
      found = entry.th32ProcessID;
  CloseHandle(snapshot);
  return found;
}

// What the batch's console shows: it echoes each command before running it.
std::wstring console_text(DWORD process) {
  FreeConsole();
  if (!AttachConsole(process)) return std::wstring();
  std::wstring text;
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
    text.resize(size_t(info.dwSize.X) * size_t(info.dwSize.Y));
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, text.data(), DWORD(text.size()), COORD{0, 0}, &read);
    text.resize(read);
  }
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
  FreeConsole();
  return text;
}

int self_remove(const wchar_t* install_folder, const wchar_t* subfolder, const wchar_t* release) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring folder(own);
  SetCurrentDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str());

  using cavalon::SelfRemovalResult;
  const SelfRemovalResult result = cavalon::write_self_removal_batch(
      {cavalon::String(own), cavalon::String(install_folder), cavalon::String(subfolder)});
  const wchar_t* word = result == SelfRemovalResult::kStarted      ? L"started"
                        : result == SelfRemovalResult::kNotStarted ? L"not started"
                                                                   : L"not written";
  print_utf8(std::wstring(L"batch=") + word + L" " + cavalon::self_removal_batch_path().wide() + L"\n");
  const DWORD start = GetTickCount();
  // The batch has tried to delete this running program and goes round
  // again: its loop line shows twice.
  DWORD process = 0;
  HANDLE watched = nullptr;
  for (; GetTickCount() - start < 600000; Sleep(50)) {
    if (!process && (process = batch_process()) != 0) watched = OpenProcess(SYNCHRONIZE, FALSE, process);
    if (!process) continue;
    const std::wstring text = console_text(process);
    const size_t first = text.find(L"goto Repeat");
    if (first != std::wstring::npos && text.find(L"goto Repeat", first + 1) != std::wstring::npos) {
      print_utf8(L"batch=looping\n");
      break;
    }
    if (watched && WaitForSingleObject(watched, 0) == WAIT_OBJECT_0) {
      print_utf8(L"batch=ended without waiting\n");
      CloseHandle(watched);
      return 2;
    }
  }
  if (watched) CloseHandle(watched);
  while (GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 600000) Sleep(50);
  return result == SelfRemovalResult::kNotWritten ? 2 : 0;
}

int set_pending(int count, wchar_t** entries) {
  std::vector<cavalon::String> list;
  for (int i = 0; i < count; ++i)
    list.emplace_back(std::wstring(entries[i]) == L"<empty>" ? L"" : entries[i]);
  const cavalon::String data = cavalon::join_pending_renames(list);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, cavalon::kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return 2;
  const LONG result = RegSetValueExW(key, cavalon::kPendingRenamesValue, 0, REG_MULTI_SZ,
                                     reinterpret_cast<const BYTE*>(data.wide()), DWORD(data.length()));
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 3;
  const std::wstring command = argv[1];
  if (command == L"self-remove" && argc >= 5) return self_remove(argv[2], argv[3], argv[4]);
  if (command == L"pending" && argc >= 3) return set_pending(argc - 2, argv + 2);
  return 3;
}
