/*
 * Checks how the TOML text of a project becomes an installer Configuration, a payload setting and
 * a list of file records, and which diagnostics a mistaken text gives. Inputs go through load(),
 * and texts() turns the resulting diagnostics into strings that are compared as whole lists. Where
 * only the settings matter, configuration() wraps load() and hands back the Configuration alone.
 * Tests that need real files first fill a ScratchDir and pass its path as the base folder. The
 * last two tests load no project: they read docs/project-file.md and look up the names of flags,
 * texts and record fields in it.
 */
#include "authoring/project.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "authoring/built_in_languages.h"
#include "authoring/catalog.h"
#include "authoring/test_fixtures.h"
#include "authoring/text_encoding.h"
#include "format/config_record.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

using testing::ScratchDir;

// The text is loaded under the fixed name "p.toml", which is why expected messages start with
// "p.toml:" and a line number. Relative paths in the project are looked up below base, by default
// the current folder.
ProjectLoad load(const std::string& toml, const std::filesystem::path& base = ".") {
  return load_project_text(toml, "p.toml", base);
}

// Keeps the order and includes warnings, so comparing the result with a list also fails on an
// extra, missing or reordered message.
std::vector<std::string> texts(const Diagnostics& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) out.push_back(d.text());
  return out;
}

// For projects that should load. A failure is recorded with its diagnostics and a default
// Configuration is returned, so the test goes on; EXPECT is used because googletest's ASSERT
// macros need a function returning void. Warnings do not count as failure here: only the presence
// of the project is checked.
Configuration configuration(const std::string& toml, const std::filesystem::path& base = ".") {
  ProjectLoad l = load(toml, base);
  EXPECT_TRUE(l.project.has_value()) << ::testing::PrintToString(texts(l.diagnostics));
  return l.project ? l.project->config : Configuration{};
}

// The word is widened to 64 bits first, so one helper serves both flag words. n must be 0 to 63,
// as a shift by the full width is undefined.
bool bit(uint64_t word, int n) { return (word >> n) & 1; }

// exit_codes is a bit of the header's word, beside the [flags] keys of that word.
TEST(Project, ExitCodesSetTheHeadersAutomationBit) {
  // installer and flags are raw TOML lines pasted below their table headers. Each is empty or ends
  // with a newline, because the next header follows directly.
  struct Row {
    std::string installer;
    std::string flags;
    uint32_t expected;  // ProductFlags2 without the default bit 5
  };
  // The first two rows show that "fixed" equals leaving the key out. The last one combines the
  // setting with a named flag of the same word, where neither may overwrite the other.
  const Row rows[] = {
      {"", "", 0},
      {"exit_codes = \"fixed\"\n", "", 0},
      {"exit_codes = \"msi\"\n", "", flags::kAutomationExitCodes},
      {"exit_codes = \"msi\"\n", "restore_point = true\n", flags::kAutomationExitCodes | flags::kRestorePoint},
  };
  for (const Row& row : rows) {
    // The cipher is set in every row so that the header word has a further bit, written from a
    // different table, that exit_codes has to leave alone.
    const Configuration c = configuration("[product]\nname = \"D\"\n[installer]\n" + row.installer + "[flags]\n" +
                                          row.flags + "[payload]\ncipher = \"blowfish\"\n");
    // Masks out the two bits that are expected whatever the row says, so that row.expected holds
    // just what the row itself adds.
    EXPECT_EQ(c.productFlags2 & ~(kFlags2PayloadFreeImage | kFlags2Blowfish), row.expected) << row.installer << row.flags;
    EXPECT_TRUE(c.productFlags2 & kFlags2Blowfish) << "the cipher's bit stays";
  }
  // The bad value stands on the fourth line of the text, after [product], name and [installer],
  // and the message must point there and not at the table header.
  const ProjectLoad bad = load("[product]\nname = \"D\"\n[installer]\nexit_codes = \"windows\"\n");
  EXPECT_FALSE(bad.project);
  EXPECT_EQ(texts(bad.diagnostics),
            std::vector<std::string>{"p.toml:4: installer.exit_codes: expected one of \"fixed\", \"msi\""});
}

// Each row is a complete small project with at least one error. The rows pin down the wording and
// also the line a message is tied to, so a change to either shows up here.
TEST(Project, ErrorsNameFileLineAndKey) {
  struct Row {
    std::string toml;
    std::vector<std::string> expected;  // every diagnostic, in order
  };
  const Row rows[] = {
      {"[product]\nnmae = \"Demo\"\n", {"p.toml:1: product.name: required", "p.toml:2: product.nmae: unknown key; did you mean name?"}},
      {"[product]\nname = 5\n", {"p.toml:2: product.name: expected a text"}},
      {"[product]\nname = \"D\"\nbitness = \"16\"\n",
       {"p.toml:3: product.bitness: expected one of \"any\", \"64\", \"32\""}},
      {"[product]\nname = \"D\"\n[installer]\nmin_step_display_time = 10000\n",
       {"p.toml:4: installer.min_step_display_time: must be 0 to 9999"}},
      {"[product]\nname = \"D\"\n[flags]\nshow_destination_page = 1\nshow_destnation_page = true\n",
       {"p.toml:4: flags.show_destination_page: expected true or false", "p.toml:5: flags.show_destnation_page: unknown key; did you mean show_destination_page?"}},
      {"[product]\nname = \"D\"\n[[shortcut]]\nname = \"x\"\n[[shortcut]]\ntarget = \"a\"\nshow = \"big\"\n",
       {"p.toml:3: shortcut[1].target: required",
        "p.toml:7: shortcut[2].show: expected one of \"normal\", \"minimized\", \"maximized\""}},
      {"[product]\nname = \"D\"\n[wizard]\nlicense_files = [\"missing.txt\"]\n",
       {"p.toml:4: wizard.license_files: cannot read the file \"missing.txt\": No such file or directory"}},
      {"[product]\nname = \"D\"\n[texts.English]\ngreeting = \"a\"\ntext_1 = \"b\"\ngreting = \"c\"\n",
       {"p.toml:5: texts.English.text_1: text 1 is already given as greeting",
        "p.toml:6: texts.English.greting: unknown key; did you mean greeting?"}},
      {"[product]\nname = \"D\"\n[flags]\nother_bits = [2, 3, 16, 64]\n",
       {"p.toml:4: flags.other_bits: bit 2 has a name or follows another setting; use that",
        "p.toml:4: flags.other_bits: bit 16 has a name or follows another setting; use that",
        "p.toml:4: flags.other_bits: bit numbers are 0 to 63"}},
      {"[product]\nname = \"D\"\n[payload]\ncipher_key = \"0011223344556677\"\n",
       {"p.toml:4: payload.cipher_key: a key needs cipher = \"blowfish\""}},
      {"[product]\nname = \"D\"\ntitle_font = \"x\"\n[background]\ntitle_font = \"\xE2\x82\xAC\xE2\x98\x83\"\n",
       {"p.toml:3: product.title_font: unknown key",
        "p.toml:5: background.title_font: holds a character that code page 1252 cannot store"}},
      {"[product]\nname = \"D\"\nlanguages = [\"English\"]\n[texts.Deutsch]\n",
       {"p.toml:4: texts.Deutsch: this language is not in product.languages"}},
      {"[product]\nname = \"D\"\nlanguages = []\n", {"p.toml:3: product.languages: 1 to 200 languages are needed"}},
      {"[product]\nname = \"D\"\nlanguages = [\"English\",\n  \"English\", \"\"]\n",
       {"p.toml:4: product.languages: language names must be unique, not empty and without U+0000: \"English\"",
        "p.toml:4: product.languages: language names must be unique, not empty and without U+0000: \"\""}},
      {"[product]\nname = \"D\"\n[[firewall]]\nname = \"x\"\n[[firewall]]\nport = 80\nprotocols = [\"icmp\"]\n",
       {"p.toml:3: firewall[1].program: give exactly one of program and port",
        "p.toml:7: firewall[2].protocols: expected \"tcp\" or \"udp\""}},
      {"[product]\nname = \"D\"\n[[close_application]]\nclass = \"~~THE~END~~\"\n",
       {"p.toml:4: close_application[1].class: this text ends the list"}},
      {"[product\nname = \"D\"\n", {"p.toml:1: Error while parsing table header: expected ']', saw '\\n'"}},
      {"[unknown]\n[product]\nname = \"D\"\n", {"p.toml:1: unknown: unknown table"}},
      {"[product]\nname = \"D\"\n[texts.English]\nwrong_bitness = \"needs %s bits\"\ntext_7 = \"%s %s %s\"\n",
       {"p.toml:4: texts.English.wrong_bitness: conversion 1 (%s) takes a text, the installer passes a number",
        "p.toml:5: texts.English.text_7: conversion 3 (%s) has no argument: the installer passes 2"}},
  };
  for (const Row& row : rows) {
    // No base folder is passed, so the row that names missing.txt looks for it in the current
    // folder and relies on there being none.
    const ProjectLoad l = load(row.toml);
    // One error is enough to withhold the project, yet loading goes on after it, as the rows with
    // several messages show.
    EXPECT_FALSE(l.project.has_value()) << row.toml;
    EXPECT_EQ(texts(l.diagnostics), row.expected) << row.toml;
  }
}

// A project with nothing but a name must load, so what is checked here is what a key gets when the
// project leaves it out.
TEST(Project, DefaultsOfAMinimalProject) {
  const Configuration c = configuration("[product]\nname = \"Demo\"\n");
  EXPECT_EQ(c.productName, u"Demo");
  // Walks the whole flag table, so a newly added flag is covered without a change here. f.word
  // picks the word the flag lives in and f.bit the place within it.
  for (const FlagName& f : flag_names())
    EXPECT_EQ(bit(f.word == FlagWord::Product ? c.productFlags : c.productFlags2, f.bit), f.byDefault) << f.key;
  // This bit is not open to other_bits, which refuses it with a message. It is off here and on in
  // ValuesAreStoredInTheRecordsForms.
  EXPECT_FALSE(bit(c.productFlags, 16));
  EXPECT_FALSE(c.productFlags2 & kFlags2Blowfish);
  EXPECT_EQ(c.progressPlacement, 27u);
  EXPECT_EQ(c.programTimeStamp, TimeStamp{});
  EXPECT_EQ(c.uninstallerName, "Uninstall.exe");
  // With neither a languages key nor a [texts] table, English is the single language.
  EXPECT_EQ(c.languages, std::vector<std::u16string>{u"English"});
  // texts is indexed by text number first and by language second. The size is asserted because the
  // following lines index into it.
  ASSERT_EQ(c.texts.size(), size_t(kBuiltInTextCount));
  // The compared beginning is exactly 30 characters long; the rest of the text is left open.
  EXPECT_EQ(c.texts[1][0].substr(0, 30), u"Welcome to the installation of");
  EXPECT_EQ(c.texts[13][0], u"");  // the installer's own corrupt-installer message
  EXPECT_EQ(c.texts[27][0], u"");  // no name, no default
  EXPECT_EQ(c.pageStyles, (std::array<uint32_t, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(c.topColor, 0x00FF0000u);  // "#0000FF" in the Windows order
}

TEST(Project, LanguagesAndTextFallbacks) {
  // The letter a after \xA7 is written as \x61 because a hexadecimal escape takes in every hex
  // digit that follows: "\xA7a" would be read as one escape that does not fit a char.
  const std::string toml =
      "[product]\nname = \"D\"\n"
      "[texts.Deutsch]\ngreeting = \"Hallo\"\ntext_200 = \"zweihundert\"\n"
      "[texts.English]\ngreeting = \"Hello\"\n"
      "[texts.\"Fran\xC3\xA7\x61is\"]\n";
  // Without a languages key the language list is derived from the [texts] tables alone. The French
  // table is empty and still adds its language.
  const Configuration c = configuration(toml);
  // English first, then the others in the order of the file.
  EXPECT_EQ(c.languages, (std::vector<std::u16string>{u"English", u"Deutsch", u"Fran\u00e7ais"}));
  // The table grows to the highest number used: text_200 needs the indexes 0 to 200, which makes
  // 201 rows.
  ASSERT_EQ(c.texts.size(), 201u);
  // The columns follow c.languages. The third language gives no greeting and gets the project's
  // "Hello", not the built-in English greeting.
  EXPECT_EQ(c.texts[1], (std::vector<std::u16string>{u"Hello", u"Hallo", u"Hello"}));
  // Only Deutsch gives text 200, and the first language has nothing to lend, so the other columns
  // stay empty rather than borrowing from Deutsch.
  EXPECT_EQ(c.texts[200], (std::vector<std::u16string>{u"", u"zweihundert", u""}));
  // No table gives text 21, so the built-in English text fills all three columns.
  EXPECT_EQ(c.texts[21], (std::vector<std::u16string>{u"Error", u"Error", u"Error"}));

  // An explicit languages key decides the order, even when that puts English second. English needs
  // no table of its own to be accepted.
  const Configuration explicit_order =
      configuration("[product]\nname = \"D\"\nlanguages = [\"Deutsch\", \"English\"]\n[texts.Deutsch]\nok_button = \"Gut\"\n");
  EXPECT_EQ(explicit_order.languages, (std::vector<std::u16string>{u"Deutsch", u"English"}));
  // English has texts of its own; Deutsch is not a built-in language name.
  EXPECT_EQ(explicit_order.texts[95], (std::vector<std::u16string>{u"Gut", u"OK"}));
  // Deutsch is the first language itself and gives no text 49, so there is no earlier language to
  // borrow from and the built-in English text is used.
  EXPECT_EQ(explicit_order.texts[49], (std::vector<std::u16string>{u"Cancel", u"Cancel"}));
}

// Built-in languages are picked by their English name, stored under their
// own, and a project's table overrides single texts of them.
TEST(Project, BuiltInLanguagesArePickedAndOverridden) {
  // The four languages cover three cases: English and German are built in with a table that
  // changes some texts, Japanese is built in without a table, and Klingon exists only through its
  // table.
  const Configuration c = configuration(
      "[product]\nname = \"D\"\nlanguages = [\"English\", \"German\", \"Japanese\", \"Klingon\"]\n"
      "[texts.English]\nlicense_table_text = \"The licence\"\ngreeting = \"Hello\"\n"
      "[texts.German]\nnext_button = \"&Vor >\"\ntext_200 = \"zweihundert\"\n"
      "[texts.Klingon]\ncancel_button = \"mev\"\n");
  // "German" is stored as "Deutsch" and "Japanese" under its Japanese name. Klingon has no
  // built-in entry and keeps the name the project wrote.
  EXPECT_EQ(c.languages, (std::vector<std::u16string>{u"English", u"Deutsch", u"\u65e5\u672c\u8a9e", u"Klingon"}));
  ASSERT_EQ(c.texts.size(), 201u);
  // The project's text, else the built-in translation, else (a language
  // without one) the first language's text.
  EXPECT_EQ(c.texts[48], (std::vector<std::u16string>{u"&Next >", u"&Vor >", u"\u6b21\u3078(&N) >", u"&Next >"}));
  // Text 49 is overridden only by Klingon; German keeps its translation although its table changes
  // other texts.
  EXPECT_EQ(c.texts[49], (std::vector<std::u16string>{u"Cancel", u"Abbrechen", u"\u30ad\u30e3\u30f3\u30bb\u30eb", u"mev"}));
  // A text the English original changes stays translated in the others.
  EXPECT_EQ(c.texts[1][0], u"Hello");
  EXPECT_EQ(c.texts[1][1].substr(0, 11), u"Willkommen ");
  // Klingon gives no greeting and takes the first language's text as the project changed it,
  // "Hello", instead of the built-in wording.
  EXPECT_EQ(c.texts[1][3], u"Hello");
  // The texts that are empty in English are the project's own: a licence
  // given once holds for every language.
  EXPECT_EQ(c.texts[63], (std::vector<std::u16string>(4, u"The licence")));
  // Text 13 has no English default and the project gives none, so all four columns stay empty.
  // This is the counterpart of text 63 above, which one table filled for everybody.
  EXPECT_EQ(c.texts[13], (std::vector<std::u16string>(4, u"")));
  // Text 200 is given by German, which is not the first language, so it does not spread to the
  // others.
  EXPECT_EQ(c.texts[200], (std::vector<std::u16string>{u"", u"zweihundert", u"", u""}));

  // A built-in language first: English keeps its own texts; without
  // `languages`, a table names a built-in language as well.
  const Configuration german_first =
      configuration("[product]\nname = \"D\"\nlanguages = [\"German\", \"English\"]\n");
  EXPECT_EQ(german_first.texts[95], (std::vector<std::u16string>{u"OK", u"OK"}));
  // Being second does not make English fall back to German: column 1 still says "Error". The
  // fallback to the first language is for languages without a built-in translation.
  EXPECT_EQ(german_first.texts[21], (std::vector<std::u16string>{u"Fehler", u"Error"}));
  const Configuration by_table = configuration("[product]\nname = \"D\"\n[texts.German]\n");
  // English is put first although the project has a table for German only, and the table's English
  // name is turned into the language's own name.
  EXPECT_EQ(by_table.languages, (std::vector<std::u16string>{u"English", u"Deutsch"}));
  EXPECT_EQ(by_table.texts[21], (std::vector<std::u16string>{u"Error", u"Fehler"}));
}

// All built-in languages in one installer: each has every text that English has.
TEST(Project, EveryBuiltInLanguageCanBePicked) {
  std::string list;
  // Builds the inside of a TOML array. The first name gets only an opening quote and later ones a
  // comma before it, giving "A", "B" without a trailing comma.
  for (const BuiltInLanguage& l : built_in_languages()) list += (list.empty() ? "\"" : ", \"") + l.name + "\"";
  const Configuration c = configuration("[product]\nname = \"D\"\nlanguages = [" + list + "]\n");
  // The loop below walks c.languages and built_in_languages() with one index, so equal sizes are a
  // precondition for it.
  ASSERT_EQ(c.languages.size(), built_in_languages().size());
  for (size_t lang = 0; lang < c.languages.size(); ++lang) {
    EXPECT_EQ(c.languages[lang], *utf8_to_utf16(built_in_languages()[lang].ownName));
    for (const TextName& t : text_names()) {
      // Compares emptiness in both directions: a translation may not be missing where English has
      // a text, nor may one appear where English has none.
      EXPECT_EQ(c.texts[size_t(t.number)][lang].empty(), t.english.empty())
          << built_in_languages()[lang].name << " " << t.key;
      // The wording is compared only for texts that English has; for the rest the emptiness check
      // above is the whole test.
      if (!t.english.empty())
        EXPECT_EQ(c.texts[size_t(t.number)][lang], *utf8_to_utf16(built_in_languages()[lang].texts.at(t.number)))
            << built_in_languages()[lang].name << " " << t.key;
    }
  }
}

// A language of the project's own builds with the texts its table leaves
// out taken from the first language, and the warning names them.
TEST(Project, AnIncompleteOwnLanguageIsNamedWithItsMissingTexts) {
  const auto project = [](const std::set<std::string_view>& left_out) {
    std::string toml = "[product]\nname = \"D\"\nlanguages = [\"English\", \"Klingon\", \"German\"]\n[texts.Klingon]\n";
    for (const TextName& t : text_names())
      if (!t.english.empty() && !left_out.count(t.key)) toml += std::string(t.key) + " = \"x\"\n";
    return toml + "[texts.German]\nok_button = \"Gut\"\n";
  };
  // Leaves out one text near the start of the table and one further on, numbers 1 and 95, to see
  // that both are found and named in one message.
  ProjectLoad two = load(project({"greeting", "ok_button"}));
  EXPECT_EQ(texts(two.diagnostics), (std::vector<std::string>{
      "p.toml:4: texts.Klingon: warning: 2 texts are not given and are taken from \"English\": greeting, ok_button"}));
  // The message above is a warning, so unlike an error it leaves the project in place.
  ASSERT_TRUE(two.project.has_value());
  // Column 1 is Klingon. Text 95 is the ok_button that was left out and comes from English, while
  // text 49 below was given as "x" and must not be replaced.
  EXPECT_EQ(two.project->config.texts[95][1], u"OK");
  EXPECT_EQ(two.project->config.texts[49][1], u"x");
  // Complete: nothing to say; a built-in language's table may change single texts.
  EXPECT_EQ(texts(load(project({})).diagnostics), std::vector<std::string>{});
}

// Covers mistakes around built-in language names. The rows compare the complete diagnostics, so
// warnings that accompany an error are part of the expectation.
TEST(Project, BuiltInLanguageErrors) {
  struct Row {
    std::string toml;
    std::vector<std::string> expected;
  };
  // In the first row "Deutsch" collides with the stored name of German, and its table is then
  // still examined as a language of the project's own. Of its 103 missing texts the warning names
  // the first 8 and counts the other 95. In the second row the suggestion is always the English
  // name, which is what languages expects: it is found from a spelling that differs in case and
  // from the language's own name, while Klingon resembles nothing and gets none.
  const Row rows[] = {
      // The shown name of a built-in language is taken.
      {"[product]\nname = \"D\"\nlanguages = [\"German\", \"Deutsch\"]\n[texts.Deutsch]\n",
       {"p.toml:3: product.languages: language names must be unique, not empty and without U+0000: \"Deutsch\"",
        "p.toml:4: texts.Deutsch: warning: 103 texts are not given and are taken from \"German\": background_title, "
        "greeting, already_installed_caption, installed_state, installed_same_version, installed_older_version, "
        "installed_newer_version, already_installed_question and 95 more"}},
      // A name that is neither built in nor given a table: a misspelling, with
      // the built-in name it most likely means.
      {"[product]\nname = \"D\"\nlanguages = [\"English\",\n \"german\", \"Deutsch\", \"Klingon\"]\n",
       {"p.toml:4: product.languages: \"german\" is not a built-in language and has no [texts.german] table; did you "
        "mean \"German\"?",
        "p.toml:4: product.languages: \"Deutsch\" is not a built-in language and has no [texts.Deutsch] table; did you "
        "mean \"German\"?",
        "p.toml:4: product.languages: \"Klingon\" is not a built-in language and has no [texts.Klingon] table"}},
      // An override is a format like any other text.
      {"[product]\nname = \"D\"\nlanguages = [\"German\"]\n[texts.German]\ndrive_not_ready = \"%s\"\n",
       {"p.toml:5: texts.German.drive_not_ready: conversion 1 (%s) takes a text, the installer passes a character"}},
      {"[product]\nname = \"D\"\nlanguages = [\"German\"]\n[texts.German]\nnext_buton = \"x\"\n",
       {"p.toml:5: texts.German.next_buton: unknown key"}},
  };
  for (const Row& row : rows) EXPECT_EQ(texts(load(row.toml).diagnostics), row.expected) << row.toml;
}

// One large project sets many keys at once, with values whose stored form differs from what is
// written. A change of encoding in the record shows up here as a wrong number or string.
TEST(Project, ValuesAreStoredInTheRecordsForms) {
  ScratchDir dir("values");
  // The licence has a UTF-8 byte order mark and bare line feeds, so that the conversion of both
  // can be seen. The RTF file beside it must come through unconverted.
  dir.write("eula.txt", "\xEF\xBB\xBFLine 1\nLine 2\n");
  dir.write("eula.rtf", "{\\rtf1 text}");
  const std::string toml = R"(
[product]
name = "D"
bitness = "64"
time_stamp = 2024-02-03
refused_systems = ["win95", "win10"]
[product.required]
registry_location = "HKLM\\Software\\R"
[installer.progress_placement]
horizontal = "left"
vertical = "top"
[uninstall]
uninstaller_name = "Entfernen ä.exe"
[[uninstall.value]]
name = "N"
type = "number"
data = 12
[wizard]
license_files = ["eula.txt", "eula.rtf"]
[background]
title_color = "#102030"
[background.copyright]
text = "c"
[batches]
pre_install = "a\nb"
[[registry.entry]]
key = "HKCU\\Software\\D"
[[registry.entry]]
key = "HKCU\\Software\\D"
value = "a,b"
data = "say \"hi\""
type = "expand_sz"
action = 6
[[firewall]]
port = 8080
protocols = ["tcp", "udp"]
name = "Web"
[[firewall]]
program = "app.exe"
keep_after_uninstall = true
[[file_deletion]]
path = "*.log"
condition = "size_at_least"
value = 100
at_uninstall = true
[[close_application]]
class = "Notepad"
action = "ask"
at_uninstall = false
[payload]
cipher = "blowfish"
cipher_key = "00112233445566AA"
[flags]
uninstaller = false
restore_point = true
other_bits = [3]
other_header_bits = [31]
)";
  // The scratch folder is the base, which lets license_files name its two files without a path.
  const ProjectLoad l = load(toml, dir.path());
  ASSERT_TRUE(l.project) << ::testing::PrintToString(texts(l.diagnostics));
  const Configuration& c = l.project->config;
  EXPECT_EQ(c.bitness, 1);
  // A date without a time is marked by hour -1, with minute and second 0, so it stays distinct
  // from midnight, whose hour is 0.
  EXPECT_EQ(c.programTimeStamp, (TimeStamp{2024, 2, 3, -1, 0, 0}));
  // Each named system contributes one bit, and the two bits are joined in a single mask.
  EXPECT_EQ(c.refusedSystems, 0x4u | 0x8000u);
  EXPECT_TRUE(bit(c.productFlags, 16));
  EXPECT_EQ(c.requiredProduct.registryLocation, u"HKLM\\Software\\R");
  // The horizontal and the vertical choice are separate parts of one number that are added
  // together.
  EXPECT_EQ(c.progressPlacement, 1u + 8u);
  // The name holds a character outside ASCII, so it is stored as UTF-8 with a leading "|". A plain
  // name such as the default "Uninstall.exe" gets no mark.
  EXPECT_EQ(c.uninstallerName, "|Entfernen \xC3\xA4.exe");
  ASSERT_EQ(c.uninstallValues.size(), 1u);
  EXPECT_EQ(c.uninstallValues[0].type, 4);
  // The TOML number is kept as decimal text; only the type code beside it tells that it is a
  // number.
  EXPECT_EQ(c.uninstallValues[0].data, u"12");
  ASSERT_EQ(c.licenseTexts.size(), 2u);
  // The plain text is stored as UTF-16 with the low byte first. The UTF-8 mark is replaced by FF
  // FE, and each line feed becomes 0D 00 0A 00.
  const Bytes utf16 = {0xFF, 0xFE, 'L', 0, 'i', 0, 'n', 0, 'e', 0, ' ', 0, '1', 0, '\r', 0, '\n', 0,
                       'L', 0, 'i', 0, 'n', 0, 'e', 0, ' ', 0, '2', 0, '\r', 0, '\n', 0};
  EXPECT_EQ(c.licenseTexts[0], utf16);
  EXPECT_EQ(c.licenseTexts[1], testing::bytes_of("{\\rtf1 text}"));
  // The bytes are stored in reverse order: "#102030" has red 10, green 20 and blue 30, and red
  // ends up in the lowest byte.
  EXPECT_EQ(c.titleColor, 0x00302010u);
  EXPECT_EQ(c.copyrightPos, 6);
  // Batch text gets Windows line ends too: the single line feed in "a\nb" becomes a carriage
  // return and a line feed.
  EXPECT_EQ(c.batches[kPreInstallBatch], u"a\r\nb");
  std::u16string registry;
  // registryEntries holds raw bytes, the low byte of each UTF-16 unit first. Two bytes at a time
  // are joined so that the result can be compared as text; the byte count has to be even, as i + 1
  // is read as well.
  for (size_t i = 0; i < c.registryEntries.size(); i += 2) registry += char16_t(c.registryEntries[i] | (c.registryEntries[i + 1] << 8));
  // An entry with only a key is written as the bare key. In the second one the parts are separated
  // by commas, so a,b is quoted to keep its comma from splitting it, and the quotes inside say
  // "hi" are doubled. The type expand_sz becomes 2, and each entry ends with a carriage return and
  // line feed.
  EXPECT_EQ(registry, u"HKCU\\Software\\D\r\nHKCU\\Software\\D,\"a,b\",2,\"say \"\"hi\"\"\",6\r\n");
  // Each rule has four fields separated by semicolons: the port or program, the name, the
  // protocols and the keep mark. Both protocols together give 3. A field that is not set stays as
  // an empty place, so the later ones keep their position, as in "app.exe;;;1".
  EXPECT_EQ(c.firewallText, u"8080;Web;3;\r\napp.exe;;;1\r\n");
  ASSERT_EQ(c.fileDeletions.size(), 1u);
  EXPECT_EQ(c.fileDeletions[0].conditionKind, 5);
  // Like the uninstall value, the size is written as a TOML number and stored as text.
  EXPECT_EQ(c.fileDeletions[0].conditionValue, "100");
  EXPECT_EQ(c.fileDeletions[0].flags, 0x4 | 0x8);
  ASSERT_EQ(c.closeApplications.size(), 1u);
  EXPECT_EQ(c.closeApplications[0].action, 2);
  // Setting at_uninstall to false leaves only the lowest bit of the mask.
  EXPECT_EQ(c.closeApplications[0].passMask, 1);
  EXPECT_TRUE(c.productFlags2 & kFlags2Blowfish);
  // The 16 hex digits are read in pairs, in the order written, and give the 8 bytes of the key.
  EXPECT_EQ(l.project->payload.cipherKey, (std::array<uint8_t, 8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xAA}));
  // Named flags and raw bit lists end up in the same two words: other_bits goes to productFlags
  // and other_header_bits to productFlags2, while uninstaller = false clears a bit that a named
  // flag owns.
  EXPECT_FALSE(bit(c.productFlags, 2));
  EXPECT_TRUE(bit(c.productFlags, 3));
  EXPECT_TRUE(bit(c.productFlags2, 1));
  EXPECT_TRUE(bit(c.productFlags2, 31));
}

// The rule spans two tables, and [flags] comes after [uninstall] in the text, so it can only be
// judged once both are known. The message is still tied to the icon's line, 4, and not to the
// flag's.
TEST(Project, UninstallerIconNeedsAnUninstaller) {
  ScratchDir dir("icon");
  // The content is no real icon. The test expects the bytes to be stored exactly as they are in
  // the file.
  dir.write("u.ico", "icon");
  const ProjectLoad l = load("[product]\nname = \"D\"\n[uninstall]\nicon = \"u.ico\"\n[flags]\nuninstaller = false\n", dir.path());
  EXPECT_EQ(texts(l.diagnostics),
            std::vector<std::string>{"p.toml:4: uninstall.icon: an uninstaller icon needs flags.uninstaller = true"});
  // Without a [flags] table the same icon is accepted, because the uninstaller flag is on by
  // default.
  EXPECT_EQ(configuration("[product]\nname = \"D\"\n[uninstall]\nicon = \"u.ico\"\n", dir.path()).uninstallerIcon,
            testing::bytes_of("icon"));
}

// Mistakes in several [[file]] entries must all be reported in one load, in the order of the
// entries, and one entry can give more than one message.
TEST(Project, FileEntryMistakesAreReported) {
  ScratchDir dir("files");
  dir.write("app.exe", "MZ");
  // In the fourth entry the pattern does match app.exe, so its messages concern only the name and
  // the attribute. The second entry has both an unreadable source and an unknown key, which shows
  // that a failed source does not stop the check of the other keys.
  const ProjectLoad l = load("[product]\nname = \"D\"\n[[file]]\nsource = \"app.exe\"\nkind = \"font\"\nversion = \"1\"\n"
                             "[[file]]\nsource = \"gone.exe\"\nkindd = 1\n"
                             "[[file]]\nsource = \"nothing/*.txt\"\n"
                             "[[file]]\nsource = \"*.exe\"\nname = \"x\"\nattributes = [\"shiny\"]\n",
                             dir.path());
  EXPECT_FALSE(l.project);
  // The messages quote the full place that was searched, which depends on where the scratch folder
  // lies, so the expected strings are put together at run time.
  const std::string where = dir.path().string();
  EXPECT_EQ(texts(l.diagnostics),
            (std::vector<std::string>{"p.toml:6: file[1].version: a version belongs to the kinds system_shared, "
                                      "system_com_server, system_type_library and versioned",
                                      "p.toml:8: file[2].source: cannot read the file \"gone.exe\" (looked for \"" +
                                          where + "/gone.exe\")",
                                      "p.toml:9: file[2].kindd: unknown key; did you mean kind?",
                                      "p.toml:11: file[3].source: the pattern \"nothing/*.txt\" matches no file (looked "
                                      "below \"" + where + "/nothing\", which is not a folder)",
                                      "p.toml:14: file[4].name: a pattern names its files itself; use folder",
                                      "p.toml:15: file[4].attributes: unknown attribute \"shiny\""}));
}

// These mistakes would otherwise concern the packing step or the installed result; here they are
// found while the project is loaded, from the file names, sizes and keys alone.
TEST(Project, FileEntryMistakesFoundBeforePacking) {
  ScratchDir dir("files-early");
  dir.write("a.txt", "a");
  dir.write("b.txt", "b");
  dir.write("c.txt", "c");
  // \xE9 followed by a dot is not a valid UTF-8 sequence. Creating this file needs a file system
  // that accepts arbitrary bytes in names.
  dir.write("latin1/caf\xE9.txt", "not UTF-8");
  dir.write("latin1/plain.txt", "p");
  // x.txt and sub/X.txt differ only in case. They lie in different folders here, but clash once a
  // destination drops the sub-folder, because installed names are compared without regard to case.
  dir.write("tree/x.txt", "1");
  dir.write("tree/sub/X.txt", "2");
  dir.write("tree/sub/y.txt", "3");
  // Above the installer's part-size limit; sparse, so it costs no disk space.
  std::filesystem::resize_file(dir.write("huge.bin", ""), 0x40000001ull);
  const ProjectLoad l = load("[product]\nname = \"D\"\n"
                             "[[file]]\nname = \"x\"\n"
                             "[[file]]\nsource = \"a.txt\"\nname = \"\"\n"
                             "[[file]]\nsource = \"*.bin\"\n"
                             "[[file]]\nsource = \"a.txt\"\ntime_stamp = 1600-12-31T23:59:59\n"
                             "[[file]]\nsource = \"latin1/*.txt\"\n"
                             "[[file]]\nsource = \"b.txt\"\nworking_folder = \"w\"\napplet_clsid = \"{1}\"\n"
                             "msi_ui_level = 2\nicon = \"a.ico\"\n"
                             "[[file]]\nsource = \"c.txt\"\nkind = \"control_panel_applet\"\nworking_folder = \"w\"\n"
                             // Matches that one destination would lay on top of each other.
                             "[[file]]\nsource = \"tree/**/*.txt\"\ndestination = 'bin\\'\n"
                             "[[file]]\nsource = \"tree/sub/*.txt\"\ndestination = 'one.txt'\n"
                             // Distinct names in one folder, and a single match, are fine.
                             "[[file]]\nsource = \"tree/sub/*.txt\"\ndestination = 'lib\\'\n"
                             "[[file]]\nsource = \"tree/*.txt\"\ndestination = 'two.txt'\n",
                             dir.path());
  EXPECT_FALSE(l.project);
  // The clashing pairs name the matches by their path below the pattern's fixed folder, in byte
  // order: "sub\X.txt" comes before "x.txt" because s sorts before x.
  EXPECT_EQ(texts(l.diagnostics),
            (std::vector<std::string>{
                "p.toml:3: file[1].source: required",
                "p.toml:7: file[2].name: may not be empty",
                "p.toml:9: file[3].source: the file \"huge.bin\" is larger than the installer's limit of 0x40000000 bytes",
                "p.toml:12: file[4].time_stamp: years before 1601 cannot be stored as a file time",
                "p.toml:14: file[5].source: the file name \"caf\xE9.txt\" is not valid UTF-8",
                "p.toml:18: file[6].applet_clsid: belongs to kind control_panel_applet",
                "p.toml:19: file[6].msi_ui_level: belongs to kind msi_package",
                "p.toml:20: file[6].icon: is stored only with desktop_shortcut or start_menu_shortcut",
                "p.toml:24: file[7].working_folder: belongs to kinds application and startup_application",
                "p.toml:27: file[8].destination: the matches \"sub\\X.txt\" and \"x.txt\" would both be installed as "
                "\"bin\\x.txt\"; use folder instead, which keeps each name and sub-folder",
                "p.toml:30: file[9].destination: the matches \"X.txt\" and \"y.txt\" would both be installed as "
                "\"one.txt\"; use folder instead, which keeps each name and sub-folder"}));
}

TEST(Project, TimeStampsAreStoredAsUtc) {
  ScratchDir dir("stamps");
  dir.write("a.txt", "a");
  struct Row {
    std::string value;
    FileTimeStamp expected;
  };
  // The offset is subtracted to reach UTC: 01:30 at +02:00 is 23:30 on the day before, and
  // 23:30:05 at -01:00 is 00:30:05 on the next day. The rows choose dates where this also changes
  // the month, the year or the leap day.
  const Row rows[] = {
      {"2024-05-01T12:00:00", {2024, 5, 1, 12, 0, 0}},         // no offset: taken as UTC
      {"2024-05-01T12:00:00Z", {2024, 5, 1, 12, 0, 0}},
      {"2024-05-01T01:30:00+02:00", {2024, 4, 30, 23, 30, 0}},  // back over a month's end
      {"2024-12-31T23:30:05-01:00", {2025, 1, 1, 0, 30, 5}},    // forward over a year's end
      {"2024-02-28T23:00:00-01:00", {2024, 2, 29, 0, 0, 0}},    // a leap day
      {"2024-05-01", {2024, 5, 1, -1, 0, 0}},                   // a date alone has no time
  };
  for (const Row& row : rows) {
    // The same value is written for the product and for a file, so both places must treat offsets
    // and bare dates alike.
    const ProjectLoad l = load("[product]\nname = \"D\"\ntime_stamp = " + row.value +
                                   "\n[[file]]\nsource = \"a.txt\"\ntime_stamp = " + row.value + "\n",
                               dir.path());
    ASSERT_TRUE(l.project) << row.value << ::testing::PrintToString(texts(l.diagnostics));
    const FileTimeStamp& f = l.project->files.at(0).entry.time;
    const TimeStamp& p = l.project->config.programTimeStamp;
    // The two stamps have different types. Spreading their fields into vectors lets one expected
    // list serve both and prints all six numbers when they differ.
    const std::vector<int32_t> want = {row.expected.year, row.expected.month,  row.expected.day,
                                       row.expected.hour, row.expected.minute, row.expected.second};
    EXPECT_EQ((std::vector<int32_t>{f.year, f.month, f.day, f.hour, f.minute, f.second}), want) << row.value;
    EXPECT_EQ((std::vector<int32_t>{p.year, p.month, p.day, p.hour, p.minute, p.second}), want) << row.value;
  }
}

// Follows [[file]] entries to the records made from them: a single file with many keys, a pattern
// that yields several records, and a file that relies on its own time on disk.
TEST(Project, FileEntriesBecomeRecords) {
  ScratchDir dir("records");
  dir.write("app.exe", "MZ");
  // b.txt is created before a.txt so that the expected order cannot come from the order of
  // creation. skip.bin lies among the matches and must be left out by the pattern.
  dir.write("data/b.txt", "b");
  dir.write("data/a.txt", "a");
  dir.write("data/sub/c.txt", "c");
  dir.write("data/sub/skip.bin", "x");
  dir.write("data/\xC3\xA9t\xC3\xA9.txt", "e");
  const std::filesystem::path stamped = dir.write("stamped.dll", "MZ");
  // Gives the file a known modification time, 2021-03-04 05:06:07 UTC. from_sys converts it
  // because the file clock may count from a different epoch than the system clock.
  std::filesystem::last_write_time(stamped, std::filesystem::file_time_type::clock::from_sys(
                                                std::chrono::sys_days{std::chrono::year(2021) / 3 / 4} +
                                                std::chrono::hours(5) + std::chrono::minutes(6) + std::chrono::seconds(7)));
  // The three entries differ in how they treat time: the first gives one, the second turns it off
  // with false, and the third says nothing.
  const ProjectLoad l = load(
      "[product]\nname = \"D\"\n"
      "[[file]]\nsource = \"app.exe\"\nname = \"bin\\\\tool.exe\"\ndesktop_shortcut = true\nshortcut_name = \"T\"\n"
      "overwrite = \"only_if_absent\"\nattributes = [\"readonly\", \"hidden\"]\ntime_stamp = 2020-01-02T03:04:05\n"
      "icon = \"tool.ico\"\n"
      "[[file]]\nsource = \"data/**/*.txt\"\nfolder = \"docs\"\ntime_stamp = false\npermanent = true\n"
      "[[file]]\nsource = \"stamped.dll\"\nkind = \"system_shared\"\ndestination = \"w\\\\\"\n",
      dir.path());
  ASSERT_TRUE(l.project) << ::testing::PrintToString(texts(l.diagnostics));
  const std::vector<FileSpec>& f = l.project->files;
  // One record for app.exe, four for the pattern and one for stamped.dll. The indexes used below
  // depend on this count and order.
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].entry.name, "bin\\tool.exe");
  // The shortcut flag and the overwrite mode share one number, so both must be present and nothing
  // else.
  EXPECT_EQ(f[0].entry.flags, file_flags::DesktopShortcut | overwrite_mode_bits(OverwriteMode::OnlyIfAbsent));
  // readonly is 1 and hidden is 2, as in the Windows file attributes, and together they make 3.
  EXPECT_EQ(f[0].entry.attributes, 0x3);
  EXPECT_EQ(f[0].entry.text_a, "T");
  // The icon is stored as a name only: no tool.ico was created in the scratch folder, and the
  // project still loads.
  EXPECT_EQ(f[0].entry.icon, "tool.ico");
  EXPECT_EQ(f[0].entry.time.year, 2020);
  EXPECT_EQ(f[0].entry.time.second, 5);
  // The pattern's matches in byte order of their paths below "data".
  const std::vector<std::string> names = {f[1].entry.name, f[2].entry.name, f[3].entry.name, f[4].entry.name};
  // Each name is the folder plus the path below "data", with backslashes. The accented name comes
  // last because its first byte, C3, is higher than any ASCII letter, and its "|" stands before
  // the whole path, not before the file name.
  EXPECT_EQ(names, (std::vector<std::string>{"docs\\a.txt", "docs\\b.txt", "docs\\sub\\c.txt",
                                             "|docs\\\xC3\xA9t\xC3\xA9.txt"}));
  // The keys of a pattern entry apply to each of its matches. time_stamp = false leaves the record
  // without a date, even though the files on disk have one, and -1 means that no attributes were
  // given.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(f[i].entry.flags, file_flags::Permanent);
    EXPECT_FALSE(f[i].entry.time.has_date());
    EXPECT_EQ(f[i].entry.attributes, -1);
  }
  EXPECT_EQ(f[5].entry.kind, 6);
  EXPECT_EQ(f[5].entry.wide_destination, u"w\\");
  EXPECT_EQ(f[5].entry.text_a, "");  // no version resource
  // With no time_stamp key the record takes the file's modification time, in UTC, down to the
  // second.
  const FileTimeStamp t = f[5].entry.time;
  EXPECT_EQ((std::vector<int32_t>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::vector<int32_t>{2021, 3, 4, 5, 6, 7}));
}

// Ties the documentation to the tables in the code: a flag or text added there without a line in
// the project file's description fails here.
TEST(Project, DocumentationNamesEveryKey) {
  std::ifstream in(std::string(CAVALON_SOURCE_DIR) + "/docs/project-file.md");
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened reads as an empty string, so this stops the test before each
  // key is reported as missing.
  ASSERT_FALSE(doc.empty());
  // The backticks belong to the search, so a key that is merely part of a longer key does not
  // count as found.
  for (const FlagName& f : flag_names()) EXPECT_NE(doc.find("`" + std::string(f.key) + "`"), std::string::npos) << f.key;
  for (const TextName& t : text_names()) {
    // Number and key must stand in the same table row, so a renumbered text is noticed as well as
    // a renamed one.
    EXPECT_NE(doc.find("| " + std::to_string(t.number) + " | `" + std::string(t.key) + "` |"), std::string::npos)
        << t.key;
  }
}

// Every key of the field list that the project reads is documented in the
// section of its table: "`[table]`" or "`[[list]]`", up to the next heading.
TEST(Project, DocumentationNamesEveryKeyOfTheFieldList) {
  std::ifstream in(std::string(CAVALON_SOURCE_DIR) + "/docs/project-file.md");
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(doc.empty());
  // Returns the text from the table's heading to the next heading of whatever level. Searching for
  // "# " before the name matches headings of any depth, since the last # always precedes the
  // space. A missing heading gives an empty string, so each key looked up in it is then reported.
  const auto section = [&](std::string_view table, bool list) {
    const std::string heading = list ? "`[[" + std::string(table) + "]]`" : "`[" + std::string(table) + "]`";
    const size_t at = doc.find("# " + heading);
    if (at == std::string::npos) return std::string();
    const size_t end = doc.find("\n#", at);
    return doc.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  // Looks only in the section of the key's own table, because the same key, such as name, occurs
  // in several tables. The check does not stop the test, so one run lists every gap.
  const auto documented = [&](std::string_view table, bool list, std::string_view key) {
    const std::string text = section(table, list);
    EXPECT_NE(text.find("`" + std::string(key) + "`"), std::string::npos)
        << key << " in " << (list ? "[[" : "[") << table << (list ? "]]" : "]");
  };
  // Counts the lookups. The lower bound at the end fails the test if the macros below expand to
  // little or nothing, which would otherwise pass unnoticed.
  int checked = 0;
// Handles one field of a list's entry and uses the list_key of the place where it is expanded. A
// field of the form deletion_flags or pass_mask has no single key in the project: its bits are
// separate keys, so each bit's name is looked up instead.
#define CAVALON_DOCUMENTED_ITEM(encoding, form, need, stub, builder, key)                                        \
  if (Form::form == Form::deletion_flags) {                                                                      \
    CAVALON_DELETION_FLAG_BITS(CAVALON_DOCUMENTED_BIT)                                                           \
  } else if (Form::form == Form::pass_mask) {                                                                    \
    CAVALON_PASS_MASK_BITS(CAVALON_DOCUMENTED_BIT)                                                               \
  } else {                                                                                                       \
    documented(list_key, true, key), ++checked;                                                                  \
  }
// Used by the macro above although it is defined after it. That works because macro names are
// resolved at the point of expansion, which comes only with CAVALON_CONFIG_RECORD below.
#define CAVALON_DOCUMENTED_BIT(mask, name, by_default) documented(list_key, true, name), ++checked;
// Handles one value of the record. Four forms are skipped, and a placement only needs a section of
// its own. A list is matched by its key to its field list; the final else takes whatever is left
// as close_application, so a new list needs its own branch or it is checked against the wrong
// fields. For other forms the key is split into its table and its name.
#define CAVALON_DOCUMENTED_VALUE(field, encoding, form, presence, stub, builder, key, step)                      \
  switch (Form::form) {                                                                                         \
    case Form::reserved: case Form::flag_words: case Form::entries: case Form::firewall: break;                 \
    case Form::placement: EXPECT_NE(section(key, false), "") << key; ++checked; break;                          \
    case Form::list: {                                                                                          \
      const std::string_view list_key = key;                                                                    \
      if (list_key == "file_deletion") { CAVALON_FILE_DELETION_FIELDS(CAVALON_DOCUMENTED_ITEM) }                 \
      else if (list_key == "association") { CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_DOCUMENTED_ITEM) }          \
      else if (list_key == "shortcut") { CAVALON_SHORTCUT_FIELDS(CAVALON_DOCUMENTED_ITEM) }                     \
      else if (list_key == "uninstall.value") { CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_DOCUMENTED_ITEM) }       \
      else { CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_DOCUMENTED_ITEM) }                                        \
      break;                                                                                                    \
    }                                                                                                           \
    default: documented(key_table(key), false, key_name(key)), ++checked;                                       \
  }
  // Expands the macro once for each value of the record, so a value added to the list is checked
  // without a change here.
  CAVALON_CONFIG_RECORD(CAVALON_DOCUMENTED_VALUE)
#undef CAVALON_DOCUMENTED_VALUE
#undef CAVALON_DOCUMENTED_ITEM
#undef CAVALON_DOCUMENTED_BIT
  EXPECT_GT(checked, 120);
}

}  // namespace
}  // namespace cavalon::authoring
