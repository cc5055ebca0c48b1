// Source patterns of [[file]] entries: '*' and '?' within one path
// component, '**' as a whole component for any number of folders
// (none included). '/' separates components on every host; a pattern that
// starts with '/' is absolute.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cavalon::authoring {

bool is_glob(std::string_view pattern);

// Whether `path` ('/'-separated, relative) matches `pattern` (the same form).
// Example: "lib/**/*.dll" matches "lib/a.dll" and "lib/x/y/b.dll", not "lib/a.txt".
bool glob_matches(std::string_view pattern, std::string_view path);

struct GlobMatch {
  std::filesystem::path file;
  std::string relative;  // '/'-separated, below the pattern's fixed leading folders
};

// The folder below which `pattern` is matched: `base` joined with the
// pattern's leading folders without wildcards. An absolute pattern
// ("/opt/app/**/*") starts at the root instead of `base`.
std::filesystem::path glob_root(const std::filesystem::path& base, std::string_view pattern);

// Every regular file below `base` that `pattern` matches, sorted by their
// relative path byte by byte so that the same tree always gives the same order.
// Example: base "/p", pattern "data/**/*.txt" gives {"/p/data/a.txt", "a.txt"},
// {"/p/data/s/b.txt", "s/b.txt"}.
std::vector<GlobMatch> expand_glob(const std::filesystem::path& base, std::string_view pattern);

}  // namespace cavalon::authoring
