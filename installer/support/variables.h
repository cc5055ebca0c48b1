// Installation variables: "%InstallDir%", "%ProgramsDir64%", "%OSName%" and
// the rest of the fifty names that configuration texts may contain.
//
//   VariableState state;
//   state.install_folder = String(L"C:\\Program Files\\App");
//   String text(L"%InstallDir%\\bin;%windir%");
//   expand_variables(text, state, live_system());   // L"C:\\Program Files\\App\\bin;C:\\windows"
//
// A run expands through its context (InstallationRun::expand), which keeps
// the state of its decisions.
//
// The names are replaced one after the other in a fixed order, so a value
// that contains a later name (or an environment variable) is expanded
// further; then the system expands the environment variables. A name that
// is neither stays as written.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "format/variable_names.h"
#include "installer/support/folders.h"

namespace cavalon {

// What the variables read from the run: filled by the installation sequence
// from the configuration and the wizard's choices, or by the uninstaller
// from the product's registry entries. Texts are UTF-16.
struct VariableState {
  String product_name;
  String company_name;
  String product_version;
  String old_version;              // of the installation being overwritten; empty when none
  String install_folder;
  String uninstall_folder;         // the installation folder joined with the uninstall subfolder
  String shared_folder;
  String start_menu_folder;        // the chosen name, relative to the Programs folder
  String desktop_shortcut_folder;  // see desktop_shortcut_folder() in folders.h
  uint8_t bitness = 0;             // 1: a 64-bit product
  uint8_t shortcut_mode = 0;       // 1: shortcuts for all users
  bool portable = false;           // see is_portable_location() in folders.h
};

// The fifty names in the order in which they are replaced.
inline constexpr int kVariableCount = kInstallationVariableCount;
const wchar_t* variable_name(int index);

// The value of the variable at `index` (0-49): "%Bits%" -> L"64".
String variable_value(int index, const VariableState& state, const SystemSource& system);

// Replaces the fifty names in order (without regard to case, except
// "%OldVersionMajor%" and "%OldVersionMinor%"). Only the values of names
// that occur are worked out, which gives the same text as working out all.
void replace_installation_variables(String& text, const VariableState& state, const SystemSource& system);

// The above, then the environment's variables through the system (a result
// of more than 31,999 characters keeps the text of the first step).
void expand_variables(String& text, const VariableState& state, const SystemSource& system);

// Just "%OS%", "%OSMajor%", "%OSMinor%" and "%OSName%", without regard to
// case, with the values of expand_variables (for the system's message box).
void replace_os_variables(String& text, const OsVersionRecord& record);

// "%OldVersionMajor%" and "%OldVersionMinor%" of a version text:
// "3.10.2" -> "3" and "10"; "7" -> "7" and ""; "" -> "" and "".
String version_major_part(const String& version);
String version_minor_part(const String& version);

}  // namespace cavalon
