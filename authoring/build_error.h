// The builder's internal failure: thrown inside the library, turned into a
// diagnostic (and an exit code) at its boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace cavalon::authoring {

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The stub cannot take a payload: the caller gave the wrong file.
struct StubError : BuildError {
  using BuildError::BuildError;
};

// The output file cannot be written: the machine's fault, not the project's.
struct OutputError : BuildError {
  using BuildError::BuildError;
};

}  // namespace cavalon::authoring
