// The built-in translations of the installer's texts. Each language is one
// file under authoring/languages/ (embedded at build time):
//
//   name = "German"          # how `languages = [...]` picks it
//   own_name = "Deutsch"     # the name stored in the installer, shown on the language page
//   [texts]
//   next_button = "&Weiter >"
//
// with a text for every key of the catalog that has an English text.
// English itself is the catalog's (catalog.h); it is listed here too, with
// the catalog's texts, so that every built-in language is found one way.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cavalon::authoring {

struct BuiltInLanguage {
  std::string name;                  // "German"
  std::string ownName;               // "Deutsch"
  std::map<int, std::string> texts;  // by text number; UTF-8, "\n" for line breaks
};

// English first, then the files in the order of their names.
std::span<const BuiltInLanguage> built_in_languages();

// The language that `languages = [...]` names, or null when none is built in.
// Names compare exactly ("German", not "german" or "Deutsch").
const BuiltInLanguage* find_built_in_language(std::string_view name);

// What is wrong in the embedded files: one line per problem ("german.toml:
// ..."), empty when every file is sound. A language with problems keeps the
// texts that could be read.
const std::vector<std::string>& built_in_language_problems();

}  // namespace cavalon::authoring
