#include "installer/actions/file_install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/date_time.h"
#include "core/test_files.h"
#include "format/file_entry.h"
#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "core/windows_installer.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

using testing::TestFolder;

const FileTimeStamp kStamp{2022, 2, 3, 4, 5, 6};
const DateTime kOlder{2020, 1, 1, 0, 0, 0};  // before every entry's time stamp

std::string narrow(const String& s) { return std::string(s.bytes(), size_t(s.length())); }
std::string utf8(const std::wstring& w) {
  String out;
  from_utf16(w.c_str(), int32_t(w.size()), out, 65001);
  return narrow(out);
}
// The PathText of a path, as the uninstall list and the queues hold it.
std::string path_text(const std::wstring& w) {
  for (wchar_t c : w)
    if (c > 127) return "|" + utf8(w);
  return utf8(w);
}

FileEntry entry(const std::string& name, int32_t kind = 0, int32_t flags = 0) {
  FileEntry e;
  e.name = name;
  e.kind = kind;
  e.flags = flags;
  e.time = kStamp;
  return e;
}

std::vector<uint8_t> record(const FileEntry& e, const std::string& content) {
  ByteWriter out;
  EXPECT_TRUE(write_file_entry(out, e, content.data(), content.size()));
  return out.take();
}

void set_time(const std::wstring& path, const DateTime& t) {
  FILETIME ft{};
  ASSERT_TRUE(to_file_time(t, ft));
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// The default value of a key below HKLM in the 64-bit view, "" when missing.
std::wstring default_value_64(const std::wstring& key) {
  wchar_t value[512] = {};
  DWORD size = sizeof value - sizeof value[0];
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &handle) != ERROR_SUCCESS)
    return L"";
  const LONG status = RegQueryValueExW(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS ? value : L"";
}

// A font's file as its registry value names it (and the value removed), "" when missing.
std::wstring font_registered(const wchar_t* name) {
  const wchar_t* key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  wchar_t value[512] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return L"";
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, name);
  return value;
}

// Stand-ins for the Windows Installer: each package with its properties and
// the level set before it.
std::vector<std::pair<std::wstring, int>> g_packages;
int g_level = 0;
int WINAPI note_level(int level, HWND*) {
  g_level = level;
  return 5;
}
UINT WINAPI note_package(const wchar_t* package, const wchar_t* properties) {
  g_packages.emplace_back(std::wstring(package) + L" " + properties, g_level);
  return 0;
}

class FileInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_run_log());
    folders.installation = String((dir / L"App").c_str());
    folders.shared = String((dir / L"Shared").c_str());
    folders.fonts = String((dir / L"Fonts").c_str());
    folders.system = String((dir / L"System").c_str());
    folders.uninstallData = String((dir / L"App\\Uninstall").c_str());
    for (const wchar_t* f : {L"App", L"Shared", L"Fonts", L"System"}) dir.make_folder(f);
  }
  void TearDown() override {
    discard_run_log();
  }

  void install(const FileEntry& e, const std::string& content, int32_t index = 0, int32_t count = 1) {
    const std::vector<uint8_t> bytes = record(e, content);
    install_file_entry(run, bytes.data(), bytes.size(), int32_t(content.size()), index, count, folders);
  }
  std::string log() const { return testing::read_text(run_log_path().wide()); }
  std::string items() const { return narrow(run.journal.item_lines()); }
  std::string report() const { return narrow(run.state.ErrorReport); }
  const Vector<String>& shared_files() const { return run.journal.shared_files(); }
  std::wstring app(const std::wstring& name) const { return dir / (L"App\\" + name); }
  // Where an entry of kind 0 or 1 without a destination of its own goes.
  std::wstring by_kind(int32_t kind, const char* name) const {
    return dir / (std::wstring(kind == 1 ? L"Shared\\" : L"App\\") + std::wstring(name, name + strlen(name)));
  }

  TestFolder dir;
  FileLoopFolders folders;
  const InstallationSettings settings;
  InstallationRun run{settings};
};

TEST_F(FileInstallTest, DestinationsFoldersAndRecordsByKind) {
  install(entry("sub\\deep\\a.txt"), "nested");
  FileEntry named = entry("plain.txt");
  named.wide_destination = u"\u00dcn\u00efcode.txt";
  install(named, "unicode");
  FileEntry into = entry("r.txt");
  into.wide_destination = u"Docs\\";
  install(into, "into folder");
  install(entry("s.dll", 1), "shared");
  install(entry("sys.dll", 6), "system");
  FileEntry font = entry("f.ttf", 4);
  font.text_a = "Face Regular";
  install(font, "font");
  install(entry("u.dat", 0, file_flags::IntoUninstallDataFolder), "uninstall data");

  EXPECT_EQ(testing::read_text(app(L"sub\\deep\\a.txt")), "nested");
  EXPECT_EQ(testing::read_text(app(L"\u00dcn\u00efcode.txt")), "unicode");
  EXPECT_FALSE(testing::exists(app(L"plain.txt")));
  EXPECT_EQ(testing::read_text(app(L"Docs\\r.txt")), "into folder");
  EXPECT_EQ(testing::read_text(dir / L"Shared\\s.dll"), "shared");
  EXPECT_EQ(testing::read_text(dir / L"System\\sys.dll"), "system");
  EXPECT_EQ(testing::read_text(dir / L"Fonts\\f.ttf"), "font");
  EXPECT_EQ(testing::read_text(app(L"Uninstall\\u.dat")), "uninstall data");

  // Every folder made and every private file, in creation order; shared,
  // system and font files are not the uninstaller's to remove.
  const std::string expected = "~" + path_text(app(L"sub")) + "\r\n~" + path_text(app(L"sub\\deep")) + "\r\n" +
                               path_text(app(L"sub\\deep\\a.txt")) + "\r\n" +
                               path_text(app(L"\u00dcn\u00efcode.txt")) + "\r\n~" + path_text(app(L"Docs")) +
                               "\r\n" + path_text(app(L"Docs\\r.txt")) + "\r\n" +
                               path_text(app(L"Uninstall\\u.dat")) + "\r\n";
  EXPECT_EQ(items(), expected);

  const FileQueues& q = run.queues;
  ASSERT_EQ(shared_files().count(), 2);
  EXPECT_EQ(narrow(shared_files()[0]), path_text(dir / L"Shared\\s.dll"));
  EXPECT_EQ(narrow(shared_files()[1]), path_text(dir / L"System\\sys.dll") + " ");
  EXPECT_EQ(narrow(q.productFonts), "\"Face Regular\" \"f.ttf\" ");
  EXPECT_TRUE(q.fontsChanged);
  EXPECT_EQ(font_registered(L"Face Regular"), L"f.ttf");
  ASSERT_EQ(q.writtenFiles.count(), 7);
  EXPECT_EQ(q.installedBytes, uint64_t(6 + 7 + 11 + 6 + 6 + 4 + 14));  // what the product's size is made of
  std::string lower = path_text(app(L"sub\\deep\\a.txt"));
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  EXPECT_EQ(narrow(q.writtenFiles[0]), lower);
  EXPECT_TRUE(report().empty()) << report();
}

TEST_F(FileInstallTest, QueuesBeforeTheDecisionAndShortcuts) {
  install(entry("com.dll", 7, 1 << 2), "skipped com server");  // Skip
  install(entry("tlb.tlb", 8, file_flags::Permanent), "type library");
  FileEntry app_entry = entry("app.exe", 0, file_flags::DesktopShortcut | file_flags::StartMenuShortcut);
  app_entry.text_a = "Caf\xC3\xA9";
  app_entry.arguments = "/x \xE9";
  app_entry.icon = "app.ico";
  app_entry.text_b = "C:\\Work";
  install(app_entry, "exe");
  install(entry("startup.exe", 5), "startup");
  install(entry("noshortcut.exe", 0), "plain");

  EXPECT_FALSE(testing::exists(dir / L"System\\com.dll"));
  const FileQueues& q = run.queues;
  ASSERT_EQ(q.comServers.count(), 1);
  ASSERT_EQ(shared_files().count(), 2);
  EXPECT_EQ(narrow(shared_files()[0]), path_text(dir / L"System\\com.dll") + "^");
  EXPECT_EQ(narrow(shared_files()[1]), path_text(dir / L"System\\tlb.tlb") + " ");
  ASSERT_EQ(q.typeLibraries.count(), 1);

  const auto& shortcuts = run.queues.shortcutRequests;
  ASSERT_EQ(shortcuts.size(), 2u);
  EXPECT_TRUE(shortcuts[0].desktop);
  EXPECT_TRUE(shortcuts[0].startMenu);
  EXPECT_FALSE(shortcuts[0].startup);
  EXPECT_EQ(std::wstring(shortcuts[0].name.wide()), L"Caf\u00e9");
  EXPECT_EQ(std::wstring(shortcuts[0].arguments.wide()), L"/x \u00e9");
  EXPECT_EQ(std::wstring(shortcuts[0].target.wide()), app(L"app.exe"));
  EXPECT_EQ(narrow(shortcuts[0].icon), "app.ico");
  EXPECT_EQ(narrow(shortcuts[0].workingFolder), "C:\\Work");
  EXPECT_TRUE(shortcuts[1].startup);
  EXPECT_FALSE(shortcuts[1].desktop);
}

// Kind x mode x the file at the destination, on real files.
TEST_F(FileInstallTest, SecondInstallationFollowsTheOverwriteRules) {
  const DateTime older = kOlder;
  const DateTime newer{2024, 1, 1, 0, 0, 0};
  const DateTime one_second{2022, 2, 3, 4, 5, 7};
  struct Row {
    const char* name;
    int32_t kind;
    int32_t mode;
    bool present;
    DateTime existingTime;
    bool replaced;
    const char* log;  // expected after the destination, "" for none
    bool recorded;    // the destination is in the UninstallList
  };
  const Row rows[] = {
      {"a0.txt", 0, 0, true, newer, true, "", true},
      {"a1.txt", 0, 1, true, older, false, "", false},
      {"a2.txt", 0, 2, false, older, false, " was not installed because it does not already exist.", false},
      {"a3.txt", 0, 2, true, older, true, "", true},
      {"a4.txt", 0, 3, true, older, false, " was not installed because it already exists.", true},
      {"a5.txt", 0, 4, true, newer, false, " was not installed because the existing file is newer.", true},
      {"a6.txt", 0, 4, true, older, true, "", true},
      {"s0.dll", 1, 0, true, older, true, " is out of date and will be replaced.", false},
      {"s1.dll", 1, 0, true, one_second, false, " is up to date.", false},
      {"s2.dll", 1, 0, false, older, true, "", false},
      {"v0.dll", 9, 0, true, newer, false, " was not installed because its date", true},
      {"v1.dll", 9, 0, true, older, true, " needs replacement because its date (2022/02/03 04:05:06) is newer", true},
      {"v2.dll", 9, 3, false, older, true, "", true},
  };
  for (const Row& r : rows) {
    const std::wstring path = by_kind(r.kind, r.name);
    if (r.present) {
      testing::write_text(path, "old");
      set_time(path, r.existingTime);
    }
  }
  for (const Row& r : rows) install(entry(r.name, r.kind, r.mode << 2), "new");

  const std::string text = log();
  const std::string list = items();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::wstring path = by_kind(r.kind, r.name);
    EXPECT_EQ(testing::read_text(path), r.replaced ? "new" : (r.present ? "old" : "<missing>"));
    const std::string named = path_text(path);
    if (*r.log)
      EXPECT_NE(text.find(named + r.log), std::string::npos) << text;
    else
      EXPECT_EQ(text.find(named + " "), std::string::npos) << text;
    EXPECT_EQ(list.find(named + "\r\n") != std::string::npos, r.recorded) << list;
  }
}

// The kinds whose follow-up comes at once get the entry's own data: the
// driver joins its list, the package runs with the stored level (2 in a
// silent run) and is remembered only when the entry asks for it, the applet
// is registered with its name, class and arguments.
TEST_F(FileInstallTest, KindFollowUpGetsTheEntrysData) {
  g_packages.clear();
  WindowsInstallerForTesting::use(note_level, note_package);
  std::vector<std::pair<std::wstring, int>>& packages = g_packages;
  const bool saved_silent = run_settings().silentMode;
  install(entry("drv\\x.inf", 10), "driver");
  FileEntry package = entry("runtime.msi", 11, file_flags::RememberMsiPackage);
  package.ui_level = 5;
  install(package, "package");
  run_settings().silentMode = true;
  FileEntry quiet = entry("quiet.msi", 11);
  quiet.ui_level = 5;
  install(quiet, "silent package");
  run_settings().silentMode = saved_silent;
  WindowsInstallerForTesting::reset();
  FileEntry applet = entry("panel.cpl", 12);
  applet.text_a = "Caf\xC3\xA9 Panel";
  applet.text_b = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  applet.arguments = "/p \xE9";
  install(applet, "applet");

  ASSERT_EQ(run.queues.driverInfs.count(), 1);
  EXPECT_EQ(narrow(run.queues.driverInfs[0]), path_text(app(L"drv\\x.inf")));
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].first, app(L"runtime.msi") + L" REBOOT=R");
  EXPECT_EQ(packages[0].second, 5);
  EXPECT_EQ(packages[1].first, app(L"quiet.msi") + L" REBOOT=R");
  EXPECT_EQ(packages[1].second, 2);
  ASSERT_EQ(run.journal.msi_lines().count(), 1);  // only the one that asks for it
  EXPECT_EQ(narrow(run.journal.msi_lines()[0]), "\"" + path_text(app(L"runtime.msi")) + "\",5");

  const std::wstring clsid = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  const std::wstring class_key = L"Software\\Classes\\CLSID\\" + clsid;
  const std::wstring name_space =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" + clsid;
  EXPECT_EQ(default_value_64(class_key), L"Caf\u00e9 Panel");
  EXPECT_EQ(default_value_64(class_key + L"\\DefaultIcon"), app(L"panel.cpl"));
  EXPECT_EQ(default_value_64(class_key + L"\\Shell\\Open\\Command"), L"\"" + app(L"panel.cpl") + L"\" /p \u00e9");
  EXPECT_EQ(default_value_64(name_space), L"Caf\u00e9 Panel");
  EXPECT_NE(items().find("*\\HKLM\\Software\\Classes\\CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}\r\n"),
            std::string::npos)
      << items();
  EXPECT_NE(items().find("*\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\"
                         "{01234567-89AB-CDEF-0123-456789ABCDEF}\r\n"),
            std::string::npos)
      << items();
  EXPECT_NE(log().find("Registering control panel applet \"Caf\xC3\xA9 Panel\"...OK\r\n"), std::string::npos) << log();
  for (const std::wstring& k : {class_key, name_space}) {
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &root) == ERROR_SUCCESS) {
      RegDeleteTreeW(root, nullptr);
      RegCloseKey(root);
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), KEY_WOW64_64KEY, 0);
  }
}

// A permanent entry records neither its file nor the folder made for it; a
// later entry of the same folder that is not permanent still records the
// folder. A shared file's own folder is recorded, the file is not.
TEST_F(FileInstallTest, PermanentEntriesAndSharedFilesRecordOnlyWhatTheUninstallerMayRemove) {
  install(entry("keep\\settings.ini", 0, file_flags::Permanent), "kept");
  install(entry("keep\\readme.txt"), "removed");
  FileEntry shared = entry("s.dll", 1);
  shared.wide_destination = u"Lib\\";
  install(shared, "shared");
  FileEntry permanent_shared = entry("p.dll", 1, file_flags::Permanent);
  permanent_shared.wide_destination = u"Other\\";
  install(permanent_shared, "permanent shared");

  EXPECT_EQ(testing::read_text(app(L"keep\\settings.ini")), "kept");
  EXPECT_EQ(testing::read_text(dir / L"Shared\\Lib\\s.dll"), "shared");
  EXPECT_EQ(testing::read_text(dir / L"Shared\\Other\\p.dll"), "permanent shared");
  EXPECT_EQ(items(), "~" + path_text(app(L"keep")) + "\r\n" + path_text(app(L"keep\\readme.txt")) + "\r\n~" +
                         path_text(dir / L"Shared\\Lib") + "\r\n");
  const FileQueues& q = run.queues;
  ASSERT_EQ(shared_files().count(), 2);
  EXPECT_EQ(narrow(shared_files()[0]), path_text(dir / L"Shared\\Lib\\s.dll"));
  EXPECT_EQ(narrow(shared_files()[1]), path_text(dir / L"Shared\\Other\\p.dll") + " ");
}

// On a removable target shared files are the product's own: they live below
// the configured sub-folder of the installation folder, only a relative
// destination that names a folder may move them elsewhere, they are recorded
// for the uninstaller and never counted as shared.
TEST_F(FileInstallTest, SharedFilesOnARemovableTargetArePrivate) {
  folders.removableTarget = true;
  folders.sharedSubfolder = String(L"Common");
  folders.shared = String(app(L"Common").c_str());
  dir.make_folder(L"App\\Common");
  struct Row {
    const char* name;
    const char16_t* wideDestination;
    std::wstring expected;  // below the installation folder
  };
  const std::wstring absolute = dir / L"Elsewhere\\b.dll";
  const std::u16string absolute16(absolute.begin(), absolute.end());
  const Row rows[] = {
      {"a.dll", u"lib\\", L"Common\\lib\\a.dll"},
      {"b.dll", absolute16.c_str(), L"Common\\b.dll"},
      {"c.dll", u"%ProgramFiles%\\c.dll", L"Common\\c.dll"},
      {"d.dll", u"\\\\server\\share\\d.dll", L"Common\\d.dll"},
      {"plain.dll", u"\u00dcn\u00ef.dll", L"Common\\\u00dcn\u00ef.dll"},  // names the file, then is cleared
  };
  for (const Row& r : rows) {
    FileEntry e = entry(r.name, 1);
    e.wide_destination = r.wideDestination;
    install(e, r.name);
  }
  install(entry("com.dll", 7), "com");
  install(entry("types.tlb", 8), "types");

  std::string expected_items = "~" + path_text(app(L"Common\\lib")) + "\r\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(testing::read_text(app(r.expected)), r.name);
    expected_items += path_text(app(r.expected)) + "\r\n";
  }
  EXPECT_FALSE(testing::exists(absolute));
  EXPECT_EQ(items(), expected_items);
  // Only the type library keeps its shared-file line; the COM server is
  // still registered.
  const FileQueues& q = run.queues;
  ASSERT_EQ(shared_files().count(), 1);
  EXPECT_EQ(narrow(shared_files()[0]), path_text(dir / L"System\\types.tlb") + "\xA9");
  ASSERT_EQ(q.comServers.count(), 1);
  EXPECT_EQ(narrow(q.comServers[0]), path_text(dir / L"System\\com.dll"));

  // Without a configured sub-folder an absolute destination stays when it
  // lies in the shared folder; one outside it is refused and reported.
  run.journal.clear_items();
  folders.sharedSubfolder = String(L"");
  FileEntry kept = entry("k.dll", 1);
  const std::wstring kept_path = app(L"Common\\Kept\\k.dll");
  kept.wide_destination = std::u16string(kept_path.begin(), kept_path.end());
  install(kept, "kept");
  EXPECT_EQ(testing::read_text(kept_path), "kept");
  EXPECT_EQ(items(), "~" + path_text(app(L"Common\\Kept")) + "\r\n" + path_text(kept_path) + "\r\n");
  EXPECT_TRUE(report().empty()) << report();
  FileEntry outside = entry("o.dll", 1);
  const std::wstring outside_path = dir / L"Elsewhere\\o.dll";
  outside.wide_destination = std::u16string(outside_path.begin(), outside_path.end());
  install(outside, "outside");
  EXPECT_FALSE(testing::exists(outside_path));
  EXPECT_NE(report().find("lies outside that folder"), std::string::npos) << report();
}

// A locked destination waits for the next restart only when its kind
// compared it with the file there (1, 4, 6-9) or the product allows it for
// every kind (ProductFlags bit 11); otherwise it is reported. A scheduled
// applet is still registered, a scheduled package is not run.
TEST_F(FileInstallTest, LockedDestinationWaitsForTheRestartOnlyWhereAllowed) {
  testing::PendingRenamesGuard guard;
  struct Row {
    const char* name;
    int32_t kind;
    bool bit11;
    bool scheduled;
    const char* followUp;  // the kind's follow-up in the log, nullptr: none expected
    bool followUpDone;
  };
  const Row rows[] = {
      {"plain.exe", 0, false, false, nullptr, false},
      {"startup.exe", 5, false, false, nullptr, false},
      {"shared.dll", 1, false, true, nullptr, false},
      {"versioned.dll", 9, false, true, nullptr, false},
      {"allowed.exe", 0, true, true, nullptr, false},
      {"applet.cpl", 12, true, true, "Registering control panel applet ", true},
      {"package.msi", 11, true, true, "Installing MSI package ", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::wstring path = by_kind(r.kind, r.name);
    testing::write_text(path, "old");
    set_time(path, kOlder);
    run.state.productFlags = r.bit11 ? flags::kRestartReplacementOfNewFiles : 0;
    run.state.ErrorReport.clear();
    run.queues = FileQueues();
    const std::string log_before = log();
    const std::wstring renames_before = testing::pending_renames();

    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    FileEntry e = entry(r.name, r.kind);
    if (r.kind == 12) e.text_b = "{01234567-89AB-CDEF-0123-456789ABCDE0}";
    install(e, "new");
    CloseHandle(lock);

    const std::string added = log().substr(log_before.size());
    EXPECT_EQ(testing::read_text(path), "old");
    EXPECT_EQ(added.find("\"" + path_text(path) + "\" was successfully registered for replacement.") !=
                  std::string::npos,
              r.scheduled)
        << added;
    EXPECT_EQ(testing::pending_renames() != renames_before, r.scheduled);
    EXPECT_EQ(run.has(flags::kRestartRequired), r.scheduled);
    // Reported: the write failure text, the path and the system's reason.
    EXPECT_EQ(report().find(path_text(path) + "\r\n") != std::string::npos, !r.scheduled) << report();
    if (r.followUp) {
      EXPECT_EQ(added.find(r.followUp) != std::string::npos, r.followUpDone) << added;
    }
    EXPECT_EQ(run.queues.writtenFiles.count(), 0);
    // The uninstaller removes what reaches the destination later.
    if (r.kind != 1) {
      EXPECT_NE(items().find(path_text(path) + "\r\n"), std::string::npos) << items();
    }
  }
}

TEST_F(FileInstallTest, FolderTakenByAFileIsReportedAndTheLoopGoesOn) {
  testing::write_text(app(L"blocked"), "a file");
  install(entry("blocked\\x.txt"), "x");
  install(entry("next.txt"), "next");
  EXPECT_NE(report().find("Cannot create directory because there is a file with the same name.\r\n\r\nNot installed: "),
            std::string::npos)
      << report();
  EXPECT_NE(report().find("x.txt"), std::string::npos);
  EXPECT_EQ(testing::read_text(app(L"next.txt")), "next");
  EXPECT_EQ(items().find("x.txt"), std::string::npos);
}

TEST_F(FileInstallTest, DetailedLogNamesEachWrittenFile) {
  run.state.productFlags = flags::kDetailedLog;
  install(entry("d\\log.txt"), "x");
  EXPECT_NE(log().find("log.txt >>> " + path_text(app(L"d\\log.txt")) + "\r\n"), std::string::npos) << log();
}

// A damaged entry ends the run with its number and never reaches the disk.
TEST_F(FileInstallTest, DamagedEntriesEndWithTheirNumber) {
  struct Row {
    const char* what;
    int code;
  };
  const Row rows[] = {{"empty name", 70}, {"negative size", 71}, {"size too large", 72},
                      {"checksum", 100},  {"kind 2", 110},       {"kind 13", 110}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FileEntry e = entry("damaged.txt", std::string(r.what) == "kind 2" ? 2 : (r.code == 110 ? 13 : 0));
    std::vector<uint8_t> bytes = record(e, "content");
    int32_t length = 7;
    if (r.code == 70) bytes.erase(bytes.begin(), bytes.begin() + 11);  // the name, keeping its NUL
    if (r.code == 71) length = -1;
    if (r.code == 72) length = 0x40000001;
    if (r.code == 100) bytes[bytes.size() - 6] ^= 0x1;  // a content byte
    EXPECT_EXIT(
        {
          set_fatal_display_wide([](const wchar_t* message) {
            String out;
            from_utf16(message, kUpToZero, out, 65001);
            std::fprintf(stderr, "FATAL[%s]", out.bytes());
          });
          install_file_entry(run, bytes.data(), bytes.size(), length, 0, 1, folders);
        },
        ::testing::ExitedWithCode(1), "Error code: " + std::to_string(r.code) + "\\]");
    EXPECT_FALSE(testing::exists(app(L"damaged.txt")));
  }
}

}  // namespace
}  // namespace cavalon

namespace cavalon {
namespace {

// A crafted payload: every name that would leave its folder, name a device
// or be changed by Windows is refused before anything is written, and the
// entries after it still install.
TEST_F(FileInstallTest, NamesThatLeaveTheirFolderAreRefusedAndReported) {
  const struct {
    const char* name;
    std::u16string destination;
    int32_t kind;
  } refused[] = {
      {"..\\..\\escaped.txt", u"", 0},
      {"a.txt", u"..\\outside.txt", 0},
      {"b.txt", u"C:\\windows\\x.dll", 0},
      {"s.dll", u"..\\..\\shared-escape.dll", 1},
      {"logs\\nul.txt", u"", 0},
      {"trailing.", u"", 0},
      {"sys.dll", u"..\\sys-escape.dll", 6},
      {"v.txt", u"%Temp%\\..\\v-escape.txt", 0},  // a variable names a folder, not a way out of it
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    FileEntry e = entry(r.name, r.kind);
    e.wide_destination = r.destination;
    const std::string report_before = report();
    install(e, "payload");
    EXPECT_GT(report().size(), report_before.size());
  }
  install(entry("after.txt"), "still installed");
  EXPECT_EQ(testing::read_text(app(L"after.txt")), "still installed");
  EXPECT_FALSE(testing::exists(dir / L"escaped.txt"));
  EXPECT_FALSE(testing::exists(dir / L"outside.txt"));
  EXPECT_FALSE(testing::exists(dir / L"shared-escape.dll"));
  EXPECT_FALSE(testing::exists(dir / L"sys-escape.dll"));
  EXPECT_FALSE(testing::exists(app(L"logs")));
  // Only the entry that was installed is recorded.
  EXPECT_EQ(items(), path_text(app(L"after.txt")) + "\r\n");
  EXPECT_NE(log().find("leaves its folder"), std::string::npos) << log();
  EXPECT_NE(log().find("names a device"), std::string::npos) << log();
  EXPECT_NE(log().find("ending in a dot or blank"), std::string::npos) << log();
  EXPECT_NE(log().find("lies outside that folder"), std::string::npos) << log();
}

}  // namespace
}  // namespace cavalon
