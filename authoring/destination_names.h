// Installed names as Windows will see them: the builder's side of
// format/install_name.h, plus the key under which two entries are "the same
// file" on a file system that ignores case.
//
//   windows_name("docs/readme.txt")                    -> "docs\\readme.txt"
//   install_name_problem("..\\x")                      -> "leaves its folder (\".\" or \"..\")"
//   destination_key({kind 0, name "Sub\\A.txt"}) == destination_key({kind 0, name "sub\\a.TXT"})
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/file_entry.h"

namespace cavalon::authoring {

// '/' becomes '\': a project written on a Unix host names folders as it is used to.
std::string windows_name(std::string text);
std::u16string windows_name(std::u16string text);

// Why the installer would refuse `name` (UTF-8, '\' between parts) as a
// relative installed name; nothing when it takes it.
std::optional<std::string> install_name_problem(std::string_view utf8_name);

// The same for a wide destination: a leading installation variable
// ("%DesktopDir%\\x\\") names a system folder on purpose and only what
// follows it is checked; a trailing '\' means "keep the file's name".
std::optional<std::string> destination_problem(const std::u16string& destination);

// Where an entry lands, as one text that is equal for two entries exactly
// when Windows would write them to the same file: the base folder of its
// kind (or its destination's leading variable), then the relative path with
// letters folded to one case. `utf8_name` is the entry's name as UTF-8.
std::u16string destination_key(const FileEntry& entry, std::string_view utf8_name);

}  // namespace cavalon::authoring
