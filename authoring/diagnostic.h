// A problem found in a project, with where it is.
#pragma once

#include <string>
#include <vector>

namespace cavalon::authoring {

enum class Severity {
  kError,    // nothing is written
  kWarning,  // the installer is written; the project probably does not mean what it says
};

struct Diagnostic {
  std::string file;  // as given to the builder
  int line = 0;      // 1-based; 0 when the problem has no single line
  std::string key;   // dotted path, e.g. "shortcut[2].target"; may be empty
  std::string message;
  Severity severity = Severity::kError;
  int column = 0;  // 1-based; 0 when not known

  // "FILE:LINE: KEY: message" (the parts that are known), with "warning: "
  // before the message of a warning.
  std::string text() const;

  // One line of JSON, for tools:
  // {"file":"p.toml","line":3,"column":1,"key":"product.name","severity":"error","message":"required"}
  std::string json() const;
};

using Diagnostics = std::vector<Diagnostic>;

bool has_errors(const Diagnostics& diagnostics);
size_t count_of(const Diagnostics& diagnostics, Severity severity);

// `text` as a JSON string literal, quotes included; bytes that are not valid
// UTF-8 become U+FFFD so that the line stays valid JSON.
std::string json_string(std::string_view text);

}  // namespace cavalon::authoring
