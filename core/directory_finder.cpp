/*
 * Enumerates with one find handle and one record buffer. find_first and find_next each fetch a
 * record and hand it to deliver, which reads on until a record passes both the name check and the
 * filter. The end and a cancel both close the handle; cancelled_ then tells find_next which error
 * to report.
 */
#include "core/directory_finder.h"

#include "core/path_text.h"
#include "core/paths.h"

namespace cavalon {
namespace {

bool listable_name(const wchar_t* name) {
  if (!name[0]) return false;
  if (name[0] == L'.' && (!name[1] || (name[1] == L'.' && !name[2]))) return false;
  return path::is_valid_entry_name(name);
}

}  // namespace

DirectoryFinder::DirectoryFinder(TimeMode time_mode, FinderFilter filter, void* user_data, int code_page)
    : time_mode_(time_mode), code_page_(code_page), filter_(filter), user_data_(user_data) {}

bool DirectoryFinder::find_first(const wchar_t* pattern, FileInfoW& entry) {
  close();
  cancelled_ = false;
  String text(pattern);
  // FindFirstFileW fails on a pattern that ends in a backslash.
  text.remove_trailing(L'\\');
  folder_ = path::parent(text.wide());
  folder_path_text_ = path::to_path_text(folder_, code_page_);
  handle_.reset(FindFirstFileW(text.wide(), &data_));
  return deliver(entry, handle_.valid());
}

bool DirectoryFinder::find_first(const char* pattern, FileInfoW& entry) {
  const String wide = path_text_to_wide(pattern, kUpToZero, code_page_);
  return find_first(wide.wide(), entry);
}

bool DirectoryFinder::find_next(FileInfoW& entry) {
  if (cancelled_) {
    SetLastError(ERROR_CANCELLED);
    return false;
  }
  if (!handle_) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  return deliver(entry, FindNextFileW(handle_.get(), &data_) != 0);
}

void DirectoryFinder::close() { handle_.reset(); }

bool DirectoryFinder::deliver(FileInfoW& entry, bool have_record) {
  for (; have_record; have_record = FindNextFileW(handle_.get(), &data_) != 0) {
    if (!listable_name(data_.cFileName)) continue;
    // Filled before the filter is asked, so after a false return entry may hold a skipped or
    // cancelling record.
    file_info_from_find_data(data_, time_mode_, entry);
    const FilterAnswer answer = filter_ ? filter_(entry, folder_, user_data_) : FilterAnswer::Take;
    if (answer == FilterAnswer::Take) return true;
    if (answer == FilterAnswer::Cancel) {
      cancelled_ = true;
      close();
      // Set after close(), so that closing the handle cannot replace the code.
      SetLastError(ERROR_CANCELLED);
      return false;
    }
  }
  close();  // keeps the system's reason for the end
  return false;
}

}  // namespace cavalon
