// "Did you mean ...?": the known name closest to a misspelt one.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace cavalon::authoring {

// Edits (insert, delete, replace, swap of two neighbours) between `a` and
// `b`, ignoring ASCII case.
size_t edit_distance(std::string_view a, std::string_view b);

// The candidate that `name` most plausibly misspells: the fewest edits, when
// they are few for its length, or a candidate that `name` starts (at least
// three letters: "dest" -> "destination"). Nothing when none is close.
// Example: nearest_name("compnay", {"company", "name"}) -> "company".
std::optional<std::string_view> nearest_name(std::string_view name, const std::vector<std::string_view>& candidates);

}  // namespace cavalon::authoring
