// A problem found in a project, with where it is.
#pragma once

#include <string>
#include <vector>

namespace cavalon::authoring {

struct Diagnostic {
  std::string file;  // as given to the builder
  int line = 0;      // 1-based; 0 when the problem has no single line
  std::string key;   // dotted path, e.g. "shortcut[2].target"; may be empty
  std::string message;

  // "FILE:LINE: KEY: message" (the parts that are known).
  std::string text() const;
};

using Diagnostics = std::vector<Diagnostic>;

}  // namespace cavalon::authoring
