// The system restore point made before anything is installed.
//
//   int64_t sequence = 0;
//   if (create_restore_point(L"Demo 2.1", nullptr, &sequence) == RestorePointResult::kFailed) ...
//   no commit may follow; otherwise, once installed: commit_restore_point(sequence)
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

enum class RestorePointResult { kCreated, kFailed };

// Asks System Restore (srclient.dll) for a point of an application
// installation with `description` (UTF-16, cut to the system's length).
// Logs "Creating restore point..." and "OK", or "FAILED" with the system's
// error text and number. Where the system has no System Restore (srclient.dll
// missing, as under Wine) it fails the same way. `error` gets 0 or the
// system's error number; `sequence` the number that the point's commit needs.
RestorePointResult create_restore_point(const String& description, uint32_t* error = nullptr,
                                        int64_t* sequence = nullptr);

// Ends the system change that create_restore_point began (the point of
// `sequence` becomes usable). Logs "Failed to commit restore point." when
// System Restore refuses or is missing.
RestorePointResult commit_restore_point(int64_t sequence);

}  // namespace cavalon
