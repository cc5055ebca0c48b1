/*
 * Turns the catalog's English texts and the embedded TOML files into one list of languages and one
 * list of problem lines. Both are built together on the first call of any public function here and
 * do not change afterwards, so the pointers and spans handed out stay valid. A faulty file does
 * not stop the work: its faults become problem lines and its language stays in the list.
 */
#include "authoring/built_in_languages.h"

// Must come before the include: read_file relies on toml::parse throwing parse_error.
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "authoring/built_in_language_files.h"
#include "authoring/catalog.h"

namespace cavalon::authoring {
namespace {

struct Languages {
  std::vector<BuiltInLanguage> list;
  std::vector<std::string> problems;
};

BuiltInLanguage english() {
  BuiltInLanguage e{"English", "English", {}};
  // Empty English texts are copied too, so English has an entry for every number.
  for (const TextName& t : text_names()) e.texts[t.number] = std::string(t.english);
  return e;
}

// A missing key and a value that is not a string both give an empty string, which read_file
// reports as required.
std::string text_at(const toml::table& file, std::string_view key) {
  const toml::node* n = file.get(key);
  return n && n->is_string() ? n->as_string()->get() : std::string();
}

BuiltInLanguage read_file(const LanguageFile& file, std::vector<std::string>& problems) {
  const std::string where(file.fileName);
  BuiltInLanguage language;
  toml::table root;
  try {
    root = toml::parse(file.text, where);
  } catch (const toml::parse_error& e) {
    problems.push_back(where + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
    // The language still joins the list, with empty names and no texts.
    return language;
  }
  language.name = text_at(root, "name");
  language.ownName = text_at(root, "own_name");
  if (language.name.empty()) problems.push_back(where + ": name: required");
  if (language.ownName.empty()) problems.push_back(where + ": own_name: required");
  for (auto&& [k, v] : root)
    if (k.str() != "name" && k.str() != "own_name" && k.str() != "texts")
      problems.push_back(where + ": " + std::string(k.str()) + ": unknown key");

  const toml::table* texts = root["texts"].as_table();
  if (!texts) {
    problems.push_back(where + ": texts: required");
    return language;
  }
  std::map<std::string_view, int> numbers;
  for (const TextName& t : text_names()) numbers[t.key] = t.number;
  for (auto&& [k, v] : *texts) {
    const auto number = numbers.find(k.str());
    if (number == numbers.end()) {
      problems.push_back(where + ": texts." + std::string(k.str()) + ": unknown key");
    } else if (!v.is_string()) {
      // Nothing is stored here, so a key that has an English text is reported a second time below,
      // as missing.
      problems.push_back(where + ": texts." + std::string(k.str()) + ": expected a text");
    } else {
      language.texts[number->second] = v.as_string()->get();
    }
  }
  // Every text that English has must be translated; the empty ones stay
  // the project's to give.
  for (const TextName& t : text_names()) {
    // A key given with an empty string counts as given.
    const bool given = language.texts.count(t.number) > 0;
    if (!t.english.empty() && !given) problems.push_back(where + ": texts." + std::string(t.key) + ": missing");
    if (t.english.empty() && given) problems.push_back(where + ": texts." + std::string(t.key) + ": has no built-in text");
  }
  return language;
}

const Languages& languages() {
  static const Languages all = [] {
    Languages out;
    out.list.push_back(english());
    for (const LanguageFile& file : language_files()) out.list.push_back(read_file(file, out.problems));
    // Compares each pair once. English is at index 0, so a file that repeats its name is reported
    // too.
    for (size_t i = 0; i < out.list.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (out.list[i].name == out.list[j].name || out.list[i].ownName == out.list[j].ownName)
          out.problems.push_back("\"" + out.list[i].name + "\" (" + out.list[i].ownName + ") has the name of \"" +
                                 out.list[j].name + "\" (" + out.list[j].ownName + ")");
    return out;
  }();
  return all;
}

}  // namespace

std::span<const BuiltInLanguage> built_in_languages() { return languages().list; }

const BuiltInLanguage* find_built_in_language(std::string_view name) {
  for (const BuiltInLanguage& l : languages().list)
    if (l.name == name) return &l;
  return nullptr;
}

const std::vector<std::string>& built_in_language_problems() { return languages().problems; }

}  // namespace cavalon::authoring
