// Reading a project file (TOML) into the configuration of an installer.
//
// Every problem is collected, with file, line and key, and reading goes on
// so that one run reports them all. Unknown keys are problems too.
// Example: `[product]\nnmae = "Demo"` gives two diagnostics:
//   "demo.toml:1: product.name: required" and
//   "demo.toml:2: product.nmae: unknown key; did you mean name?".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "authoring/build_values.h"
#include "authoring/configuration.h"
#include "authoring/diagnostic.h"
#include "authoring/payload.h"
#include "format/file_entry.h"

namespace cavalon::authoring {

// One installed file (a [[file]] entry, or one match of its pattern), in
// install order: the record's fields with the time stamp and version filled
// from the source where the project does not give them.
struct FileSpec {
  FileEntry entry;
  std::filesystem::path source;
  int line = 0;          // of its [[file]] entry
  std::string entryKey;  // "file[3]"
  bool overrides = false;
  // The source as the project saw it: packing refuses a file that changed since.
  uintmax_t sourceSize = 0;
  std::filesystem::file_time_type sourceTime{};
};

struct Project {
  Configuration config;
  PayloadOptions payload;
  std::vector<FileSpec> files;
  // Every file that the project reads (the project file itself, installed
  // files, pictures, texts), so that the builder never writes over one.
  std::vector<std::filesystem::path> inputs;
};

struct ProjectLoad {
  std::optional<Project> project;  // only when there are no errors (warnings may be)
  Diagnostics diagnostics;
};

struct ProjectOptions {
  BuildValues values;  // -D NAME=VALUE, for ${NAME} in texts
  EnvironmentLookup environment = process_environment;
};

// Reads `file`; files that the project names are taken relative to its folder.
ProjectLoad load_project(const std::filesystem::path& file, const ProjectOptions& options = {});

// The same for a project held in memory; `name` appears in diagnostics and
// `base` is the folder for the files the project names.
ProjectLoad load_project_text(std::string_view toml, const std::string& name, const std::filesystem::path& base,
                              const ProjectOptions& options = {});

}  // namespace cavalon::authoring
