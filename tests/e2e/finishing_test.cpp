// The end of an installation under Wine, checked from outside: the
// uninstaller in the uninstall data folder (a program without the payload
// that starts, with the configured icon as its group icon 1, read with
// icoutils' wrestool) and the uninstall key that starts it; the read-me and
// licence files and their names; "reboot.dat" until the next restart; a
// locked uninstaller replaced at the restart, with the restart asked for;
// the completion message of each case; the folders left empty; and what is
// started at the end, shown by the marker files markertool writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "authoring/builder.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kFolder[] = "C:\\FT\\App";
constexpr char kUninstaller[] = "C:\\FT\\App\\Uninstall\\Uninstall.exe";
constexpr char kInstallLog[] = "C:\\FT\\App\\Uninstall\\Install.log";
constexpr char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Finishing Test";

fs::path tool(const char* name) { return stub_path().parent_path() / "tests" / "tools" / name; }

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A real icon file: two images (16 and 32 pixels, 32 bits, every pixel of
// its own colour), the directory entries' offsets in file order.
std::string icon_file() {
  std::string out;
  auto put16 = [&](std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
  auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
  std::vector<std::string> images;
  for (uint32_t size : {16u, 32u}) {
    std::string image;
    put32(image, 40), put32(image, size), put32(image, size * 2), put16(image, 1), put16(image, 32);
    for (int i = 0; i < 6; ++i) put32(image, 0);
    for (uint32_t p = 0; p < size * size; ++p) put32(image, 0xFF000000u | (p * 2654435761u >> 8));
    image += std::string(size * ((size + 31) / 32 * 4), '\0');  // the AND mask, rows of whole 32-bit words
    images.push_back(image);
  }
  put16(out, 0), put16(out, 1), put16(out, uint16_t(images.size()));
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const char size = i == 0 ? 16 : 32;
    out += size, out += size, out += '\0', out += '\0';
    put16(out, 1), put16(out, 32), put32(out, uint32_t(images[i].size())), put32(out, offset);
    offset += uint32_t(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

// The section names of a PE file; empty when it is none.
std::vector<std::string> pe_sections(const std::string& file) {
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<std::string> names;
  if (file.size() < 0x40 || file.compare(0, 2, "MZ") != 0) return names;
  const size_t pe = u32(0x3C);
  if (pe + 24 > file.size() || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return names;
  const size_t count = u16(pe + 6);
  const size_t table = pe + 24 + u16(pe + 20);
  for (size_t i = 0; i < count && table + 40 * (i + 1) <= file.size(); ++i)
    names.push_back(std::string(file.c_str() + table + 40 * i, strnlen(file.c_str() + table + 40 * i, 8)));
  return names;
}

bool appears(const fs::path& path, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Finishing : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir() / ("finishing-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_bytes(dir_ / "art" / "product.ico", icon_file());
    fs::copy_file(tool("markertool.exe"), dir_ / "markertool.exe");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A product in C:\FT\App with the uninstaller in "Uninstall"; `more` adds
  // tables and `flags` lines of [flags].
  fs::path build(const std::string& name, const std::string& more, const std::string& flags = "",
                 const std::string& version = "2.0") {
    const std::string text = "[product]\nname = \"Finishing Test\"\nversion = \"" + version +
                             "\"\ninstall_folder = 'C:\\FT\\App'\ntime_stamp = "
                             "2024-05-15T12:00:00\n\n[uninstall]\nsubdir = \"Uninstall\"\n" +
                             (contains(flags, "uninstaller = false") ? "" : "icon = \"art/product.ico\"\n") + "\n" +
                             more + "\n[flags]\nno_already_installed_question = true\n" + flags +
                             "\n[texts.English]\nrestart_question = \"Restart for the finishing test?\"\n"
                             "question_caption = \"Finishing Question\"\nyes_button = \"Yes\"\nno_button = \"No\"\n";
    const fs::path project = dir_ / (name + ".toml");
    std::ofstream(project) << text;
    const fs::path installer = dir_ / (name + ".exe");
    const authoring::BuildOutcome built = authoring::build_installer({project, installer, stub_path()});
    EXPECT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
    return installer;
  }

  // The run's events from the settings dump.
  std::string run_with_dump(WinePrefix& wine, const fs::path& installer, const std::vector<std::string>& args,
                            int* exit_code = nullptr) {
    const fs::path dump = dir_ / "dump.txt";
    fs::remove(dump);
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    const RunResult result = wine.run(installer, args);
    unsetenv("CAVALON_DUMP_SETTINGS");
    if (exit_code) *exit_code = result.exitCode;
    return read_bytes(dump);
  }

  std::string log_of(WinePrefix& wine) { return wine.read_file(kInstallLog).value_or(""); }

  // Group icon 1 of a program, written out as an icon file by wrestool.
  std::string group_icon_of(const fs::path& program) {
    const fs::path extracted = dir_ / "extracted.ico";
    fs::remove(extracted);
    const std::string command =
        "wrestool -x --type=14 --name=1 -o '" + extracted.string() + "' '" + program.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string icon = read_bytes(extracted);
    // wrestool 0.32.3 follows the icon file with as many zero bytes as the
    // group resource is long (it does so for the stub's own icon as well).
    const size_t images = icon.size() >= 6 ? uint8_t(icon[4]) : 0;
    const size_t padding = 6 + 14 * images;
    if (icon.size() > padding && icon.find_first_not_of('\0', icon.size() - padding) == std::string::npos)
      icon.resize(icon.size() - padding);
    return icon;
  }

  fs::path dir_;
};

const std::string kMarkerFile = "[[file]]\nsource = \"markertool.exe\"\n";

// The uninstaller is the program without its payload, starts as the bare
// program does, carries the configured icon, and is what the uninstall key
// and Wine's list of installed programs start.
TEST_F(Finishing, TheUninstallerIsThePayloadFreeProgramWithTheConfiguredIcon) {
  const fs::path installer = build("setup", kMarkerFile);
  WinePrefix wine("finishing-uninstaller");
  ASSERT_EQ(wine.run(installer, {"/silent"}).exitCode, 1);

  const fs::path uninstaller = wine.host_path(kUninstaller);
  ASSERT_TRUE(fs::exists(uninstaller));
  const std::vector<std::string> sections = pe_sections(read_bytes(uninstaller));
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(std::count(sections.begin(), sections.end(), ".setup"), 0);
  const std::vector<std::string> installer_sections = pe_sections(read_bytes(installer));
  EXPECT_EQ(std::count(installer_sections.begin(), installer_sections.end(), ".setup"), 1);
  EXPECT_TRUE(read_bytes(wine.host_path("C:\\FT\\App\\Uninstall\\uninstall.ico")) == icon_file());

  EXPECT_TRUE(group_icon_of(uninstaller) == icon_file()) << "group icon 1 is not the project's icon";
  // The configured time stamp, also with the icon put in.
  struct stat info {};
  ASSERT_EQ(stat(uninstaller.c_str(), &info), 0);
  const std::tm written = *gmtime(&info.st_mtime);
  EXPECT_EQ(written.tm_year + 1900, 2024);
  EXPECT_EQ(written.tm_mon + 1, 5);

  // Started bare it says what it is.
  const auto bare = wine.run_and_answer(uninstaller, {}, "#32770", "OK");
  EXPECT_TRUE(contains(bare.windows, "There is no installation data present.")) << bare.windows;

  const RegistryValue command_line = wine.reg_query(kUninstallKey, "UninstallString", "32");
  ASSERT_TRUE(command_line.found);
  EXPECT_EQ(command_line.data, std::string("\"") + kUninstaller + "\" /u:\"Finishing Test\"");
  EXPECT_TRUE(contains(wine.run("uninstaller", {"--list"}).output, "|||Finishing Test"));

  // Held open by a running uninstaller, it is replaced at the restart, icon and all.
  const fs::path marker = wine.host_path("C:\\FT\\locked");
  auto held = wine.start(tool("filetool.exe"), {"lock", kUninstaller, "300", "C:\\FT\\locked"});
  ASSERT_TRUE(appears(marker));
  const std::string events = run_with_dump(wine, build("again", kMarkerFile, "", "2.1"), {"/silent"});
  fs::remove(marker);
  EXPECT_EQ(held.wait().exitCode, 0);
  EXPECT_TRUE(contains(events, "run.restart = exit_windows")) << events;
  EXPECT_TRUE(
      contains(log_of(wine), std::string("\"") + kUninstaller + "\" was successfully registered for replacement."));
  ASSERT_TRUE(wine.restart());
  EXPECT_EQ(pe_sections(read_bytes(uninstaller)), sections);
  EXPECT_TRUE(group_icon_of(uninstaller) == icon_file()) << "group icon 1 is not the project's icon";
}

// The texts' names by their list; "reboot.dat" lives until the restart.
TEST_F(Finishing, SupportTextsAreNamedByTheirListAndTheRestartMarkerLastsUntilTheRestart) {
  write_bytes(dir_ / "empty.txt", "");
  write_bytes(dir_ / "one.txt", "first text\n");
  write_bytes(dir_ / "two.txt", "second text\n");
  write_bytes(dir_ / "license.txt", "the licence\n");
  struct Case {
    const char* name;
    const char* wizard;
    std::vector<std::pair<const char*, const char*>> files;  // name, the text it holds
    std::vector<const char*> absent;
  } cases[] = {
      {"single", "readme_files = [\"one.txt\"]\n", {{"readme.txt", "first text"}}, {"readme1.txt"}},
      {"three",
       "readme_files = [\"empty.txt\", \"one.txt\", \"two.txt\"]\nlicense_files = [\"license.txt\"]\n",
       {{"readme1.txt", "first text"}, {"readme2.txt", "second text"}, {"eula.txt", "the licence"}},
       {"readme.txt", "readme3.txt", "eula1.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path installer =
        build(c.name, kMarkerFile + "\n[wizard]\n" + c.wizard,
              "write_readme_files = true\nwrite_license_files = true\nrestart_marker_file = true\n");
    WinePrefix wine(std::string("finishing-texts-") + c.name);
    ASSERT_EQ(wine.run(installer, {"/silent"}).exitCode, 1);
    const std::string data = wine.read_file("C:\\FT\\App\\Uninstall\\Uninstall.DAT").value_or("");
    for (const auto& [name, text] : c.files) {
      const fs::path file = wine.host_path(std::string(kFolder) + "\\" + name);
      ASSERT_TRUE(fs::exists(file)) << name;
      // Stored as UTF-16 with its byte-order mark.
      std::string wide = "\xFF\xFE";
      for (const char* p = text; *p; ++p) wide += *p, wide += '\0';
      EXPECT_EQ(read_bytes(file).compare(0, wide.size(), wide), 0) << name;
      EXPECT_TRUE(contains(data, std::string(kFolder) + "\\" + name)) << name << " is not in Uninstall.DAT";
    }
    for (const char* name : c.absent)
      EXPECT_FALSE(fs::exists(wine.host_path(std::string(kFolder) + "\\" + name))) << name;

    const fs::path marker = wine.host_path("C:\\FT\\App\\reboot.dat");
    EXPECT_TRUE(fs::exists(marker));
    ASSERT_TRUE(wine.restart());
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A run killed in its finishing (here by its own post-installation batch,
// before the run is complete) leaves a recovery record that names every
// file the finishing wrote; the next run takes them away.
TEST_F(Finishing, ARunKilledWhileFinishingIsTakenBackByTheNextRun) {
  write_bytes(dir_ / "one.txt", "first text\n");
  const fs::path installer =
      build("killed",
            kMarkerFile +
                "\n[wizard]\nreadme_files = [\"one.txt\"]\n\n[batches]\npost_install = 'taskkill /f /im killed.exe'\n",
            "write_readme_files = true\nrestart_marker_file = true\n");
  WinePrefix wine("finishing-killed");
  (void)wine.run(installer, {"/silent"});
  const std::vector<std::string> written = {kUninstaller,
                                            "C:\\FT\\App\\Uninstall\\uninstall.ico",
                                            "C:\\FT\\App\\readme.txt",
                                            "C:\\FT\\App\\reboot.dat",
                                            "C:\\FT\\App\\Uninstall\\Uninstall.DAT",
                                            "C:\\FT\\App\\markertool.exe"};
  for (const std::string& file : written) ASSERT_TRUE(fs::exists(wine.host_path(file))) << file << " before the kill";
  ASSERT_TRUE(fs::exists(wine.host_path("C:\\FT\\App\\Uninstall\\Install.rollback")));
  EXPECT_FALSE(fs::exists(wine.host_path(kInstallLog))) << "the run was killed before its log";

  setenv("CAVALON_STOP_BEFORE", "shared_folder", 1);
  const std::string events = run_with_dump(wine, installer, {"/silent"});
  unsetenv("CAVALON_STOP_BEFORE");
  EXPECT_TRUE(contains(events, "run.recovered = ")) << events;
  for (const std::string& file : written)
    EXPECT_FALSE(fs::exists(wine.host_path(file))) << file << " after the recovery";
}

// A running (locked) uninstaller waits for the restart: automatic mode
// restarts without a question, unless ask_restart_in_automatic_mode, which
// asks. The copy of the installer itself (no payload-free image) takes the
// temporary-file route.
TEST_F(Finishing, ALockedUninstallerIsReplacedAtTheRestartWhichIsAskedFor) {
  const std::string copy_flags = "uninstaller_without_payload = false\n";
  const fs::path one = build("one", kMarkerFile, copy_flags, "1.0");
  const fs::path two = build("two", kMarkerFile, copy_flags, "2.0");
  const fs::path asking = build("asking", kMarkerFile, copy_flags + "ask_restart_in_automatic_mode = true\n", "3.0");
  WinePrefix wine("finishing-locked");
  ASSERT_EQ(wine.run(one, {"/silent"}).exitCode, 1);
  const fs::path uninstaller = wine.host_path(kUninstaller);
  ASSERT_EQ(read_bytes(uninstaller), read_bytes(one));
  std::string events = run_with_dump(wine, one, {"/a"});
  EXPECT_FALSE(contains(events, "run.restart = exit_windows")) << "nothing was locked";

  auto lock = [&] {
    const std::string marker = "C:\\FT\\locked";
    auto held = wine.start(tool("filetool.exe"), {"lock", kUninstaller, "300", marker});
    EXPECT_TRUE(appears(wine.host_path(marker)));
    return std::make_pair(std::move(held), wine.host_path(marker));
  };
  {
    auto [held, marker] = lock();
    int code = 0;
    events = run_with_dump(wine, two, {"/a"}, &code);
    fs::remove(marker);
    EXPECT_EQ(held.wait().exitCode, 0);
    EXPECT_EQ(code, 1);
  }
  EXPECT_TRUE(contains(events, "run.restart = exit_windows")) << events;
  const std::string log = log_of(wine);
  EXPECT_TRUE(contains(log, std::string("\"") + kUninstaller +
                                "\" was successfully registered for replacement.\r\n"
                                "Temporary file is \"C:\\FT\\App\\Uninstall\\"))
      << log;
  EXPECT_TRUE(contains(log, "Reboot will be required.")) << log;
  EXPECT_EQ(read_bytes(uninstaller), read_bytes(one));
  ASSERT_TRUE(wine.restart());
  EXPECT_EQ(read_bytes(uninstaller), read_bytes(two));

  // Asked, and answered No: no restart.
  {
    auto [held, marker] = lock();
    const fs::path dump = dir_ / "dump.txt";
    fs::remove(dump);
    setenv("CAVALON_DUMP_SETTINGS", windows_path_of(dump).c_str(), 1);
    const auto answered = wine.run_and_answer(asking, {"/a"}, "Finishing Question", "No");
    unsetenv("CAVALON_DUMP_SETTINGS");
    fs::remove(marker);
    EXPECT_EQ(held.wait().exitCode, 0);
    EXPECT_EQ(answered.result.exitCode, 1);
    EXPECT_TRUE(contains(answered.windows, "Restart for the finishing test?")) << answered.windows;
    events = read_bytes(dump);
  }
  EXPECT_TRUE(contains(events, "run.phase = finish")) << events;
  EXPECT_FALSE(contains(events, "run.restart = exit_windows")) << events;
}

// Each case shows its own completion message.
TEST_F(Finishing, TheCompletionMessageIsThatOfTheCase) {
  const std::string messages =
      "\n[finish]\ncompletion_first_install = \"Message: first installation\"\n"
      "completion_reinstall = \"Message: over the installed version\"\n"
      "completion_upgrade = \"Message: upgraded\"\ncompletion_downgrade = \"Message: downgraded\"\n";
  const std::string compare = "compare_installed_version = true\n";
  struct Step {
    const char* version;
    const char* message;
  } steps[] = {
      {"2.0", "Message: first installation"},
      {"2.0", "Message: over the installed version"},
      {"3.0", "Message: upgraded"},
      {"1.0", "Message: downgraded"},
  };
  WinePrefix wine("finishing-completion");
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    const fs::path installer = build("v" + std::to_string(++n), kMarkerFile + messages, compare, step.version);
    // Waited for by its text: the progress window is a dialog box too.
    const auto answered = wine.run_and_answer(installer, {"/a"}, step.message, "OK");
    EXPECT_EQ(answered.result.exitCode, 1);
    EXPECT_TRUE(contains(answered.windows, step.message)) << answered.windows;
    for (const Step& other : steps)
      if (std::string(other.message) != step.message) EXPECT_FALSE(contains(answered.windows, other.message));
  }
}

// An installation folder left with nothing goes; one with content keeps its
// desktop.ini.
TEST_F(Finishing, AFolderLeftEmptyIsRemovedAndOneWithContentKeepsItsDesktopIni) {
  write_bytes(dir_ / "desktop.ini", "[.ShellClassInfo]\r\n");
  write_bytes(dir_ / "a.txt", "content");
  const std::string no_uninstaller = "uninstaller = false\nwrite_install_log = false\n";
  const fs::path empty = build("empty", "", no_uninstaller);
  const fs::path full =
      build("full", "[[file]]\nsource = \"desktop.ini\"\n[[file]]\nsource = \"a.txt\"\n", no_uninstaller);

  WinePrefix wine("finishing-folders");
  ASSERT_EQ(wine.run(empty, {"/silent"}).exitCode, 1);
  const fs::path folder = wine.host_path(kFolder);
  EXPECT_FALSE(fs::exists(folder)) << "nothing was installed into it";

  ASSERT_EQ(wine.run(full, {"/silent"}).exitCode, 1);
  EXPECT_TRUE(fs::exists(folder / "desktop.ini"));
  EXPECT_TRUE(fs::exists(folder / "a.txt"));
}

// /r starts after a run without failures; the finish options start and
// open what they name whatever the report says; failed starts go into
// Install.log.
TEST_F(Finishing, LaunchesStartWhatTheRunAndTheUserChose) {
  const std::string finish =
      "\n[finish]\nrun = '\"%InstallDir%\\markertool.exe\" C:\\FT\\run --option'\nopen1 = 'C:\\FT\\document.cavmark'\n";
  const std::string checked = "finish_run_checked = true\nfinish_open1_checked = true\n";
  // The batches see where the log stands: the post-installation batch runs before it is
  // written, the exit batch after; each ends with the command line's addition.
  const std::string log_test = " exist \"C:\\FT\\App\\Uninstall\\Install.log\" ";
  const std::string batches = "\n[batches]\npost_install = 'if" + log_test +
                              "(echo after-log> C:\\FT\\post.txt) else (echo before-log> C:\\FT\\post.txt)'\n"
                              "install_exit = 'if" +
                              log_test +
                              "(echo after-log> C:\\FT\\exit.txt) else (echo before-log> C:\\FT\\exit.txt)'\n";
  const fs::path good = build("good", kMarkerFile + finish + "open2 = 'C:\\FT\\second.cavmark'\n" + batches,
                              checked + "finish_open2_checked = true\n");
  const fs::path broken =
      build("broken", kMarkerFile + "[[file]]\nsource = \"markertool.exe\"\nname = 'blocked\\x.exe'\n" + finish,
            checked, "2.1");
  const fs::path failing = build("failing", kMarkerFile + "\n[finish]\nrun = 'C:\\FT\\missing.exe -x'\n",
                                 "finish_run_checked = true\nfinish_run_without_shell = true\n", "2.2");

  WinePrefix wine("finishing-launches");
  // Documents of the kind ".cavmark" open with markertool.
  const std::string handler = "\"" + windows_path_of(dir_ / "markertool.exe") + "\" \"%1\"";
  ASSERT_EQ(wine.run("reg", {"add", "HKCR\\.cavmark", "/ve", "/d", "cavmark.document", "/f"}).exitCode, 0);
  ASSERT_EQ(
      wine.run("reg", {"add", "HKCR\\cavmark.document\\shell\\open\\command", "/ve", "/d", handler, "/f"}).exitCode, 0);
  write_bytes(wine.host_path("C:\\FT\\document.cavmark"), "a document");
  write_bytes(wine.host_path("C:\\FT\\second.cavmark"), "another document");

  const std::string after = std::string("/r:\"") + kFolder + "\\markertool.exe C:\\FT\\after\"";
  const std::string extras = " /b2:\"echo extra> C:\\FT\\post-extra.txt\" /b3:\"echo extra> C:\\FT\\exit-extra.txt\"";
  RunResult result = wine.run_exact("\"" + windows_path_of(good) + "\" /silent " + after + extras);
  EXPECT_EQ(result.exitCode, 1);
  for (const char* marker : {"C:\\FT\\after.marker", "C:\\FT\\run.marker", "C:\\FT\\document.cavmark.marker",
                             "C:\\FT\\second.cavmark.marker"})
    EXPECT_TRUE(appears(wine.host_path(marker))) << marker;
  const std::string run_marker = wine.read_file("C:\\FT\\run.marker").value_or("");
  EXPECT_TRUE(contains(run_marker, "C:\\FT\\run --option")) << run_marker;
  EXPECT_TRUE(contains(run_marker, std::string("cwd=") + kFolder + "\r\n")) << run_marker;
  EXPECT_EQ(wine.read_file("C:\\FT\\post.txt").value_or(""), "before-log\r\n");
  EXPECT_EQ(wine.read_file("C:\\FT\\exit.txt").value_or(""), "after-log\r\n");
  EXPECT_TRUE(fs::exists(wine.host_path("C:\\FT\\post-extra.txt")));
  EXPECT_TRUE(fs::exists(wine.host_path("C:\\FT\\exit-extra.txt")));
  EXPECT_TRUE(contains(wine.read_file("C:\\FT\\after.marker").value_or(""), std::string("cwd=") + kFolder + "\r\n"));
  EXPECT_TRUE(contains(log_of(wine), "Launch on exit: " + std::string(kFolder) + "\\markertool.exe C:\\FT\\after"));

  // A file that cannot be written (its folder is a file): /r stays, the finish options still run.
  for (const char* marker : {"C:\\FT\\after.marker", "C:\\FT\\run.marker", "C:\\FT\\document.cavmark.marker",
                             "C:\\FT\\second.cavmark.marker"})
    fs::remove(wine.host_path(marker));
  write_bytes(wine.host_path("C:\\FT\\App\\blocked"), "a file where the folder should be");
  result = wine.run_exact("\"" + windows_path_of(broken) + "\" /silent " + after);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(appears(wine.host_path("C:\\FT\\run.marker")));
  EXPECT_TRUE(appears(wine.host_path("C:\\FT\\document.cavmark.marker")));
  EXPECT_FALSE(fs::exists(wine.host_path("C:\\FT\\after.marker")));
  EXPECT_TRUE(contains(log_of(wine), "blocked\\x.exe")) << log_of(wine);

  // What cannot start is appended to the finished log.
  result = wine.run_exact("\"" + windows_path_of(failing) + "\" /silent /r:\"C:\\FT\\nothing.exe\"");
  EXPECT_EQ(result.exitCode, 1);
  const std::string log = log_of(wine);
  EXPECT_TRUE(contains(log, "Failed to launch command: C:\\FT\\nothing.exe\r\n")) << log;
  EXPECT_TRUE(contains(log, "Failed to launch app: C:\\FT\\missing.exe -x\r\n")) << log;
  // Each with the system's reason on the next line.
  const size_t at = log.find("Failed to launch app: C:\\FT\\missing.exe -x\r\n");
  ASSERT_NE(at, std::string::npos);
  const size_t reason = at + std::string("Failed to launch app: C:\\FT\\missing.exe -x\r\n").size();
  EXPECT_GT(log.find("\r\n", reason), reason) << "an empty reason";
}

}  // namespace
}  // namespace cavalon::test
