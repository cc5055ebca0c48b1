// The decisions of the file installation, as plain data: what kind of file
// an entry is, where its destination folder lies, whether the uninstaller
// must remove it, and whether an existing destination is replaced.
//
// The kinds, flags and overwrite modes are the record's (format/file_entry.h).
// Nothing here touches the machine; the file loop (file_install.h) looks at
// the destination, fills an ExistingFile and acts on the decision:
//   decide_overwrite({FileKind::Versioned, 0, stamp, "2.0"}, L"C:\\App\\a.dll",
//                    {true, true, older_stamp, L"2.0"})
//     -> install false, log L"C:\App\a.dll was not installed because its
//        version (2.0) is not newer than 2.0\r\n", recordDestination true
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"
#include "format/file_entry.h"

namespace cavalon {

// Whether the kind's files and folders go into the UninstallList (before
// Permanent is looked at): 0, 5, 9-12 always, 1 on a removable target.
bool is_recordable(FileKind kind, bool removable_target);

enum class DestinationFolder { Installation, Shared, Fonts, System };
DestinationFolder destination_folder(FileKind kind);

// Whether a destination taken from the kind's folder gets its folder
// created and recorded: kinds 0, 5 and 9-12 (a wide destination always is).
bool folder_checked_by_kind(FileKind kind);

// -1, 0 or 1: a before, equal to or after b. Date first, then time; a value
// without date is later than one with a date, one without time later than
// one with a time; times less than 2 seconds apart are equal.
int compare_dates(const DateTime& a, const DateTime& b);

// What the loop found at the destination. The version is the existing
// file's "FileVersion" (UTF-16, commas as points, trimmed), empty when none.
struct ExistingFile {
  bool exists = false;
  bool timeKnown = false;  // its last-write time could be read
  DateTime lastWrite;
  String version;
};

// The fields of an entry the decision reads.
struct OverwriteEntry {
  FileKind kind = FileKind::Application;
  int32_t flags = 0;
  DateTime timeStamp;
  String version;  // text A, 8-bit (only kinds 6-9 have one)
};

struct OverwriteDecision {
  bool install = false;
  // The existence flag handed to WriteInstalledFile: a locked file that is
  // there may be replaced at the next restart. Set only by the kinds that
  // compare with the existing file (1, 4, 6-9); plain kinds leave it false.
  bool existed = false;
  // The destination that is not written still goes into the UninstallList
  // as a file (the existing file belongs to the product).
  bool recordDestination = false;
  String logLine;  // UTF-16, with its line end; empty: nothing to log
};

// The overwrite mode, then the kind's rule. `destination` is UTF-16 and
// only used for the log line.
OverwriteDecision decide_overwrite(const OverwriteEntry& entry, const wchar_t* destination,
                                   const ExistingFile& existing, bool removable_target);

}  // namespace cavalon
