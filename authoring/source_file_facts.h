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

// The version of a PE file as the installer will read it from the installed
// copy: the "FileVersion" string of its version resource (commas as points,
// trimmed), so that the same file compares as equal. Without that string, the
// fixed file information as "a.b.c.d" (0x00010002, 0x00030004 -> "1.2.3.4").
// Nothing for a file without a version resource.
// Example: FILEVERSION 37,0,5,0 with VALUE "FileVersion", "37.0.5" -> "37.0.5".
std::optional<std::string> file_version_of(const Bytes& file);

}  // namespace cavalon::authoring
