// `cavalon-build init [FOLDER]`: a commented project file that packages every
// file of a folder and builds as it is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cavalon::authoring {

inline constexpr const char* kStarterProjectName = "setup.toml";
inline constexpr const char* kStarterOutputName = "setup.exe";

struct StarterProject {
  std::string text;     // the project file
  std::string problem;  // empty when `text` is usable: "the folder \"x\" holds no files"
};

// The project for the files below `folder`, to be saved as kStarterProjectName
// in `project_folder` (its paths are relative to that folder). The product is
// named after the folder; the first program at the top of the folder gets a
// Start-menu shortcut and, when it has a version resource, gives the version.
StarterProject starter_project(const std::filesystem::path& folder, const std::filesystem::path& project_folder);

}  // namespace cavalon::authoring
