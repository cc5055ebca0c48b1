/*
 * Checks the command-line splitter, the option parser and the usage text through their public
 * functions. Most tests feed a whole command line to a helper that expects success and returns
 * fresh settings, then compare single fields; the error test calls the parser directly because it
 * needs the message. Strings are converted to standard ones first, so that comparisons cover the
 * full length and failures print readably.
 */
#include "installer/startup/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// Both converters pass an explicit length, so an embedded null would show up as a difference
// instead of cutting the text short.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

RunSettings parse_ok(const wchar_t* command_line) {
  RunSettings settings;
  const CommandLineError error = parse_command_line(command_line, settings);
  // A non-fatal expectation: the failure message names the line and the parser's error, and the
  // caller still gets the settings read so far.
  EXPECT_FALSE(error.failed) << "for " << std::wstring(command_line) << ": " << w(error.message);
  return settings;
}

TEST(CommandLineTest, AtomsKeepQuotedStretchesWhole) {
  String atoms[5];
  int count = 0;
  // Leading blanks, a tab between atoms and trailing blanks must not produce atoms of their own.
  split_command_line_atoms(L"  \"C:\\x y\\setup.exe\" /d:\"C:\\a b\"\t-A  ", atoms, 5, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(w(atoms[0]), L"\"C:\\x y\\setup.exe\"");
  EXPECT_EQ(w(atoms[1]), L"/d:\"C:\\a b\"");
  EXPECT_EQ(w(atoms[2]), L"-A");
  // Reuses the array and the count: the splitter resets the count to 0, and the limit of 2 leaves
  // "c" unread.
  split_command_line_atoms(L"a b c", atoms, 2, &count);
  EXPECT_EQ(count, 2);
}

TEST(CommandLineTest, OnlyTheProgramPathMeansAnInteractiveInstallation) {
  // The space inside the quoted path must not split it, or "dir\setup.exe" would be rejected as a
  // stray parameter.
  const RunSettings s = parse_ok(L"\"C:\\setup dir\\setup.exe\"");
  EXPECT_FALSE(s.automaticMode);
  EXPECT_FALSE(s.silentMode);
  EXPECT_FALSE(s.uninstallMode);
}

TEST(CommandLineTest, ModeOptionsIgnoreCaseAndLeadCharacter) {
  for (const wchar_t* line : {L"setup.exe -silent", L"setup.exe /SILENT", L"setup.exe /Silent"}) {
    const RunSettings s = parse_ok(line);
    EXPECT_TRUE(s.silentMode);
    EXPECT_TRUE(s.automaticMode);
  }
  // /a alone must not switch on silent mode; the implication runs only from silent to automatic.
  const RunSettings a = parse_ok(L"setup.exe -a /min");
  EXPECT_TRUE(a.automaticMode);
  EXPECT_FALSE(a.silentMode);
  EXPECT_TRUE(a.minimizedBackground);
}

TEST(CommandLineTest, ValuesOfPathNameAndUninstallOptions) {
  const RunSettings s = parse_ok(L"setup.exe /d:\"C:\\My Apps\\Demo\" /N:\"Demo Pro\" /u:\"Demo\"");
  EXPECT_EQ(w(s.installPathOverride), L"C:\\My Apps\\Demo");
  EXPECT_EQ(b(s.installPathOverrideNarrow), "C:\\My Apps\\Demo");
  EXPECT_EQ(w(s.productNameOverride), L"Demo Pro");
  EXPECT_TRUE(s.uninstallMode);
  EXPECT_EQ(w(s.uninstallProductName), L"Demo");

  // A path outside the ANSI code page keeps every character through the "|" UTF-8 form.
  const RunSettings u = parse_ok(L"setup.exe /d:C:\\\u4E2D");
  EXPECT_EQ(b(u.installPathOverrideNarrow), "|C:\\\xE4\xB8\xAD");
}

// In "uninstall:" the character after U is "n", so the mode is set but the text after the later
// colon is not taken as a name.
TEST(CommandLineTest, UninstallNameOnlyAfterAColonRightAfterU) {
  struct Case {
    const wchar_t* line;
    const wchar_t* name;
  } cases[] = {
      {L"setup.exe /u", L""},
      {L"setup.exe /uninstall:\"X\"", L""},
      {L"setup.exe /U:Plain", L"Plain"},
      {L"setup.exe -u:\"Two Words\"", L"Two Words"},
  };
  for (const Case& c : cases) {
    const RunSettings s = parse_ok(c.line);
    EXPECT_TRUE(s.uninstallMode) << std::wstring(c.line);
    EXPECT_EQ(w(s.uninstallProductName), c.name) << std::wstring(c.line);
  }
}

TEST(CommandLineTest, RunAfterInstallTurnsBackquotesIntoQuotes) {
  // The outer quotes hold the atom together across its blanks; the backquotes become the quotes
  // around the program path in the result.
  const RunSettings s = parse_ok(L"setup.exe /r:\"`C:\\Program Files\\Demo\\demo.exe` /first\"");
  EXPECT_EQ(w(s.runAfterInstall), L"\"C:\\Program Files\\Demo\\demo.exe\" /first");
}

TEST(CommandLineTest, BatchOptionsGiveNarrowLines) {
  // One line covers the three batch options, a mixed-case prefix, the "~~" line break, backquotes
  // and the narrow conversion.
  const RunSettings s =
      parse_ok(L"setup.exe /b1:\"echo one~~copy `a b.txt` c:\\x\" /B2:\"del x\" /b3:\"caf\u00E9 \u4E2D\"");
  EXPECT_EQ(b(s.extraPreInstallCommands), "echo one\r\ncopy \"a b.txt\" c:\\x");
  EXPECT_EQ(b(s.extraPostInstallCommands), "del x");
  EXPECT_EQ(b(s.extraExitCommands), "caf\xE9 ?");  // ANSI 1252, "?" for what does not convert
}

// Covers both messages: "Unexpected" for an atom without a lead character, "Illegal" for an option
// that no branch matches, including a lone "/".
TEST(CommandLineTest, ErrorsNameTheAtom) {
  struct Case {
    const wchar_t* line;
    const wchar_t* message;
  } cases[] = {
      {L"setup.exe /silentx", L"Illegal command line atom:\r\n/silentx"},
      {L"setup.exe /a stray", L"Unexpected command line parameter:\r\nstray"},
      {L"setup.exe /r:program", L"Illegal command line atom:\r\n/r:program"},  // quote required after the colon
      {L"setup.exe /b4:\"x\"", L"Illegal command line atom:\r\n/b4:\"x\""},
      {L"setup.exe /", L"Illegal command line atom:\r\n/"},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    const CommandLineError error = parse_command_line(c.line, settings);
    EXPECT_TRUE(error.failed) << std::wstring(c.line);
    EXPECT_EQ(w(error.message), c.message);
  }
  // Options before the bad atom have taken effect (silent mode decides whether the error shows).
  RunSettings settings;
  // The returned error is ignored on purpose; only the setting made before the bad atom matters
  // here.
  parse_command_line(L"setup.exe /silent /bad", settings);
  EXPECT_TRUE(settings.silentMode);
}

// The line has 23 atoms: the program, twenty /a and two more. The parser keeps 21, so the invalid
// option raises no error and /silent has no effect.
TEST(CommandLineTest, TwentyFirstAndLaterAtomsAreIgnored) {
  std::wstring line = L"setup.exe";
  for (int i = 0; i < 20; ++i) line += L" /a";
  line += L" /not-an-option /silent";
  const RunSettings s = parse_ok(line.c_str());
  EXPECT_TRUE(s.automaticMode);
  EXPECT_FALSE(s.silentMode);
}

// Compares the whole message, so a change to the usage wording or its tabs needs the same change
// here.
TEST(CommandLineTest, UsageTextIsExact) {
  const String text = usage_text(L"Product name required", L"setup.exe");
  EXPECT_EQ(w(text),
            L"Product name required\r\n\r\nUsage:\r\nsetup.exe [/a] [/b1:\"commands\"] [/b2:\"commands\"] "
            L"[/b3:\"commands\"] [/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/silent]\r\n\r\n"
            L"/a                  \tAutomatic mode.\r\n/d:\"dir\"        \tOverride installation path.\r\n"
            L"/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
            L"/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
            L"/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
            L"/n:\"name\"\tOverride product name.\r\n/u:\"name\"\tUninstall product by name.\r\n"
            L"/r:\"program\"\tRun the specified program after a successful installation.\r\n"
            L"/silent\tDisplay no user interface.");
}

}  // namespace
}  // namespace cavalon
