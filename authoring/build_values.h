// Build-time values: `${NAME}` in any text of the project is replaced before
// the project is read, from the command line's `-D NAME=VALUE` first and then
// from the environment. `$${` stands for a literal "${".
//
//   substitute_build_values("app-${VERSION}.exe", {{"VERSION", "1.0"}}) -> "app-1.0.exe"
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cavalon::authoring {

using BuildValues = std::map<std::string, std::string>;

// Whether `name` can be a build value: a letter or "_", then letters, digits, "_".
bool is_build_value_name(std::string_view name);

struct Substitution {
  std::string text;
  std::string problem;  // empty on success: "the build value VERSION is not defined (give -D VERSION=...)"
};

// Where a name is looked up when `values` lacks it; the default reads the
// process environment.
using EnvironmentLookup = std::optional<std::string> (*)(const std::string& name);
std::optional<std::string> process_environment(const std::string& name);

Substitution substitute_build_values(std::string_view text, const BuildValues& values,
                                     EnvironmentLookup environment = process_environment);

}  // namespace cavalon::authoring
