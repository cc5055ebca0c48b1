// The commands of cavalon-build beyond the build: check, init, -D and the
// JSON diagnostics, run as a packager runs them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "authoring/diagnostic.h"
#include "authoring/installer_image.h"
#include "authoring/test_fixtures.h"

namespace cavalon::authoring {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text, so missing output shows up later as a
// failed find.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// code is the exit status, or -1 when the shell did not end normally; out and err hold the whole
// text of each stream.
struct CommandRun {
  int code;
  std::string out, err;
};
// Runs the builder in `folder` as a shell would.
CommandRun run_in(const fs::path& folder, const std::string& args, const std::string& environment = "") {
  // The captures lie beside the folder, not in it. The shell creates them before the builder
  // starts, so inside they would spoil the listing in the check test, and the empty folder would
  // no longer be empty for init.
  const fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
  const fs::path err = folder.parent_path() / (folder.filename().string() + ".err");
  // The environment text stands right before the builder's path: EDITION=Home becomes an
  // assignment for this one command, and env -u EDITION starts the builder without that variable.
  // The folder is quoted for names like Acme Tool; args is split by the shell, so callers quote
  // their own names.
  const std::string command = "cd '" + folder.string() + "' && " + environment + " " + CAVALON_BUILDER + " " + args +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  // Braced initializers are evaluated from left to right, and both texts are in r before the files
  // are removed.
  CommandRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
  fs::remove(out), fs::remove(err);
  return r;
}

// A small reader for the builder's JSON lines: one flat object of texts and numbers.
std::optional<std::map<std::string, std::string>> parse_json_object(const std::string& line) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  const auto skip = [&] { while (i < line.size() && line[i] == ' ') ++i; };
  // Reads one quoted text at i and leaves i just behind the closing quote. A missing quote at
  // either end or an escape not listed below gives nullopt, which fails the whole parse.
  const auto text = [&]() -> std::optional<std::string> {
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string s;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (static_cast<unsigned char>(line[i]) < 0x20) return std::nullopt;  // must be escaped
      if (line[i] != '\\') {
        s += line[i];
        continue;
      }
      if (++i >= line.size()) return std::nullopt;
      switch (line[i]) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'u': {
          // i stands on the u and its digits are at i + 1 to i + 4, so that last index must still
          // be in the line.
          if (i + 4 >= line.size()) return std::nullopt;
          const unsigned code = unsigned(std::stoul(line.substr(i + 1, 4), nullptr, 16));
          if (code >= 0x80) return std::nullopt;  // the builder writes only control characters this way
          s += char(code);
          i += 4;
          break;
        }
        default: return std::nullopt;
      }
    }
    if (i >= line.size()) return std::nullopt;
    ++i;
    return s;
  };
  skip();
  if (i >= line.size() || line[i++] != '{') return std::nullopt;
  // Each turn reads one key and its value. After a comma another key must follow, and {} is
  // refused because it has none.
  for (;;) {
    skip();
    const std::optional<std::string> key = text();
    if (!key) return std::nullopt;
    skip();
    if (i >= line.size() || line[i++] != ':') return std::nullopt;
    skip();
    if (i < line.size() && line[i] == '"') {
      const std::optional<std::string> value = text();
      if (!value) return std::nullopt;
      out[*key] = *value;
    } else {
      // A bare value is a run of digits and minus signs, kept as text: a line number 3 is compared
      // as "3". An empty run, as with true, is refused.
      const size_t start = i;
      while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '-')) ++i;
      if (i == start) return std::nullopt;
      out[*key] = line.substr(start, i - start);
    }
    skip();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    // The brace must be the last character, so a line with anything behind its object is refused.
    if (i < line.size() && line[i] == '}' && i + 1 == line.size()) return out;
    return std::nullopt;
  }
}

TEST(BuilderCommands, CheckReportsEverythingAndWritesNothing) {
  ScratchDir dir("cmd-check");
  dir.write("p.toml", "[product]\nname = \"D\"\ncompnay = \"x\"\n[finish]\nrun = '%InstallPath%\\a.exe'\n");
  CommandRun r = run_in(dir.path(), "check p.toml");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("p.toml:3: product.compnay: unknown key; did you mean company?"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("p.toml:5: finish.run: warning: %InstallPath% is not an installation variable"), std::string::npos);
  EXPECT_NE(r.err.find("1 error(s), 1 warning(s); nothing was written"), std::string::npos) << r.err;
  // With the misspelt key gone the warning alone remains, and the exit code is 0.
  dir.write("p.toml", "[product]\nname = \"D\"\n[finish]\nrun = '%InstallPath%\\a.exe'\n");
  r = run_in(dir.path(), "check p.toml");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("no errors, 1 warning(s)"), std::string::npos) << r.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"p.toml"});
  // An -o given to check counts as a bad argument (1), not as a project error (2).
  EXPECT_EQ(run_in(dir.path(), "check p.toml -o x.exe").code, 1);
}

TEST(BuilderCommands, JsonDiagnosticsParseBack) {
  ScratchDir dir("cmd-json");
  // A key with a quote, a backslash and a tab in its text, and a build value that is missing.
  dir.write("p.toml", "[product]\nname = \"D\"\n\"we\\\"ird\\\\key\\t\" = 1\nversion = \"${NOT_DEFINED_ANYWHERE}\"\n");
  const CommandRun r = run_in(dir.path(), "check --diagnostics=json p.toml");
  EXPECT_EQ(r.code, 2);
  std::vector<std::map<std::string, std::string>> objects;
  std::istringstream lines(r.err);
  // Each line on standard error must be an object by itself, so a plain summary line among them
  // would fail here.
  for (std::string line; std::getline(lines, line);) {
    const auto object = parse_json_object(line);
    ASSERT_TRUE(object) << line;
    objects.push_back(*object);
  }
  ASSERT_EQ(objects.size(), 2u) << r.err;
  EXPECT_EQ(objects[0].at("file"), "p.toml");
  EXPECT_EQ(objects[0].at("line"), "3");
  EXPECT_EQ(objects[0].at("column"), "1");
  EXPECT_EQ(objects[0].at("key"), "product.we\"ird\\key\t");
  EXPECT_EQ(objects[0].at("severity"), "error");
  EXPECT_EQ(objects[0].at("message"), "unknown key");
  EXPECT_EQ(objects[1].at("key"), "product.version");
  EXPECT_EQ(objects[1].at("line"), "4");
  EXPECT_NE(objects[1].at("message").find("NOT_DEFINED_ANYWHERE is not defined"), std::string::npos);
  // Bytes that are not UTF-8 still give valid JSON.
  Diagnostic d{"f\xFF.toml", 1, "k", "bad \x01 byte", Severity::kWarning};
  // The lone byte FF comes back as EF BF BD, which is U+FFFD in UTF-8, while the control byte 01
  // survives its escape unchanged.
  const auto parsed = parse_json_object(d.json());
  ASSERT_TRUE(parsed) << d.json();
  EXPECT_EQ(parsed->at("file"), "f\xEF\xBF\xBD.toml");
  EXPECT_EQ(parsed->at("message"), "bad \x01 byte");
  EXPECT_EQ(parsed->at("severity"), "warning");
}

TEST(BuilderCommands, DefinesFromTheCommandLineAndTheEnvironment) {
  ScratchDir dir("cmd-defines");
  dir.write("files/a.txt", "a");
  dir.write("p.toml", "[product]\nname = \"D ${EDITION}\"\nversion = \"${VERSION}\"\n[[file]]\nsource = \"files/*\"\n");
  const std::string stub = std::string(" --stub ") + CAVALON_STUB;
  // Uses both spellings of the option, with a space and joined, and the finished installer must
  // show both values.
  CommandRun r = run_in(dir.path(), "p.toml -o s.exe -D VERSION=2.5 -DEDITION=Pro" + stub);
  ASSERT_EQ(r.code, 0) << r.err;
  r = run_in(dir.path(), "inspect s.exe");
  EXPECT_NE(r.out.find("product: D Pro 2.5"), std::string::npos) << r.out;
  r = run_in(dir.path(), "p.toml -o s.exe -D VERSION=3.0" + stub, "EDITION=Home");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(run_in(dir.path(), "inspect s.exe").out.find("product: D Home 3.0"), std::string::npos);
  // env -u takes EDITION away even where the tests run with it set; otherwise the value might be
  // defined after all.
  r = run_in(dir.path(), "p.toml -o s.exe -D VERSION=3.0" + stub, "env -u EDITION");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("p.toml:2: product.name: the build value EDITION is not defined"), std::string::npos) << r.err;
  // A name may not start with a digit. This is a bad argument (1), unlike the undefined value
  // above, a project error (2).
  r = run_in(dir.path(), "p.toml -o s.exe -D 9X=1" + stub);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("-D needs NAME=VALUE"), std::string::npos) << r.err;
}

TEST(BuilderCommands, InitWritesAProjectThatBuildsAsWritten) {
  ScratchDir dir("cmd-init");
  // A program with a version resource (the stub has one), a sub-folder, a file that looks like a project.
  fs::create_directories(dir.path() / "Acme Tool" / "docs");
  fs::copy_file(CAVALON_STUB, dir.path() / "Acme Tool" / "tool.exe");
  dir.write("Acme Tool/docs/readme.txt", "read me");
  const fs::path app = dir.path() / "Acme Tool";
  CommandRun r = run_in(app, "init");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string project = read_text(app / "setup.toml");
  EXPECT_NE(project.find("name = \"Acme Tool\""), std::string::npos) << project;
  EXPECT_NE(project.find("version_from = \"tool.exe\""), std::string::npos) << project;
  r = run_in(app, "check setup.toml");
  EXPECT_EQ(r.code, 0) << r.err << project;
  EXPECT_NE(r.err.find("no errors, 0 warning(s)"), std::string::npos) << r.err;
  r = run_in(app, std::string("setup.toml -o setup.exe --stub ") + CAVALON_STUB);
  ASSERT_EQ(r.code, 0) << r.err;
  // Built again with the installer beside it: the project and the installer stay out.
  r = run_in(app, std::string("setup.toml -o setup.exe --stub ") + CAVALON_STUB);
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(app / "setup.exe", std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being read as a function
  // declaration.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const InstallerReadResult installer = read_installer(bytes);
  ASSERT_EQ(installer.errorCode, 0) << installer.error;
  std::vector<std::string> names;
  for (const auto& f : installer.archive->files) names.push_back(f.entry.name);
  // Archive names use backslashes and are relative to the program folder. setup.toml and the first
  // setup.exe lay in that folder during the second build and must not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"docs\\readme.txt", "tool.exe"}));
  ASSERT_EQ(installer.record->config.shortcuts.size(), 1u);

  // From outside the folder, into a project beside it; an existing project is kept.
  r = run_in(dir.path(), "init 'Acme Tool'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(read_text(dir.path() / "setup.toml").find("source = \"Acme Tool/**/*\""), std::string::npos);
  EXPECT_EQ(run_in(dir.path(), std::string("setup.toml -o out.exe --stub ") + CAVALON_STUB).code, 0);
  r = run_in(dir.path(), "init 'Acme Tool'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  fs::create_directories(dir.path() / "empty");
  r = run_in(dir.path() / "empty", "init");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("holds no files"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace cavalon::authoring
