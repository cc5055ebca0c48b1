/*
 * Checks how a signing command is split, filled in and run, and how a build reacts to what the
 * command leaves behind. The first tests call split_command and signing_arguments directly; the
 * later ones go through build_signed, which builds a project into a scratch directory and returns
 * the outcome with the output path. Those start real processes, so the host needs sh, openssl and
 * osslsigncode. The project decides what is signed first: the installer when
 * uninstaller_without_payload is false, the uninstaller for the example project.
 */
#include "authoring/signing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "authoring/build_error.h"
#include "authoring/builder.h"
#include "authoring/installer_image.h"
#include "authoring/installer_listing.h"
#include "authoring/installer_summary.h"
#include "authoring/test_fixtures.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::ScratchDir;

const fs::path kExample = fs::path(CAVALON_SOURCE_DIR) / "examples" / "demo" / "demo.toml";

TEST(SplitCommand, WordsAsAShellSplitsASimpleCommand) {
  struct Row {
    std::string command;
    std::vector<std::string> words;
  };
  // Inside double quotes a backslash escapes only a quote or another backslash, so \n there stays
  // two characters. Adjacent quoted and bare pieces join into one word (x'y'"z" gives xyz), and an
  // empty pair of quotes still yields an empty argument.
  const Row rows[] = {
      {"tool {in} {out}", {"tool", "{in}", "{out}"}},
      {"  tool\t-a   b \n", {"tool", "-a", "b"}},
      {"tool -n \"My App\" {in}", {"tool", "-n", "My App", "{in}"}},
      {"tool 'a \"b\" $HOME' c", {"tool", "a \"b\" $HOME", "c"}},
      {"tool \"say \\\"hi\\\" \\\\ \\n\"", {"tool", "say \"hi\" \\ \\n"}},
      {"tool a\\ b x'y'\"z\"", {"tool", "a b", "xyz"}},
      {"tool '' \"\"", {"tool", "", ""}},
      {"tool >out; rm -rf x", {"tool", ">out;", "rm", "-rf", "x"}},  // no shell: all plain words
  };
  for (const Row& row : rows) EXPECT_EQ(split_command(row.command), row.words) << row.command;
  // In the last case the escaped quote does not close the string, so the quote before it stays
  // unbalanced.
  for (const char* bad : {"", "   ", "tool 'a", "tool \"a", "tool \"a\\\""})
    EXPECT_THROW(split_command(bad), BuildError) << bad;
}

TEST(SplitCommand, InAndOutAreWholeArguments) {
  // A path with a blank stays one argument because replacement happens after splitting. A word
  // that merely contains a placeholder, such as x{in}, passes through unchanged.
  EXPECT_EQ(signing_arguments({"t", "-in", "{in}", "-out", "{out}", "x{in}"}, "/a b/i.exe", "/o.exe"),
            (std::vector<std::string>{"t", "-in", "/a b/i.exe", "-out", "/o.exe", "x{in}"}));
  EXPECT_THROW(signing_arguments({"t", "{in}"}, "i", "o"), BuildError);
  // The embedded {out} does not count as a placeholder, so this fails just as if {out} were
  // absent.
  EXPECT_THROW(signing_arguments({"t", "-out={out}", "{in}"}, "i", "o"), BuildError);
}

struct BuildRun {
  BuildOutcome outcome;
  fs::path output;
  std::string message() const { return outcome.diagnostics.empty() ? "" : outcome.diagnostics[0].text(); }
};
// The output is the same setup.exe for each run in one directory, so a later build meets whatever
// an earlier one left there.
BuildRun build_signed(const ScratchDir& dir, const std::string& command, const fs::path& project = kExample) {
  BuildRequest request{project, dir.path() / "setup.exe", CAVALON_STUB};
  request.signCommand = command;
  BuildRun run{build_installer(request), request.output};
  return run;
}

// The command's failure is the build's: its exit code and output in the
// message, nothing written.
TEST(SignInstaller, AFailingCommandFailsTheBuild) {
  ScratchDir dir("sign-fails");
  // The installer alone is signed (its uninstaller is a copy of it), or the
  // uninstaller first: the example writes one without the payload.
  const fs::path installer_only = dir.write("p.toml", "[product]\nname = \"S\"\n[flags]\nuninstaller_without_payload = false\n");
  struct Row {
    std::string command;
    std::vector<std::string> said;
    fs::path project;
  };
  // In the sh -c rows the word after the script becomes $0, which makes {in} $1 and {out} $2. The
  // kill row ends the shell itself, so the build sees a signal instead of an exit code. The true
  // and cp rows exit with 0 and must be caught by looking at the output: no file at all, or a copy
  // without a signature. The last two rows repeat failures with the example project, where the
  // uninstaller is signed first.
  const Row rows[] = {
      {"sh -c 'echo no key here >&2; exit 7' sh {in} {out}", {"exit code 7", "no key here"}, installer_only},
      {"sh -c 'kill -TERM $$' sh {in} {out}", {"signal 15"}, installer_only},
      {"true {in} {out}", {"wrote no file at {out}"}, installer_only},
      {"cp {in} {out}", {"wrote no signature on the installer"}, installer_only},
      {"sh -c 'head -c 3000 \"$1\" >\"$2\"' sh {in} {out}", {"damaged"}, installer_only},
      {"no-such-signing-tool-here {in} {out}", {"cannot start", "no-such-signing-tool-here"}, installer_only},
      {"tool {in}", {"{in} and {out}"}, installer_only},
      {"sh -c 'echo no key here >&2; exit 7' sh {in} {out}", {"exit code 7", "no key here"}, kExample},
      {"cp {in} {out}", {"wrote no signature on the uninstaller"}, kExample},
  };
  for (const Row& row : rows) {
    const BuildRun run = build_signed(dir, row.command, row.project);
    EXPECT_EQ(run.outcome.exitCode, kSigningFailed) << row.command;
    for (const std::string& text : row.said) EXPECT_NE(run.message().find(text), std::string::npos) << run.message();
    // The directory is shared by all rows, so one build that wrongly wrote its output would make
    // the rows after it fail here too.
    EXPECT_FALSE(fs::exists(run.output)) << row.command;
  }
}

TEST(SignInstaller, ASignatureThatIsNotTheToolsAloneIsRefused) {
  ScratchDir dir("sign-changes");
  // A "signer" that signs and then changes a byte of the program.
  dir.write("cert.sh",
            "set -e\nopenssl req -x509 -newkey rsa:2048 -nodes -keyout \"$3/k.pem\" -out \"$3/c.pem\" -days 2 "
            "-subj /CN=T 2>/dev/null\n"
            "osslsigncode sign -certs \"$3/c.pem\" -key \"$3/k.pem\" -in \"$1\" -out \"$2\" >/dev/null\n"
            "printf 'X' | dd of=\"$2\" bs=1 seek=1024 conv=notrunc 2>/dev/null\n");
  dir.write("p.toml", "[product]\nname = \"S\"\n[flags]\nuninstaller_without_payload = false\n");
  // The script gets the scratch directory as $3 and keeps its key and certificate there. The paths
  // are inserted unquoted, so this relies on a scratch path without blanks or quotes.
  const std::string command = "sh " + (dir.path() / "cert.sh").string() + " {in} {out} " + dir.path().string();
  // The signature itself is present in both cases, so the refusal has to come from comparing the
  // rest of the image. The message must name the file that was being signed.
  for (const auto& [project, which] : {std::pair{dir.path() / "p.toml", "installer"}, std::pair{kExample, "uninstaller"}}) {
    const BuildRun run = build_signed(dir, command, project);
    EXPECT_EQ(run.outcome.exitCode, kSigningFailed);
    EXPECT_NE(run.message().find(std::string("changed the ") + which + " beyond"), std::string::npos) << run.message();
  }
}

// osslsigncode with a certificate made here: for both archive placements the
// signed installer reads as sound, its signature verifies, and inspect shows it.
TEST(SignInstaller, OsslsigncodeSignsBothArchivePlacements) {
  ScratchDir dir("sign-ossl");
  const fs::path key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
  // std::system runs a shell, so the redirections work here, unlike in a signing command. The
  // certificate is self-signed, which lets it serve as its own CA file in the verification below.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key.string() + " -out " +
                         cert.string() + " -days 2 -subj /CN=Cavalon-Test >/dev/null 2>&1")
                            .c_str()),
            0);
  dir.write("files/a.txt", std::string(4001, 'a'));  // an archive whose end is not a multiple of 8
  dir.write("u.ico", "icon");
  struct Row {
    const char* inFile;
    std::string more;
    bool uninstallerSigned;
  };
  const Row rows[] = {
      {"false", "", true},
      {"true", "", true},
      // The installer changes the uninstaller to put the icon in: no signature to keep.
      {"true", "[uninstall]\nicon = \"u.ico\"\n", false},
  };
  for (const Row& row : rows) {
    const char* in_file = row.inFile;
    // row.more comes last because it may open a new [uninstall] table, and keys written after it
    // would land in that table.
    dir.write("p.toml", std::string("[product]\nname = \"S\"\n[installer]\narchive_in_file = ") + in_file +
                            "\n[flags]\nverify_executable = true\n[[file]]\nsource = \"files/a.txt\"\n" + row.more);
    const std::string command = "osslsigncode sign -certs " + cert.string() + " -key " + key.string() +
                                " -n \"Cavalon test\" -in {in} -out {out}";
    const BuildRun run = build_signed(dir, command, dir.path() / "p.toml");
    ASSERT_EQ(run.outcome.exitCode, 0) << run.message();
    const Bytes signed_image = read_all(run.output);
    const InstallerReadResult r = read_installer(signed_image);
    EXPECT_EQ(r.errorCode, 0) << r.error;
    EXPECT_EQ(r.signature.state, SignatureState::kSigned);
    EXPECT_EQ(r.archive->inFile, std::string(in_file) == "true");
    // Signing happens after the check value was stored, so the value computed from the signed file
    // must still equal it.
    EXPECT_EQ(r.stubCheckComputed, r.payload->header.stubCheck);
    // The uninstaller's table, signed ahead of time: a certificate entry of its own.
    const Bytes& table = r.record->config.reservedText;
    EXPECT_EQ(table.empty(), !row.uninstallerSigned) << row.more;
    if (!table.empty()) {
      // The table is padded to a multiple of 8, and its first four bytes hold the entry's length
      // in little-endian order. The two bounds allow at most 7 bytes of padding: a length of 1501
      // needs a table of 1504.
      EXPECT_EQ(table.size() % 8, 0u);
      const uint32_t length = uint32_t(table[0] | table[1] << 8 | table[2] << 16 | table[3] << 24);
      EXPECT_LE(length, table.size());
      EXPECT_GT(length + 8, table.size());
    }
    const std::string listing = describe_installer(r);
    EXPECT_NE(listing.find("signed = true"), std::string::npos) << listing.substr(0, 600);
    EXPECT_NE(listing.find("# matches the executable"), std::string::npos);
    EXPECT_NE(summarize_installer(r).find("signed: yes\n"), std::string::npos) << summarize_installer(r);

    // A directory entry that misnames the table: inspect says so, and finds
    // what the installer would (46 for an archive in the file).
    Bytes damaged = signed_image;
    // The size follows the 4-byte offset in the directory entry. Only its low byte changes, so it
    // may wrap without a carry, but the size is wrong either way.
    damaged[r.signature.directoryEntryOffset + 4] += 8;
    const InstallerReadResult bad = read_installer(damaged);
    EXPECT_EQ(bad.signature.state, SignatureState::kMalformed);
    // The same damage is an error only with the archive in the file; otherwise the read succeeds,
    // and just the state and the check value show it.
    EXPECT_EQ(bad.errorCode, r.archive->inFile ? 46 : 0) << bad.error;
    EXPECT_NE(bad.stubCheckComputed, bad.payload->header.stubCheck);
    EXPECT_NE(describe_installer(bad).find("names no valid certificate table"), std::string::npos);
    EXPECT_NE(summarize_installer(bad).find("signed: no (the security"), std::string::npos);
    // The damage was done to a copy in memory, so the file on disk is still the one the build
    // wrote.
    const int verified = std::system(("osslsigncode verify -CAfile " + cert.string() + " " + run.output.string() +
                                      " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(verified), 0) << in_file;
  }
}

}  // namespace
}  // namespace cavalon::authoring
