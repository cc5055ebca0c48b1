/*
 * Decides from the text alone whether a relative UTF-16 path may name an installed file.
 * check_install_name first refuses rooted and drive forms, then cuts the path at its backslashes
 * and hands the parts to check_part, stopping at the first problem. No state is kept and the disk
 * is not consulted.
 */
#include "format/install_name.h"

namespace cavalon {
namespace {

// Folds ASCII letters only, which is enough for the device names it is compared with.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// `upper_name` must already be in upper case, as only `text` is folded.
bool equals_upper(std::u16string_view text, std::u16string_view upper_name) {
  if (text.size() != upper_name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upper(text[i]) != upper_name[i]) return false;
  return true;
}

// The backslash is not listed because paths are split at it before this runs; the slash is, so it
// cannot act as a second separator.
bool forbidden(char16_t c) {
  if (c < 32) return true;
  switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'/':
    case u'|':
    case u'?':
    case u'*':
      return true;
    default:
      return false;
  }
}

// Windows opens the device whatever extension follows, and ignores blanks
// before the extension: "nul.txt" and "com1 .log" are devices.
bool is_device_name(std::u16string_view part) {
  // Cuts at the first dot, so "aux.tar.gz" gives "aux". Without a dot, find returns npos and
  // substr keeps the whole part.
  std::u16string_view stem = part.substr(0, part.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL"})
    if (equals_upper(stem, device)) return true;
  // The length test lets "com10" through, since its stem has five characters.
  if (stem.size() == 4 && stem[3] >= u'1' && stem[3] <= u'9')
    return equals_upper(stem.substr(0, 3), u"COM") || equals_upper(stem.substr(0, 3), u"LPT");
  return false;
}

// The order picks the reported problem: ".." also ends in a dot, so the dot-part test must come
// first. back() relies on the empty part having been refused.
InstallNameProblem check_part(std::u16string_view part) {
  if (part.empty()) return InstallNameProblem::kEmpty;
  if (part == u"." || part == u"..") return InstallNameProblem::kDotPart;
  for (char16_t c : part)
    if (forbidden(c)) return InstallNameProblem::kForbiddenCharacter;
  if (is_device_name(part)) return InstallNameProblem::kDeviceName;
  if (part.back() == u'.' || part.back() == u' ') return InstallNameProblem::kTrailingDotOrBlank;
  return InstallNameProblem::kNone;
}

}  // namespace

InstallNameProblem check_install_name(std::u16string_view name) {
  if (name.empty()) return InstallNameProblem::kEmpty;
  if (name.front() == u'\\') return InstallNameProblem::kNotRelative;
  // A colon in second place counts as a drive whatever precedes it; one further on is left to the
  // forbidden characters.
  if (name.size() >= 2 && name[1] == u':') return InstallNameProblem::kNotRelative;
  // For "a\", the second round starts at the end of the text, where substr gives an empty part, so
  // a trailing backslash is reported as kEmpty.
  for (size_t start = 0;;) {
    const size_t end = name.find(u'\\', start);
    const InstallNameProblem problem =
        check_part(name.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
    if (problem != InstallNameProblem::kNone) return problem;
    if (end == std::u16string_view::npos) return InstallNameProblem::kNone;
    start = end + 1;
  }
}

std::string_view install_name_problem_text(InstallNameProblem problem) {
  switch (problem) {
    case InstallNameProblem::kNone:
      return "is a valid name";
    case InstallNameProblem::kEmpty:
      return "has an empty name or folder part";
    case InstallNameProblem::kDotPart:
      return "leaves its folder (\".\" or \"..\")";
    case InstallNameProblem::kNotRelative:
      return "is not relative (a drive, root or network path)";
    case InstallNameProblem::kForbiddenCharacter:
      return "holds a character Windows forbids in names (< > : \" / | ? *)";
    case InstallNameProblem::kDeviceName:
      return "names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
    case InstallNameProblem::kTrailingDotOrBlank:
      return "has a part ending in a dot or blank";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace cavalon
