// What the builder takes from a source file for its FileEntry when the
// project does not give it: the modification time and the file version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "authoring/configuration.h"
#include "format/file_entry.h"

namespace cavalon::authoring {

// The modification time in UTC, to the second. Nothing when it cannot be read.
std::optional<FileTimeStamp> source_time_stamp(const std::filesystem::path& file);

// The file version of a PE file's version resource as "a.b.c.d" (the fixed
// file information, which the "FileVersion" string normally repeats).
// Nothing for a file without one. Example: 0x00010002, 0x00030004 -> "1.2.3.4".
std::optional<std::string> file_version_of(const Bytes& file);

}  // namespace cavalon::authoring
