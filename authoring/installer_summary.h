// The few lines `cavalon-build inspect` prints by default: what an installer
// installs and whether it is sound. The full listing is describe_installer.
#pragma once

#include <string>

#include "authoring/installer_image.h"

namespace cavalon::authoring {

// Example:
//   product: Demo 1.0 (Acme)
//   languages: English
//   files: 3 (12.0 KB), archive in the payload section, compressed
//   cipher: xor
//   uninstaller: yes
//   state: sound
std::string summarize_installer(const InstallerReadResult& installer);

// Whether `file` is no installer at all, as opposed to a damaged one: not a
// Windows executable, or one without installation data.
bool is_not_an_installer(const Bytes& file, const InstallerReadResult& installer);

}  // namespace cavalon::authoring
