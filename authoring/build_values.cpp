/*
 * Replaces build values in a text in one pass from left to right, looking in the given map before
 * the environment. It stops at the first problem, so when `problem` is set, `text` holds just the
 * part done so far.
 */
#include "authoring/build_values.h"

#include <cstdlib>

namespace cavalon::authoring {
namespace {

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool is_build_value_name(std::string_view name) {
  if (name.empty() || !name_start(name[0])) return false;
  for (char c : name)
    if (!name_char(c)) return false;
  return true;
}

std::optional<std::string> process_environment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

Substitution substitute_build_values(std::string_view text, const BuildValues& values, EnvironmentLookup environment) {
  Substitution out;
  for (size_t i = 0; i < text.size();) {
    // The escape must be caught at its first "$": copying that one alone would leave "${" to be
    // read as a value. "$${A}" thus becomes "${A}".
    if (text.compare(i, 3, "$${") == 0) {
      out.text += "${";
      i += 3;
      continue;
    }
    if (text.compare(i, 2, "${") != 0) {
      out.text += text[i++];
      continue;
    }
    const size_t close = text.find('}', i + 2);
    const std::string name(text.substr(i + 2, close == std::string_view::npos ? std::string_view::npos : close - i - 2));
    if (close == std::string_view::npos || !is_build_value_name(name)) {
      out.problem = "\"${\" begins a build value ${NAME} (letters, digits and \"_\", closed by \"}\"); write \"$${\" for the "
                    "text \"${\"";
      return out;
    }
    // An inserted value is not scanned again: if A is "${B}", then "${A}" gives the text "${B}". A
    // value defined as empty counts as defined.
    if (auto it = values.find(name); it != values.end()) {
      out.text += it->second;
    } else if (std::optional<std::string> value = environment ? environment(name) : std::nullopt) {
      out.text += *value;
    } else {
      out.problem = "the build value " + name + " is not defined (give -D " + name + "=VALUE or set it in the environment)";
      return out;
    }
    i = close + 1;
  }
  return out;
}

}  // namespace cavalon::authoring
