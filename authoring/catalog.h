// The names of the project file: flag bits, texts and the named values of
// choice fields. The project reader and `inspect` both use these tables, so
// a name means the same in both directions (docs/project-file.md lists them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cavalon::authoring {

enum class FlagWord { Product, Header };  // ProductFlags (bits 0-63), ProductFlags2 (bits 0-31)

struct FlagName {
  std::string_view key;
  FlagWord word;
  int bit;
  bool byDefault;
};
std::span<const FlagName> flag_names();

struct TextName {
  int number;
  std::string_view key;
  std::string_view english;  // the built-in text; "\n" for line breaks
};
std::span<const TextName> text_names();
inline constexpr int kBuiltInTextCount = 114;

// One value of a choice field: `name` in the project file, `value` in the record.
struct Choice {
  std::string_view name;
  uint32_t value;
};
using Choices = std::span<const Choice>;

Choices bitness_choices();
Choices automatic_mode_choices();
Choices shortcut_mode_choices();
Choices shared_base_choices();
Choices picture_frame_choices();
Choices position_choices();
Choices stretch_mode_choices();
Choices horizontal_placement_choices();
Choices vertical_placement_choices();
Choices shortcut_show_choices();
Choices uninstall_value_type_choices();
Choices registry_type_choices();
Choices registry_action_choices();
Choices association_type_choices();
Choices close_action_choices();
Choices deletion_condition_choices();
Choices refused_system_choices();  // values are bits
Choices file_kind_choices();
Choices overwrite_choices();
Choices attribute_choices();       // values are bits
inline constexpr std::string_view kPageStyleKeys[8] = {"greeting", "language", "license", "readme",
                                                       "destination", "start_menu", "progress", "summary"};

std::optional<uint32_t> choice_value(Choices choices, std::string_view name);
std::optional<std::string_view> choice_name(Choices choices, uint32_t value);

}  // namespace cavalon::authoring
