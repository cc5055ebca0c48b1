// The system restore point made before anything is installed.
//
//   if (create_restore_point(L"Demo 2.1") == RestorePointResult::kFailed) ...
//   no commit may follow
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
// system's error number.
RestorePointResult create_restore_point(const String& description, uint32_t* error = nullptr);

}  // namespace cavalon
