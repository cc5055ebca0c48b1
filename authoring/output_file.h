// Writing the builder's output without ever leaving half an installer, and
// without replacing a file that the build reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/configuration.h"

namespace cavalon::authoring {

// The input that `output` names (the same file by any path, a link to it, or
// the same path when neither exists yet); nothing when it names none.
std::optional<std::filesystem::path> output_replaces_input(const std::filesystem::path& output,
                                                          const std::vector<std::filesystem::path>& inputs);

// Writes `bytes` to a temporary file beside `target`, flushes it, makes it
// executable and renames it over `target`: readers see the old file or the
// whole new one. A device or pipe given as the output (/dev/null) is written
// into instead, since a rename would put a plain file in its place. On
// failure `why` names the file and the system's reason and the temporary file
// is gone.
bool write_output_file(const std::filesystem::path& target, const Bytes& bytes, std::string& why);

// For an installer written into a file of its own first: a device or pipe
// cannot take a rename, so it is written through write_output_file instead.
bool output_is_special(const std::filesystem::path& target);
// The temporary file beside `target` that write_output_file uses too.
std::filesystem::path output_temp_path(const std::filesystem::path& target);
// Flushes `temp`, makes it executable and renames it over `target`; on
// failure `why` names the file and the system's reason and `temp` is gone.
bool move_output_file(const std::filesystem::path& temp, const std::filesystem::path& target, std::string& why);

}  // namespace cavalon::authoring
