// DirectoryFinder: one enumeration of the entries that match a pattern.
//
// The system matches "*" and "?" against the names. Entries whose names the
// system hands out but that no path could name (empty, "." and "..", or
// holding any of "/\"<>|*?;") are passed over silently. Each other entry goes
// to the optional filter first, which takes it, skips it or cancels the whole
// enumeration.
//
//   DirectoryFinder finder;
//   FileInfoW entry;
//   for (bool more = finder.find_first(L"C:\\app\\*.dll", entry); more; more = finder.find_next(entry))
//     use(finder.folder(), entry.name);      // C:\app  and  x.dll
#pragma once

#include <cstdint>

#include "core/file_info.h"
#include "core/handle.h"
#include "core/string.h"

namespace cavalon {

enum class FilterAnswer : int32_t { Take = 0, Skip = 1, Cancel = 2 };

// Sees each entry (name only) and the folder being listed (UTF-16).
using FinderFilter = FilterAnswer (*)(const FileInfoW& entry, const String& folder, void* user_data);

class DirectoryFinder {
 public:
  // code_page: how the 8-bit pattern is read and the 8-bit folder written (-1 = ANSI).
  explicit DirectoryFinder(TimeMode time_mode = TimeMode::AsStored, FinderFilter filter = nullptr,
                           void* user_data = nullptr, int code_page = -1);
  DirectoryFinder(const DirectoryFinder&) = delete;
  DirectoryFinder& operator=(const DirectoryFinder&) = delete;

  // Closes any enumeration under way and starts one; a trailing "\" of the
  // pattern is dropped, so C:\app\ gives the entry of the folder itself.
  // False at the end (ERROR_FILE_NOT_FOUND or the system's error when
  // nothing is there) and, after the filter cancelled, with ERROR_CANCELLED.
  [[nodiscard]] bool find_first(const wchar_t* pattern, FileInfoW& entry);
  [[nodiscard]] bool find_first(const char* pattern, FileInfoW& entry);  // PathText
  // The next entry; false at the end (ERROR_NO_MORE_FILES, enumeration
  // closed) and, once cancelled, always with ERROR_CANCELLED.
  [[nodiscard]] bool find_next(FileInfoW& entry);
  void close();

  bool cancelled() const { return cancelled_; }
  // The folder of the pattern (parent): C:\app for C:\app\*.dll.
  const String& folder() const { return folder_; }
  const String& folder_path_text() const { return folder_path_text_; }

 private:
  // Walks from the record in data_ to the first one to hand out.
  bool deliver(FileInfoW& entry, bool have_record);

  FindHandle handle_;
  String folder_;
  String folder_path_text_;
  TimeMode time_mode_;
  int code_page_;
  bool cancelled_ = false;
  FinderFilter filter_;
  void* user_data_;
  WIN32_FIND_DATAW data_ = {};
};

}  // namespace cavalon
