// `cavalon-build inspect`: an installer's header and configuration in the
// project file's own key names, as the installer would read them.
#pragma once

#include <string>

#include "authoring/installer_image.h"

namespace cavalon::authoring {

// TOML-like text: [section], [header], then one table per project table,
// [archive] with one [[archive.file]] per entry read, and a closing comment
// naming the check that failed, if any.
// Example: a sound installer of product "Demo" gives, among others, the lines
//   [product]
//   name = "Demo"
std::string describe_installer(const InstallerReadResult& installer);

}  // namespace cavalon::authoring
