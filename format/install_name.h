// Which relative names may become installed files: the rule the builder
// applies to a project's names and the installer applies again to what a
// payload says, so that no entry lands outside the folder it belongs to.
//
//   check_install_name(u"bin\\tool.exe")     -> InstallNameProblem::kNone
//   check_install_name(u"..\\..\\escaped")   -> InstallNameProblem::kDotPart
//   check_install_name(u"logs\\nul.txt")     -> InstallNameProblem::kDeviceName
#pragma once

#include <string_view>

namespace cavalon {

enum class InstallNameProblem {
  kNone,
  kEmpty,               // nothing at all, or an empty part ("a\\\\b", a leading or trailing
                        // "\\")
  kDotPart,             // a part "." or ".."
  kNotRelative,         // a drive ("C:"), a rooted or UNC form ("\\x", "\\\\server")
  kForbiddenCharacter,  // < > : " / | ? * or a control character
  kDeviceName,          // CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension
  kTrailingDotOrBlank,  // a part ending in "." or " ", which Windows drops
};

// `name` is a relative path with "\\" between its parts (UTF-16).
InstallNameProblem check_install_name(std::u16string_view name);

// One English sentence for messages: "names a device", "leaves its folder
// (\"..\")".
std::string_view install_name_problem_text(InstallNameProblem problem);

}  // namespace cavalon
