// Writing one installed file: the content with up to three attempts, its
// time stamp and attributes, and, when the destination stays locked, the
// replacement at the next restart.
//
//   bool scheduled = false;
//   WriteInstalledFile("C:\\App\\app.exe", bytes, n, stamp, run.state, -1, /*existed=*/true, scheduled);
//   // true: written in place. false with scheduled: a temporary file in
//   // C:\App waits to be moved onto app.exe at the next restart, the run log
//   // says so and ProductFlags bit 14 asks for the restart. false without
//   // scheduled: the failure is in the error report.
//
// The content is written to "<destination>.cs~new" and renamed onto the
// destination, so that no run leaves a torn file; with an active rollback
// an existing file becomes "<destination>.cs~old" until the run completes.
// A full disk sets the run's diskFull and is not tried again.
//
// The run's flags (RunState::productFlags) select: bit 18 read the file back
// and compare; bit 19 clear read-only, hidden and system after a failed
// first attempt; bit 11 allow the restart replacement of a file that was not
// there before.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/date_time.h"
#include "core/string.h"
#include "installer/actions/install_rollback.h"
#include "installer/state/run_state.h"

namespace cavalon {

// The attributes an entry may set; the rest stays as written.
inline constexpr uint32_t kInstalledAttributeMask = 0x1127;

// `destination` is PathText; `attributes` -1 leaves them as written. A
// negative size is a damaged installer (error 5). Failures go into the run's
// ErrorReport (8-bit text in the system code page); a scheduled replacement
// sets the run's restart flag (ProductFlags bit 14).
[[nodiscard]] bool WriteInstalledFile(const char* destination, const void* data, int32_t size,
                                      const DateTime& timeStamp, RunState& run, int32_t attributes,
                                      bool existed, bool& scheduledForRestart,
                                      InstallRollback* rollback = nullptr);
[[nodiscard]] bool WriteInstalledFile(const wchar_t* destination, const void* data, int32_t size,
                                      const DateTime& timeStamp, RunState& run, int32_t attributes,
                                      bool existed, bool& scheduledForRestart,
                                      InstallRollback* rollback = nullptr);

// The same with content that is read as it is written (a large file
// inflated from the archive in pieces). A source found damaged ends the
// write with false at once, without a report: the caller ends the run.
[[nodiscard]] bool WriteInstalledFile(const wchar_t* destination, ByteSource& content, const DateTime& timeStamp,
                                      RunState& run, int32_t attributes, bool existed, bool& scheduledForRestart,
                                      InstallRollback* rollback = nullptr);

// A whole file written the same way (temporary file, then the name), for
// the run's own records such as "Uninstall.DAT". False with the system's
// error; the previous file is then left as it was.
[[nodiscard]] bool place_file_contents(const wchar_t* path, const String& bytes, InstallRollback* rollback);

// Sets a file's creation and last-write times (existing file, opened shared
// for reading and writing). False with the system's error.
[[nodiscard]] bool set_file_times(const wchar_t* path, const DateTime& time);

}  // namespace cavalon
