// The expansion of file specifications: text that names groups of files, as
// configuration data and the uninstall information write it, turned into a
// list of directory entries.
//
// The text holds one or more lines; a line holds specifications separated by
// ";", each a path that may contain "*" and "?", may stand in double quotes,
// may be relative to the default folder, and may name a folder with a
// trailing "\". A line ending in " /s" searches all subfolders. Environment
// variables are expanded. Later specifications of a line that have no folder
// of their own are taken from the folder of its first one:
//   C:\app\*.txt;*.log       the .txt and the .log files of C:\app
//   bin\*.dll /s             (default folder C:\app) every .dll below C:\app\bin
//
// Every problem with a specification becomes one line of the message text,
// in fixed English, and the expansion goes on with the next one:
//   The file specification "C:\app\*.tmp" on line 2 does not match any files.
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/directory_finder.h"
#include "core/file_info.h"
#include "core/file_search.h"
#include "core/string.h"

namespace cavalon {

// Called for each result as it is kept, with the folder of its line.
using SpecificationResultCallback = void (*)(const FileInfoW& entry, const String& line_folder, void* context);
// Called with each specification, resolved (absolute, " /s" taken off), just
// before it is searched; false skips it without a message.
using SpecificationCheck = bool (*)(const String& specification, bool recursive, void* context);

struct ExpansionRequest {
  const wchar_t* specifications = nullptr;  // UTF-16, one or more lines
  Vector<FileInfoW>* results = nullptr;     // required
  const wchar_t* default_folder = nullptr;  // may be empty; relative ones count from the current folder
  String* messages = nullptr;               // UTF-16 text the problems are appended to; may be absent
  Array<int32_t>* line_numbers = nullptr;   // receives the line (from 1) of every kept result
  int64_t* total_size = nullptr;            // receives the sum of the sizes of the kept results
  uint32_t flags = 0;                       // SearchFlags
  SpecificationResultCallback on_result = nullptr;
  void* result_context = nullptr;
  SpecificationCheck check = nullptr;
  void* check_context = nullptr;
  FinderFilter filter = nullptr;            // handed to the search (DirectoryFinder)
  void* filter_data = nullptr;
};

// Fills the results (and the message text, line list and total) as the
// request says. Results are full paths unless NamesOnly; the same file found
// twice (in any letter case) is kept once and reported, unless
// AllowDuplicates. Sorting (SortByDate, SortByName, Descending), NamesOnly
// and NoExtension apply to the results this call added, with their line
// numbers kept beside them; the per-result callback sees the full path.
// When the filter cancels, the expansion stops at once with what it had and
// returns false (ERROR_CANCELLED). A missing results list, or a blank text
// with RequireSpecification, is false with ERROR_INVALID_PARAMETER.
// Otherwise true, also when specifications were reported.
bool expand_file_specifications(const ExpansionRequest& request);

// The same, then hands each result in order to collect.
using SpecificationCollector = void (*)(const FileInfoW& entry, void* context);
bool list_files(const ExpansionRequest& request, SpecificationCollector collect, void* context);

}  // namespace cavalon
