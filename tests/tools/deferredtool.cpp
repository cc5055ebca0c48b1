// deferredtool: the uninstaller's deferred operations in a Wine prefix, for
// end-to-end tests that check their effect from the host side.
//
//   deferredtool self-remove INSTALL SUBFOLDER RELEASE
//       The stand-in uninstaller: a test copies this program into the
//       uninstall folder and runs the copy. It works in its own folder (as an
//       uninstaller started there does), writes and starts the self-removal
//       batch for its own file, prints "batch=<started|not started|not written>
//       <batch path>", and keeps running until the file RELEASE exists (at
//       most ten minutes), so the batch has to wait for it to end.
//   deferredtool pending ENTRY...
//       Sets PendingFileRenameOperations to exactly these entries, in order;
//       "<empty>" stands for an empty one.
//
// Exit code 0 on success, 2 when the batch or the value could not be
// written, 3 on a bad command line.
#include <windows.h>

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
