// Finds "%Name%" forms in a configured text that the installer will not
// replace: neither an installation variable (format/variable_names.h) nor a
// variable that Windows or its command interpreter defines. The installer
// leaves such a name as written, so a misspelt one reaches the system as
// literal text ("C:\%InstallPath%\readme.txt").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cavalon::authoring {

struct UnknownVariable {
  std::string name;                       // with its percent signs
  std::optional<std::string> suggestion;  // the nearest installation variable
};

// "%%" is a percent sign (also in batches), and a name is a letter followed
// by at least one letter, digit or "_": "%s%d" in a format, "%1" and
// "%~dp0" in a batch are no names.
// Example: unknown_variables("%InstallPath%\\a;%WinDir%") -> {"%InstallPath%", "%InstallDir%"}.
std::vector<UnknownVariable> unknown_variables(std::string_view text);

// The warning's text for one name.
std::string unknown_variable_message(const UnknownVariable& variable);

}  // namespace cavalon::authoring
