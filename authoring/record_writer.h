// Writes the configuration record: every field in stream order, the entry
// lists with their end texts, the text table and the end marker.
#pragma once

#include <array>

#include "authoring/configuration.h"

namespace cavalon::authoring {

// The plain (not yet compressed) record. Throws BuildError for a value that
// the record cannot hold (a list above 1000 entries, a text with a zero
// character, a blob beyond its length field, a missing language or text).
// Example: a configuration with default members and one language u"English"
// and one empty text ends with {01 01 00 00 00 'E' 00 ... 00 00 00 00 97 2B E8 D3}.
// With `offsets`, (*offsets)[n] is where field n (1 to 67) starts, so that
// tests can damage one field on purpose.
using RecordOffsets = std::array<size_t, 68>;
Bytes write_record(const Configuration& config, RecordOffsets* offsets = nullptr);

}  // namespace cavalon::authoring
