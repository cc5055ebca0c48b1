/*
 * Turns the installer's raw command line into RunSettings, or into an error that quotes the
 * offending atom. The text is first cut into atoms at blanks outside double quotes; the parser
 * then skips the program path and matches each remaining atom, without regard to case, against a
 * chain of options. Values go through one of three helpers, depending on whether quotes are
 * optional, required, or required around batch commands. Parsing stops at the first bad atom, and
 * a separate function formats the usage message for such an error.
 */
#include "installer/startup/command_line.h"

#include "core/path_text.h"

namespace cavalon {
namespace {

// Text after the opening quote, trailing quote removed, backquotes made quotes:
// the backquote lets a program path with arguments carry quotes of its own.
String quoted_value(const String& atom, int32_t value_start) {
  String value = atom;
  value.substring_w(value_start);
  // The closing quote goes while inner backquotes are still backquotes, so a value that ends with
  // one keeps the quote it turns into.
  value.remove_trailing(L'"');
  value.replace_char(L'`', L'"');
  return value;
}

String batch_lines(const String& atom, int32_t value_start) {
  String value = quoted_value(atom, value_start);
  String narrow;
  // Characters that the narrow code page lacks become "?". Each "~~" then becomes a line break, so
  // "cd x~~del y" gives two batch lines.
  from_utf16(value.wide(), value.wide_length(), narrow, -1, "?");
  narrow.replace_all("~~", "\r\n", 0);
  return narrow;
}

String unquoted_rest(const String& atom, int32_t value_start) {
  String value = atom;
  value.substring_w(value_start);
  // Quotes are optional here: both U:Plain and U:"Two Words" give the bare name.
  value.unquote(L'"');
  return value;
}

}  // namespace

void split_command_line_atoms(const wchar_t* text, String* atoms, int max_atoms, int* count) {
  *count = 0;
  const wchar_t* p = text ? text : L"";
  while (*count < max_atoms) {
    while (*p && is_blank(*p)) ++p;
    const wchar_t* begin = p;
    bool quoted = false;
    // Blanks inside quotes do not end the atom, and a quote that is never closed carries it to the
    // end of the text.
    while (*p && (quoted || !is_blank(*p))) {
      if (*p == L'"') quoted = !quoted;
      ++p;
    }
    if (p == begin) return;  // an empty atom: the end of the text
    atoms[(*count)++] = String(begin, int32_t(p - begin));
  }
}

CommandLineError parse_command_line(const wchar_t* command_line, RunSettings& settings) {
  // One more than the options: the first atom is the program's own path.
  String atoms[kMaxCommandLineAtoms + 1];
  int count = 0;
  split_command_line_atoms(command_line, atoms, kMaxCommandLineAtoms + 1, &count);

  CommandLineError error;
  // Starts at 1 to skip the program path; an empty line or a lone path leaves the settings
  // untouched and reports no error.
  for (int i = 1; i < count; ++i) {
    const String& atom = atoms[i];
    const wchar_t lead = atom.char_at(0);
    if (lead != L'/' && lead != L'-') {
      error.failed = true;
      error.message = String(L"Unexpected command line parameter:\r\n").append(atom.wide());
      return error;
    }
    // The lead character is removed from a copy, because error messages quote the whole atom.
    String option = atom;
    option.erase_w(0, 1);

    if (option.compare_nocase(L"A") == 0) {
      settings.automaticMode = true;
    } else if (option.starts_with(L"D:", true)) {
      settings.installPathOverride = unquoted_rest(option, 2);
      settings.installPathOverrideNarrow = wide_to_path_text(settings.installPathOverride.wide());
    } else if (option.starts_with(L"N:", true)) {
      settings.productNameOverride = unquoted_rest(option, 2);
    } else if (option.starts_with(L"U", true)) {
      // Any atom beginning with U selects uninstallation; only "U:" names the product.
      settings.uninstallMode = true;
      settings.uninstallProductName = option.char_at(1) == L':' ? unquoted_rest(option, 2) : String();
    } else if (option.starts_with(L"R:\"", true)) {
      // The opening quote is part of the match, so the value starts at index 3, and /r:program
      // falls through to the error branch.
      settings.runAfterInstall = quoted_value(option, 3);
    } else if (option.starts_with(L"B1:\"", true)) {
      settings.extraPreInstallCommands = batch_lines(option, 4);
    } else if (option.starts_with(L"B2:\"", true)) {
      settings.extraPostInstallCommands = batch_lines(option, 4);
    } else if (option.starts_with(L"B3:\"", true)) {
      settings.extraExitCommands = batch_lines(option, 4);
    } else if (option.compare_nocase(L"Silent") == 0) {
      // Silent implies automatic, so code that suppresses questions need only test automaticMode.
      settings.automaticMode = true;
      settings.silentMode = true;
    } else if (option.compare_nocase(L"MIN") == 0) {
      settings.minimizedBackground = true;
    } else {
      error.failed = true;
      error.message = String(L"Illegal command line atom:\r\n").append(atom.wide());
      return error;
    }
  }
  return error;
}

String usage_text(const wchar_t* error, const wchar_t* program_file_name) {
  return String::format(
      L"%ls\r\n\r\nUsage:\r\n%ls [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] [/d:\"dir\"] "
      L"[/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/silent]\r\n\r\n"
      L"/a                  \tAutomatic mode.\r\n"
      L"/d:\"dir\"        \tOverride installation path.\r\n"
      L"/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
      L"/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
      L"/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
      L"/n:\"name\"\tOverride product name.\r\n"
      L"/u:\"name\"\tUninstall product by name.\r\n"
      L"/r:\"program\"\tRun the specified program after a successful installation.\r\n"
      L"/silent\tDisplay no user interface.",
      error, program_file_name);
}

}  // namespace cavalon
