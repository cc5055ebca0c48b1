/*
 * Tests the shortcut step with real link files but a made-up system: SystemSnapshot sends each
 * shell folder into a scratch folder and names the Windows release. The first tests check the
 * parts that only work out values: prepared requests, chosen folders and closing requests. The
 * CreateShortcuts tests then run the whole step and compare the files on disk, the journal text,
 * the error report and, where a log is open, its content. TestRun holds what a run needs, and
 * shortcut_settings gives the texts and names that the expected results are built from.
 */
#include "installer/actions/shortcuts.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "core/folders.h"
#include "core/scratch_folder_for_testing.h"
#include "core/shell_link.h"
#include "core/test_support.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

using testing_support::read_file_utf8;
using testing_support::utf8;

String wide(const std::wstring& text) { return String(text.c_str()); }
// Expected values are built as UTF-8 so that a failed comparison prints readable paths.
std::string u8(const std::wstring& text) { return utf8(wide(text)); }

// Settings with the texts the shortcuts use (one language).
InstallationSettings shortcut_settings() {
  InstallationSettings s;
  s.productName = String(L"Demo");
  s.productDescription = String(L"Demo tools");
  s.uninstallerName = String("uninstall.exe");
  s.uninstallKeyName = String(L"Demo Key");
  s.languageCount = 1;
  s.textCount = 100;
  // The text ids are used as indexes into this list, so it gets its full size before single texts
  // are set. The others stay empty.
  s.texts.assign(100, String());
  s.texts[TextId::kUninstallerShortcutName] = String(L"Uninstall <product>");
  s.texts[TextId::kShortcutNameFormat] = String(L"Start %s");
  s.texts[TextId::kLogShortcutName] = String(L"Installation Log");
  return s;
}

// A system whose every shortcut folder lies in the scratch folder, on the
// Windows release `os`.
SystemSnapshot system_in(const ScratchFolder& scratch, OsVersionRecord os) {
  SystemSnapshot s;
  s.os_record = os;
  s.windows = String(L"C:\\windows");
  const std::wstring root = scratch.path();
  // User and common folders lie under different parents, user and public, so an expected path
  // shows which shortcut mode chose it.
  s.special[CSIDL_DESKTOPDIRECTORY] = wide(root + L"\\user\\Desktop");
  s.special[CSIDL_COMMON_DESKTOPDIRECTORY] = wide(root + L"\\public\\Desktop");
  s.special[CSIDL_PROGRAMS] = wide(root + L"\\user\\Programs");
  s.special[CSIDL_COMMON_PROGRAMS] = wide(root + L"\\public\\Programs");
  s.special[CSIDL_STARTUP] = wide(root + L"\\user\\Startup");
  s.special[CSIDL_COMMON_STARTUP] = wide(root + L"\\public\\Startup");
  s.special[CSIDL_APPDATA] = wide(root + L"\\user\\AppData");
  return s;
}

// Only the fields set here differ from the record's defaults; the workstation type is given to NT
// systems alone.
OsVersionRecord windows(uint32_t platform, uint32_t major, uint32_t minor) {
  OsVersionRecord r;
  r.platform = platform;
  r.major = major;
  r.minor = minor;
  r.product_type = platform == kPlatformNT ? kProductWorkstation : 0;
  return r;
}
// The three releases take different paths: Windows 7 pins to the taskbar, Windows 10 does not, and
// Windows 98 adds the user's own Programs folder in the all-users mode.
const OsVersionRecord kWindows7 = windows(kPlatformNT, 6, 1);
const OsVersionRecord kWindows10 = windows(kPlatformNT, 10, 0);
const OsVersionRecord kWindows98 = windows(kPlatformWin9x, 4, 10);

// A run installed into <scratch>\App with its uninstall data in App\Data.
struct TestRun {
  TestRun(const ScratchFolder& scratch, const InstallationSettings& settings, OsVersionRecord os = kWindows7)
      : system(system_in(scratch, os)), run(settings, system) {
    install = scratch.path() + L"\\App";
    // The installation folder is made because it is the fallback for a missing working folder.
    // Data is left out, so code that writes there has to create it.
    CreateDirectoryW(install.c_str(), nullptr);
    run.state.installPath = wide(install);
    run.state.uninstallDataFolder = wide(install + L"\\Data");
    // Has to name the same folder as the wide text above: the uninstaller's target is built from
    // the wide one, while icons and the link in the data folder use this one.
    run.state.uninstallDataFolderNarrow = String(utf8(run.state.uninstallDataFolder).c_str());
    // Two levels, so that a Start menu link adds more than one folder to the journal.
    run.state.startMenuFolder = String(L"Acme\\Demo");
    run.phase_ended();
  }
  // Declared before `run`, since members are initialised in this order and the run is built from
  // the system.
  SystemSnapshot system;
  InstallationRun run;
  std::wstring install;
};

// Each row changes one thing about a request and states all six results, so a side effect on
// another field shows up too.
TEST(PrepareShortcut, MakesTheRequestReadyForItsLinks) {
  ScratchFolder scratch;
  const InstallationSettings settings = shortcut_settings();
  TestRun t(scratch, settings);
  const std::string install = u8(t.install);
  // Any folder that exists and is not the installation folder will do: it proves that a valid
  // working folder is kept and not replaced by the fallback.
  const std::string existing = u8(scratch.path());
  struct Case {
    const char* what;
    const wchar_t* target;
    const wchar_t* arguments;
    const char* workingFolder;
    const char* icon;
    const wchar_t* name;
    // 0 sets no option, 1 asks for minimized and 2 for maximized; the rows cover all three.
    uint8_t show;
    std::string expectedTarget, expectedArguments, expectedWorkingFolder, expectedIcon, expectedName;
    uint32_t expectedOptions;
  } cases[] = {
      {"relative target below the installation folder", L"bin\\a.exe", L"", "", "", L"A", 0,
       install + "\\bin\\a.exe", "", install, "", "A", 0},
      {"variables in target, arguments and working folder", L"%InstallDir%\\a.exe", L"-d %InstallDir%",
       "%InstallDir%", "", L" A ", 1, install + "\\a.exe", "-d " + install, install, "", "A", kShortcutMinimized},
      {"target taken from the arguments", L"ignored.exe", L"~\"C:\\x y\\b.exe\"  -q ", "", "", L"B", 2,
       "C:\\x y\\b.exe", "-q", install, "", "B", kShortcutMaximized},
      {"quoted arguments without the tilde stay", L"C:\\u.exe", L"/u:\"Demo\"", "", "", L"U", 0, "C:\\u.exe",
       "/u:\"Demo\"", install, "", "U", 0},
      {"missing working folder", L"C:\\a.exe", L"", "C:\\no\\such\\folder", "", L"A", 0, "C:\\a.exe", "", install,
       "", "A", 0},
      {"existing working folder", L"C:\\a.exe", L"", existing.c_str(), "", L"A", 0, "C:\\a.exe", "", existing, "",
       "A", 0},
      {"bare icon name from the uninstall data folder", L"C:\\a.exe", L"", "", "uninstall.ico", L"A", 0,
       "C:\\a.exe", "", install, install + "\\Data\\uninstall.ico", "A", 0},
      {"absolute icon", L"C:\\a.exe", L"", "", "C:\\i\\x.ico", L"A", 0, "C:\\a.exe", "", install, "C:\\i\\x.ico",
       "A", 0},
      {"empty name from the target's file name", L"C:\\tools\\edit.exe", L"", "", "", L"  ", 0,
       "C:\\tools\\edit.exe", "", install, "", "Start edit.exe", 0},
      {"a URL keeps its colon", L"http://example.invalid/", L"", "", "", L"Web", 0, "http://example.invalid/", "",
       install, "", "Web", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShortcutRequest r;
    r.target = String(c.target);
    r.arguments = String(c.arguments);
    r.workingFolder = String(c.workingFolder);
    r.icon = String(c.icon);
    r.name = String(c.name);
    r.show = c.show;
    // On for every row, although only the second has a variable in its target. What happens with
    // it off is left to the next test.
    r.expandTarget = true;
    const PreparedShortcut p = prepare_shortcut(t.run, r);
    EXPECT_EQ(utf8(p.target), c.expectedTarget);
    EXPECT_EQ(utf8(p.arguments), c.expectedArguments);
    EXPECT_EQ(utf8(p.workingFolder), c.expectedWorkingFolder);
    EXPECT_EQ(utf8(p.icon), c.expectedIcon);
    EXPECT_EQ(utf8(p.name), c.expectedName);
    EXPECT_EQ(p.options, c.expectedOptions);
  }
}

TEST(PrepareShortcut, AllUsersModeSetsItsOptionAndTheTargetIsExpandedOnlyWhenAsked) {
  ScratchFolder scratch;
  InstallationSettings settings = shortcut_settings();
  settings.shortcutMode = 1;
  TestRun t(scratch, settings);
  ShortcutRequest r;
  r.target = String(L"C:\\%ProductName%.exe");
  r.name = String(L"A");
  // expandTarget has not been set yet, so the variable stays as text. The path has a colon and is
  // therefore not put below the installation folder either.
  EXPECT_EQ(utf8(prepare_shortcut(t.run, r).target), "C:\\%ProductName%.exe");
  r.expandTarget = true;
  const PreparedShortcut p = prepare_shortcut(t.run, r);
  EXPECT_EQ(utf8(p.target), "C:\\Demo.exe");
  // The option must stand alone: no show command was asked for, so nothing else may be set.
  EXPECT_EQ(p.options, kShortcutAllUsers);
}

TEST(ShortcutFolders, FollowTheShortcutModeTheDesktopFolderAndWindows98) {
  ScratchFolder scratch;
  const std::string root = u8(scratch.path());
  struct Case {
    const char* what;
    // Mode 1 is all users and mode 0 the current user. Windows 98 appears with both, because only
    // the pair of Windows 98 and mode 1 may fill userPrograms.
    uint8_t mode;
    const wchar_t* desktopFolder;
    OsVersionRecord os;
    std::string desktop, programs, userPrograms, startup;
  } cases[] = {
      {"current user", 0, L"", kWindows7, root + "\\user\\Desktop", root + "\\user\\Programs", "",
       root + "\\user\\Startup"},
      {"all users", 1, L"", kWindows7, root + "\\public\\Desktop", root + "\\public\\Programs", "",
       root + "\\public\\Startup"},
      {"a product folder on the desktop", 1, L"Acme Tools", kWindows7, root + "\\public\\Desktop\\Acme Tools",
       root + "\\public\\Programs", "", root + "\\public\\Startup"},
      {"all users on Windows 98", 1, L"", kWindows98, root + "\\public\\Desktop", root + "\\public\\Programs",
       root + "\\user\\Programs", root + "\\public\\Startup"},
      {"current user on Windows 98", 0, L"", kWindows98, root + "\\user\\Desktop", root + "\\user\\Programs", "",
       root + "\\user\\Startup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallationSettings settings = shortcut_settings();
    settings.shortcutMode = c.mode;
    settings.desktopFolder = String(c.desktopFolder);
    TestRun t(scratch, settings, c.os);
    const ShortcutFolders f = shortcut_folders(t.run);
    EXPECT_EQ(utf8(f.desktop), c.desktop);
    // The flag has to follow the configured name exactly, since create() decides by it whether to
    // make and record the folder.
    EXPECT_EQ(f.desktopIsProductFolder, c.desktopFolder[0] != 0);
    EXPECT_EQ(utf8(f.programs), c.programs);
    EXPECT_EQ(utf8(f.userPrograms), c.userPrograms);
    EXPECT_EQ(utf8(f.startup), c.startup);
  }
}

TEST(ClosingShortcutRequests, OnePerChosenPlaceAllQuietAndTheLogLast) {
  ScratchFolder scratch;
  InstallationSettings settings = shortcut_settings();
  // Here the icon's content does not matter, only that there is some: closing_shortcut_requests
  // just asks whether it is empty.
  settings.uninstallerIcon = String("icon bytes");
  TestRun t(scratch, settings);
  const std::string data = u8(t.install) + "\\Data";
  t.run.state.productFlags = flags::kUninstaller | flags::kUninstallerStartMenuShortcut |
                             flags::kUninstallerDesktopShortcut | flags::kUninstallerShortcutInUninstallFolder |
                             flags::kInstallLogShortcut;
  const std::vector<ShortcutRequest> all = closing_shortcut_requests(t.run);
  // Three places for the uninstaller and one link to the log, in that order; the checks below rely
  // on the positions.
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(utf8(all[i].target), data + "\\uninstall.exe");
    EXPECT_EQ(utf8(all[i].arguments), "/u:\"Demo Key\"");
    EXPECT_EQ(utf8(all[i].name), "Uninstall Demo");
    EXPECT_EQ(std::string(all[i].icon.bytes()), "uninstall.ico");
    EXPECT_TRUE(all[i].quiet);
    EXPECT_FALSE(all[i].permanent);
  }
  // Each request may name its own place and no other. With two places set in one request, links
  // would be made twice.
  EXPECT_TRUE(all[0].startMenu && !all[0].desktop && all[0].otherFolder.empty());
  EXPECT_TRUE(all[1].desktop && !all[1].startMenu && all[1].otherFolder.empty());
  EXPECT_TRUE(!all[2].desktop && !all[2].startMenu);
  EXPECT_EQ(std::string(all[2].otherFolder.bytes()), data);
  EXPECT_TRUE(all[3].startMenu);
  // The log's request is not built from the uninstaller's and does not take over its quiet mark.
  EXPECT_FALSE(all[3].quiet);
  EXPECT_EQ(utf8(all[3].target), data + "\\Install.log");
  EXPECT_EQ(utf8(all[3].name), "Installation Log");

  // No uninstaller: no uninstaller shortcuts; no icon data: no icon.
  t.run.state.productFlags = flags::kUninstallerStartMenuShortcut | flags::kInstallLogShortcut;
  // The Start menu flag alone is not enough without kUninstaller, so the one request left is the
  // log's.
  EXPECT_EQ(closing_shortcut_requests(t.run).size(), 1u);
  // The data is emptied before a second run is built from the settings, which covers an
  // uninstaller without an icon.
  settings.uninstallerIcon.clear();
  TestRun plain(scratch, settings);
  plain.run.state.productFlags = flags::kUninstaller | flags::kUninstallerStartMenuShortcut;
  const std::vector<ShortcutRequest> one = closing_shortcut_requests(plain.run);
  ASSERT_EQ(one.size(), 1u);
  // An icon name without data would point to a file that is not written.
  EXPECT_TRUE(one[0].icon.empty());
}

// The show command as the link's header stores it (a 32-bit value at 0x3C);
// Wine's link object does not give it back.
int header_show_command(const std::wstring& path) {
  const std::string bytes = read_file_utf8(path);
  // The value takes the four bytes from 0x3C to 0x3F, so a file shorter than 0x40 cannot hold it
  // and gives -1, which is no show command used here.
  if (bytes.size() < 0x40) return -1;
  // The low byte comes first, and two bytes are enough for the small show values: 03 00 reads as
  // 3, SW_SHOWMAXIMIZED.
  return int(uint8_t(bytes[0x3C])) | int(uint8_t(bytes[0x3D])) << 8;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string journal_of(const InstallationRun& run) {
  // Built with the length, so the whole text is taken and not just the part up to a zero byte.
  return std::string(run.journal.item_lines().bytes(), size_t(run.journal.item_lines().length()));
}

// Every place, a sub-folder in the name, the working folder of a bare drive,
// a permanent request, and failures with and without the quiet mark.
TEST(CreateShortcuts, MakesEveryLinkRecordsLinksAndAddedFoldersAndReportsFailures) {
  ScratchFolder scratch;
  InstallationSettings settings = shortcut_settings();
  // One request for all four places, so the same contents are expected in every link.
  ShortcutRequest everywhere;
  everywhere.desktop = everywhere.startMenu = everywhere.startup = true;
  everywhere.target = String(L"bin\\demo.exe");
  everywhere.arguments = String(L"--fast");
  everywhere.workingFolder = String("C:");
  everywhere.name = String(L"Tools\\Demo");
  // The folder lies below the installation folder only after %InstallDir% is expanded, which
  // covers the narrow expansion in create().
  everywhere.otherFolder = String("%InstallDir%\\Links");
  everywhere.show = 2;
  everywhere.expandTarget = true;
  settings.shortcutRequests.push_back(everywhere);
  ShortcutRequest kept;
  kept.desktop = true;
  kept.target = String(L"C:\\kept.exe");
  // The name has a folder of its own, so the test also sees whether a permanent request records
  // folders.
  kept.name = String(L"Kept\\Forever");
  kept.permanent = true;
  settings.shortcutRequests.push_back(kept);
  TestRun t(scratch, settings);
  // The files' own requests follow the configured ones; these two cannot be
  // made (a file stands where their folder would be).
  CreateDirectoryW((scratch.path() + L"\\user").c_str(), nullptr);
  CreateDirectoryW((scratch.path() + L"\\user\\Desktop").c_str(), nullptr);
  const std::wstring blocker = scratch.path() + L"\\user\\Desktop\\Blocked";
  // A plain file with the name of the folder that the next two links need, so that folder cannot
  // be created.
  CloseHandle(CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ShortcutRequest loud;
  loud.desktop = true;
  loud.target = String(L"C:\\x.exe");
  loud.name = String(L"Blocked\\Loud");
  t.run.queues.shortcutRequests.push_back(loud);
  // The same request apart from name and quiet mark, so any difference in the report comes from
  // that mark.
  ShortcutRequest quiet = loud;
  quiet.name = String(L"Blocked\\Quiet");
  quiet.quiet = true;
  t.run.queues.shortcutRequests.push_back(quiet);

  create_shortcuts(t.run);

  const std::wstring root = scratch.path();
  // In the Start menu path Acme\Demo is the product's folder and Tools\Demo the request's name;
  // the other places add the name alone.
  const std::wstring links[] = {root + L"\\user\\Desktop\\Tools\\Demo.LNK",
                                root + L"\\user\\Programs\\Acme\\Demo\\Tools\\Demo.LNK",
                                root + L"\\user\\Startup\\Tools\\Demo.LNK", t.install + L"\\Links\\Tools\\Demo.LNK"};
  const std::string journal = journal_of(t.run);
  for (const std::wstring& link : links) {
    SCOPED_TRACE(u8(link));
    ASSERT_TRUE(exists(link));
    ShortcutContents contents;
    ASSERT_TRUE(read_shortcut(link.c_str(), contents));
    EXPECT_EQ(utf8(contents.target), u8(t.install) + "\\bin\\demo.exe");
    EXPECT_EQ(utf8(contents.arguments), "--fast");
    EXPECT_EQ(utf8(contents.workingFolder), "C:\\");
    // The request names no icon, and the link gives its own target as the icon's path.
    EXPECT_EQ(utf8(contents.iconPath), u8(t.install) + "\\bin\\demo.exe");
    EXPECT_EQ(header_show_command(link), SW_SHOWMAXIMIZED);
    // The line end belongs to the search, so a longer path that merely begins like the link does
    // not count.
    EXPECT_NE(journal.find(u8(link) + "\r\n"), std::string::npos);
  }
  for (const std::wstring& folder :
       {root + L"\\user\\Desktop\\Tools", root + L"\\user\\Programs\\Acme", root + L"\\user\\Programs\\Acme\\Demo",
        root + L"\\user\\Programs\\Acme\\Demo\\Tools", root + L"\\user\\Startup\\Tools", t.install + L"\\Links",
        t.install + L"\\Links\\Tools"})
    EXPECT_NE(journal.find("~" + u8(folder) + "\r\n"), std::string::npos) << u8(folder) << "\n" << journal;

  // The permanent link exists and is nowhere in the journal.
  EXPECT_TRUE(exists(root + L"\\user\\Desktop\\Kept\\Forever.LNK"));
  // Searching for the folder's name covers the link and the folder in one go.
  EXPECT_EQ(journal.find("Kept"), std::string::npos);
  // The failures: only the one without the quiet mark is reported.
  const std::string report(t.run.state.ErrorReport.bytes());
  EXPECT_NE(report.find(u8(blocker) + "\\Loud.LNK"), std::string::npos) << report;
  EXPECT_EQ(report.find("Quiet"), std::string::npos) << report;
  // A link that was not made leaves neither its file nor its folder behind in the journal.
  EXPECT_EQ(journal.find("Blocked"), std::string::npos);
}

TEST(CreateShortcuts, AllUsersOnWindows98MakesTheStartMenuLinkTwice) {
  ScratchFolder scratch;
  InstallationSettings settings = shortcut_settings();
  // Together with Windows 98 this is the one combination that fills userPrograms.
  settings.shortcutMode = 1;
  ShortcutRequest r;
  r.startMenu = r.desktop = true;
  r.target = String(L"C:\\demo.exe");
  r.name = String(L"Demo");
  settings.shortcutRequests.push_back(r);
  TestRun t(scratch, settings, kWindows98);
  create_shortcuts(t.run);
  const std::string journal = journal_of(t.run);
  const std::wstring root = scratch.path();
  // The Start menu link has to appear under both public and user, and each copy needs its own
  // journal line so that both can be removed later.
  for (const std::wstring& link : {root + L"\\public\\Programs\\Acme\\Demo\\Demo.LNK",
                                   root + L"\\user\\Programs\\Acme\\Demo\\Demo.LNK",
                                   root + L"\\public\\Desktop\\Demo.LNK"}) {
    EXPECT_TRUE(exists(link)) << u8(link);
    EXPECT_NE(journal.find(u8(link) + "\r\n"), std::string::npos) << u8(link);
  }
  // The desktop is made once: only the common one.
  EXPECT_FALSE(exists(root + L"\\user\\Desktop\\Demo.LNK"));
  EXPECT_EQ(t.run.state.ErrorReport.length(), 0);
}

TEST(CreateShortcuts, AProductFolderOnTheDesktopGetsItsIconAndDesktopIni) {
  ScratchFolder scratch;
  InstallationSettings settings = shortcut_settings();
  settings.desktopFolder = String(L"Acme Tools");
  settings.desktopIcon = String("not really an icon");
  // Two links into the same folder, so that preparing it twice would show up as repeated lines in
  // the journal.
  for (const wchar_t* name : {L"One", L"Two"}) {
    ShortcutRequest r;
    r.desktop = true;
    r.target = String(L"C:\\demo.exe");
    r.name = String(name);
    settings.shortcutRequests.push_back(r);
  }
  TestRun t(scratch, settings);
  create_shortcuts(t.run);
  const std::wstring folder = scratch.path() + L"\\user\\Desktop\\Acme Tools";
  const std::wstring icon = t.install + L"\\Data\\Desktop Icon.ico";
  EXPECT_TRUE(exists(folder + L"\\One.LNK"));
  EXPECT_TRUE(exists(folder + L"\\Two.LNK"));
  // The bytes are written unchanged; nothing checks that they form an icon. Data did not exist
  // before, so this also proves that the folder was created.
  EXPECT_EQ(read_file_utf8(icon), "not really an icon");
  wchar_t value[MAX_PATH] = {};
  // Read through the same profile functions that wrote it, so the test does not depend on the
  // layout of the file.
  GetPrivateProfileStringW(L".ShellClassInfo", L"IconFile", L"", value, MAX_PATH, (folder + L"\\Desktop.ini").c_str());
  EXPECT_EQ(u8(value), u8(icon));
  GetPrivateProfileStringW(L".ShellClassInfo", L"IconIndex", L"", value, MAX_PATH, (folder + L"\\Desktop.ini").c_str());
  EXPECT_EQ(u8(value), "0");
  // Without the system attribute on the folder the shell would pass over Desktop.ini.
  EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_SYSTEM);
  const DWORD ini = GetFileAttributesW((folder + L"\\Desktop.ini").c_str());
  EXPECT_EQ(ini & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // Desktop.ini, then the folder, once; the icon; both links.
  const std::string journal = journal_of(t.run);
  const std::string expected_start =
      u8(folder) + "\\Desktop.ini\r\n~" + u8(folder) + "\r\n" + u8(icon) + "\r\n" + u8(folder) + "\\One.LNK\r\n";
  // Compares the beginning of the journal as one text, because the order counts: the folder's
  // preparation comes before the first link. A second preparation would push One.LNK's neighbour
  // out of place only later, so the second link is looked for separately.
  EXPECT_EQ(journal.substr(0, expected_start.size()), expected_start) << journal;
  EXPECT_NE(journal.find(u8(folder) + "\\Two.LNK\r\n"), std::string::npos);
  EXPECT_EQ(t.run.state.ErrorReport.length(), 0);
  // Takes the hidden and system marks off again before the scratch folder goes out of scope.
  SetFileAttributesW((folder + L"\\Desktop.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The run log while it is open (its writer shares it for reading only).
std::string run_log() {
  // Sharing for writing is needed on this side because the log's writer still has the file open
  // for writing; without it the open would fail.
  HANDLE file = CreateFileW(run_log_path().wide(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, content.data(), DWORD(content.size()), &read, nullptr);
  CloseHandle(file);
  // Cut to what was really read, so a short or failed read leaves no zero bytes at the end.
  return content.substr(0, read);
}

// Wine has no "taskbarpin" verb, so on Windows 7 the pin fails: logged as
// such, the temporary link gone, and the shell's link still recorded.
TEST(CreateShortcuts, PinsOnlyOnWindows7And8AndRecordsThePinnedFileEvenWhenPinningFails) {
  ScratchFolder scratch;
  InstallationSettings settings = shortcut_settings();
  // The blank in the path shows that the target is taken from between the quotes. The program does
  // not exist, and the link is made all the same.
  settings.pinCommand = String(L"\"C:\\no such\\pinned.exe\" --pinned");
  settings.pinName = String(L"<product> Pinned");
  // Built from the user's AppData folder of the made-up system, with the placeholder in the pin's
  // name already filled in.
  const std::string pinned = u8(scratch.path()) + "\\user\\AppData\\Microsoft\\Internet Explorer\\Quick Launch\\User "
                             "Pinned\\TaskBar\\Demo Pinned.lnk";
  // The link made for the pin has the ending .LNK, while the shell's own file is expected with
  // .lnk.
  const std::wstring temporary = std::wstring(temp_folder().wide()) + L"\\Demo Pinned.LNK";
  {
    // The settings ask for a pin, so an empty journal here can only come from the Windows release.
    TestRun t(scratch, settings, kWindows10);
    ASSERT_TRUE(open_run_log());
    create_shortcuts(t.run);
    EXPECT_EQ(run_log().find("Pin to taskbar"), std::string::npos);
    EXPECT_EQ(journal_of(t.run), "");
    discard_run_log();
  }
  {
    TestRun t(scratch, settings, kWindows7);
    ASSERT_TRUE(open_run_log());
    create_shortcuts(t.run);
    const std::string log = run_log();
    // The log is read first and then thrown away, before any check, so a failed check does not
    // leave it open for the next block.
    discard_run_log();
    EXPECT_NE(log.find("Pin to taskbar(C:\\no such\\pinned.exe): FAIL\r\n"), std::string::npos) << log;
    EXPECT_FALSE(exists(temporary));
    // The whole journal is this one line: the temporary link must not be recorded, since it is
    // deleted again.
    EXPECT_EQ(journal_of(t.run), pinned + "\r\n");
    // A failed pin is no error of the installation; it shows in the log alone.
    EXPECT_EQ(t.run.state.ErrorReport.length(), 0);
  }
  {
    // A removable target pins nothing.
    TestRun t(scratch, settings, kWindows7);
    // The same system as in the block before, so the missing journal line is due to the removable
    // target.
    t.run.state.destinationRemovable = true;
    create_shortcuts(t.run);
    EXPECT_EQ(journal_of(t.run), "");
  }
}

// On a removable target: the root shortcut, and no other shortcuts when the
// header flag keeps the Start menu off removable targets.
TEST(CreateShortcuts, ARemovableTargetGetsTheRootShortcut) {
  ScratchFolder scratch;
  InstallationSettings settings = shortcut_settings();
  // Has a blank inside the program's path and another inside an argument, so both sides of the
  // split are tested for their quotes.
  settings.rootShortcutCommand = String(L"\"%InstallDir%\\run me.exe\" -x \"y z\"");
  settings.rootShortcutName = String(L"<product> on %ProductName% stick");
  ShortcutRequest r;
  r.desktop = true;
  r.target = String(L"C:\\demo.exe");
  r.name = String(L"Skipped");
  settings.shortcutRequests.push_back(r);
  // This flag lives in the settings' second flag word, while kDetailedLog below is set in the
  // run's state.
  settings.ProductFlags2 = flags::kSkipStartMenuOnRemovable;
  TestRun t(scratch, settings);
  t.run.state.destinationRemovable = true;
  // The line with >>> is written only when the detailed log is on.
  t.run.state.productFlags |= flags::kDetailedLog;
  ASSERT_TRUE(open_run_log());
  create_shortcuts(t.run);
  const std::string log = run_log();
  discard_run_log();
  // The drive is taken from the installation folder, so the test expects the scratch folder on C:
  // and the right to write to its root.
  const std::wstring link = L"C:\\Demo on Demo stick.lnk";
  ShortcutContents contents;
  ASSERT_TRUE(read_shortcut(link.c_str(), contents));
  // The link lies outside the scratch folder, so the test deletes it itself, as soon as its
  // contents are read.
  DeleteFileW(link.c_str());
  EXPECT_EQ(utf8(contents.target), u8(t.install) + "\\run me.exe");
  EXPECT_EQ(utf8(contents.arguments), "-x \"y z\"");
  EXPECT_EQ(utf8(contents.workingFolder), u8(t.install));
  EXPECT_EQ(journal_of(t.run), u8(link) + "\r\n");
  EXPECT_NE(log.find("Root Shortcut(Demo on Demo stick) >>> C:\\Demo on Demo stick.lnk\r\n"), std::string::npos)
      << log;
  // The configured desktop request was dropped although the root shortcut was made, so the flag
  // holds back the request list alone.
  EXPECT_FALSE(exists(scratch.path() + L"\\user\\Desktop\\Skipped.LNK"));
}

TEST(PinnedTaskbarFile, LiesInTheUsersPinnedFolder) {
  SystemSnapshot s;
  // No such folder has to exist: the function only puts the path together.
  s.special[CSIDL_APPDATA] = String(L"C:\\Users\\Ann\\AppData\\Roaming");
  EXPECT_EQ(utf8(pinned_taskbar_file(s, String(L"Demo"))),
            "C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\Demo.lnk");
}

}  // namespace
}  // namespace cavalon
