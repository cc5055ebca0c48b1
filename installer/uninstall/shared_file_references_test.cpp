/*
 * Checks how entries are parsed, what one reference fewer means, and both directions of counting
 * against a real registry key. The fixture creates an empty table of its own below HKLM, points
 * the code at it and opens a run log, so its tests need the right to write there. Counts are set
 * and read through the plain Windows API and not through RegistryKey, so a mistake in that class
 * cannot hide itself.
 */
#include "installer/uninstall/shared_file_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_files.h"
#include "installer/support/install_log.h"
#include "installer/uninstall/uninstall_journal.h"

namespace cavalon {
namespace {

// The table of these tests, in the 32-bit view like the real one.
constexpr wchar_t kTestTable[] = L"Software\\CavalonTests\\SharedDLLs";

// Copies the bytes without converting them, so the comparisons see exactly what the entry holds.
std::string narrow(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

class SharedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes values that an interrupted run may have left. The result is ignored, because
    // normally there is no such key. The view must be named here too, or a 64-bit test program
    // would look for the key in the other view.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kTestTable, KEY_WOW64_32KEY, 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestTable, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The code keeps only this pointer, which is fine for a constant that lives as long as the
    // program.
    SharedDllsKeyForTesting::set(kTestTable);
    ASSERT_TRUE(open_run_log());
  }
  void TearDown() override {
    discard_run_log();
    // The pointer is global: left set, it would lead later tests to a key that no longer exists.
    SharedDllsKeyForTesting::set(nullptr);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kTestTable, KEY_WOW64_32KEY, 0);
  }

  // The count named by a UTF-16 path; -1 when there is no such value.
  static long count(const std::wstring& name) {
    DWORD value = 0, size = sizeof value, type = 0;
    HKEY key = nullptr;
    // A table that cannot be opened gives -2, so a test that expects -1 for a missing value does
    // not pass by accident.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestTable, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return -2;
    const LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // The type is checked as well: a count stored as text would come out as -1.
    return status == ERROR_SUCCESS && type == REG_DWORD ? long(value) : -1;
  }
  static void set_count(const std::wstring& name, DWORD value) {
    HKEY key = nullptr;
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestTable, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  static std::string log() { return testing::read_text(run_log_path().wide()); }

  // Opens the table anew for each call. A test can ask for read access only, which makes the
  // writes fail while the opening succeeds.
  static void add(const std::vector<std::string>& entries, String& counted, REGSAM access = kRegistryReadWrite) {
    Vector<String> list;
    for (const std::string& e : entries) list.append(String(e.c_str(), int32_t(e.size())));
    RegistryKey key;
    ASSERT_TRUE(open_shared_dlls_key(key, access));
    add_shared_file_references(key, list, counted);
  }
};

TEST(SharedFileEntry, TheMarkerIsTheLastCharacterAndOnlyThat) {
  // The two "caf" rows without "^" show the rule for 0xA9. With one such byte, cutting it off
  // leaves a lone C3, so there is no marker; with two, cutting off the last leaves a whole "é", so
  // it is one.
  const struct Row {
    const char* entry;
    const char* path;
    char marker;
  } rows[] = {
      {"C:\\S\\x.dll", "C:\\S\\x.dll", 0},
      {"C:\\Program Files\\Common Files\\x.ocx^", "C:\\Program Files\\Common Files\\x.ocx", '^'},
      {"C:\\Program Files\\x.dll ", "C:\\Program Files\\x.dll", ' '},
      {"C:\\S\\x.tlb\xA9", "C:\\S\\x.tlb", char(0xA9)},
      {"|C:\\S\\\xE6\x97\xA5.tlb\xA9", "|C:\\S\\\xE6\x97\xA5.tlb", char(0xA9)},
      // "é" ends with the byte of the type-library marker.
      {"|C:\\S\\caf\xC3\xA9", "|C:\\S\\caf\xC3\xA9", 0},
      {"|C:\\S\\caf\xC3\xA9\xA9", "|C:\\S\\caf\xC3\xA9", char(0xA9)},
      {"|C:\\S\\caf\xC3\xA9^", "|C:\\S\\caf\xC3\xA9", '^'},
      {"", "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.entry);
    const SharedFileEntry e = split_shared_file_entry(String(r.entry));
    EXPECT_EQ(narrow(e.path), r.path);
    EXPECT_EQ(e.marker, r.marker);
  }
}

TEST(SharedFileEntry, ItemsAreWhatStandsBetweenTheirQuotes) {
  // Four pairs of quotes give three items. The last keeps its ";" and its trailing space, because
  // taking the marker off is left to split_shared_file_entry.
  const std::vector<String> items = shared_file_items(String("\"C:\\a.dll\";\"C:\\b.ocx^\";\"\";\"C:\\c;d\\e.dll \""));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(narrow(items[0]), "C:\\a.dll");
  EXPECT_EQ(narrow(items[1]), "C:\\b.ocx^");
  EXPECT_EQ(narrow(items[2]), "C:\\c;d\\e.dll ");
  EXPECT_TRUE(shared_file_items(String()).empty());
}

// Every rule of the count in one run over a list as the file loop leaves it.
TEST_F(SharedTable, EachFileIsCountedOncePerProductUnderItsRealName) {
  set_count(L"C:\\S\\old.dll", 1);
  set_count(L"C:\\S\\busy.dll", 4);
  String counted("\"C:\\S\\old.dll\"");  // what the earlier installation counted
  // Both forms of both.ocx lead to one registry value, because the marker is cut off before the
  // name is built, but as quoted texts they differ. That value therefore goes from missing to 1
  // and then to 2.
  add({"C:\\S\\old.dll", "C:\\S\\new.dll", "C:\\S\\busy.dll", "C:\\S\\new.dll", "C:\\S\\both.ocx", "C:\\S\\both.ocx^",
       "|C:\\S\\\xE6\x97\xA5\xE6\x9C\xAC.dll", "C:\\Program Files\\x.dll "},
      counted);

  EXPECT_EQ(count(L"C:\\S\\old.dll"), 1);   // counted before: not again
  EXPECT_EQ(count(L"C:\\S\\new.dll"), 1);   // a missing count ends at 1, and twice in the list is once
  EXPECT_EQ(count(L"C:\\S\\busy.dll"), 5);  // another product's references stay
  EXPECT_EQ(count(L"C:\\S\\both.ocx"), 2);  // with and without a marker: two entries
  EXPECT_EQ(count(L"C:\\S\\\u65E5\u672C.dll"), 1);
  EXPECT_EQ(count(L"C:\\Program Files\\x.dll"), 1);
  // The text keeps the order of the list, and each entry keeps its "|" and its marker, from which
  // the release later chooses its steps.
  EXPECT_EQ(narrow(counted),
            "\"C:\\S\\old.dll\";\"C:\\S\\new.dll\";\"C:\\S\\busy.dll\";\"C:\\S\\both.ocx\";\"C:\\S\\both.ocx^\";"
            "\"|C:\\S\\\xE6\x97\xA5\xE6\x9C\xAC.dll\";\"C:\\Program Files\\x.dll \"");

  // The same list again (a reinstallation) changes nothing.
  const String before = counted;
  // Every entry here already stands in `counted` in its quoted form, so the loop skips it before
  // it touches the table.
  add({"C:\\S\\new.dll", "C:\\S\\both.ocx^", "|C:\\S\\\xE6\x97\xA5\xE6\x9C\xAC.dll"}, counted);
  EXPECT_EQ(narrow(counted), narrow(before));
  EXPECT_EQ(count(L"C:\\S\\new.dll"), 1);
  EXPECT_EQ(count(L"C:\\S\\both.ocx"), 2);
}

TEST_F(SharedTable, AFailedWriteIsLoggedAndTheFileStillListed) {
  String counted;
  // The key is open but accepts no value: the missing count is read as 0, writing 1 fails, and the
  // value stays missing.
  add({"|C:\\S\\\xC3\xBC.dll"}, counted, kRegistryRead);
  EXPECT_EQ(count(L"C:\\S\\\u00FC.dll"), -1);
  EXPECT_EQ(narrow(counted), "\"|C:\\S\\\xC3\xBC.dll\"");
  // The message shows the real file name, so the "|" of the entry is not in it.
  EXPECT_NE(log().find("Failed to increment reference count of shared file \"C:\\S\\\xC3\xBC.dll\" : "),
            std::string::npos)
      << log();
}

TEST(SharedFileRelease, OneReferenceFewer) {
  // A count of 3 becomes 2 and a count of 2 becomes 1 with no look at the marker. At 1 the value
  // goes, and only the marker " " keeps the file from being unused. Without a value, even "^"
  // changes nothing.
  const struct Row {
    bool exists;
    int32_t count;
    char marker;
    bool write;
    uint32_t newCount;
    bool deleteValue;
    bool unused;
  } rows[] = {
      {true, 3, 0, true, 2, false, false},   {true, 2, '^', true, 1, false, false},
      {true, 1, 0, false, 0, true, true},    {true, 1, '^', false, 0, true, true},
      {true, 1, ' ', false, 0, true, false}, {true, 0, char(0xA9), false, 0, true, true},
      {false, 0, 0, false, 0, false, false}, {false, 0, '^', false, 0, false, false},
  };
  for (const Row& r : rows) {
    // The marker is printed as a number, since 0 and 0xA9 are not readable characters.
    SCOPED_TRACE(::testing::Message() << r.exists << " " << r.count << " " << int(r.marker));
    const SharedFileRelease d = decide_shared_file_release(r.exists, r.count, r.marker);
    EXPECT_EQ(d.writeCount, r.write);
    EXPECT_EQ(d.newCount, r.newCount);
    EXPECT_EQ(d.deleteValue, r.deleteValue);
    EXPECT_EQ(d.fileUnused, r.unused);
  }
}

TEST_F(SharedTable, ReleaseHandsEveryUnusedFileToTheUninstallersSteps) {
  // Real files are needed, because the release looks for each unused file before it asks about it.
  // The steps below only record their calls, so nothing is deleted by them.
  testing::TestFolder dir;
  const std::wstring busy = dir.make_file(L"busy.dll");
  const std::wstring com = dir.make_file(L"server.ocx");
  const std::wstring kept = dir.make_file(L"kept.dll");
  const std::wstring refused = dir.make_file(L"refused.dll");
  const std::wstring unicode = dir.make_file(L"\u65E5.dll");
  const std::wstring gone_tlb = dir / L"gone.tlb";             // unused and already gone
  const std::wstring unknown = dir.make_file(L"unknown.dll");  // no count at all
  auto utf8 = [](const std::wstring& w) {
    String out;
    from_utf16(w.c_str(), int32_t(w.size()), out, 65001);
    return narrow(out);
  };
  set_count(busy, 3);
  set_count(com, 1);
  set_count(kept, 1);
  set_count(refused, 1);
  set_count(unicode, 1);
  set_count(gone_tlb, 1);
  // One entry for each way through the loop: still in use, COM server, permanent, refused by the
  // user, UTF-8 path, type library without its file, and a file that has no count.
  const std::string text = "\"" + utf8(busy) + "\";\"" + utf8(com) + "^\";\"" + utf8(kept) + " \";\"" + utf8(refused) +
                           "\";\"|" + utf8(unicode) + "\";\"" + utf8(gone_tlb) + "\xA9\";\"" + utf8(unknown) + "\"";

  std::vector<std::string> calls;
  SharedFileReleaseSteps steps;
  steps.unregisterComServer = [&](const String& p) { calls.push_back("com " + narrow(p)); };
  steps.unregisterTypeLibrary = [&](const String& p) { calls.push_back("tlb " + narrow(p)); };
  steps.afterUnregistering = [&] { calls.push_back("activate"); };
  steps.confirmDeletion = [&](const String& p) {
    calls.push_back("ask " + narrow(p));
    return narrow(p) != utf8(refused);
  };
  steps.deleteFile = [&](const String& p) { calls.push_back("delete " + narrow(p)); };
  String report;
  EXPECT_EQ(release_shared_files(String(text.c_str()), steps, report), SharedFileReleaseResult::kReleased);

  // Calls follow the order of the entries, and within one entry: unregister, activate, ask,
  // delete. The files busy.dll, kept.dll and unknown.dll are never unused and do not appear. For
  // refused.dll the question has no deletion after it, and gone.tlb is unregistered without a
  // question.
  const std::vector<std::string> expected = {
      "com " + utf8(com),
      "activate",
      "ask " + utf8(com),
      "delete " + utf8(com),
      "ask " + utf8(refused),
      "ask |" + utf8(unicode),
      "delete |" + utf8(unicode),
      "tlb " + utf8(gone_tlb),
      "activate",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(count(busy), 2);
  // The reference ends whatever becomes of the file, so the permanent and the refused one have
  // lost their values too.
  for (const std::wstring& released : {com, kept, refused, unicode, gone_tlb}) EXPECT_EQ(count(released), -1);
  EXPECT_EQ(count(unknown), -1);
  EXPECT_TRUE(report.empty());
}

TEST_F(SharedTable, WithoutTheTableNothingIsReleasedAndTheReportSaysSo) {
  // Opening never creates the key, so a name that does not exist is enough to reach kNoTable.
  SharedDllsKeyForTesting::set(L"Software\\CavalonTests\\NoSuchTable");
  // Starts with text in it, to show that the error is appended and replaces nothing.
  String report("earlier\r\n");
  bool called = false;
  SharedFileReleaseSteps steps;
  steps.deleteFile = [&](const String&) { called = true; };
  EXPECT_EQ(release_shared_files(String("\"C:\\a.dll\""), steps, report), SharedFileReleaseResult::kNoTable);
  EXPECT_EQ(narrow(report), "earlier\r\nREGISTRY ERROR:  Unable to adjust shared file reference counts.\r\n\r\n");
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace cavalon
