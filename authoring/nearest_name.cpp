#include "authoring/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace cavalon::authoring {
namespace {

char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
  if (start.size() > text.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (lower(text[i]) != lower(start[i])) return false;
  return true;
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (starts_with_ignoring_case(text.substr(at), part)) return true;
  return false;
}

}  // namespace

size_t edit_distance(std::string_view a, std::string_view b) {
  // Optimal string alignment distance over three rows.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

std::optional<std::string_view> nearest_name(std::string_view name, const std::vector<std::string_view>& candidates) {
  std::optional<std::string_view> best;
  size_t best_distance = SIZE_MAX;
  for (std::string_view candidate : candidates) {
    if (candidate == name) continue;
    const size_t distance = edit_distance(name, candidate);
    if (distance < best_distance) best = candidate, best_distance = distance;
  }
  // A key written without its first word ("folder_rights" for
  // "grant_folder_rights") is nearer than any name a few letters off.
  if (best_distance > 2 && name.size() >= 4)
    for (std::string_view candidate : candidates)
      if (contains_ignoring_case(candidate, name)) return candidate;
  // A third of the longer name may be wrong, at least two letters ("compnay"),
  // at most half of it ("InstallPath" for "InstallDir").
  if (best) {
    const size_t longer = std::max(name.size(), best->size());
    const size_t allowed = std::max<size_t>(2, std::min(longer / 2, (longer + 2) / 3 + 1));
    if (best_distance <= allowed && best_distance < longer) return best;
  }
  if (name.size() >= 3)
    for (std::string_view candidate : candidates)
      if (starts_with_ignoring_case(candidate, name)) return candidate;
  return std::nullopt;
}

}  // namespace cavalon::authoring
