// The rules that keep a project's files, names and texts what Windows and the
// installer will make of them.
#include <gtest/gtest.h>

#include <cmath>

#include "authoring/build_values.h"
#include "authoring/builder.h"
#include "authoring/build_error.h"
#include "authoring/nearest_name.h"
#include "authoring/project.h"
#include "authoring/test_fixtures.h"
#include "authoring/text_encoding.h"
#include "authoring/variable_check.h"

namespace cavalon::authoring {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

// Turns each diagnostic into its full line, such as "p.toml:4: file[1].name: ...", and keeps the
// order in which they were collected. A test that compares the whole vector therefore also checks
// the number and order of the reports, and that nothing else was reported.
std::vector<std::string> texts(const Diagnostics& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) out.push_back(d.text());
  return out;
}

// Gives the stored names in install order as UTF-8, so that they compare with plain literals. Only
// entry.name is read: two files with different base folders can both show up as "a.dll" here.
std::vector<std::string> names(const Project& p) {
  std::vector<std::string> out;
  for (const FileSpec& f : p.files) out.push_back(path_text_to_utf8(f.entry.name));
  return out;
}

constexpr const char* kHead = "[product]\nname = \"D\"\n";

TEST(ProjectNames, InstalledNamesAreCheckedAsWindowsSeesThem) {
  ScratchDir dir("names");
  dir.write("a.txt", "a");
  dir.write("tree/x.txt", "x");
  // One [[file]] entry for each row. Backslash paths are in TOML's single quotes, which know no
  // escapes, so the loader gets them exactly as written; in double quotes a backslash would begin
  // an escape.
  struct Row {
    std::string entry;     // the lines after [[file]]
    std::string expected;  // the one diagnostic's text after "p.toml:N: ", or the stored name
    bool ok;
  };
  const Row rows[] = {
      {"source = \"a.txt\"\nname = \"docs/readme.txt\"", "docs\\readme.txt", true},
      {"source = \"a.txt\"\nfolder = \"x/y\"", "x\\y\\a.txt", true},
      {"source = \"tree/*.txt\"\nfolder = \"a/b/\"", "a\\b\\x.txt", true},
      {"source = \"a.txt\"\nname = '..\\..\\escaped.txt'",
       "file[1].name: the installed name \"..\\..\\escaped.txt\" leaves its folder (\".\" or \"..\")", false},
      {"source = \"a.txt\"\nfolder = '..\\..\\..'", "file[1].folder: \"..\\..\\..\" leaves its folder (\".\" or \"..\")", false},
      {"source = \"a.txt\"\nname = 'C:\\windows\\x.dll'",
       "file[1].name: the installed name \"C:\\windows\\x.dll\" is not relative (a drive, root or network path)", false},
      {"source = \"a.txt\"\nname = '/etc/x'", "file[1].name: the installed name \"\\etc\\x\" is not relative (a drive, root or network path)", false},
      {"source = \"a.txt\"\nname = 'logs\\nul.txt'",
       "file[1].name: the installed name \"logs\\nul.txt\" names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9)", false},
      {"source = \"a.txt\"\nname = 'COM1'", "file[1].name: the installed name \"COM1\" names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9)", false},
      {"source = \"a.txt\"\nname = 'x\\a:b'",
       "file[1].name: the installed name \"x\\a:b\" holds a character Windows forbids in names (< > : \" / | ? *)", false},
      {"source = \"a.txt\"\nname = 'dot.'", "file[1].name: the installed name \"dot.\" has a part ending in a dot or blank", false},
      {"source = \"a.txt\"\ndestination = '..\\up.txt'", "file[1].destination: \"..\\up.txt\" leaves its folder (\".\" or \"..\")", false},
      {"source = \"a.txt\"\ndestination = 'bin/sub/'", "bin\\sub\\", true},
      {"source = \"a.txt\"\ndestination = '%DesktopDir%\\Demo\\'", "%DesktopDir%\\Demo\\", true},
      {"source = \"a.txt\"\ndestination = '%DesktopDir%\\..\\x'", "file[1].destination: \"%DesktopDir%\\..\\x\" leaves its folder (\".\" or \"..\")", false},
  };
  for (const Row& row : rows) {
    const ProjectLoad l = load_project_text(std::string(kHead) + "[[file]]\n" + row.entry + "\n", "p.toml", dir.path());
    if (row.ok) {
      // The project has to be checked before it is dereferenced, since it is empty after any
      // error. An ASSERT leaves the whole test function, so the rows after a failing one do not
      // run; the row's text is printed to tell which one it was.
      ASSERT_TRUE(l.project) << row.entry << ::testing::PrintToString(texts(l.diagnostics));
      const FileEntry& e = l.project->files.at(0).entry;
      // An entry with a destination is compared by that destination, any other by its stored name,
      // so one expected column serves both kinds of row.
      EXPECT_EQ(e.wide_destination.empty() ? path_text_to_utf8(e.name) : utf16_to_utf8(e.wide_destination), row.expected)
          << row.entry;
    } else {
      ASSERT_EQ(l.diagnostics.size(), 1u) << row.entry << ::testing::PrintToString(texts(l.diagnostics));
      const std::string text = l.diagnostics[0].text();
      // Drops everything up to the first blank, that is "p.toml:4:", and leaves the text from the
      // key onwards. This relies on the project name "p.toml" holding no blank.
      EXPECT_EQ(text.substr(text.find(' ') + 1), row.expected) << row.entry;
      EXPECT_FALSE(l.project);
    }
  }
}

TEST(ProjectNames, TwoEntriesReachingOneDestination) {
  ScratchDir dir("duplicates");
  dir.write("app/a.dll", "a");
  dir.write("app/Plugins/p.dll", "p");
  dir.write("app/Plugins/readme.txt", "r");
  // These two names differ only by case, so the row that uses them needs a host file system that
  // keeps both. Where case is ignored, the second write would land on the first file and there
  // would be no clash to report.
  dir.write("case/sub/A.txt", "1");
  dir.write("case/sub/a.TXT", "2");
  // An empty `stored` means that the project must not load. A row with only a warning therefore
  // lists its stored names as well as the diagnostic.
  struct Row {
    std::string entries;
    std::vector<std::string> expected;  // diagnostics
    std::vector<std::string> stored;    // names, when it loads
  };
  const Row rows[] = {
      // Overlapping patterns: an error naming both entries...
      {"[[file]]\nsource = \"app/**/*\"\n[[file]]\nsource = \"app/Plugins/*.dll\"\nfolder = \"PLUGINS\"\nkind = \"shared\"\n"
       "[[file]]\nsource = \"app/Plugins/*.dll\"\nfolder = 'plugins'\n",
       {"p.toml:9: file[3].source: \"plugins\\p.dll\" reaches the same destination as \"Plugins\\p.dll\" of file[1] "
        "(p.toml:3); give override = true in file[3] to replace it"},
       {}},
      // ...unless the later one overrides: the file is stored once, with the later options.
      {"[[file]]\nsource = \"app/**/*\"\n[[file]]\nsource = \"app/Plugins/*.dll\"\nfolder = 'plugins'\noverride = true\n",
       {},
       {"Plugins\\readme.txt", "a.dll", "plugins\\p.dll"}},  // matches in byte order
      // Host names that differ only by case are one file on Windows.
      {"[[file]]\nsource = \"case/**/*\"\n",
       {"p.toml:3: file[1].source: the matches \"sub\\A.txt\" and \"sub\\a.TXT\" are one file on Windows, which ignores case"},
       {}},
      // A destination that names the same file as another entry's name.
      {"[[file]]\nsource = \"app/a.dll\"\nname = 'bin\\x.dll'\n[[file]]\nsource = \"app/Plugins/p.dll\"\ndestination = 'BIN\\'\n"
       "name = 'X.dll'\n",
       {"p.toml:6: file[2].source: \"X.dll\" reaches the same destination as \"bin\\x.dll\" of file[1] (p.toml:3); give "
        "override = true in file[2] to replace it"},
       {}},
      // Different base folders never clash.
      {"[[file]]\nsource = \"app/a.dll\"\n[[file]]\nsource = \"app/a.dll\"\nkind = \"shared\"\n", {}, {"a.dll", "a.dll"}},
      // An override that replaces nothing is probably a mistake, but harmless.
      {"[[file]]\nsource = \"app/a.dll\"\noverride = true\n",
       {"p.toml:3: file[1].override: warning: no earlier entry reaches a destination of this one"},
       {"a.dll"}},
  };
  for (const Row& row : rows) {
    const ProjectLoad l = load_project_text(std::string(kHead) + row.entries, "p.toml", dir.path());
    // Diagnostics are compared in every row, including those that load. This keeps an override
    // that does its work from producing an unexpected warning.
    EXPECT_EQ(texts(l.diagnostics), row.expected) << row.entries;
    if (row.stored.empty()) {
      EXPECT_FALSE(l.project) << row.entries;
    } else {
      ASSERT_TRUE(l.project) << row.entries;
      // The order matters too. With the override, the first entry gives up Plugins\p.dll, and the
      // file appears at the place of the later entry, spelled as that entry spells it:
      // "plugins\p.dll" after "a.dll".
      EXPECT_EQ(names(*l.project), row.stored) << row.entries;
    }
  }
}

TEST(ProjectNames, ExcludesAndAbsolutePatterns) {
  ScratchDir dir("excludes");
  dir.write("app/bin/tool.exe", "t");
  dir.write("app/bin/tool.pdb", "p");
  dir.write("app/.git/config", "g");
  dir.write("app/docs/a.txt", "a");
  struct Row {
    std::string entry;
    std::vector<std::string> stored;
  };
  // generic_string() gives forward slashes on every host. The path goes into a double-quoted TOML
  // string, where the backslashes of a native Windows path would be read as escapes.
  const std::string absolute = dir.path().generic_string() + "/app/**/*";
  const Row rows[] = {
      {"source = \"app/**/*\"\nexclude = [\"*.pdb\", \".git\"]", {"bin\\tool.exe", "docs\\a.txt"}},
      {"source = \"app/**/*\"\nexclude = [\"docs/*\", \"bin/*.exe\"]", {".git\\config", "bin\\tool.pdb"}},
      {"source = \"app/**/*\"\nexclude = [\"bin\"]", {".git\\config", "docs\\a.txt"}},
      {"source = \"" + absolute + "\"\nexclude = [\".git\", \"bin\"]", {"docs\\a.txt"}},
  };
  for (const Row& row : rows) {
    const ProjectLoad l = load_project_text(std::string(kHead) + "[[file]]\n" + row.entry + "\n", "p.toml", dir.path());
    ASSERT_TRUE(l.project) << row.entry << ::testing::PrintToString(texts(l.diagnostics));
    EXPECT_EQ(names(*l.project), row.stored) << row.entry;
  }
  // Everything excluded, an exclude without a pattern, a pattern below a missing folder.
  const ProjectLoad l = load_project_text(std::string(kHead) +
                                              "[[file]]\nsource = \"app/docs/*\"\nexclude = [\"*.txt\"]\n"
                                              "[[file]]\nsource = \"app/docs/a.txt\"\nexclude = [\"*.txt\"]\n"
                                              "[[file]]\nsource = \"/no/such/place/**/*\"\n",
                                          "p.toml", dir.path());
  EXPECT_EQ(texts(l.diagnostics),
            (std::vector<std::string>{
                "p.toml:4: file[1].source: the pattern \"app/docs/*\" matches no file that is not excluded (looked below \"" +
                    (dir.path() / "app/docs").string() + "\")",
                "p.toml:8: file[2].exclude: excludes belong to a pattern source",
                "p.toml:10: file[3].source: the pattern \"/no/such/place/**/*\" matches no file (looked below "
                "\"/no/such/place\", which is not a folder)"}));
}

TEST(ProjectNames, VersionedNeedsAVersion) {
  ScratchDir dir("versioned");
  // Two bytes are enough to be a source file but leave no room for a version resource, so the
  // loader finds no version to fill in.
  dir.write("plain.dll", "MZ");
  const ProjectLoad l = load_project_text(std::string(kHead) + "[[file]]\nsource = \"plain.dll\"\nkind = \"versioned\"\n"
                                                               "[[file]]\nsource = \"plain.dll\"\nname = \"given.dll\"\n"
                                                               "kind = \"versioned\"\nversion = \"1.2\"\n",
                                          "p.toml", dir.path());
  // A warning: the installer compares dates instead, but that is seldom what was meant.
  EXPECT_EQ(texts(l.diagnostics),
            (std::vector<std::string>{"p.toml:5: file[1].kind: warning: kind versioned compares file versions, but "
                                      "\"plain.dll\" has no version resource, so the installer compares dates; give "
                                      "version = \"...\" or another kind"}));
  // The missing version is only a warning, so both files are there. The first is stored with an
  // empty version text and the second with the "1.2" given in the project. The second entry has a
  // name of its own because both take the same source and would otherwise reach one destination.
  ASSERT_TRUE(l.project);
  EXPECT_EQ(l.project->files[0].entry.text_a, "");
  EXPECT_EQ(l.project->files[1].entry.text_a, "1.2");
}

// Stands in for the process environment, so that the results do not depend on the machine. VERSION
// is defined here as well as in the build values, with another text, to show which of the two
// wins. Returning nullopt means "not defined", which is different from a variable that is defined
// but empty.
std::optional<std::string> test_environment(const std::string& name) {
  if (name == "FROM_ENV") return std::string("env");
  if (name == "VERSION") return std::string("from-environment");
  return std::nullopt;
}

TEST(BuildValues, SubstitutedIntoEveryText) {
  // EMPTY is defined with no text. It must be replaced by nothing, as in "1.2env!", and not be
  // reported as missing.
  const BuildValues values = {{"VERSION", "1.2"}, {"EMPTY", ""}};
  struct Row {
    std::string text, expected, problem;
  };
  // "$${" is the escape for a literal "${", while a "$" not followed by a brace, as in "$5", stays
  // as it is. A name may not begin with a digit, so "${1x}" gets the same message as a value that
  // is never closed.
  const Row rows[] = {
      {"app ${VERSION}", "app 1.2", ""},
      {"${VERSION}${FROM_ENV}${EMPTY}!", "1.2env!", ""},  // -D before the environment
      {"$${VERSION} costs $5", "${VERSION} costs $5", ""},
      {"${MISSING}", "", "the build value MISSING is not defined (give -D MISSING=VALUE or set it in the environment)"},
      {"${1x}", "", "\"${\" begins a build value ${NAME} (letters, digits and \"_\", closed by \"}\"); write \"$${\" for the text \"${\""},
      {"${VERSION", "", "\"${\" begins a build value ${NAME} (letters, digits and \"_\", closed by \"}\"); write \"$${\" for the text \"${\""},
  };
  for (const Row& row : rows) {
    const Substitution s = substitute_build_values(row.text, values, test_environment);
    EXPECT_EQ(s.problem, row.problem) << row.text;
    // The text is compared only when no problem is expected. In the rows with a problem, the empty
    // `expected` is a filler and says nothing about the text that comes back.
    if (row.problem.empty()) EXPECT_EQ(s.text, row.expected) << row.text;
  }
  ProjectOptions options;
  options.values = values;
  options.environment = test_environment;
  const ProjectLoad l = load_project_text(
      "[product]\nname = \"Demo ${VERSION}\"\nversion = \"${VERSION}\"\ncompany = \"${FROM_ENV}\"\n[[shortcut]]\ntarget = \"${NOPE}\"\n",
      "p.toml", ".", options);
  EXPECT_EQ(texts(l.diagnostics),
            std::vector<std::string>{"p.toml:6: shortcut[1].target: the build value NOPE is not defined (give -D "
                                     "NOPE=VALUE or set it in the environment)"});
  const ProjectLoad good = load_project_text("[product]\nname = \"Demo ${VERSION}\"\nversion = \"${VERSION}\"\n", "p.toml", ".", options);
  ASSERT_TRUE(good.project);
  // The same values passed through the loader end up in the configuration as UTF-16, already
  // replaced.
  EXPECT_EQ(good.project->config.productName, u"Demo 1.2");
  EXPECT_EQ(good.project->config.productVersion, u"1.2");
}

TEST(BuildValues, VersionFromAFilesVersionResource) {
  ScratchDir dir("version-from");
  dir.write("plain.exe", "MZ");
  const ProjectLoad l = load_project_text(
      "[product]\nname = \"D\"\nversion_from = \"plain.exe\"\n", "p.toml", dir.path());
  EXPECT_EQ(texts(l.diagnostics),
            std::vector<std::string>{"p.toml:3: product.version_from: the file \"plain.exe\" has no version resource"});
  const ProjectLoad both = load_project_text("[product]\nname = \"D\"\nversion = \"1\"\nversion_from = \"plain.exe\"\n",
                                             "p.toml", dir.path());
  EXPECT_EQ(texts(both.diagnostics),
            std::vector<std::string>{"p.toml:4: product.version_from: give either version or version_from"});
  // The stub carries a version resource of its own.
  fs::copy_file(CAVALON_STUB, dir.path() / "app.exe");
  const ProjectLoad good = load_project_text("[product]\nname = \"D\"\nversion_from = \"app.exe\"\n", "p.toml", dir.path());
  ASSERT_TRUE(good.project) << ::testing::PrintToString(texts(good.diagnostics));
  // Only the form is checked, some text with a dot in it, and not a particular number, so that a
  // new version of the stub does not break this test.
  EXPECT_FALSE(good.project->config.productVersion.empty());
  EXPECT_NE(good.project->config.productVersion.find(u'.'), std::u16string::npos);
}

TEST(Hints, UnknownVariablesAndKeys) {
  // Each unknown variable is written as "name=suggestion". Nothing follows the "=" when no known
  // name is near enough, as for %Zzzzzzzzzzzz%.
  struct Row {
    std::string text;
    std::vector<std::string> unknown;  // name -> suggestion, as "name=suggestion"
  };
  const Row rows[] = {
      {"%InstallPath%\\readme.txt", {"%InstallPath%=%InstallDir%"}},
      {"%installdir%\\a;%WinDir%;%SystemRoot%;%PATH%;%ERRORLEVEL%", {}},  // installation, system and cmd names
      {"%s of %d, 100%% done, %1 %~dp0 %%i", {}},                           // formats and batch forms
      {"%OldVersionMajor% %oldversionmajor%", {"%oldversionmajor%=%OldVersionMajor%"}},  // a case-sensitive one
      {"%Zzzzzzzzzzzz%", {"%Zzzzzzzzzzzz%="}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> got;
    for (const UnknownVariable& v : unknown_variables(row.text)) got.push_back(v.name + "=" + v.suggestion.value_or(""));
    EXPECT_EQ(got, row.unknown) << row.text;
  }
  // Covers the kinds of slip that should get a hint: swapped letters ("compnay", "nmae"), a
  // shortened name ("dest") and a missing first word ("folder_rights"). Where two candidates
  // contain the text, as with the two "..._folder_rights" names, the shorter one is expected.
  // "colour" is near neither candidate and gets no hint, since a wrong one would mislead.
  EXPECT_EQ(nearest_name("compnay", {"company", "name", "version"}), "company");
  EXPECT_EQ(nearest_name("dest", {"destination", "desktop_shortcut"}), "destination");
  EXPECT_EQ(nearest_name("colour", {"name", "kind"}), std::nullopt);
  EXPECT_EQ(nearest_name("folder_rights", {"other_bits", "grant_folder_rights", "shared_folder_rights"}),
            "grant_folder_rights");
  EXPECT_EQ(nearest_name("nmae", {"name", "rename_me"}), "name");

  const ProjectLoad l = load_project_text(
      "[prodcut]\nname = \"D\"\ncompnay = \"x\"\n[[files]]\nsource = \"a\"\n[[shortcut]]\ntarget = '%InstallPath%\\a.exe'\n"
      "dest = 1\n[[file]]\nsource = \"p.toml\"\ndest = 'x'\n",
      "p.toml", ".");
  EXPECT_EQ(texts(l.diagnostics),
            (std::vector<std::string>{
                // The misspelt [product] does not also report its name as missing.
                "p.toml:1: prodcut: unknown table; did you mean [product]?",
                "p.toml:4: files: unknown list of tables; did you mean [[file]]?",
                "p.toml:7: shortcut[1].target: warning: %InstallPath% is not an installation variable; did you mean "
                "%InstallDir%? (the installer leaves it as written)",
                "p.toml:8: shortcut[1].dest: unknown key; did you mean desktop?",
                "p.toml:10: file[1].source: cannot read the file \"p.toml\" (looked for \"p.toml\")",
                "p.toml:11: file[1].dest: unknown key; did you mean destination?"}));
  // Keys that are only asked about when present (the flags) are hinted too.
  EXPECT_EQ(texts(load_project_text(std::string(kHead) + "[flags]\nfolder_rights = true\n", "p.toml", ".").diagnostics),
            std::vector<std::string>{"p.toml:4: flags.folder_rights: unknown key; did you mean grant_folder_rights?"});
  // Without any [product], the name is required.
  EXPECT_EQ(texts(load_project_text("[installer]\n", "p.toml", ".").diagnostics),
            std::vector<std::string>{"p.toml:1: product.name: required (a [product] table with the product's name)"});
  // A warning alone keeps the project.
  const ProjectLoad warned = load_project_text(std::string(kHead) + "[finish]\nrun = '%InstallPath%\\a.exe'\n", "p.toml", ".");
  ASSERT_TRUE(warned.project);
  // The count is asserted before the first element is read, so that an empty list ends the test
  // instead of being indexed.
  ASSERT_EQ(warned.diagnostics.size(), 1u);
  EXPECT_EQ(warned.diagnostics[0].severity, Severity::kWarning);
}

TEST(Hints, FolderRightsOverTheUninstallerWarn) {
  const ProjectLoad l = load_project_text(std::string(kHead) + "[flags]\ngrant_folder_rights = true\n", "p.toml", ".");
  ASSERT_TRUE(l.project);
  EXPECT_EQ(texts(l.diagnostics),
            std::vector<std::string>{"p.toml:4: flags.grant_folder_rights: warning: every user gets full access to the "
                                     "installation folder, which holds the uninstaller and Uninstall.DAT: any user can "
                                     "replace what an administrator later runs and trusts"});
  EXPECT_TRUE(load_project_text(std::string(kHead) + "[flags]\ngrant_folder_rights = true\nuninstaller = false\n", "p.toml", ".")
                  .diagnostics.empty());
  // The other flags of the table stay known keys.
  EXPECT_EQ(load_project_text(std::string(kHead) + "[flags]\ngrant_folder_rights = true\nshow_destination_page = false\n",
                              "p.toml", ".")
                .diagnostics.size(),
            1u);
}

TEST(BuilderInputs, RefusedBeforeAnythingIsWritten) {
  struct Row {
    std::string toml;
    std::string expected;
  };
  // Every row gives exactly one diagnostic, on the line of its key. A name made only of blanks
  // counts as empty. The two font sizes are valid TOML floats, as TOML has nan and inf, so it is
  // the loader and not the parser that has to refuse them.
  const Row rows[] = {
      {"[product]\nname = \"\"\n", "p.toml:2: product.name: may not be empty"},
      {"[product]\nname = \"  \"\n", "p.toml:2: product.name: may not be empty"},
      {std::string(kHead) + "[[shortcut]]\ntarget = \"\"\n", "p.toml:4: shortcut[1].target: may not be empty"},
      {std::string(kHead) + "[[registry.entry]]\nkey = \"\"\n", "p.toml:4: registry.entry[1].key: may not be empty"},
      {std::string(kHead) + "[background]\ntitle_size = nan\n", "p.toml:4: background.title_size: expected a finite number (not nan or inf)"},
      {std::string(kHead) + "[background.copyright]\nsize = -inf\n", "p.toml:4: background.copyright.size: expected a finite number (not nan or inf)"},
  };
  for (const Row& row : rows) {
    const ProjectLoad l = load_project_text(row.toml, "p.toml", ".");
    EXPECT_EQ(texts(l.diagnostics), std::vector<std::string>{row.expected}) << row.toml;
  }
  // Where an empty text has a meaning, it stays allowed.
  const ProjectLoad l = load_project_text(std::string(kHead) +
                                              "[[close_application]]\nclass = \"\"\ntitle = \"*Gamma\"\n"
                                              "[[uninstall.value]]\nname = \"\"\ndata = \"x\"\n",
                                          "p.toml", ".");
  // An empty class here, and an empty value name, must pass without even a warning, in contrast to
  // the empty registry key refused above. The check for empty texts therefore belongs to single
  // keys and not to texts in general.
  EXPECT_TRUE(l.diagnostics.empty()) << ::testing::PrintToString(texts(l.diagnostics));
}

TEST(BuilderInputs, OutputNamingAnInputIsRefused) {
  ScratchDir dir("output-input");
  dir.write("files/a.txt", "a");
  dir.write("licence.txt", "L");
  const fs::path project = dir.write("p.toml", std::string(kHead) + "[wizard]\nlicense_files = [\"licence.txt\"]\n"
                                                                    "[[file]]\nsource = \"files/*\"\n");
  // A second name for the project file. Comparing path texts would not show that both are one
  // file, and neither would it for the path through ".." below.
  fs::create_symlink(project, dir.path() / "link.toml");
  // One path for each way an input gets into a build: the project itself, a match of a pattern, a
  // licence text, a link to the project, and the stub. The stub is not named in the project but
  // passed to the builder, so it has to be compared as well.
  const fs::path inputs[] = {project, dir.path() / "files" / "a.txt", dir.path() / "files" / ".." / "licence.txt",
                             dir.path() / "link.toml", CAVALON_STUB};
  for (const fs::path& output : inputs) {
    const std::string before = std::to_string(fs::file_size(output));
    const BuildOutcome outcome = build_installer({project, output, CAVALON_STUB});
    EXPECT_EQ(outcome.exitCode, kBadArgumentsOrInternalError) << output;
    ASSERT_FALSE(outcome.diagnostics.empty()) << output;
    // The refusal is looked for in the last diagnostic, so anything that loading reports first
    // does not disturb the test.
    EXPECT_NE(outcome.diagnostics.back().message.find("the output would replace the input"), std::string::npos)
        << outcome.diagnostics.back().message;
    // An output opened for writing would have been cut or replaced, which the size shows.
    // file_size follows links, so for link.toml this is the size of the project file itself.
    EXPECT_EQ(std::to_string(fs::file_size(output)), before) << output;
  }
  // The same project and stub do build with a new output name, so the refusals above come from the
  // output path alone.
  EXPECT_EQ(build_installer({project, dir.path() / "setup.exe", CAVALON_STUB}).exitCode, kBuildSucceeded);
}

TEST(BuilderInputs, ASourceThatChangesWhilePackingIsAnError) {
  ScratchDir dir("changing-source");
  const fs::path file = dir.write("big.bin", std::string(4096, 'x'));
  // Loading records the size, 4096 bytes, and the time stamp of the source in its FileSpec.
  // Packing compares the file with these, so the changes below have to come after the load.
  ProjectLoad l = load_project_text(std::string(kHead) + "[[file]]\nsource = \"big.bin\"\n", "p.toml", dir.path());
  ASSERT_TRUE(l.project);
  // Read in binary mode, as text mode on Windows would change line ends and stop at a Ctrl-Z, and
  // the image would be built from a damaged stub.
  const Bytes stub = [] {
    std::ifstream in(CAVALON_STUB, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  // Truncated after the project was read: refused, naming the file.
  fs::resize_file(file, 10);
  try {
    build_installer_image(*l.project, stub);
    // Reached only if packing returns normally. Without it the test would pass when nothing is
    // thrown, because the checks are in the handler.
    ADD_FAILURE() << "a truncated source was packed";
  } catch (const BuildError& e) {
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("changed while the installer was being built"), std::string::npos) << e.what();
  }
  // The same size with a new time stamp is a change as well.
  l = load_project_text(std::string(kHead) + "[[file]]\nsource = \"big.bin\"\n", "p.toml", dir.path());
  ASSERT_TRUE(l.project);
  // The step is added to the file's own time stamp, and an hour is far more than the resolution of
  // any common file system, so the new stamp is sure to differ from the recorded one.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
  EXPECT_THROW(build_installer_image(*l.project, stub), BuildError);
}

}  // namespace
}  // namespace cavalon::authoring
