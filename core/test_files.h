// Helpers for core tests that touch real files: a scratch folder that also
// makes files with attributes, a removal that never enters linked folders,
// and a guard that puts the system's list of pending restart operations
// back as it was.
//
// Cleanup uses plain Win32 calls, never the operations under test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/scratch_folder_for_testing.h"

namespace cavalon::testing {

inline void remove_all(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") remove_all(path + L"\\" + name);
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
  }
  RemoveDirectoryW(path.c_str());
}

inline bool write_text(const std::wstring& path, const std::string& text, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return ok && SetFileAttributesW(path.c_str(), attributes);
}

// The content, or "<missing>".
inline std::string read_text(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text(GetFileSize(file, nullptr), '\0');
  DWORD done = 0;
  if (!text.empty()) ReadFile(file, text.data(), DWORD(text.size()), &done, nullptr);
  CloseHandle(file);
  return text;
}

inline bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A ScratchFolder that also makes files with given attributes and sub-folders.
class TestFolder : public ScratchFolder {
 public:
  std::wstring operator/(const std::wstring& name) const { return file(name); }
  std::wstring make_folder(const std::wstring& name) const {
    const std::wstring full = file(name);
    CreateDirectoryW(full.c_str(), nullptr);
    return full;
  }
  std::wstring make_file(const std::wstring& name, const std::string& text = "x",
                         DWORD attributes = FILE_ATTRIBUTE_NORMAL) const {
    const std::wstring full = file(name);
    write_text(full, text, attributes);
    return full;
  }
};

// The restart list of the system (PendingFileRenameOperations) as raw
// REG_MULTI_SZ text, and a guard that restores it, so that tests which
// schedule real operations leave nothing for the next start of the prefix.
inline const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

inline std::wstring pending_renames() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return L"";
  DWORD size = 0;
  std::wstring value;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    value.resize(size / 2);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()),
                     &size);
  }
  RegCloseKey(key);
  return value;
}

// The pending operations as pairs of texts: {source, destination}.
inline std::vector<std::pair<std::wstring, std::wstring>> pending_rename_pairs() {
  const std::wstring raw = pending_renames();
  std::vector<std::wstring> parts;
  for (size_t start = 0; start < raw.size();) {
    const size_t end = raw.find(L'\0', start);
    parts.push_back(raw.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  if (parts.size() % 2) parts.push_back(L"");
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

class PendingRenamesGuard {
 public:
  PendingRenamesGuard() : saved_(pending_renames()) {}
  ~PendingRenamesGuard() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (saved_.empty())
      RegDeleteValueW(key, L"PendingFileRenameOperations");
    else
      RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(saved_.data()), DWORD(saved_.size() * 2));
    RegCloseKey(key);
  }

 private:
  std::wstring saved_;
};

// A file the Windows tree builds among its test tools (tests/tools): a test
// program lies one folder below the tree, so the tools are in
// <program folder>\..\tests\tools.
inline std::wstring test_tool_path(const std::wstring& name) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  for (int up = 0; up < 2; ++up) folder.resize(folder.find_last_of(L'\\'));
  return folder + L"\\tests\\tools\\" + name;
}

// Copies a file (a test tool) to `destination`; false when it failed.
inline bool copy_file(const std::wstring& source, const std::wstring& destination) {
  return CopyFileW(source.c_str(), destination.c_str(), FALSE) != 0;
}

}  // namespace cavalon::testing
