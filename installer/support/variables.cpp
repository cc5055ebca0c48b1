/*
 * Replaces %Name% variables in configuration texts, driven by one constant table that pairs each
 * name with a function computing its value. Those functions read the decisions of the run from
 * VariableState and the machine's folders and version from SystemSource. The replacement functions
 * leave a text without a percent sign alone; otherwise they walk the table, or its last four rows
 * for the operating system names, and edit the text in place. Environment variables are expanded
 * after that walk, so a table name wins over an environment variable of the same name.
 */
#include "installer/support/variables.h"

#include "core/environment.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "installer/support/os_name.h"

namespace cavalon {
namespace {

using Value = String (*)(const VariableState&, const SystemSource&);

// One row of the table. A lambda without captures converts to the plain function pointer, so the
// whole table can be a compile-time constant; what a value needs must arrive through its two
// arguments.
struct Variable {
  const wchar_t* name;
  bool case_sensitive;
  Value value;
};

bool product_is_64bit(const VariableState& state) { return state.bitness == 1; }

String decimal(uint32_t number) { return String::format(L"%u", number); }

String ansi_to_wide(const String& text) {
  String wide;
  to_utf16(text.bytes(), text.length(), wide, -1);
  return wide;
}

String folder_part(const String& path) { return path::parent(path.wide()); }
String file_part(const String& path) { return path::file_name(path.wide()); }

// The order is part of the meaning: a value may name a variable further down.
constexpr Variable kVariables[kVariableCount] = {
    {L"%AppDataAllDir%", false, [](const VariableState&, const SystemSource& s) { return app_data_folder(s, true); }},
    {L"%AppDataDir%", false, [](const VariableState&, const SystemSource& s) { return app_data_folder(s, false); }},
    {L"%Bits%", false,
     [](const VariableState&, const SystemSource& s) { return String(s.os().is_64bit ? L"64" : L"32"); }},
    {L"%BootDrive%", false, [](const VariableState&, const SystemSource& s) { return boot_drive(s); }},
    {L"%CommonDir%", false,
     [](const VariableState& v, const SystemSource& s) {
       // The bitness of the product decides here, not that of the system: a 32-bit product on
       // 64-bit Windows gets the x86 folder.
       return common_files_folder(s, product_is_64bit(v) ? FolderVariant::X64 : FolderVariant::X86);
     }},
    {L"%CommonDir32%", false,
     [](const VariableState&, const SystemSource& s) { return common_files_folder(s, FolderVariant::X86); }},
    {L"%CommonDir64%", false,
     [](const VariableState&, const SystemSource& s) { return common_files_folder(s, FolderVariant::X64); }},
    {L"%DesktopAllDir%", false, [](const VariableState&, const SystemSource& s) { return desktop_folder(s, true); }},
    {L"%DesktopDir%", false, [](const VariableState&, const SystemSource& s) { return desktop_folder(s, false); }},
    {L"%DesktopShortcuts%", false,
     [](const VariableState& v, const SystemSource&) { return v.desktop_shortcut_folder; }},
    {L"%DeviceDir%", false, [](const VariableState&, const SystemSource& s) { return device_folder(s); }},
    {L"%DocumentAllDir%", false,
     [](const VariableState&, const SystemSource& s) { return documents_folder(s, true); }},
    {L"%DocumentDir%", false, [](const VariableState&, const SystemSource& s) { return documents_folder(s, false); }},
    {L"%FavoritesAllDir%", false,
     [](const VariableState&, const SystemSource& s) { return favorites_folder(s, true); }},
    {L"%FavoritesDir%", false,
     [](const VariableState&, const SystemSource& s) { return favorites_folder(s, false); }},
    {L"%FontDir%", false, [](const VariableState&, const SystemSource& s) { return fonts_folder(s); }},
    {L"%Inetpub%", false, [](const VariableState&, const SystemSource& s) { return web_server_root(s); }},
    {L"%InstallDir%", false, [](const VariableState& v, const SystemSource&) { return v.install_folder; }},
    {L"%InstallDrive%", false,
     [](const VariableState& v, const SystemSource&) { return drive_of(v.install_folder.wide()); }},
    {L"%InstallerDir%", false,
     [](const VariableState&, const SystemSource& s) { return folder_part(s.module_path()); }},
    {L"%InstallerDrive%", false,
     [](const VariableState&, const SystemSource& s) { return drive_of(s.module_path().wide()); }},
    {L"%InstallerFilename%", false,
     [](const VariableState&, const SystemSource& s) { return file_part(s.module_path()); }},
    {L"%InstallerFilepath%", false, [](const VariableState&, const SystemSource& s) { return s.module_path(); }},
    {L"%MediaDir%", false, [](const VariableState&, const SystemSource& s) { return media_folder(s); }},
    {L"%OldVersion%", false, [](const VariableState& v, const SystemSource&) { return v.old_version; }},
    {L"%OldVersionMajor%", true,
     [](const VariableState& v, const SystemSource&) { return version_major_part(v.old_version); }},
    {L"%OldVersionMinor%", true,
     [](const VariableState& v, const SystemSource&) { return version_minor_part(v.old_version); }},
    {L"%Portable%", false, [](const VariableState& v, const SystemSource&) { return String(v.portable ? L"1" : L"0"); }},
    {L"%ProductName%", false, [](const VariableState& v, const SystemSource&) { return v.product_name; }},
    {L"%CompanyName%", false, [](const VariableState& v, const SystemSource&) { return v.company_name; }},
    {L"%ProgramsDir%", false,
     [](const VariableState& v, const SystemSource& s) {
       return program_files_folder(s, product_is_64bit(v) ? FolderVariant::X64 : FolderVariant::X86);
     }},
    {L"%ProgramsDir32%", false,
     [](const VariableState&, const SystemSource& s) { return program_files_folder(s, FolderVariant::X86); }},
    {L"%ProgramsDir64%", false,
     [](const VariableState&, const SystemSource& s) { return program_files_folder(s, FolderVariant::X64); }},
    {L"%SharedDir%", false, [](const VariableState& v, const SystemSource&) { return v.shared_folder; }},
    {L"%SMProgramsAllDir%", false,
     [](const VariableState&, const SystemSource& s) { return programs_folder(s, true); }},
    {L"%SMProgramsDir%", false, [](const VariableState&, const SystemSource& s) { return programs_folder(s, false); }},
    {L"%StartMenuAllDir%", false,
     [](const VariableState&, const SystemSource& s) { return start_menu_folder(s, true); }},
    {L"%StartMenuChosen%", false,
     [](const VariableState& v, const SystemSource& s) {
       // Mode 1 puts the chosen name under the Programs folder of all users, any other mode under
       // that of the current user: C:\U\Programs and Acme Widget give C:\U\Programs\Acme Widget.
       return path::join(programs_folder(s, v.shortcut_mode == 1).wide(), v.start_menu_folder.wide());
     }},
    {L"%StartMenuDir%", false,
     [](const VariableState&, const SystemSource& s) { return start_menu_folder(s, false); }},
    {L"%StartupAllDir%", false, [](const VariableState&, const SystemSource& s) { return startup_folder(s, true); }},
    {L"%StartupDir%", false, [](const VariableState&, const SystemSource& s) { return startup_folder(s, false); }},
    {L"%SystemDir%", false, [](const VariableState&, const SystemSource& s) { return system_folder(s); }},
    {L"%Temp%", false, [](const VariableState&, const SystemSource& s) { return s.temp_folder(); }},
    {L"%UninstallDir%", false, [](const VariableState& v, const SystemSource&) { return v.uninstall_folder; }},
    {L"%Version%", false, [](const VariableState& v, const SystemSource&) { return v.product_version; }},
    {L"%WinDir%", false, [](const VariableState&, const SystemSource& s) { return s.windows_folder(); }},
    {L"%OS%", false, [](const VariableState&, const SystemSource& s) { return decimal(OsVersionCode(s.os())); }},
    {L"%OSMajor%", false, [](const VariableState&, const SystemSource& s) { return decimal(s.os().major); }},
    {L"%OSMinor%", false, [](const VariableState&, const SystemSource& s) { return decimal(s.os().minor); }},
    // The short name uses none of the facts beyond the record.
    {L"%OSName%", false,
     [](const VariableState&, const SystemSource& s) { return ansi_to_wide(os_name(s.os(), {}, kOsNameShort)); }},
};

// Index of %OS% in the table; the other three operating system names follow at 47 to 49.
// replace_os_variables() walks from here to the end, so a row added or removed above must change
// this number, and these four must stay last.
constexpr int kFirstOsVariable = 46;

// The names here must be those of format/variable_names.h, in its order and
// with its case rule: the builder checks projects against that list.
constexpr bool same_name(const wchar_t* wide, std::string_view narrow) {
  size_t i = 0;
  for (; wide[i] != L'\0'; ++i)
    if (i >= narrow.size() || wchar_t(narrow[i]) != wide[i]) return false;
  // The wide name has ended here; the narrow one must end too, or a mere prefix such as %OS
  // against %OS% would pass.
  return i == narrow.size();
}
constexpr bool names_match_shared_list() {
  for (int i = 0; i < kVariableCount; ++i)
    if (!same_name(kVariables[i].name, kInstallationVariableNames[i].name) ||
        kVariables[i].case_sensitive != kInstallationVariableNames[i].caseSensitive)
      return false;
  return true;
}
// A renamed, reordered or recased row stops the build here, before a project checked against one
// list could run with another.
static_assert(names_match_shared_list(), "installation variables differ from format/variable_names.h");


uint32_t match_flags(const Variable& variable) { return variable.case_sensitive ? 0u : uint32_t(kFindIgnoreCase); }

// Handles rows first to end - 1, with one replacement pass over the text for each. A value written
// by row 17 (%InstallDir%) that contains %ProgramsDir% is completed when row 30 comes up; a value
// that names a row already passed keeps that name, so values that refer to each other cannot loop.
void replace_range(String& text, int first, int end, const VariableState& state, const SystemSource& system) {
  for (int i = first; i < end; ++i) {
    const Variable& variable = kVariables[i];
    const uint32_t flags = match_flags(variable);
    if (text.find(variable.name, 0, flags) < 0) continue;
    const String value = variable.value(state, system);
    text.replace_all(variable.name, value.wide(), flags);
  }
}

}  // namespace

const wchar_t* variable_name(int index) {
  // An index outside the table gives an empty text, not null, so the result can be read as a text
  // for every index.
  return index >= 0 && index < kVariableCount ? kVariables[index].name : L"";
}

String variable_value(int index, const VariableState& state, const SystemSource& system) {
  if (index < 0 || index >= kVariableCount) return String();
  // The value is returned as the row gives it: variable names inside it are not expanded, unlike
  // in the replacement functions.
  return kVariables[index].value(state, system);
}

void replace_installation_variables(String& text, const VariableState& state, const SystemSource& system) {
  if (text.find_char(L'%') < 0) return;
  replace_range(text, 0, kVariableCount, state, system);
}

void expand_variables(String& text, const VariableState& state, const SystemSource& system) {
  if (text.find_char(L'%') < 0) return;
  replace_installation_variables(text, state, system);
  // The environment step works on a copy, so that when expand_environment() returns false the text
  // still holds the result of the first step. If %SharedDir% stands for %ROOT%\Shared, the first
  // step writes that text and the second fills in ROOT.
  String expanded = text;
  if (expand_environment(expanded)) text = static_cast<String&&>(expanded);
}

void replace_os_variables(String& text, const OsVersionRecord& record) {
  if (text.find_char(L'%') < 0) return;
  SystemSnapshot system;  // the OS variables ask nothing but the record
  system.os_record = record;
  // An empty VariableState is enough, because the four rows in this range ignore it. A name such
  // as %InstallDir% lies before the range and stays in the text.
  replace_range(text, kFirstOsVariable, kVariableCount, VariableState(), system);
}

// Takes everything before the first dot, or the whole text when there is none. A leading dot, as
// in .5, gives an empty result.
String version_major_part(const String& version) {
  String part = version;
  const int32_t dot = part.find_char(L'.');
  if (dot >= 0) part.truncate_w(dot);
  return part;
}

// Takes the text between the first and the second dot, or up to the end when there is no second.
// For 3.10.2 the first dot is at 1, the rest is 10.2, its dot is at 2 and the result is 10.
String version_minor_part(const String& version) {
  const int32_t first = version.find_char(L'.');
  if (first < 0) return String();
  String part = version;
  part.substring_w(first + 1);
  // This position counts within the shortened part, not within version, so the search must come
  // after substring_w().
  const int32_t second = part.find_char(L'.');
  if (second >= 0) part.truncate_w(second);
  return part;
}

}  // namespace cavalon
