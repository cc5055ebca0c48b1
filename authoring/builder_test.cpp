/*
 * Tests the way from a project and a stub to a finished installer, partly by calling the library
 * in this process and partly by running the builder program through a shell. Library tests build
 * into a scratch folder and compare the bytes or hand them to read_installer, where error code 0
 * means the file reads back intact. Command-line tests judge the exit code and the captured
 * streams, and full inspect listings are parsed as TOML so that values can be compared by key.
 * Each test makes its own scratch folder, so none needs another to have run before it.
 */
#include "authoring/builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "authoring/installer_image.h"
#include "authoring/test_fixtures.h"

// Must stand before the include. With exceptions on, toml::parse returns a plain table and throws
// on bad input, which the assignments inside ASSERT_NO_THROW below depend on.
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::ScratchDir;

// Tests below count on this project's contents, among them its product name, its texts and its
// five packed files, so a change to the example can fail them.
const fs::path kExample = fs::path(CAVALON_SOURCE_DIR) / "examples" / "demo" / "demo.toml";

std::string read_text(const fs::path& p) {
  const Bytes b = read_all(p);
  return std::string(b.begin(), b.end());
}

// The code is -1 when the shell did not exit normally, a value that matches none of the expected
// exit codes.
struct Cli {
  int code;
  std::string out, err;
};
// Both captures lie inside the scratch folder and each call overwrites them. The texts are read
// before the return, so the result stays usable after the folder object is gone. A test that
// counts the entries of its folder would also count cli.out and cli.err.
Cli cli(const std::string& args, const ScratchDir& dir) {
  const fs::path out = dir.path() / "cli.out", err = dir.path() / "cli.err";
  // No path is quoted here, so a space in the scratch folder or in an argument would split it into
  // two words.
  const std::string command = std::string(CAVALON_BUILDER) + " " + args + " >" + out.string() + " 2>" + err.string();
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

TEST(Builder, SameInputsGiveTheSameBytes) {
  ScratchDir dir("reproducible");
  dir.write("blowfish.toml", "[product]\nname = \"B\"\n[payload]\ncipher = \"blowfish\"\n");
  // Many files: the blocks are made by several threads and must still come out the same.
  for (int i = 0; i < 200; ++i) dir.write("files/f" + std::to_string(i) + ".txt", std::string(size_t(i) * 97, char('a' + i % 26)));
  // The 200 texts grow by 97 bytes each, from the empty f0.txt to 199 * 97 = 19303 bytes in
  // f199.txt, so the threads get work of unequal size.
  dir.write("files.toml", "[product]\nname = \"F\"\n[installer]\narchive_in_file = true\n"
                          "[[file]]\nsource = \"files/*.txt\"\ntime_stamp = 2024-01-01T00:00:00\n");
  for (const fs::path& project : {kExample, dir.path() / "blowfish.toml", dir.path() / "files.toml"}) {
    const fs::path a = dir.path() / "a.exe", b = dir.path() / "b.exe";
    ASSERT_EQ(build_installer({project, a, CAVALON_STUB}).exitCode, 0) << project;
    ASSERT_EQ(build_installer({project, b, CAVALON_STUB}).exitCode, 0) << project;
    const Bytes first = read_all(a);
    // An output no larger than the bare stub would mean that nothing was added to it.
    EXPECT_GT(first.size(), read_all(CAVALON_STUB).size());
    // Two outputs could be equal and both be broken, so the next check also reads one of them
    // back.
    EXPECT_TRUE(first == read_all(b)) << project;
    EXPECT_EQ(read_installer(first).errorCode, 0);
  }
}

// The installer is written into its file as it is packed; it must be the
// very bytes of the one laid out in memory, in every placement and coding.
TEST(Builder, InstallerWrittenAsItIsPackedIsTheOneLaidOutInMemory) {
  ScratchDir dir("streamed-file");
  for (int i = 0; i < 40; ++i) dir.write("files/f" + std::to_string(i) + ".txt", std::string(size_t(i) * 3001, char('a' + i % 26)));
  dir.write("tiny/one.txt", "x");
  const std::string files = "[[file]]\nsource = \"files/*.txt\"\n";
  // Each text is appended behind the [product] table, so it has to open a table of its own before
  // its first key; otherwise the key would land in [product]. The empty last row leaves a project
  // that packs no files.
  const struct {
    const char* name;
    std::string toml;
  } rows[] = {
      {"section", files},
      {"section-blowfish-plain", "[payload]\ncipher = \"blowfish\"\n[flags]\ncompress_archive = false\n" + files},
      {"in-file", "[installer]\narchive_in_file = true\n" + files},
      {"in-file-blowfish", "[installer]\narchive_in_file = true\n[payload]\ncipher = \"blowfish\"\n" + files},
      // Shorter than the section's padding: the configuration block grows.
      {"in-file-tiny", "[installer]\narchive_in_file = true\n[[file]]\nsource = \"tiny/one.txt\"\n"},
      {"no-files", ""},
  };
  const Bytes stub = read_all(CAVALON_STUB);
  for (const auto& row : rows) {
    const fs::path project = dir.path() / (std::string(row.name) + ".toml");
    dir.write(project.filename().string(), "[product]\nname = \"S\"\n" + row.toml);
    // Loaded here for the in-memory image only; build_installer reads the same project file again
    // by itself. Both ways thus start from the same text and stub.
    const ProjectLoad load = load_project(project);
    ASSERT_TRUE(load.project) << row.name;
    const fs::path out = dir.path() / (std::string(row.name) + ".exe");
    ASSERT_EQ(build_installer({project, out, CAVALON_STUB}).exitCode, 0) << row.name;
    const Bytes written = read_all(out);
    // The streamed file is compared with the image from memory, and read_installer then confirms
    // that the shared result is a readable installer and not the same mistake made twice.
    EXPECT_TRUE(written == build_installer_image(*load.project, stub)) << row.name;
    EXPECT_EQ(read_installer(written).errorCode, 0) << row.name << ": " << read_installer(written).error;
  }
}

TEST(Builder, ProgressIsQuietWithoutATerminal) {
  // The tests run with standard error redirected or on a terminal; either way
  // the answer must follow isatty.
  EXPECT_EQ(bool(terminal_progress()), ::isatty(STDERR_FILENO) == 1);
  // Standard error goes to a file here, so there is no terminal and no progress may appear. The
  // temporary folder lives until the end of this statement, by which time cli has copied both
  // texts.
  const Cli piped = cli("-o /dev/null " + kExample.string(), ScratchDir("quiet"));
  EXPECT_EQ(piped.err.find("packing files"), std::string::npos) << piped.err;
  // A rename over the device would have left a regular file in its place.
  EXPECT_TRUE(fs::is_character_file("/dev/null")) << "the output device must stay a device";
}

// An output that is no plain file is written into, never replaced: a rename
// over /dev/null (possible for root) broke every later program on the machine.
TEST(Builder, AnOutputPipeIsWrittenIntoAndStaysAPipe) {
  ScratchDir dir("pipe-output");
  const fs::path pipe = dir.path() / "setup.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opened before the build, without waiting for a writer: a build that never
  // opens the pipe (or renames over it) cannot leave the reader stuck.
  const int read_end = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(read_end, 0);
  // Second way out for the reader: if the build fails before it opens the pipe, no hang-up ever
  // arrives and this flag ends the loop.
  std::atomic<bool> built{false};
  // Filled by the reader thread alone and looked at only after join, so it needs no lock.
  Bytes received;
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      // The wait ends after 100 ms even without data, so that the loop comes round to look at
      // built.
      pollfd wanted = {read_end, POLLIN, 0};
      ::poll(&wanted, 1, 100);
      // Data is taken before a hang-up is considered. When the writer has closed, poll can report
      // both at once, and leaving on POLLHUP first would lose the bytes still in the pipe.
      if (wanted.revents & POLLIN) {
        const ssize_t n = ::read(read_end, buffer, sizeof buffer);
        if (n > 0) {
          received.insert(received.end(), buffer, buffer + n);
          // Skips the exit test below as long as bytes keep coming.
          continue;
        }
      }
      if ((wanted.revents & POLLHUP) || built) return;  // the writer closed, or never came
    }
  });
  // The reader has to be running already: a pipe holds only a limited amount, and a build writing
  // more than that would block with nobody to empty it.
  const BuildOutcome outcome = build_installer({kExample, pipe, CAVALON_STUB});
  built = true;
  reader.join();
  ::close(read_end);
  EXPECT_EQ(outcome.exitCode, 0);
  // symlink_status looks at the path itself, so a link put in place of the pipe would not pass for
  // one.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  ASSERT_GT(received.size(), 2u);
  EXPECT_EQ(read_installer(received).errorCode, 0);
  // The pipe is the folder's single entry. The default-made iterator is the end of the range.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary file left beside it";
}

TEST(BuilderCli, ProgressIsShownOnATerminal) {
  // The builder's standard error on a pseudo-terminal, as in a vendor's shell.
  ScratchDir dir("progress-tty");
  const std::string setup = (dir.path() / "setup.exe").string();
  int terminal = -1;
  // Makes a pseudo-terminal and forks. The child has it as standard input, output and error, and
  // the parent reads through terminal whatever the child prints.
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  // The child becomes the builder at once. Only a failed execl reaches _exit, which leaves without
  // running the test program's exit handlers a second time; the parent then sees code 127.
  if (child == 0) {
    ::execl(CAVALON_BUILDER, CAVALON_BUILDER, kExample.c_str(), "-o", setup.c_str(), "--stub", CAVALON_STUB,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  // Reads to the end before waitpid: a child whose terminal buffer is full would wait for a reader
  // while the parent waited for the child. Once the child has closed its side, read returns 0 or,
  // on Linux, an error, and either ends the loop.
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // The example has five files; the last line counts all of them and ends the line.
  EXPECT_NE(shown.find("packing files: 5/5, "), std::string::npos) << shown;
  // The builder writes a plain line feed, and the terminal turns it into a carriage return and a
  // line feed.
  EXPECT_NE(shown.find(" MB\r\n"), std::string::npos) << shown;
}

TEST(Builder, NothingIsWrittenOnError) {
  ScratchDir dir("no-output");
  // Holds two unrelated problems, an unknown key and a readme file that does not exist, to show
  // that the first does not hide the second.
  dir.write("bad.toml", "[product]\nname = \"D\"\nbad_key = 1\n[wizard]\nreadme_files = [\"none.txt\"]\n");
  const fs::path output = dir.path() / "setup.exe";
  BuildOutcome outcome = build_installer({dir.path() / "bad.toml", output, CAVALON_STUB});
  EXPECT_EQ(outcome.exitCode, kProjectErrors);
  ASSERT_EQ(outcome.diagnostics.size(), 2u);  // both problems, in one run
  EXPECT_FALSE(fs::exists(output));

  // An installer already there stays as it was.
  dir.write("setup.exe", "previous");
  outcome = build_installer({dir.path() / "bad.toml", output, CAVALON_STUB});
  EXPECT_EQ(outcome.exitCode, kProjectErrors);
  EXPECT_EQ(read_text(output), "previous");
  // The folder should hold bad.toml and setup.exe. Each regular file adds 1, so a temporary file
  // left by either failed build would make it 3.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "no temporary file may be left behind";
}

TEST(Builder, ExitCodes) {
  ScratchDir dir("exit-codes");
  dir.write("ok.toml", "[product]\nname = \"D\"\n");
  const fs::path not_a_stub = dir.write("stub.exe", "not an executable");
  const fs::path output = dir.path() / "setup.exe";
  struct Row {
    BuildRequest request;
    int code;
  };
  // Requests are filled by position: project, output, stub. All three are paths, so reordering the
  // fields of BuildRequest would still compile and mix them up here. Code 2 is for a project that
  // was read but is wrong; a project, stub or output folder that is missing gives 1.
  const Row rows[] = {
      {{dir.path() / "ok.toml", output, CAVALON_STUB}, kBuildSucceeded},
      {{dir.path() / "missing.toml", output, CAVALON_STUB}, kBadArgumentsOrInternalError},
      {{dir.path() / "stub.exe", output, CAVALON_STUB}, kProjectErrors},  // not TOML
      {{dir.path() / "ok.toml", output, dir.path() / "no-stub.exe"}, kBadArgumentsOrInternalError},
      {{dir.path() / "ok.toml", output, not_a_stub}, kBadArgumentsOrInternalError},
      {{dir.path() / "ok.toml", dir.path() / "no-folder" / "setup.exe", CAVALON_STUB}, kBadArgumentsOrInternalError},
  };
  for (const Row& row : rows) {
    const BuildOutcome outcome = build_installer(row.request);
    EXPECT_EQ(outcome.exitCode, row.code) << row.request.project << " " << row.request.stub;
    // A failure must carry at least one diagnostic. Success could carry warnings, but ok.toml
    // gives none, so its list has to be empty.
    EXPECT_EQ(outcome.diagnostics.empty(), row.code == 0);
  }
  // An output that cannot be written says why, in the system's words.
  const BuildOutcome unwritable = build_installer({dir.path() / "ok.toml", dir.path() / "no-folder" / "setup.exe", CAVALON_STUB});
  // ASSERT stops the test here, because the next check reads element 0.
  ASSERT_FALSE(unwritable.diagnostics.empty());
  EXPECT_NE(unwritable.diagnostics[0].text().find(": No such file or directory"), std::string::npos)
      << unwritable.diagnostics[0].text();
}

TEST(Builder, DefaultStubIsTheBuildTreesOrTheOneBesideTheBuilder) {
  ScratchDir dir("default-stub");
  // Empty files are enough, since only their existence decides. With no stub in either place the
  // first candidate is returned, so the expected path is one that does not exist.
  dir.write("host/cavalon-build", "");
  // Paths are compared as text, so the answer has to come back as .../win32/cavalon-setup.exe
  // without a leftover host/.. in it.
  EXPECT_EQ(default_stub_path(dir.path() / "host" / "cavalon-build"), dir.path() / "win32" / "cavalon-setup.exe");
  dir.write("host/cavalon-setup.exe", "");
  EXPECT_EQ(default_stub_path(dir.path() / "host" / "cavalon-build"), dir.path() / "host" / "cavalon-setup.exe");
  // Now both stubs exist, and the build tree's wins over the one beside the builder.
  dir.write("win32/cavalon-setup.exe", "");
  EXPECT_EQ(default_stub_path(dir.path() / "host" / "cavalon-build"), dir.path() / "win32" / "cavalon-setup.exe");
}

TEST(BuilderCli, HelpVersionAndBadArguments) {
  ScratchDir dir("cli-args");
  Cli r = cli("--version", dir);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "cavalon-build 37.0.5\n");
  r = cli("--help", dir);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: cavalon-build PROJECT.toml -o SETUP.exe [--stub PATH]"), std::string::npos);
  // In order: no arguments, no output, -o without its value, an unknown option, two projects, and
  // inspect without a file. Each gives code 1 and the usage text.
  for (const char* bad : {"", "p.toml", "p.toml -o", "p.toml -o a.exe --frobnicate", "a.toml b.toml -o x.exe", "inspect"}) {
    r = cli(bad, dir);
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << bad;
  }
}

TEST(BuilderCli, ReportsEveryProjectErrorOnStderr) {
  ScratchDir dir("cli-errors");
  dir.write("p.toml", "[product]\nname = 1\n[flags]\nno_such_flag = true\n");
  const Cli r = cli(dir.path().string() + "/p.toml -o " + dir.path().string() + "/s.exe --stub " + CAVALON_STUB, dir);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("p.toml:2: product.name: expected a text"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("p.toml:4: flags.no_such_flag: unknown key"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 error(s), 0 warning(s); nothing was written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "s.exe"));
}

TEST(BuilderCli, InspectShowsTheProjectsValues) {
  ScratchDir dir("cli-inspect");
  const fs::path setup = dir.path() / "setup.exe";
  // Gives the stub as --stub=PATH; other tests pass it as a separate word, so both forms are
  // covered.
  Cli r = cli(kExample.string() + " -o " + setup.string() + " --stub=" + CAVALON_STUB, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  r = cli("inspect --full " + setup.string(), dir);
  ASSERT_EQ(r.code, 0) << r.out;
  // Each entry is looked for anywhere in the output. Those that stop after the equals sign, such
  // as stub_check, ask only that the key is there, whatever its value.
  for (const char* line : {"version = \"37.0.5\"", "name = \"Cavalon Demo\"", "company = \"Cavalon Example Works\"",
                           "bitness = \"any\"", "time_stamp = 2024-05-01T12:00:00", "min_step_display_time = 250",
                           "vertical = \"bottom\"", "uninstaller_name = \"Uninstall Cavalon Demo.exe\"",
                           "top_color = \"#1F3A93\"", "write_readme_files = true", "show_destination_page = true",
                           "[texts.\"Deutsch\"]", "next_button = \"&Weiter >\"", "stub_check = ",
                           "# matches the executable", "pe_checksum = "}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // The listing is TOML itself, so its values can be taken back into a project.
  toml::table listing;
  ASSERT_NO_THROW(listing = toml::parse(r.out)) << r.out;
  // value gives an empty optional for a key that is missing or of another type, so a changed
  // listing fails the comparison instead of throwing.
  EXPECT_EQ(listing["product"]["name"].value<std::string>(), "Cavalon Demo");
  EXPECT_EQ(listing["texts"]["Deutsch"]["summary_text"].value<std::string>(), "<product> wurde installiert.");
  // The example installs the four files below files/ and one copy under another name.
  EXPECT_EQ(listing["header"]["part_count"].value<int64_t>(), 5);
  // Each entry under the project's [[file]] key names, in install order.
  const toml::array* files = listing["archive"]["file"].as_array();
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(files->size(), 5u);
  const toml::table& last = *files->back().as_table();
  EXPECT_EQ(last["name"].value<std::string>(), "samples\\prices.csv");
  EXPECT_EQ(last["overwrite"].value<std::string>(), "only_if_absent");
  EXPECT_EQ(last["kind"].value<std::string>(), "application");
  // prices.csv is packed from values.csv under another name, so its size is checked against that
  // source file.
  EXPECT_EQ(last["size"].value<int64_t>(), int64_t(fs::file_size(kExample.parent_path() / "files/samples/values.csv")));
  // The literal is cut in two because a hex escape takes every hex digit that follows: b and e
  // would otherwise be read as part of \x9C.
  EXPECT_EQ(files->at(1).as_table()->at("name").value<std::string>(), "docs\\\xC3\x9C" "bersicht.txt");
}

TEST(BuilderCli, InspectListsEveryFileEntrysFields) {
  ScratchDir dir("cli-inspect-files");
  // Two bytes, the source of all three entries, so each of them lists the size 2. The second entry
  // gives no name and takes tool.exe from its source.
  dir.write("tool.exe", "MZ");
  dir.write("p.toml",
            "[product]\nname = \"F\"\n"
            "[[file]]\nsource = \"tool.exe\"\nname = \"bin\\\\tool.exe\"\ndesktop_shortcut = true\n"
            "shortcut_name = \"Tool\"\nicon = \"t.ico\"\narguments = \"-x\"\nattributes = [\"readonly\", \"archive\"]\n"
            "time_stamp = 2020-01-02T03:04:05\npermanent = true\noverwrite = \"unless_existing_newer\"\n"
            "[[file]]\nsource = \"tool.exe\"\nkind = \"versioned\"\nversion = \"2.5\"\ndestination = \"w\\\\\"\n"
            "time_stamp = false\n"
            "[[file]]\nsource = \"tool.exe\"\nname = \"p.msi\"\nkind = \"msi_package\"\nmsi_ui_level = 3\n"
            "time_stamp = 2021-06-07\n");
  const fs::path setup = dir.path() / "setup.exe";
  Cli r = cli((dir.path() / "p.toml").string() + " -o " + setup.string() + " --stub " + CAVALON_STUB, dir);
  ASSERT_EQ(r.code, 0) << r.err;
  r = cli("inspect --full " + setup.string(), dir);
  ASSERT_EQ(r.code, 0) << r.out;
  toml::table listing;
  ASSERT_NO_THROW(listing = toml::parse(r.out)) << r.out;
  const toml::array* files = listing["archive"]["file"].as_array();
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(files->size(), 3u);
  // Every key with the value the project gave (as TOML writes it back); a flag
  // that is off is left out.
  const std::vector<std::map<std::string, std::string>> expected = {
      {{"name", "'bin\\tool.exe'"}, {"size", "2"}, {"kind", "'application'"}, {"destination", "''"},
       {"overwrite", "'unless_existing_newer'"}, {"desktop_shortcut", "true"}, {"permanent", "true"},
       {"attributes", "[ 'readonly', 'archive' ]"}, {"time_stamp", "2020-01-02T03:04:05"},
       {"shortcut_name", "'Tool'"}, {"icon", "'t.ico'"}, {"arguments", "'-x'"}, {"working_folder", "''"}},
      {{"name", "'tool.exe'"}, {"size", "2"}, {"kind", "'versioned'"}, {"destination", "'w\\'"},
       {"overwrite", "'by_kind'"}, {"time_stamp", "false"}, {"version", "'2.5'"}, {"arguments", "''"},
       {"working_folder", "''"}},
      {{"name", "'p.msi'"}, {"size", "2"}, {"kind", "'msi_package'"}, {"destination", "''"},
       {"overwrite", "'by_kind'"}, {"time_stamp", "2021-06-07"}, {"arguments", "''"}, {"working_folder", "''"},
       {"msi_ui_level", "3"}},
  };

  // The index pairs entries with rows, so the archive has to keep the order of the project file.
  for (size_t i = 0; i < expected.size(); ++i) {
    std::map<std::string, std::string> got;
    // Collects whatever keys the entry has. Comparing whole maps makes an extra key fail just as a
    // missing one does.
    for (auto&& [k, v] : *files->at(i).as_table()) {
      std::ostringstream text;
      // visit passes the node in its concrete type, and the formatter writes it as TOML. Quotes
      // are part of the text: a string compares as 'application' with its quotes, a number as
      // plain 2.
      v.visit([&](auto&& node) { text << toml::toml_formatter(node); });
      got[std::string(k.str())] = text.str();
    }
    EXPECT_EQ(got, expected[i]) << "entry " << i;
  }
}

// The header's flag word is shown both as the word and as its named keys.
TEST(BuilderCli, InspectShowsTheHeadersFlagWord) {
  ScratchDir dir("cli-inspect-flags2");
  // exitCodes has a default, so only the row that changes the exit codes names it.
  struct Row {
    const char* flags;
    const char* word;
    bool withoutPayload, restorePoint;
    const char* exitCodes = "fixed";
  };
  // The rows show how the word adds up. An empty project has 0x20 set, and turning
  // uninstaller_without_payload off clears it to 0. restore_point adds 0x02, giving 0x22, and
  // exit_codes = "msi" adds bit 21, 0x200000, giving 0x00200020.
  const Row rows[] = {
      {"", "0x00000020", true, false},
      {"uninstaller_without_payload = false\n", "0x00000000", false, false},
      {"restore_point = true\n", "0x00000022", true, true},
      {"[installer]\nexit_codes = \"msi\"\n", "0x00200020", true, false, "msi"},
  };
  for (const Row& row : rows) {
    // The row's text goes below [flags], so plain keys belong to that table. The last row opens
    // [installer] instead and leaves [flags] empty.
    dir.write("p.toml", std::string("[product]\nname = \"F\"\n[flags]\n") + row.flags);
    const fs::path setup = dir.path() / "setup.exe";
    ASSERT_EQ(build_installer({dir.path() / "p.toml", setup, CAVALON_STUB}).exitCode, 0) << row.flags;
    const Cli r = cli("inspect --full " + setup.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    toml::table listing;
    ASSERT_NO_THROW(listing = toml::parse(r.out)) << r.out;
    EXPECT_NE(r.out.find(std::string("product_flags2 = ") + row.word), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("ProductFlags2 ") + row.word), std::string::npos) << row.flags;
    EXPECT_EQ(listing["flags"]["uninstaller_without_payload"].value<bool>(), row.withoutPayload) << row.flags;
    EXPECT_EQ(listing["flags"]["restore_point"].value<bool>(), row.restorePoint) << row.flags;
    EXPECT_EQ(listing["header"]["exit_codes"].value<std::string>(), row.exitCodes) << row.flags;
    // Lists set bits that have no key of their own. A bit that moved there would mean its named
    // key had stopped accounting for it.
    EXPECT_EQ(listing["flags"]["other_header_bits"].as_array()->size(), 0u) << "bit 21 has its own key";
    // These requests give no sign command, so the installer is unsigned.
    EXPECT_EQ(listing["section"]["signed"].value<bool>(), false);
  }
}

TEST(BuilderCli, InspectNamesTheFailedCheck) {
  ScratchDir dir("cli-inspect-damaged");
  // The bare stub and a text file are no installers at all; the full listing still names the check.
  Cli r = cli(std::string("inspect ") + CAVALON_STUB, dir);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("is not an installer (a Windows program without installation data)"), std::string::npos) << r.err;
  dir.write("p.toml", "[product]\nname = \"x\"\n");
  // Same exit code as for the stub but another reason, which tells a file that is no program from
  // a program without installation data.
  r = cli("inspect " + (dir.path() / "p.toml").string(), dir);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("is not an installer (not a Windows program)"), std::string::npos) << r.err;

  const fs::path setup = dir.path() / "setup.exe";
  ASSERT_EQ(build_installer({kExample, setup, CAVALON_STUB}).exitCode, 0);
  Bytes damaged = read_all(setup);
  // Read before the damage, because the place of the section in the file comes from the intact
  // installer.
  const InstallerReadResult sound = read_installer(damaged);
  // XOR with FF flips all eight bits, so the byte changes whatever it was.
  damaged[sound.section->rawPointer] ^= 0xFF;  // the magic
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the builder is started on it.
  std::ofstream(setup, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), long(damaged.size()));
  r = cli("inspect " + setup.string(), dir);
  EXPECT_EQ(r.code, 2);
  // A damaged installer is described on standard output, while a file that is no installer is
  // refused on standard error. Both exit with 2.
  EXPECT_NE(r.out.find("state: damaged: the installer would stop with error code 20"), std::string::npos) << r.out;
  r = cli("inspect --full " + setup.string(), dir);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("error code 20"), std::string::npos) << r.out;
  // A file that does not exist cannot be judged, so the code is 1 and not 2.
  r = cli("inspect " + (dir.path() / "none.exe").string(), dir);
  EXPECT_EQ(r.code, 1);
}

}  // namespace
}  // namespace cavalon::authoring
