// The builder as a library: project file + stub -> installer. The command
// line (cli/main.cpp) and the end-to-end tests both call this.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "authoring/configuration.h"
#include "authoring/diagnostic.h"
#include "authoring/project.h"

namespace cavalon::authoring {

// Exit codes of a build.
inline constexpr int kBuildSucceeded = 0;
inline constexpr int kBadArgumentsOrInternalError = 1;
inline constexpr int kProjectErrors = 2;
inline constexpr int kSigningFailed = 3;  // the --sign command failed or its result is unusable

struct BuildRequest {
  std::filesystem::path project;
  std::filesystem::path output;
  std::filesystem::path stub;
  bool showProgress = false;  // files and bytes packed, on a terminal only
  std::string signCommand;    // --sign: "COMMAND ... {in} ... {out}" (authoring/signing.h); empty: unsigned
  ProjectOptions options;     // build values for ${NAME}
  bool checkOnly = false;     // read and check the project; no stub is read, nothing is written
};

// Called after each packed file, in order: files done of all, bytes done of all.
using ArchiveProgress = std::function<void(size_t files, size_t totalFiles, uint64_t bytes, uint64_t totalBytes)>;

// A progress line redrawn on standard error when it is a terminal; an empty
// function (no output) otherwise.
ArchiveProgress terminal_progress();

struct BuildOutcome {
  int exitCode = kBuildSucceeded;
  Diagnostics diagnostics;  // every problem found; on success only warnings
};

// Reads the project and the stub and writes the installer. An output that
// is one of the inputs (the project, the stub, a file the project reads) is
// refused. On any error nothing is written: the output is first written beside its final place
// and renamed into it only when complete (an existing file stays untouched).
// Example: build_installer({"demo.toml", "setup.exe", "cavalon-setup.exe"}).exitCode == 0.
BuildOutcome build_installer(const BuildRequest& request);

// The installer bytes for a project read already, its files packed on every
// core. The same inputs always give the same bytes. Throws BuildError.
Bytes build_installer_image(const Project& project, const Bytes& stub, const ArchiveProgress& progress = {});

// The same installer written into the file at `path` as it is packed, with
// bounded memory. Throws BuildError; the file is then incomplete.
void build_installer_file(const Project& project, const Bytes& stub, const std::filesystem::path& path,
                          const ArchiveProgress& progress = {});

// Where the stub is looked for when --stub is not given: the build tree's
// stub (../win32/cavalon-setup.exe from the builder's folder), else the
// stub beside the builder. The first that exists, else the first candidate.
std::filesystem::path default_stub_path(const std::filesystem::path& builder);

}  // namespace cavalon::authoring
