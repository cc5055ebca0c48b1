// The search for the entries that match one pattern, optionally through all
// subfolders, and the flag word it shares with the expansion of file
// specifications (file_patterns.h).
//
//   Vector<FileInfoW> found;
//   search_files(L"C:\\app\\*.log /s", found, 0)   // every .log below C:\app,
//                                                  // names "C:\app\logs\a.log", ...
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/directory_finder.h"
#include "core/file_info.h"

namespace cavalon {

struct SearchFlags {
  enum : uint32_t {
    IncludeFolders = 0x1,       // folders are listed too
    Recurse = 0x2,              // all subfolders as well
    NamesOnly = 0x4,            // entries keep their bare name (no folder in front)
    NoExtension = 0x8,          // (expansion) the extension is removed from each result afterwards
    Append = 0x10,              // the result list is not emptied first
    Descending = 0x20,          // (expansion) sort descending
    SortByDate = 0x40,          // (expansion) sort by last write time
    SortByName = 0x80,          // (expansion) sort by name; with both sort bits nothing is sorted
    NoLineNumbers = 0x100,      // (expansion) messages never mention the line
    AllowDuplicates = 0x200,    // (expansion) no check for files found twice
    RequireSpecification = 0x400,  // (expansion) a blank specification text is an error
    ClearMessages = 0x800,      // (expansion) the message text is emptied first
    ClearLineList = 0x2000,     // (expansion) the caller's per-line list is emptied first
    NoMessagePump = 0x4000,     // window messages are not dispatched while searching
    NoMissingMessages = 0x8000, // (expansion) specifications that match nothing are not reported
    FoldersOnly = 0x10000,      // files are skipped, folders listed
    LocalTimes = 0x20000,       // entry times in local time (otherwise as the file system stores them)
    CommentLines = 0x40000,     // (expansion) lines that start with ";" are comments
    SkipShellFiles = 0x80000,   // "thumbs.db" and "desktop.ini" (any letter case) are skipped
    NoDefaultFolder = 0x100000, // (expansion) no fallback to the current folder
  };
};

// search_files' result when the filter cancelled (last error ERROR_CANCELLED).
inline constexpr int64_t kSearchCancelled = -2;

// Appends the entries that match pattern to results (emptied first unless
// Append) and returns the sum of their sizes. A pattern ending in " /s" (any
// case) searches all subfolders as Recurse does; "." and ".." parts are
// resolved and a trailing "\" is dropped (so C:\app\ finds the folder itself
// when folders are listed). Names get their folder in front unless
// NamesOnly. Linked folders (reparse points) are not entered by the
// recursion: they may lead back into the tree. The filter (see
// DirectoryFinder) sees every entry of the pattern; on Cancel the search
// stops with kSearchCancelled, leaving what it found so far.
int64_t search_files(const wchar_t* pattern, Vector<FileInfoW>& results, uint32_t flags,
                     FinderFilter filter = nullptr, void* user_data = nullptr);

// The path with "." and ".." parts resolved as text (never above its root:
// C:\a\..\..\b -> C:\b); unlike the system's full-path form it keeps
// trailing dots, which patterns such as "*." need.
String resolve_dot_parts(const wchar_t* path);

}  // namespace cavalon
