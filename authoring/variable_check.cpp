/*
 * Scans a text for names between percent signs and reports those found in neither of two tables,
 * the installation variables and the system's own. unknown_variables does the scanning: is_name
 * discards pairs of percent signs that merely happen to enclose something, is_known looks the rest
 * up, and suggestion_for adds the nearest installation name. unknown_variable_message then words
 * one finding for the user. A name that occurs twice is reported twice.
 */
#include "authoring/variable_check.h"

#include <cctype>

#include "authoring/nearest_name.h"
#include "format/variable_names.h"

namespace cavalon::authoring {
namespace {

// Variables of every Windows session and of cmd.exe, which the installer
// leaves to the system's own expansion.
constexpr std::string_view kSystemVariables[] = {
    "ALLUSERSPROFILE", "APPDATA", "CommonProgramFiles", "CommonProgramW6432", "COMPUTERNAME", "ComSpec",
    "HOMEDRIVE", "HOMEPATH", "LOCALAPPDATA", "LOGONSERVER", "NUMBER_OF_PROCESSORS", "PATH", "PATHEXT",
    "PROCESSOR_ARCHITECTURE", "PROCESSOR_IDENTIFIER", "PROCESSOR_LEVEL", "PROCESSOR_REVISION", "ProgramData",
    "ProgramFiles", "ProgramW6432", "PROMPT", "PSModulePath", "PUBLIC", "SESSIONNAME", "SystemDrive", "SystemRoot",
    "TEMP", "TMP", "USERDNSDOMAIN", "USERDOMAIN", "USERNAME", "USERPROFILE", "windir",
    // cmd.exe's own
    "CD", "DATE", "TIME", "RANDOM", "ERRORLEVEL", "CMDCMDLINE", "CMDEXTVERSION", "HIGHESTNUMANODENUMBER"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool is_name(std::string_view name) {
  // The minimum of two characters keeps "%s%d" from being taken for a variable called "s".
  if (name.size() < 2 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Expects the text with both percent signs, the form the installation table uses; the system table
// holds bare names, so "%PATH%" is cut to "PATH" for it. Installation names may demand exact case,
// whereas system names match in any case.
bool is_known(std::string_view with_percents) {
  for (const InstallationVariableName& v : kInstallationVariableNames)
    if (v.caseSensitive ? v.name == with_percents : equal_ignoring_case(v.name, with_percents)) return true;
  const std::string_view bare = with_percents.substr(1, with_percents.size() - 2);
  for (std::string_view system : kSystemVariables)
    if (equal_ignoring_case(system, bare)) return true;
  return false;
}

std::optional<std::string> suggestion_for(std::string_view with_percents) {
  std::vector<std::string_view> names;
  for (const InstallationVariableName& v : kInstallationVariableNames) names.push_back(v.name);
  // The result is copied into a string so that the finding owns its text.
  if (std::optional<std::string_view> nearest = nearest_name(with_percents, names)) return std::string(*nearest);
  return std::nullopt;
}

}  // namespace

std::vector<UnknownVariable> unknown_variables(std::string_view text) {
  std::vector<UnknownVariable> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      // Steps over the second sign as well, so that it cannot open a name.
      ++i;
      continue;
    }
    const size_t close = text.find('%', i + 1);
    if (close == std::string_view::npos) break;
    // Only the opening sign is given up, because the closing one may start a real name: in "50% of
    // %Foo%" the first pair encloses " of ", and the scan still finds "%Foo%".
    if (!is_name(text.substr(i + 1, close - i - 1))) continue;
    const std::string_view found = text.substr(i, close - i + 1);
    if (!is_known(found)) out.push_back({std::string(found), suggestion_for(found)});
    // The closing sign is used up, so in "%Foo%Bar%" the part "Bar" is not looked up.
    i = close;
  }
  return out;
}

std::string unknown_variable_message(const UnknownVariable& variable) {
  std::string message = variable.name + " is not an installation variable";
  if (variable.suggestion) message += "; did you mean " + *variable.suggestion + "?";
  return message + " (the installer leaves it as written)";
}

}  // namespace cavalon::authoring
