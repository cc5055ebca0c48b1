// The names of the project file: flag bits (named in format/product_flags.h),
// texts (numbers and keys in format/text_ids.h, the English defaults here)
// and the named values of choice fields. The project reader and `inspect`
// both use these tables, so a name means the same in both directions
// (docs/project-file.md lists them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "format/config_record.h"
#include "format/product_flags.h"

namespace cavalon::authoring {

using cavalon::FlagWord;

// The bits of format/product_flags.h that the [flags] table names.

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
  // For texts that the installer uses as a printf format: the arguments it
  // passes, one letter each (s text, d number, c character). Empty: not a format.
  std::string_view arguments = {};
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
Choices horizontal_placement_choices();  // the key kHorizontalPlacementKey of the placement's table
Choices vertical_placement_choices();    // the key kVerticalPlacementKey
inline constexpr std::string_view kHorizontalPlacementKey = "horizontal", kVerticalPlacementKey = "vertical";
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

// The choice set of a value of the configuration record by its form
// (format/config_record.h); empty for a form that is not a choice.
Choices choices_of(Form form);

// Checks a format text against the arguments it will get: every conversion
// must take the next argument's kind ("%%" is a percent sign). Returns the
// problem, or nothing when the text is safe to format.
// Example: check_format("%s of %d", "ss") -> "conversion 2 (%d) takes a number, the installer passes a text".
std::optional<std::string> check_format(std::string_view text, std::string_view arguments);

std::optional<uint32_t> choice_value(Choices choices, std::string_view name);
std::optional<std::string_view> choice_name(Choices choices, uint32_t value);

}  // namespace cavalon::authoring
