// The language files of authoring/languages/, as the build embedded them
// (authoring/languages/embed.cmake writes the definition).
#pragma once

#include <span>
#include <string_view>

namespace cavalon::authoring {

struct LanguageFile {
  std::string_view fileName;  // "german.toml"
  std::string_view text;      // the whole file, UTF-8
};

// Every file, in the order of their names.
std::span<const LanguageFile> language_files();

}  // namespace cavalon::authoring
