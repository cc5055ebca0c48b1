// The installation sequence under Wine: each check and decision of a run,
// observed from outside through exit codes, windows, the registry, the file
// system and the run's event lines in the settings dump.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "authoring/builder.h"
#include "tests/harness/loopback_http_server.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

// Only run() sets the exit code, so -1 means nobody recorded one. The installer returns 1 both
// after a finished installation and after a refusal, so tests tell the two apart by phases and
// errors. Text from the dump keeps the dump's doubled backslashes.
struct RunEvents {
  int exitCode = -1;
  std::vector<std::string> phases;
  std::vector<std::string> errors;
  std::string installPath;
  std::string dump;
  std::string windows;  // the listing while a window was open (answered runs)

  bool reached(const std::string& phase) const {
    for (const auto& p : phases)
      if (p == phase) return true;
    return false;
  }
  // Because each phase is recorded on the way, the last one names the check that stopped a run. A
  // run without events yields an empty string instead of reading an empty vector.
  std::string last_phase() const { return phases.empty() ? "" : phases.back(); }
};

// Phases and errors are kept in dump order, duplicates included, while a repeated install path
// overwrites the earlier one. Lines with other keys are skipped but stay readable in the dump
// member. The exit code is left for the caller.
RunEvents parse_events(const std::string& dump) {
  RunEvents events;
  events.dump = dump;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    auto value = [&](const char* key) -> const char* {
      const std::string prefix = std::string(key) + " = ";
      // The key has to stand at the very start of the line: "run.phase = files" yields "files",
      // while the same text further in does not count. The returned pointer aims into the current
      // line and is valid only until the next getline, so each caller copies it into a string at
      // once.
      return line.rfind(prefix, 0) == 0 ? line.c_str() + prefix.size() : nullptr;
    };
    if (const char* v = value("run.phase")) events.phases.push_back(v);
    if (const char* v = value("run.error")) events.errors.push_back(v);
    // A fatal line joins the ordinary errors, so a test that expects an empty list also catches a
    // run that died.
    if (const char* v = value("fatal")) events.errors.push_back(v);
    if (const char* v = value("run.install_path")) events.installPath = v;
  }
  return events;
}

// Builds installers from project texts and runs them in one prefix.
class SequenceTest : public testing::Test {
 protected:
  // This only names the directory, one per test. build() creates it, so a test that places files
  // there before building has to create it itself.
  void SetUp() override { dir_ = scratch_dir() / testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Every call within a test writes the same project.toml and setup.exe. A second build therefore
  // replaces the first installer, and a path returned earlier then leads to the new one.
  fs::path build(const std::string& project_body) {
    fs::create_directories(dir_);
    const fs::path project = dir_ / "project.toml";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the builder opens it.
    std::ofstream(project) << project_body;
    const fs::path installer = dir_ / "setup.exe";
    const authoring::BuildOutcome built = authoring::build_installer({project, installer, stub_path()});
    // A fatal assertion cannot be used in a function that returns a value, so after a failed build
    // the test goes on and more failures may follow this one.
    EXPECT_EQ(built.exitCode, 0);
    return installer;
  }

  // Runs the installer with the settings dump on; answers a window whose
  // listing contains `title` with `button` when one is given.
  RunEvents run(WinePrefix& prefix, const fs::path& installer, const std::vector<std::string>& args,
                const std::string& title = "", const std::string& button = "") {
    const fs::path dump = dir_ / "dump.txt";
    // The path is shared by all runs of a test. Without the removal, a run that writes no dump
    // would be judged by the events of the run before it.
    fs::remove(dump);
    // The variable is set in the test process for the installer to inherit, as a Windows path
    // because the program under Wine opens it.
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    RunEvents events;
    if (title.empty()) {
      const RunResult result = prefix.run(installer, args);
      events = read_events(dump);
      events.exitCode = result.exitCode;
    } else {
      const auto answered = prefix.run_and_answer(installer, args, title, button);
      events = read_events(dump);
      // The exit code and the window listing have to be stored after read_events(), whose result
      // replaces the whole structure.
      events.exitCode = answered.result.exitCode;
      events.windows = answered.windows;
    }
    // Processes started later, such as reg.exe or an installation begun directly through the
    // prefix, must not inherit the dump path.
    unsetenv("CAVALON_DUMP_SETTINGS");
    return events;
  }

  static RunEvents read_events(const fs::path& dump) {
    // A dump that does not exist reads as empty text, which gives no phases and an empty install
    // path, so the test's own expectations report it.
    std::ifstream in(dump, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parse_events(text.str());
  }

  fs::path dir_;
};

std::string project(const std::string& extra_product, const std::string& flags = "",
                    const std::string& more = "") {
  // The first argument lands inside [product], the second inside [flags]. The first may also open
  // a table of its own, since [flags] follows it, but the third has to start with a table header
  // or its keys would count as flags. The folder is escaped twice, once for C++ and once for TOML,
  // and ends up as C:\SeqDemo.
  return "[product]\nname = \"Sequence Demo\"\nversion = \"2.0\"\ninstall_folder = \"C:\\\\SeqDemo\"\n" +
         extra_product + "\n[flags]\nshow_destination_page = false\nno_greeting_page = true\n" + flags + "\n" + more;
}

TEST_F(SequenceTest, PhasesRunInOrderAndTheDestinationIsCreatedInAutomaticMode) {
  WinePrefix prefix("seq-order");
  const fs::path installer = build(project(""));
  const RunEvents events = run(prefix, installer, {"/a"});
  EXPECT_EQ(events.exitCode, 1);
  const std::vector<std::string> expected = {
      "caption",          "start_notification",   "verify_executable", "language",
      "background",       "bitness",              "refused_systems",   "required_product",
      "single_instance",  "previous_installation", "start_sound",      "greeting",
      "license_readme",   "close_programs",        "destination",      "removable",
      "start_menu",       "progress_page",         "install_notification", "scratch_file",
      "restore_point",    "begin",                 "uninstall_data_folder", "shared_folder",
      "required_space",   "portable",              "batches_before",   "files",
      "archive",          "install_files",         "finish"};
  // The whole list is compared, so a phase that is missing, repeated, added or moved fails here. A
  // new phase in the installer needs its place in this list.
  EXPECT_EQ(events.phases, expected) << events.dump;
  // The dump doubles backslashes, hence four in the source here but two in the host path check
  // that follows.
  EXPECT_EQ(events.installPath, "C:\\\\SeqDemo");
  EXPECT_TRUE(fs::is_directory(prefix.host_path("C:\\SeqDemo")));
  EXPECT_TRUE(events.errors.empty()) << events.dump;
}

TEST_F(SequenceTest, RestorePointFailureUnderWineIsRecordedAndTheRunGoesOn) {
  WinePrefix prefix("seq-restore");
  const fs::path installer = build(project("", "restore_point = true"));
  const RunEvents events = run(prefix, installer, {"/a"});
  EXPECT_TRUE(events.reached("finish")) << events.dump;
  // Wine has no System Restore: the failure is logged and the flag cleared.
  EXPECT_NE(events.dump.find("run.restore_point = FAILED "), std::string::npos) << events.dump;
}

TEST_F(SequenceTest, RefusedSystemStopsWithTheSystemsName) {
  WinePrefix prefix("seq-refused");
  // A new prefix reports Windows 7.
  const fs::path installer = build(project("refused_systems = [\"win7\"]"));
  const RunEvents automatic = run(prefix, installer, {"/a"});
  EXPECT_EQ(automatic.exitCode, 1);
  EXPECT_EQ(automatic.last_phase(), "refused_systems");
  // This has to be fatal, because the following lines index the first error.
  ASSERT_EQ(automatic.errors.size(), 1u) << automatic.dump;
  // The long system name; under Wine it reads "WINE 8.0 reporting as Windows 7 ...".
  EXPECT_EQ(automatic.errors[0].rfind("Sequence Demo cannot be installed on ", 0), 0u) << automatic.errors[0];
  EXPECT_NE(automatic.errors[0].find("Windows 7"), std::string::npos) << automatic.errors[0];
  // The refusal comes well before the destination phase, so the folder must not have been created.
  EXPECT_FALSE(fs::exists(prefix.host_path("C:\\SeqDemo")));

  // Interactive: the same text in an error box.
  const RunEvents shown = run(prefix, installer, {}, "Sequence Demo cannot be installed", "OK");
  EXPECT_EQ(shown.exitCode, 1);
  EXPECT_NE(shown.windows.find("|Sequence Demo cannot be installed on "), std::string::npos) << shown.windows;
  EXPECT_NE(shown.windows.find("Windows 7"), std::string::npos) << shown.windows;

  // Another system's bit lets the run through.
  const fs::path other = build(project("refused_systems = [\"win10\", \"winxp\"]"));
  // The prefix reports Windows 7, which neither listed name covers. The second build has
  // overwritten setup.exe, so the refusing installer no longer exists at this point.
  EXPECT_TRUE(run(prefix, other, {"/a"}).reached("finish"));
}

TEST_F(SequenceTest, WrongBitnessInAThirtyTwoBitPrefixEndsQuietlyInAutomaticMode) {
  WinePrefix prefix("seq-bitness", WineArch::Win32);
  const fs::path installer = build(project("bitness = \"64\""));
  // A title and button are passed although no window is expected. Only this path fills in the
  // window listing; a plain run would leave it empty regardless, and the check for no message
  // would prove nothing.
  const RunEvents automatic = run(prefix, installer, {"/a"}, "Sequence Demo", "OK");
  EXPECT_EQ(automatic.exitCode, 1);
  EXPECT_EQ(automatic.last_phase(), "bitness");
  EXPECT_EQ(automatic.windows, "") << "no message in an automatic run";

  const RunEvents shown = run(prefix, installer, {}, "requires a 64-bit version of Windows", "OK");
  EXPECT_EQ(shown.exitCode, 1);
  EXPECT_NE(shown.windows.find("Sequence Demo requires a 64-bit version of Windows."), std::string::npos)
      << shown.windows;
}

TEST_F(SequenceTest, RequiredProductMissingOrTooOld) {
  WinePrefix prefix("seq-required");
  // The required-product table travels in the argument for [product] keys, which works because it
  // is the last thing before the [flags] header. The minimum of 3.1 is what both registry versions
  // below are measured against.
  const fs::path installer = build(project(
      "\n[product.required]\nregistry_location = "
      "\"HKLM\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Base Runtime\"\n"
      "display_name = \"Base Runtime\"\nmin_version = \"3.1\"\n",
      "error_boxes_in_automatic_mode = false"));
  const RunEvents missing = run(prefix, installer, {"/a"});
  EXPECT_EQ(missing.last_phase(), "required_product");
  ASSERT_EQ(missing.errors.size(), 1u) << missing.dump;
  EXPECT_EQ(missing.errors[0], "Sequence Demo requires Base Runtime, which is not installed.");

  const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Base Runtime";
  // The version 3.0.9 falls short of 3.1 in its second part, 0 against 1. The value goes into the
  // 32-bit view, where this product's requirement is looked up.
  ASSERT_EQ(prefix.run_exact("reg.exe add \"" + key + "\" /v DisplayVersion /d 3.0.9 /f /reg:32").exitCode, 0);
  const RunEvents old = run(prefix, installer, {"/a"});
  EXPECT_EQ(old.last_phase(), "required_product");
  ASSERT_EQ(old.errors.size(), 1u) << old.dump;
  EXPECT_EQ(old.errors[0], "Sequence Demo requires version 3.1 or later of Base Runtime.");

  // With 3.10 the second part is 10 against 1, so the requirement is met. The /f switch replaces
  // the earlier value without a prompt.
  ASSERT_EQ(prefix.run_exact("reg.exe add \"" + key + "\" /v DisplayVersion /d 3.10 /f /reg:32").exitCode, 0);
  EXPECT_TRUE(run(prefix, installer, {"/a"}).reached("finish"));
}

TEST_F(SequenceTest, SecondInstallerWhileTheMutexIsHeld) {
  WinePrefix prefix("seq-mutex");
  const fs::path installer = build(project("", "single_instance = true"));
  // The holder keeps the mutex until this file exists.
  const fs::path release = dir_ / "release-mutex";
  // A release file left from an earlier run would make the holder let go at once, and the
  // installer would not be refused.
  fs::remove(release);
  WinePrefix::Background holder =
      prefix.start(wintool_path(), {"mutex", "Cavalon VXN", windows_path_of(release)});
  // The installer may start only after the holder reports ownership; otherwise it could take the
  // mutex first and the test would depend on timing.
  ASSERT_TRUE(holder.wait_for_output("held")) << "the holder never owned the mutex";
  const RunEvents refused = run(prefix, installer, {"/a"});
  EXPECT_EQ(refused.last_phase(), "single_instance") << refused.dump;
  ASSERT_EQ(refused.errors.size(), 1u) << refused.dump;
  EXPECT_EQ(refused.errors[0], "Another installation is running. Please wait until it has finished, then try again.");
  std::ofstream(release) << "done";
  // Waiting for the holder to exit guarantees that the mutex is free before the last run, which
  // has to go through.
  EXPECT_EQ(holder.wait().exitCode, 0);
  EXPECT_TRUE(run(prefix, installer, {"/a"}).reached("finish"));
}

// The product's uninstall key, as an earlier installation left it (32-bit view).
void register_installation(WinePrefix& prefix, const std::string& folder, const std::string& version,
                           const std::string& extra = "") {
  // The last part of the key is the product name used by project(), which is how the installer
  // finds the entry. A test that changes the name would need a different key.
  const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sequence Demo";
  // A failed assertion leaves only this helper, not the calling test, which carries on with an
  // incomplete registration.
  ASSERT_EQ(prefix.run_exact("reg.exe add \"" + key + "\" /v InstallLocation /d \"" + folder + "\" /f /reg:32").exitCode,
            0);
  // Repeated calls overwrite the folder and the version, but values added through the extra
  // argument of an earlier call stay in the key.
  ASSERT_EQ(prefix.run_exact("reg.exe add \"" + key + "\" /v DisplayVersion /d " + version + " /f /reg:32").exitCode, 0);
  if (!extra.empty()) {
    // The extra text is placed in the command line as it is, so it brings its own switches, for
    // example "/v NoDowngradeBelow /d 4.0", and its own quotes around blanks.
    ASSERT_EQ(prefix.run_exact("reg.exe add \"" + key + "\" " + extra + " /f /reg:32").exitCode, 0);
  }
}

TEST_F(SequenceTest, ExistingInstallationKeepsItsFolderAndOverrideOnlyHelpsNewOnes) {
  WinePrefix prefix("seq-existing");
  const fs::path installer = build(project(""));

  // New installation: /d: replaces the configured folder. (No blank in it:
  // wine would quote the whole atom; the quoting rules have their own tests.)
  const RunEvents fresh = run(prefix, installer, {"/a", "/d:C:\\CustomPlace"});
  EXPECT_EQ(fresh.installPath, "C:\\\\CustomPlace");
  EXPECT_TRUE(fs::is_directory(prefix.host_path("C:\\CustomPlace")));

  // An uninstall key whose folder does not exist counts as no installation.
  register_installation(prefix, "C:\\Gone Away", "1.0");
  // With the registered folder absent, the run falls back to the configured folder instead of the
  // registered one.
  EXPECT_EQ(run(prefix, installer, {"/a"}).installPath, "C:\\\\SeqDemo");

  // A folder that exists is the installation's: the override does not move it.
  fs::create_directories(prefix.host_path("C:\\Old Demo"));
  register_installation(prefix, "C:\\Old Demo", "1.0");
  // The override names a folder that exists from the first run, so it is passed over because of
  // the installation and not because the folder is unusable.
  const RunEvents existing = run(prefix, installer, {"/a", "/d:C:\\CustomPlace"});
  EXPECT_EQ(existing.installPath, "C:\\\\Old Demo") << existing.dump;
  EXPECT_TRUE(existing.reached("finish"));
}

TEST_F(SequenceTest, DowngradeGuardStopsAnOlderVersion) {
  WinePrefix prefix("seq-downgrade");
  const fs::path installer = build(project(""));
  fs::create_directories(prefix.host_path("C:\\Old Demo"));
  // The product is 2.0, the installed version 5.0 and the registered limit 4.0. Since 2.0 is below
  // 4.0 the run stops, and the message quotes the limit, not the installed version.
  register_installation(prefix, "C:\\Old Demo", "5.0", "/v NoDowngradeBelow /d 4.0");
  const RunEvents events = run(prefix, installer, {"/a"});
  EXPECT_EQ(events.exitCode, 1);
  EXPECT_EQ(events.last_phase(), "destination");
  ASSERT_EQ(events.errors.size(), 1u) << events.dump;
  EXPECT_EQ(events.errors[0], "Versions older than 4.0 cannot be installed over the installed version of Sequence Demo.");
}

TEST_F(SequenceTest, MustUninstallDialogAppearsEvenInAnAutomaticRun) {
  WinePrefix prefix("seq-mustuninstall");
  // The limit for installing over an older version is 2.0. The registered 1.5 is below it and
  // brings up the dialog; 2.0, registered later in this test, equals it and passes.
  const fs::path installer = build(project("upgrade_in_place_version = \"2.0\"", "must_uninstall_older = true"));
  fs::create_directories(prefix.host_path("C:\\Old Demo"));
  register_installation(prefix, "C:\\Old Demo", "1.5", "/v UninstallString /d \"C:\\Old Demo\\uninstall.exe /u:Demo\"");
  const RunEvents events = run(prefix, installer, {"/a"}, "must be uninstalled", "Cancel");
  EXPECT_EQ(events.exitCode, 1);
  EXPECT_NE(events.windows.find("The installed version of Sequence Demo must be uninstalled before this version"),
            std::string::npos)
      << events.windows;
  // The listing gives each control as class, id and text, and the ampersand marks the shortcut
  // letter of the button.
  EXPECT_NE(events.windows.find("control|Button|1001|&Uninstall"), std::string::npos) << events.windows;
  EXPECT_EQ(events.last_phase(), "destination");

  // An installed version that may be installed over goes on without the dialog.
  register_installation(prefix, "C:\\Old Demo", "2.0");
  // The uninstall command registered earlier is still in the key, so the version alone makes the
  // difference. No answer is supplied here because no dialog may appear.
  EXPECT_TRUE(run(prefix, installer, {"/a"}).reached("finish"));
}

// The destination read from a registry value is expanded with the product's
// own values, before any page: a 64-bit product's "%ProgramsDir%" is the
// 64-bit folder, and its name and version are known.
TEST_F(SequenceTest, DestinationFromTheRegistryIsExpandedWithTheProductsValues) {
  WinePrefix prefix("seq-registry-folder");
  // The project is written out in full because project() already fixes the install folder and TOML
  // does not allow a key twice.
  const fs::path installer = build(
      "[product]\nname = \"Sequence Demo\"\nversion = \"2.0\"\nbitness = \"64\"\n"
      "install_folder = \"HKLM\\\\Software\\\\Sequence Vendor\\\\Path\"\n[flags]\nshow_destination_page = false\n");
  auto set_path = [&](const std::string& value) {
    // The product is 64-bit, so its registry value belongs in the 64-bit view, unlike the
    // uninstall entries written elsewhere with /reg:32.
    ASSERT_EQ(prefix.run_exact("reg.exe add \"HKLM\\Software\\Sequence Vendor\" /v Path /d \"" + value + "\" /f /reg:64")
                  .exitCode,
              0);
  };
  // No value, then a folder that is not there: both refuse the run.
  const RunEvents missing = run(prefix, installer, {"/a"});
  EXPECT_EQ(missing.last_phase(), "destination");
  ASSERT_EQ(missing.errors.size(), 1u) << missing.dump;
  EXPECT_EQ(missing.errors[0], "Failed to obtain installation path from \"HKLM\\\\Software\\\\Sequence Vendor\\\\Path\"");
  set_path("%ProgramsDir%\\Nowhere");
  const RunEvents absent = run(prefix, installer, {"/a"});
  EXPECT_EQ(absent.last_phase(), "destination");
  ASSERT_EQ(absent.errors.size(), 1u) << absent.dump;
  EXPECT_EQ(absent.errors[0],
            "Installation path \"C:\\\\Program Files\\\\Nowhere\" obtained from "
            "\"HKLM\\\\Software\\\\Sequence Vendor\\\\Path\" does not exist.");

  set_path("%ProgramsDir%\\%ProductName% %Version%");
  // A destination taken from the registry has to exist already, as the refusal above shows. With
  // name "Sequence Demo" and version "2.0" the value expands to exactly this folder.
  fs::create_directories(prefix.host_path("C:\\Program Files\\Sequence Demo 2.0"));
  const RunEvents events = run(prefix, installer, {"/a"});
  EXPECT_TRUE(events.errors.empty()) << events.dump;
  EXPECT_EQ(events.installPath, "C:\\\\Program Files\\\\Sequence Demo 2.0") << events.dump;
  EXPECT_TRUE(events.reached("finish")) << events.dump;
}

// A quoted /d: value with blanks, typed as a user would: one atom, quotes gone.
TEST_F(SequenceTest, QuotedDestinationOverrideWithBlanks) {
  WinePrefix prefix("seq-quoted-override");
  const fs::path installer = build(project(""));
  const fs::path dump = dir_ / "dump.txt";
  setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
  // The command line is passed exactly as written, with the quote opening after "/d:". run() hands
  // over separate arguments and could not produce that form, so the dump variable is handled here
  // by hand.
  const RunResult result =
      prefix.run_exact("\"" + windows_path_of(installer) + "\" /a /d:\"C:\\Seq Demo\\Quoted Place\"");
  unsetenv("CAVALON_DUMP_SETTINGS");
  EXPECT_EQ(result.exitCode, 1);
  const RunEvents events = read_events(dump);
  EXPECT_EQ(events.installPath, "C:\\\\Seq Demo\\\\Quoted Place") << events.dump;
  EXPECT_TRUE(fs::is_directory(prefix.host_path("C:\\Seq Demo\\Quoted Place")));
}

// Install.log in the uninstall folder, one section per run: the first starts
// with the byte-order mark, later ones behind a line of asterisks; the
// header names the install type and the version overwritten, and a
// registered folder that is gone makes a new installation with no version
// overwritten.
TEST_F(SequenceTest, InstallLogGainsOneSectionPerRun) {
  WinePrefix prefix("seq-install-log");
  const fs::path installer = build(project("", "", "[uninstall]\nsubdir = \"Uninstall\"\n"));
  const std::string log_path = "C:\\SeqDemo\\Uninstall\\Install.log";
  // Two line ends, 46 asterisks and one more line end stand between sections. The parser below
  // steps over exactly this length, so the next header has to follow without a gap.
  const std::string separator = "\r\n\r\n" + std::string(46, '*') + "\r\n";
  // Group 1 is the install type and group 3 the version. Group 2 only makes the overwriting line
  // optional; when the line is absent, group 3 reads as an empty string.
  const std::regex header(
      "Installation log for: Sequence Demo\r\nInstall date: \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\r\n"
      "Install type: (New|Reinstall)\r\nInstall location: C:\\\\SeqDemo\r\nInstaller version: 37\\.0\\.5\r\n"
      "Product version: 2\\.0\r\n(Overwriting version: ([^\r]*)\r\n)?Operating system: WINE [^\r]+\r\n\r\n");
  struct Section {
    std::string type;
    std::string overwritten;  // empty: no such line
  };
  auto sections = [&](const std::string& log) {
    std::vector<Section> found;
    EXPECT_EQ(log.rfind("\xEF\xBB\xBF" "Installation log for: ", 0), 0u) << log;
    // The byte-order mark takes three bytes, so the first header begins at offset 3. Later
    // sections carry no mark.
    size_t at = 3;
    for (;;) {
      std::smatch match;
      // The match keeps iterators into the searched text, so the remainder needs a named string
      // that outlives the match.
      const std::string rest = log.substr(at);
      if (!std::regex_search(rest, match, header, std::regex_constants::match_continuous)) {
        ADD_FAILURE() << "no header at " << at << " in\n" << log;
        break;
      }
      found.push_back({match[1].str(), match[3].str()});
      const size_t next = log.find(separator, at);
      // Every section ends with the success line, text 43.
      const size_t end = next == std::string::npos ? log.size() : next;
      // The closing text is 25 characters long: 21 for the words and two for each line end around
      // them. It has to sit directly before the separator or the end of the log.
      EXPECT_EQ(log.substr(0, end).substr(end - 25), "\r\nInstallation Complete\r\n");
      if (next == std::string::npos) break;
      at = next + separator.size();
    }
    return found;
  };

  // One more run; the log as it is afterwards.
  auto install = [&] {
    // Every run uses the same installer and prefix, so what tells the three sections apart is the
    // uninstall key as it stands before each run.
    EXPECT_TRUE(run(prefix, installer, {"/a"}).reached("finish"));
    return prefix.read_file(log_path).value_or("");
  };

  const std::string first = install();
  auto found = sections(first);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].type, "New");
  EXPECT_EQ(found[0].overwritten, "");

  // The first run created this folder, so the entry now counts as an installation and the next
  // section reads Reinstall with version 1.5.
  register_installation(prefix, "C:\\SeqDemo", "1.5");
  const std::string second = install();
  EXPECT_EQ(second.rfind(first, 0), 0u) << "the first section is kept as it was";
  found = sections(second);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].type, "Reinstall");
  EXPECT_EQ(found[1].overwritten, "1.5");

  register_installation(prefix, "C:\\Gone Away", "1.0");
  // The registered folder is missing, so the run is new but again goes to C:\SeqDemo. That is why
  // its section is added to the same log as the third.
  found = sections(install());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[2].type, "New");
  EXPECT_EQ(found[2].overwritten, "") << "nothing was overwritten";
}

// A shared folder that cannot be made is one line of the log; the run goes on.
TEST_F(SequenceTest, SharedFolderFailureIsLoggedAndTheRunGoesOn) {
  WinePrefix prefix("seq-shared-failure");
  const fs::path installer =
      build(project("", "", "[uninstall]\nsubdir = \"Uninstall\"\n[shared]\npath = \"C:\\\\SeqBlocked\\\\Shared\"\n"));
  // A plain file occupies the name of the parent directory, so the shared folder below it cannot
  // be created.
  std::ofstream(prefix.host_path("C:\\SeqBlocked")) << "a file where the folder would go";
  ASSERT_TRUE(run(prefix, installer, {"/a"}).reached("finish"));
  const auto log = prefix.read_file("C:\\SeqDemo\\Uninstall\\Install.log");
  ASSERT_TRUE(log.has_value());
  // The log writes paths with single backslashes, unlike the dump.
  const std::string line = "Failed to create shared folder \"C:\\SeqBlocked\\Shared\": ";
  const size_t at = log->find(line);
  ASSERT_NE(at, std::string::npos) << *log;
  const size_t end = log->find("\r\n", at);
  ASSERT_NE(end, std::string::npos);
  // At least one character has to stand between the colon and the line end; the wording is not
  // checked because it comes from the system.
  EXPECT_GT(end, at + line.size()) << "the system's error text follows";
}

// An interactive run over an installation asks text 7 with the state
// sentence (texts 3-6) and the installed folder under caption 2. No is a
// cancellation (text 98, caption 111); Yes installs into the installed folder.
TEST_F(SequenceTest, AlreadyInstalledQuestionNamesTheStateAndTheFolder) {
  WinePrefix prefix("seq-installed-question");
  const fs::path installer = build(project("", "compare_installed_version = true"));
  fs::create_directories(prefix.host_path("C:\\Old Demo"));
  const fs::path dump = dir_ / "dump.txt";
  const std::string question = "Sequence Demo is already installed";
  struct Case {
    std::string installed_version;
    std::string state_sentence;
    std::string answer;
    std::string then_caption, then_text;  // the box that follows the answer
    bool installs;
  } cases[] = {
      {"1.5", "An older version of Sequence Demo is installed on this computer.", "No", "Cancelled",
       "The installation has been cancelled.", false},
      {"2.0", "This version of Sequence Demo is already installed on this computer.", "Yes", "Installation Complete",
       "Sequence Demo has been installed successfully.", true},
  };
  for (const Case& c : cases) {
    register_installation(prefix, "C:\\Old Demo", c.installed_version);
    fs::remove(dump);
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    // Two windows need answers one after the other, and run() answers only one, so the installer
    // is started in the background and driven step by step.
    WinePrefix::Background installation = prefix.start(installer, {});
    unsetenv("CAVALON_DUMP_SETTINGS");
    ASSERT_TRUE(prefix.wait_for_window_text(question)) << prefix.windows();
    const std::string asked = prefix.windows();
    // The listing shows line breaks as the visible characters \r\n, hence the doubled backslashes
    // here, while those in the folder path stay single.
    EXPECT_NE(asked.find("|" + c.state_sentence + "\\r\\n\\r\\nInstallation folder: C:\\Old Demo\\r\\n\\r\\n"
                         "Do you want to continue?"),
              std::string::npos)
        << asked;
    ASSERT_TRUE(prefix.click(question, c.answer));
    ASSERT_TRUE(prefix.wait_for_window_text(c.then_text)) << prefix.windows();
    // #32770 is the window class Windows gives its dialogs, message boxes included.
    EXPECT_NE(prefix.windows().find("window|#32770|" + c.then_caption), std::string::npos) << prefix.windows();
    ASSERT_TRUE(prefix.click(c.then_caption, "OK"));
    // Both answers end with exit code 1, so only the "files" phase checked below shows whether
    // anything was installed. The dump is read after the process has ended, when it is complete.
    EXPECT_EQ(installation.wait().exitCode, 1);
    const RunEvents events = read_events(dump);
    EXPECT_EQ(events.reached("files"), c.installs) << events.dump;
    if (c.installs) {
      EXPECT_EQ(events.installPath, "C:\\\\Old Demo");
    }
  }
}

// With ask_before_old_upgrade, an installed version older than the minimum
// for upgrades brings text 72 (caption 20) after the already-installed
// question; Cancel there ends the run without a cancellation notice.
TEST_F(SequenceTest, TooOldForAnUpgradeIsAskedAfterTheInstalledQuestion) {
  WinePrefix prefix("seq-old-upgrade");
  // The minimum is 1.8: the registered 1.5 lies below it and brings the second question, while 1.8
  // itself, registered later, does not.
  const fs::path installer = build(project("min_upgrade_version = \"1.8\"", "ask_before_old_upgrade = true"));
  fs::create_directories(prefix.host_path("C:\\Old Demo"));
  register_installation(prefix, "C:\\Old Demo", "1.5");
  const fs::path dump = dir_ / "dump.txt";
  fs::remove(dump);
  setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
  WinePrefix::Background installation = prefix.start(installer, {});
  unsetenv("CAVALON_DUMP_SETTINGS");
  ASSERT_TRUE(prefix.click("Sequence Demo is already installed", "Yes")) << prefix.windows();
  const std::string too_old = "The installed version of Sequence Demo is too old to be upgraded directly. Continue anyway?";
  ASSERT_TRUE(prefix.wait_for_window_text(too_old)) << prefix.windows();
  EXPECT_NE(prefix.windows().find("window|#32770|Sequence Demo Setup"), std::string::npos) << prefix.windows();
  ASSERT_TRUE(prefix.click("Sequence Demo Setup", "Cancel"));
  EXPECT_EQ(installation.wait().exitCode, 1);
  const RunEvents events = read_events(dump);
  // Cancelling leaves the run in the destination phase, before any file is copied.
  EXPECT_EQ(events.last_phase(), "destination") << events.dump;

  // A version at the minimum is upgraded without that question.
  register_installation(prefix, "C:\\Old Demo", "1.8");
  // This run starts without the dump variable, so it is judged by its windows and exit code alone.
  WinePrefix::Background upgrade = prefix.start(installer, {});
  ASSERT_TRUE(prefix.click("Sequence Demo is already installed", "Yes")) << prefix.windows();
  ASSERT_TRUE(prefix.wait_for_window_text("Sequence Demo has been installed successfully.")) << prefix.windows();
  EXPECT_EQ(prefix.windows().find("too old"), std::string::npos) << prefix.windows();
  ASSERT_TRUE(prefix.click("Installation Complete", "OK"));
  EXPECT_EQ(upgrade.wait().exitCode, 1);
}

// The files see the variables of the run: the desktop shortcut folder of
// the shortcut mode, the Start-menu folder (the installed one from the
// registry over an installation) and the version being overwritten.
TEST_F(SequenceTest, FileDestinationsSeeTheVariablesOfTheRun) {
  WinePrefix prefix("seq-file-variables");
  // The source files are written before build() runs, so the directory has to be made here. They
  // lie beside project.toml, where the relative source names are looked up.
  fs::create_directories(dir_);
  for (const char* name : {"desk.txt", "menu.txt", "old.txt"}) std::ofstream(dir_ / name) << name;
  const fs::path installer = build(
      "[product]\nname = \"Sequence Demo\"\nversion = \"2.0\"\ninstall_folder = \"C:\\\\SeqDemo\"\n"
      "[installer]\nshortcut_mode = \"all_users\"\n[shortcuts]\ndesktop_folder = \"Seq Tools\"\n"
      "[flags]\nshow_destination_page = false\n"
      "[[file]]\nsource = \"desk.txt\"\ndestination = \"%DesktopShortcuts%\\\\\"\n"
      "[[file]]\nsource = \"menu.txt\"\ndestination = \"%StartMenuChosen%\\\\\"\n"
      "[[file]]\nsource = \"old.txt\"\ndestination = \"%InstallDir%\\\\v%OldVersion%\\\\\"\n");
  const std::string programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\";

  ASSERT_TRUE(run(prefix, installer, {"/a"}).reached("finish"));
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\users\\Public\\Desktop\\Seq Tools\\desk.txt")));
  EXPECT_TRUE(fs::exists(prefix.host_path(programs + "Sequence Demo\\menu.txt")));
  // A new installation overwrites no version, so %OldVersion% is empty and "v%OldVersion%" becomes
  // plain "v".
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\SeqDemo\\v\\old.txt")));

  // The folder exists from the first run, so this entry makes the next run an upgrade. The
  // registered "Old Menu" then replaces the default menu folder, and the file folder becomes
  // "v1.5".
  register_installation(prefix, "C:\\SeqDemo", "1.5", "/v ProductStartMenu /d \"Old Menu\"");
  ASSERT_TRUE(run(prefix, installer, {"/a"}).reached("finish"));
  EXPECT_TRUE(fs::exists(prefix.host_path(programs + "Old Menu\\menu.txt")));
  EXPECT_TRUE(fs::exists(prefix.host_path("C:\\SeqDemo\\v1.5\\old.txt")));
}

using NotificationServer = LoopbackHttpServer;

TEST_F(SequenceTest, NotificationsCarryTheVersionAndTheSystem) {
  NotificationServer server;
  WinePrefix prefix("seq-notify");
  // The port is known only once the server is running, so the addresses in the project have to be
  // put together at run time.
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // The blank in the version is deliberate: it must arrive in the request as %20, giving
  // "2.0%20beta".
  const fs::path installer = build("[product]\nname = \"Sequence Demo\"\nversion = \"2.0 beta\"\n"
                                   "install_folder = \"C:\\\\SeqDemo\"\n[flags]\nshow_destination_page = false\n"
                                   "[notify]\nstart_url = \"" + base + "/start?v=%version%&os=%OS%&name=%OSName%\"\n"
                                   "install_url = \"" + base + "/install?v=%VERSION%&major=%OSMajor%&minor=%OSMinor%\"\n");
  const RunEvents events = run(prefix, installer, {"/silent"});
  EXPECT_TRUE(events.reached("finish")) << events.dump;
  const auto requests = server.requests();
  // Exactly two requests are allowed, one per address, with the start notification first, as in
  // the order of the phases.
  ASSERT_EQ(requests.size(), 2u);
  // %OS% is the system's code (36: Windows 7), %OSName% its short name.
  EXPECT_EQ(requests[0], "GET /start?v=2.0%20beta&os=36&name=7 HTTP/1.1");
  // The variable is written in capitals here and in small letters in the start address, yet both
  // give the version, so case does not matter. Windows 7 has the internal version 6.1, hence major
  // 6 and minor 1.
  EXPECT_EQ(requests[1], "GET /install?v=2.0%20beta&major=6&minor=1 HTTP/1.1");
}

}  // namespace
}  // namespace cavalon::test
