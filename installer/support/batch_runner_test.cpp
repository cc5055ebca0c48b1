/*
 * Checks how batch commands become a script and how that script is run. The plain tests call the
 * building blocks directly: the request made from flag bits, the escaping of SET values, the
 * script text and the interpreter's command line. The fixture tests run the real interpreter in a
 * scratch folder and judge the outcome by the run log and the files left behind. Both groups draw
 * their variables from one helper, so product texts with quotes, ampersands and a line break go
 * through the real interpreter too.
 */
#include "installer/support/batch_runner.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scratch_folder_for_testing.h"
#include "format/product_flags.h"
#include "installer/support/install_log.h"
#include "installer/support/os_name.h"

namespace cavalon {
namespace {

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

// Splits at CR LF pairs only, so a lone CR or LF stays visible inside a line. A closing pair adds
// no empty last line: "a\r\nb\r\n" and "a\r\nb" both give two lines, while an empty line in the
// middle is kept.
std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A 64-bit Windows 7 as a 32-bit installer sees it.
SystemSnapshot system_snapshot() {
  SystemSnapshot s;
  s.os_record.platform = kPlatformNT;
  s.os_record.major = 6;
  s.os_record.minor = 1;
  s.os_record.build = 7601;
  s.os_record.product_type = kProductWorkstation;
  s.os_record.is_64bit = true;
  s.windows = String(L"C:\\Windows");
  s.system = String(L"C:\\Windows\\system32");
  s.temp = String(L"C:\\Temp");
  s.module = String(L"D:\\Setup Files\\acme-setup.exe");
  // The only special folder filled in; the script test expects it back as FontDir.
  s.special[CSIDL_FONTS] = String(L"C:\\Windows\\Fonts");
  return s;
}

// The product texts carry what the interpreter would act on: quotes, an ampersand and a line break
// followed by a command. The uninstall folder is derived from the installation folder, so tests
// only choose the latter.
VariableState variables_of(const wchar_t* install_folder) {
  VariableState v;
  v.product_name = String(L"Acme \"Pro\" & Co");
  v.company_name = String(L"Acme\r\necho injected");
  v.product_version = String(L"2.5 & calc");
  v.old_version = String(L"2.4");
  v.install_folder = String(install_folder);
  v.uninstall_folder = String(install_folder).append(L"\\Uninstall");
  return v;
}

TEST(BatchRunnerTest, ConfiguredBatchesTakeTitleAndWindowFromTheirOwnFlagBits) {
  struct Case {
    BatchIndex batch;
    uint64_t hiddenFlag;
    // Zero marks a batch that has no title bit; its title is then null as well.
    uint32_t titleFlag;
    const wchar_t* title;
  };
  const Case cases[] = {
      {kPreInstallBatch, flags::bit(23), 1u << 6, L"Pre-Installation Batch"},
      {kPostInstallBatch, flags::bit(24), 1u << 7, L"Post-Installation Batch"},
      {kExitBatch, flags::bit(25), 0, nullptr},
      {kUninstallBatch1, flags::bit(26), 0, nullptr},
      {kUninstallBatch2, flags::bit(27), 0, nullptr},
      {kUpgradeBatch, flags::bit(60), 1u << 8, L"Upgrade Batch"},
      {kReinstallBatch, flags::bit(61), 1u << 9, L"Reinstall Batch"},
  };
  const String text(L"echo x");
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.batch));
    // The last two arguments are the flag words: the 64-bit one decides hiding, the 32-bit one the
    // title.
    const BatchRequest none = configured_batch_request(c.batch, text, String(), 0, 0);
    EXPECT_FALSE(none.hidden);
    EXPECT_TRUE(none.title.empty());
    // Every other batch's bits leave this one as it is.
    const BatchRequest others =
        configured_batch_request(c.batch, text, String(), ~c.hiddenFlag, c.titleFlag ? ~c.titleFlag : 0u);
    EXPECT_FALSE(others.hidden);
    if (c.titleFlag) {
      EXPECT_TRUE(others.title.empty());
    }
    // With all title bits set, a batch without a title of its own must still come out untitled.
    // For those batches this is the check that foreign title bits are ignored, since the call
    // above passes them zero.
    const BatchRequest own = configured_batch_request(c.batch, text, String(), c.hiddenFlag, ~0u);
    EXPECT_TRUE(own.hidden);
    EXPECT_EQ(w(own.title), c.title ? c.title : L"");
    EXPECT_EQ(w(own.commands), L"echo x");
  }
}

// The joint gets a CR LF only where the configured text does not already end in one, and none when
// either side is empty. So "echo a" and "echo a\r\n" both lead to a single break before "echo b".
TEST(BatchRunnerTest, CommandLineLinesFollowTheConfiguredTextOnALineOfTheirOwn) {
  EXPECT_EQ(w(configured_batch_request(kPreInstallBatch, String(L"echo a"), String("echo b\r\necho c"), 0, 0).commands),
            L"echo a\r\necho b\r\necho c");
  EXPECT_EQ(w(configured_batch_request(kPreInstallBatch, String(L"echo a\r\n"), String("echo b"), 0, 0).commands),
            L"echo a\r\necho b");
  EXPECT_EQ(w(configured_batch_request(kPostInstallBatch, String(), String("echo b"), 0, 0).commands), L"echo b");
  EXPECT_EQ(w(configured_batch_request(kExitBatch, String(L"echo a"), String(), 0, 0).commands), L"echo a");
}

TEST(BatchRunnerTest, SetValuesNeverLeaveTheirLine) {
  struct Case {
    const wchar_t* value;
    // True when the value will stand inside SET "name=value", so that a quote is already open
    // where the value begins.
    bool quoted;
    const wchar_t* expected;
  };
  // Quote state is followed through the value. In a"&b"&c, unquoted, the first ampersand lies
  // between the quotes and stays, while the second lies after them and gets a caret. In x" & y,
  // quoted, the value's own quote closes the open one, so the ampersand needs a caret. CR and LF
  // each become one space, and percent signs are doubled whether quoted or not.
  const Case cases[] = {
      {L"C:\\Tom & Jerry", true, L"C:\\Tom & Jerry"},
      {L"C:\\Tom & Jerry", false, L"C:\\Tom ^& Jerry"},
      {L"a|b<c>d(e)f^g", false, L"a^|b^<c^>d^(e^)f^^g"},
      {L"a|b<c>d(e)f^g", true, L"a|b<c>d(e)f^g"},
      // A quote in the value: what follows it is outside quotes for the
      // interpreter, up to the next quote.
      {L"say \"hi\" & go", true, L"say \"hi\" & go"},
      {L"a\"&b\"&c", false, L"a\"&b\"^&c"},
      {L"x\" & y", true, L"x\" ^& y"},
      {L"one\r\ntwo\nthree\r", true, L"one  two three "},
      {L"100% %PATH%", true, L"100%% %%PATH%%"},
      {L"", true, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(w(batch_set_value(String(c.value), c.quoted)), c.expected)
        << testing::PrintToString(std::wstring(c.value)) << (c.quoted ? " quoted" : " unquoted");
}

TEST(BatchRunnerTest, ScriptDefinesEveryVariableInOrderThenTheCommands) {
  const SystemSnapshot system = system_snapshot();
  const String script = batch_script(String(L"echo one\r\npause\r\necho two"), false,
                                     variables_of(L"C:\\Tom & Jerry"), system);
  const std::vector<std::wstring> lines = lines_of(w(script));
  // One "@echo off", 48 SET lines and three commands. This must be an ASSERT, because the checks
  // below index the lines without looking at the size again.
  ASSERT_EQ(lines.size(), 1u + 48u + 3u) << testing::PrintToString(w(script));
  EXPECT_EQ(lines[0], L"@echo off");
  // In script order: names[i] belongs to lines[1 + i].
  const wchar_t* const names[] = {
      L"InstallDir",      L"Bits",           L"UninstallDir",    L"SharedDir",       L"InstallerFilepath",
      L"InstallerDir",    L"InstallerFilename", L"InstallerDrive", L"SystemDir",       L"DeviceDir",
      L"MediaDir",        L"FavoritesDir",   L"FavoritesAllDir", L"FontDir",         L"DesktopDir",
      L"DesktopAllDir",   L"DesktopShortcuts", L"DocumentDir",   L"DocumentAllDir",  L"ProductName",
      L"CompanyName",     L"ProgramsDir",    L"ProgramsDir32",   L"ProgramsDir64",   L"StartMenuAllDir",
      L"StartMenuChosen", L"StartMenuDir",   L"SMProgramsDir",   L"SMProgramsAllDir", L"StartupDir",
      L"StartupAllDir",   L"CommonDir",      L"CommonDir32",     L"CommonDir64",     L"Inetpub",
      L"AppDataDir",      L"AppDataAllDir",  L"InstallDrive",    L"BootDrive",       L"Version",
      L"OldVersion",      L"Portable",       L"OldVersionMajor", L"OldVersionMinor", L"OS",
      L"OSMajor",         L"OSMinor",        L"OSName"};
  // The first 37 names, up to AppDataAllDir, are set in the quoted form, and from InstallDrive on
  // in the bare form. The split decides the escaping: the ampersand in ProductName stays plain,
  // the one in Version gets a caret.
  for (int i = 0; i < 48; ++i) {
    const std::wstring prefix = i < 37 ? L"SET \"" + std::wstring(names[i]) + L"=" : L"SET " + std::wstring(names[i]) + L"=";
    // A reverse search limited to position 0 is a "starts with" test.
    EXPECT_EQ(lines[size_t(1 + i)].rfind(prefix, 0), 0u) << lines[size_t(1 + i)];
    if (i < 37) {
      EXPECT_EQ(lines[size_t(1 + i)].back(), L'"') << lines[size_t(1 + i)];
    }
  }
  EXPECT_EQ(lines[1], L"SET \"InstallDir=C:\\Tom & Jerry\"");
  EXPECT_EQ(lines[2], L"SET \"Bits=64\"");
  EXPECT_EQ(lines[3], L"SET \"UninstallDir=C:\\Tom & Jerry\\Uninstall\"");
  EXPECT_EQ(lines[5], L"SET \"InstallerFilepath=D:\\Setup Files\\acme-setup.exe\"");
  EXPECT_EQ(lines[8], L"SET \"InstallerDrive=D:\"");
  EXPECT_EQ(lines[14], L"SET \"FontDir=C:\\Windows\\Fonts\"");
  EXPECT_EQ(lines[20], L"SET \"ProductName=Acme \"Pro\" & Co\"");
  // CR and LF have turned into two spaces, so the text after them remains part of the value
  // instead of becoming a command line.
  EXPECT_EQ(lines[21], L"SET \"CompanyName=Acme  echo injected\"");
  EXPECT_EQ(lines[38], L"SET InstallDrive=C:");
  EXPECT_EQ(lines[40], L"SET Version=2.5 ^& calc");
  EXPECT_EQ(lines[41], L"SET OldVersion=2.4");
  EXPECT_EQ(lines[42], L"SET Portable=0");
  // Major and minor are the two parts of the old version "2.4".
  EXPECT_EQ(lines[43], L"SET OldVersionMajor=2");
  EXPECT_EQ(lines[44], L"SET OldVersionMinor=4");
  EXPECT_EQ(lines[45], L"SET OS=" + std::to_wstring(OsVersionCode(system.os_record)));
  EXPECT_EQ(lines[46], L"SET OSMajor=6");
  EXPECT_EQ(lines[47], L"SET OSMinor=1");
  EXPECT_EQ(lines[48], L"SET OSName=7");
  EXPECT_EQ(lines[49], L"echo one");
  EXPECT_EQ(lines[50], L"pause");
  EXPECT_EQ(lines[51], L"echo two");

  // With the second argument true, a bare pause is dropped, whatever its case, surrounding blanks
  // or leading @, because it would wait for a key. "pause <nul" takes its input from nul and does
  // not wait, so it stays. Four commands therefore leave three lines.
  const String quiet = batch_script(String(L"echo one\r\n @ Pause \r\npause <nul\r\necho two"), true,
                                    variables_of(L"C:\\App"), system);
  const std::vector<std::wstring> quiet_lines = lines_of(w(quiet));
  ASSERT_EQ(quiet_lines.size(), 1u + 48u + 3u);
  EXPECT_EQ(quiet_lines[49], L"echo one");
  EXPECT_EQ(quiet_lines[50], L"pause <nul");
  EXPECT_EQ(quiet_lines[51], L"echo two");
}

// After /c the interpreter strips the first and the last quote when there are more than two. The
// extra outer pair is what it strips, which keeps the quotes around the paths intact.
TEST(BatchRunnerTest, CommandLineQuotesThePathsAndTheWholeCommand) {
  EXPECT_EQ(w(batch_command_line(String(L"C:\\windows\\system32\\cmd.exe"), String(L"C:\\APP~1\\SETUPBAT.BAT"),
                                 String(L"C:\\APP~1\\cs_batch.log"))),
            L"\"C:\\windows\\system32\\cmd.exe\" /c \"\"C:\\APP~1\\SETUPBAT.BAT\" > \"C:\\APP~1\\cs_batch.log\"\"");
  // An empty capture path leaves out the redirection, but the outer pair of quotes remains.
  EXPECT_EQ(w(batch_command_line(String(L"C:\\cmd.exe"), String(L"C:\\A & B\\SETUPBAT.BAT"), String())),
            L"\"C:\\cmd.exe\" /c \"\"C:\\A & B\\SETUPBAT.BAT\"\"");
}

// Real runs with the system's command interpreter, in a scratch folder,
// with the run log open.
class BatchRunTest : public testing::Test {
 protected:
  // A failed ASSERT here skips the test body; TearDown still runs.
  void SetUp() override { ASSERT_TRUE(open_run_log()); }
  void TearDown() override { discard_run_log(); }

  std::string run_log() const { return ScratchFolder::read(w(run_log_path())); }

  // Runs the commands hidden and silent. The title decides what the log gets: with one, the run is
  // announced and its output captured; with the default empty one, neither happens.
  BatchResult run(const wchar_t* commands, const wchar_t* install_folder, const wchar_t* title = L"") {
    variables_ = variables_of(install_folder);
    BatchRequest request;
    request.commands = String(commands);
    request.hidden = true;
    request.title = String(title);
    // Silent: a failure shows no box that nobody would answer.
    return run_batch(request, BatchEnvironment{variables_, live_system(), true, true});
  }

  ScratchFolder folder_;
  VariableState variables_;
};

TEST_F(BatchRunTest, TitledBatchPutsItsOutputIntoTheLogAfterTheAnnouncement) {
  const std::wstring install = folder_.path();
  // "set InstallDir" prints the variables whose names begin that way, here just one. As set.txt is
  // a relative name, finding it in the scratch folder also proves the working directory. Its text
  // went to the file and so is missing from the log.
  EXPECT_EQ(run(L"echo first line\r\necho second line\r\nset InstallDir> set.txt", install.c_str(), L"Test Batch"),
            BatchResult::kStarted);
  EXPECT_EQ(run_log(), "\r\nRunning Test Batch...\r\nfirst line\r\nsecond line\r\n");
  // Narrowing character by character is right only for a scratch path in plain ASCII.
  EXPECT_EQ(ScratchFolder::read(folder_.file(L"set.txt")), "InstallDir=" + std::string(install.begin(), install.end()) + "\r\n");
  EXPECT_FALSE(ScratchFolder::exists(folder_.file(kBatchFileName)));
  EXPECT_FALSE(ScratchFolder::exists(folder_.file(kBatchCaptureName)));
}

// An ASCII script runs under code page 1252, and so does its output; the
// log, UTF-8 throughout, receives it converted.
TEST_F(BatchRunTest, CapturedOutputOfCodePage1252ReachesTheLogAsUtf8) {
  ASSERT_TRUE(CreateDirectoryW(folder_.file(L"caf\u00E9").c_str(), nullptr));
  // /b prints bare names and /ad folders only, so the batch and capture files do not show up. The
  // e with acute is byte E9 in code page 1252 and must arrive as C3 A9.
  EXPECT_EQ(run(L"dir /b /ad", folder_.path().c_str(), L"Listing"), BatchResult::kStarted);
  EXPECT_EQ(run_log(), "\r\nRunning Listing...\r\ncaf\xC3\xA9\r\n");
}

TEST_F(BatchRunTest, UntitledBatchRunsUnannouncedAndLeavesNoFiles) {
  // No space stands before the ">", since echo would write it into the file as well.
  EXPECT_EQ(run(L"echo not captured\r\necho ran> ran.txt", folder_.path().c_str()), BatchResult::kStarted);
  EXPECT_EQ(run_log(), "");
  EXPECT_EQ(ScratchFolder::read(folder_.file(L"ran.txt")), "ran\r\n");
  EXPECT_FALSE(ScratchFolder::exists(folder_.file(kBatchFileName)));
  EXPECT_FALSE(ScratchFolder::exists(folder_.file(kBatchCaptureName)));
}

TEST_F(BatchRunTest, BlankBatchDoesNothing) {
  // A folder named like the batch file: any attempt to write it would fail and be logged.
  ASSERT_TRUE(CreateDirectoryW(folder_.file(kBatchFileName).c_str(), nullptr));
  // Spaces, tabs and line breaks alone count as empty. The title is given to show that the
  // announcement is skipped too.
  EXPECT_EQ(run(L" \r\n\t\r\n\n", folder_.path().c_str(), L"Blank"), BatchResult::kNothingToRun);
  EXPECT_EQ(run(L"", folder_.path().c_str(), L"Blank"), BatchResult::kNothingToRun);
  EXPECT_EQ(run_log(), "");
}

TEST_F(BatchRunTest, BatchFileThatCannotBeWrittenIsReportedAndNothingRuns) {
  ASSERT_TRUE(CreateDirectoryW(folder_.file(kBatchFileName).c_str(), nullptr));
  EXPECT_EQ(run(L"echo x> ran.txt", folder_.path().c_str(), L"Blocked"), BatchResult::kFailed);
  const std::wstring path = folder_.file(kBatchFileName);
  // The announcement is already in the log when writing fails. Only the beginning and the end of
  // the log are compared; the wording of the error between them is left open.
  const std::string expected_start = "\r\nRunning Blocked...\r\nUnable to create batch file \"" +
                                     std::string(path.begin(), path.end()) + "\".\r\n\r\n";
  const std::string log = run_log();
  EXPECT_EQ(log.rfind(expected_start, 0), 0u) << log;
  EXPECT_GT(log.size(), expected_start.size() + 2) << "the file error's text follows";
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_FALSE(ScratchFolder::exists(folder_.file(L"ran.txt")));
}

TEST_F(BatchRunTest, MissingInstallationFolderRunsInTheTemporaryFolder) {
  const std::wstring missing = folder_.file(L"not-yet");
  // An absolute path, because the batch is expected to run in another folder than the scratch one.
  const std::wstring marker = folder_.file(L"where.txt");
  EXPECT_EQ(run((L"cd> \"" + marker + L"\"").c_str(), missing.c_str()), BatchResult::kStarted);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring expected(temp);
  // GetTempPathW ends its result with a backslash, while "cd" prints one only for a drive root.
  // "C:\" has three characters and keeps it.
  if (expected.size() > 3 && expected.back() == L'\\') expected.pop_back();
  wchar_t long_form[MAX_PATH];
  // The temporary path may contain short 8.3 names. Both sides are brought to their long form and
  // compared without regard to case.
  GetLongPathNameW(expected.c_str(), long_form, MAX_PATH);
  std::string where = ScratchFolder::read(marker);
  // Guards the subtraction below, which would wrap around for an empty file.
  ASSERT_GE(where.size(), 2u);
  where.resize(where.size() - 2);  // CR LF
  wchar_t where_long[MAX_PATH];
  GetLongPathNameW(std::wstring(where.begin(), where.end()).c_str(), where_long, MAX_PATH);
  EXPECT_EQ(_wcsicmp(where_long, long_form), 0) << where;
  EXPECT_FALSE(ScratchFolder::exists(missing));
  EXPECT_FALSE(ScratchFolder::exists(std::wstring(temp) + kBatchFileName));
}

TEST_F(BatchRunTest, MissingInterpreterIsLogged) {
  wchar_t saved[MAX_PATH] = {};
  GetEnvironmentVariableW(L"COMSPEC", saved, MAX_PATH);
  const std::wstring missing = folder_.file(L"no-such-cmd.exe");
  SetEnvironmentVariableW(L"COMSPEC", missing.c_str());
  const BatchResult result = run(L"echo x> ran.txt", folder_.path().c_str());
  // The environment belongs to the whole process, so the old value returns before anything is
  // checked; a later test would otherwise find no interpreter.
  SetEnvironmentVariableW(L"COMSPEC", saved);
  EXPECT_EQ(result, BatchResult::kFailed);
  EXPECT_EQ(run_log(), "The CLI " + std::string(missing.begin(), missing.end()) + " does not exist!\r\n");
  EXPECT_FALSE(ScratchFolder::exists(folder_.file(kBatchFileName)));
}

}  // namespace
}  // namespace cavalon
