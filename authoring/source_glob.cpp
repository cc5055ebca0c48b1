/*
 * Matches '/'-separated paths against wildcard patterns and lists the files below a folder that
 * fit. Both sides are split into components; parts_match walks the two lists and leaves the text
 * within one component to component_matches. expand_glob descends through the leading components
 * without wildcards, then matches the remaining pattern against paths relative to that folder.
 */
#include "authoring/source_glob.h"

#include <algorithm>

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

// Empty components are dropped, so "a//b/" equals "a/b". The views point into `path`, which must
// outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (i > start) out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool component_matches(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    // Tries each length for the star, from nothing to the whole rest, and backtracks when the
    // remainder fails.
    for (size_t k = 0; k <= s.size(); ++k)
      if (component_matches(p.substr(1), s.substr(k))) return true;
    return false;
  }
  if (s.empty()) return false;
  return (p[0] == '?' || p[0] == s[0]) && component_matches(p.substr(1), s.substr(1));
}

bool parts_match(const std::vector<std::string_view>& p, size_t i, const std::vector<std::string_view>& s, size_t k) {
  if (i == p.size()) return k == s.size();
  if (p[i] == "**") {
    for (size_t j = k; j <= s.size(); ++j)
      if (parts_match(p, i + 1, s, j)) return true;
    return false;
  }
  return k < s.size() && component_matches(p[i], s[k]) && parts_match(p, i + 1, s, k + 1);
}

}  // namespace

bool is_glob(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool glob_matches(std::string_view pattern, std::string_view path) {
  return parts_match(components(pattern), 0, components(path), 0);
}

fs::path glob_root(const fs::path& base, std::string_view pattern) {
  // expand_glob picks its root by the same steps, so a change to either must be made in both.
  fs::path root = !pattern.empty() && pattern[0] == '/' ? fs::path("/") : base;
  for (std::string_view part : components(pattern)) {
    if (is_glob(part)) break;
    root /= std::string(part);
  }
  return root;
}

std::vector<GlobMatch> expand_glob(const fs::path& base, std::string_view pattern) {
  const std::vector<std::string_view> parts = components(pattern);
  fs::path root = !pattern.empty() && pattern[0] == '/' ? fs::path("/") : base;
  std::string rest;
  size_t i = 0;
  for (; i < parts.size() && !is_glob(parts[i]); ++i) root /= std::string(parts[i]);
  for (size_t k = i; k < parts.size(); ++k) rest += (rest.empty() ? "" : "/") + std::string(parts[k]);

  std::vector<GlobMatch> out;
  std::error_code error;
  // A pattern without wildcards gives nothing: naming a file fails here, and naming a folder
  // leaves an empty rest that matches no file.
  if (!fs::is_directory(root, error)) return out;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    // An entry whose type cannot be read is skipped; the increment then resets `error`, so the
    // walk goes on.
    if (!it->is_regular_file(error)) continue;
    const std::string relative = it->path().lexically_relative(root).generic_string();
    if (glob_matches(rest, relative)) out.push_back({it->path(), relative});
  }
  std::sort(out.begin(), out.end(), [](const GlobMatch& a, const GlobMatch& b) { return a.relative < b.relative; });
  return out;
}

}  // namespace cavalon::authoring
