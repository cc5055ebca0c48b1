#include "authoring/destination_names.h"

#include <algorithm>

#include "authoring/text_encoding.h"
#include "format/file_kind.h"
#include "format/install_name.h"

namespace cavalon::authoring {
namespace {

// NTFS compares names through its upcase table; this covers the alphabets in
// which a packager's file names realistically differ only by case.
char16_t folded(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
    const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return odd_pairs ? char16_t(c % 2 == 1 ? c + 1 : c) : char16_t(c % 2 == 0 ? c + 1 : c);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  return c;
}

std::u16string fold_case(std::u16string text) {
  for (char16_t& c : text) c = folded(c);
  return text;
}

std::u16string file_part(const std::u16string& name) {
  const size_t slash = name.rfind(u'\\');
  return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

// The base folder of an entry without a wide destination, as the installer chooses it.
std::u16string kind_base(const FileEntry& entry) {
  if (entry.flags & file_flags::IntoUninstallDataFolder) return u"<uninstall data>";
  switch (FileKind(entry.kind)) {
    case FileKind::Shared: return u"<shared>";
    case FileKind::Font: return u"<fonts>";
    case FileKind::SystemShared:
    case FileKind::SystemComServer:
    case FileKind::SystemTypeLibrary: return u"<system>";
    default: return u"<installation>";
  }
}

}  // namespace

std::string windows_name(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::u16string windows_name(std::u16string text) {
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return text;
}

std::optional<std::string> install_name_problem(std::string_view utf8_name) {
  const std::optional<std::u16string> wide = utf8_to_utf16(utf8_name);
  if (!wide) return std::string("is not valid UTF-8");
  const InstallNameProblem problem = check_install_name(*wide);
  if (problem == InstallNameProblem::kNone) return std::nullopt;
  return std::string(install_name_problem_text(problem));
}

std::optional<std::string> destination_problem(const std::u16string& destination) {
  std::u16string rest = destination;
  if (!rest.empty() && rest[0] == u'%') {
    const size_t close = rest.find(u'%', 1);
    if (close == std::u16string::npos) return std::string("opens a variable (\"%\") that it does not close");
    rest.erase(0, close + 1);
    if (!rest.empty() && rest[0] == u'\\') rest.erase(0, 1);
    if (rest.empty()) return std::nullopt;  // the variable's folder itself, with the file's name
  }
  if (!rest.empty() && rest.back() == u'\\') rest.pop_back();
  const InstallNameProblem problem = check_install_name(rest);
  if (problem == InstallNameProblem::kNone) return std::nullopt;
  return std::string(install_name_problem_text(problem));
}

std::u16string destination_key(const FileEntry& entry, std::string_view utf8_name) {
  const std::u16string name = utf8_to_utf16(utf8_name).value_or(u"");
  const std::u16string& destination = entry.wide_destination;
  if (destination.empty()) return fold_case(kind_base(entry) + u"\\" + name);
  // Without a backslash the destination is the whole name; with one it lies
  // below the installation folder (the shared folder for kind shared) unless a
  // variable leads; a trailing backslash keeps the file's own name.
  std::u16string base = FileKind(entry.kind) == FileKind::Shared ? u"<shared>" : u"<installation>";
  std::u16string path = destination;
  if (path.find(u'\\') != std::u16string::npos) {
    if (path.back() == u'\\') path += file_part(name);
    if (path[0] == u'%') {
      const size_t close = path.find(u'%', 1);
      if (close != std::u16string::npos) {
        base = path.substr(0, close + 1);
        path.erase(0, close + 1);
        if (!path.empty() && path[0] == u'\\') path.erase(0, 1);
      }
    }
  }
  return fold_case(base + u"\\" + path);
}

}  // namespace cavalon::authoring
