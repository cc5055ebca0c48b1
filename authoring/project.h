// Reading a project file (TOML) into the configuration of an installer.
//
// Every problem is collected, with file, line and key, and reading goes on
// so that one run reports them all. Unknown keys are problems too.
// Example: `[product]\nnmae = "Demo"` gives two diagnostics:
//   "demo.toml:2: product.nmae: unknown key" and "demo.toml:1: product.name: required".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
  int line = 0;  // of its [[file]] entry
};

struct Project {
  Configuration config;
  PayloadOptions payload;
  std::vector<FileSpec> files;
};

struct ProjectLoad {
  std::optional<Project> project;  // only when there are no diagnostics
  Diagnostics diagnostics;
};

// Reads `file`; files that the project names are taken relative to its folder.
ProjectLoad load_project(const std::filesystem::path& file);

// The same for a project held in memory; `name` appears in diagnostics and
// `base` is the folder for the files the project names.
ProjectLoad load_project_text(std::string_view toml, const std::string& name, const std::filesystem::path& base);

}  // namespace cavalon::authoring
