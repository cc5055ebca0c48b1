// Reads a plain configuration record back into a Configuration, with the
// installer's own checks and error numbers: what the installer would read.
// Used by `cavalon-build inspect` and by the tests.
#pragma once

#include <optional>
#include <string>

#include "authoring/configuration.h"

namespace cavalon::authoring {

struct RecordReadResult {
  Configuration config;       // every field read before the first failed check
  int errorCode = 0;          // the installer's corrupt-installer number, 0 when the record is sound
  std::string error;          // what that number means here
};

// `record` is the plain block. With `expectedCheck` the checksum of the whole
// block is compared after field 6 (error 25), where the installer compares it.
// Like the installer, a failed single read leaves its field empty and reading
// goes on; only the limits and the end marker stop it.
// Example: a record whose language count byte is 0 gives errorCode 30.
RecordReadResult read_record(const Bytes& record, std::optional<uint32_t> expectedCheck);

}  // namespace cavalon::authoring
