// For tests of the file searches: a small tree of folders and files made in
// a scratch folder, and the results of a search as names below it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/collections.h"
#include "core/file_info.h"
#include "core/test_files.h"

namespace cavalon::testing {

// A name ending in "\" is a folder; any other is a file holding `content`.
struct TreeEntry {
  const wchar_t* name;
  const char* content = "x";
};

class FileTree : public TestFolder {
 public:
  explicit FileTree(std::initializer_list<TreeEntry> entries) {
    for (const TreeEntry& entry : entries) {
      std::wstring name = entry.name;
      if (!name.empty() && name.back() == L'\\')
        make_folder(name.substr(0, name.size() - 1));
      else
        make_file(name, entry.content);
    }
  }

  // Sets the last write time of a file (UTC).
  bool set_write_time(const std::wstring& name, WORD year, WORD month, WORD day) const {
    const SYSTEMTIME parts = {year, month, 0, day, 12, 0, 0, 0};
    FILETIME time = {};
    SystemTimeToFileTime(&parts, &time);
    const HANDLE handle = CreateFileW(file(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool done = SetFileTime(handle, nullptr, nullptr, &time) != 0;
    CloseHandle(handle);
    return done;
  }

  // The result names with this folder and its "\" removed from the front
  // (names elsewhere stay whole), in the results' order or sorted.
  std::vector<std::wstring> names_of(const Vector<FileInfoW>& results, bool sorted = true) const {
    std::vector<std::wstring> names;
    const std::wstring prefix = path() + L"\\";
    for (int32_t i = 0; i < results.count(); ++i) {
      std::wstring name(results.at(i).name.wide(), size_t(results.at(i).name.wide_length()));
      if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
      names.push_back(name);
    }
    if (sorted) std::sort(names.begin(), names.end());
    return names;
  }

  // "{root}" in text replaced by this folder's path.
  std::wstring expand(const std::wstring& text) const {
    std::wstring out = text;
    for (size_t at = out.find(L"{root}"); at != std::wstring::npos; at = out.find(L"{root}", at + path().size()))
      out.replace(at, 6, path());
    return out;
  }
};

// The tree most search tests look at:
//   a.txt (5 bytes)  b.log (3)  Desktop.INI  x;y.semi  the folder folder.txt
//   sub\a.txt (7)  sub\c.txt (2)  sub\e.dat (1)  sub\THUMBS.db  sub\deeper\d.txt (4)
inline FileTree sample_search_tree() {
  return FileTree({
      {L"a.txt", "12345"},
      {L"b.log", "123"},
      {L"Desktop.INI"},
      {L"x;y.semi"},  // a legal name that no specification could name
      {L"folder.txt\\"},
      {L"sub\\"},
      {L"sub\\a.txt", "1234567"},
      {L"sub\\c.txt", "12"},
      {L"sub\\e.dat", "1"},
      {L"sub\\THUMBS.db"},
      {L"sub\\deeper\\"},
      {L"sub\\deeper\\d.txt", "1234"},
  });
}

}  // namespace cavalon::testing
