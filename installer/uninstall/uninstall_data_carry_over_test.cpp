/*
 * Tests how the records of an earlier uninstall file are merged into those of an update, so that
 * things the update no longer installs can still be removed later. One fixed earlier record, sent
 * through the real writer and parser, is merged with a smaller second version, and a fake machine
 * decides what still exists. The merge edits the new item text and sections in place and returns
 * how many records it added. The last test puts the same presence questions to the real file
 * system and registry.
 */
#include "installer/uninstall/uninstall_data_carry_over.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

std::string bytes_of(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

// Splits at CR LF and keeps empty lines in the middle, but a final CR LF adds no empty line:
// "a\r\n\r\nb\r\n" gives "a", "" and "b". A doubled line break between carried items would
// therefore show up as an extra element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string> texts(const Vector<String>& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count(); ++i) out.push_back(bytes_of(list.at(i)));
  return out;
}

FileAssociation association(const char* extension, const char* program) {
  FileAssociation a;
  a.extension = String(extension);
  a.fileTypeName = String(program);
  a.verb = String("open");
  return a;
}

// A machine on which exactly the named things exist.
struct FakeMachine {
  std::set<std::string> files, folders, registry;
  // The lambdas hold a pointer to this object, so the FakeMachine must outlive the PresenceCheck
  // it returns.
  PresenceCheck check() const {
    PresenceCheck p;
    // The lookup is exact, including case, so a set has to spell a path the way the earlier record
    // does. That is why README.TXT is listed in its old spelling.
    p.file = [this](const String& path) { return files.count(bytes_of(path)) != 0; };
    p.folder = [this](const String& path) { return folders.count(bytes_of(path)) != 0; };
    p.registry = [this](char kind, const String& path) {
      // The kind character is put in front of the path, so the same path can exist as a value and
      // be missing as a key. Kind '^' with "HKCR\Demo.Old" looks up "^HKCR\Demo.Old".
      return registry.count(std::string(1, kind) + bytes_of(path)) != 0;
    };
    return p;
  }
};

// The earlier file as an installation of version 1 wrote it, read back as the
// update reads it.
UninstallData earlier_installation() {
  UninstallSections s;
  s.messages.set(53, String(L"Remove version 1?"));
  s.associations.append(association(".dem", "Demo.Document.1"));  // the update associates .dem again
  s.associations.append(association(".dold", "Demo.Old"));        // dropped, its program key is there
  s.associations.append(association(".dgone", "Demo.Gone"));      // dropped, the user removed it
  s.firewallLines.append(String("8080;Demo;1;"));
  s.firewallLines.append(String("%InstallDir%\\old-server.exe;Demo Old;0;"));
  s.infLines.append(String("C:\\Demo\\old.inf"));
  s.infLines.append(String("C:\\Demo\\gone.inf"));
  s.msiLines.append(String("\"C:\\Demo\\old.msi\",2"));
  s.msiLines.append(String("\"C:\\Demo\\gone.msi\",2"));
  s.msiLines.append(String("\"C:\\Demo\\both.msi\",3"));
  s.registryScript = String(L"\\HKLM\\Software\\Demo\\Old\r\n\\HKLM\\Software\\Demo,Kept,2,,\r\n");
  FileDeletion rule;
  rule.specification = String("%InstallDir%\\*.v1");
  rule.flags = 8;
  s.fileDeletions.append(rule);
  // The first character tells the kinds apart: none for a file, "~" for a folder, "!" for a
  // registry value, "*" and "^" for registry keys. The blank line and the second old.dll are there
  // on purpose: the merge must not carry either of them as an item of its own.
  const String items(
      "C:\\Demo\\app.exe\r\n"
      "C:\\Demo\\old.dll\r\n"
      "c:\\demo\\README.TXT\r\n"
      "C:\\Demo\\deleted-by-user.txt\r\n"
      "C:\\Demo\\now-shared.dll\r\n"
      "~C:\\Demo\\plugins\r\n"
      "~C:\\Demo\\gone-folder\r\n"
      "~C:\\Demo\r\n"
      "!\\HKLM\\Software\\Demo\\OldValue\r\n"
      "!\\HKLM\\Software\\Demo\\GoneValue\r\n"
      "*\\HKLM\\Software\\Classes\\CLSID\\{OLD}\r\n"
      "^\\HKLM\\Software\\Classes\\CLSID\\{GONE}\r\n"
      "\r\n"
      "C:\\Demo\\old.dll\r\n");
  // Formatting and parsing again gives the merge the lines the real reader would deliver, among
  // them the empty lines that stand before the first section.
  const String bytes = format_uninstall_data(items, s);
  UninstallData data;
  parse_uninstall_data(bytes.bytes(), bytes.length(), data);
  return data;
}

TEST(UninstallDataCarryOverTest, KeepsWhatTheUpdateDroppedAndIsStillThere) {
  FakeMachine machine;
  machine.files = {"C:\\Demo\\app.exe", "C:\\Demo\\old.dll", "c:\\demo\\README.TXT", "C:\\Demo\\now-shared.dll",
                   "C:\\Demo\\old.inf", "C:\\Demo\\old.msi", "C:\\Demo\\both.msi"};
  machine.folders = {"C:\\Demo\\plugins", "C:\\Demo"};
  // The program key of .dem is present as well, so a missing key cannot be the reason why that
  // association stays behind. What holds it back is that the update associates .DEM itself.
  machine.registry = {"!\\HKLM\\Software\\Demo\\OldValue", "*\\HKLM\\Software\\Classes\\CLSID\\{OLD}",
                      "^HKCR\\Demo.Old", "^HKCR\\Demo.Document.1"};

  // Version 2: app.exe, the readme in another spelling, one folder; now-shared.dll counted.
  String items("~C:\\Demo\r\nC:\\Demo\\app.exe\r\nC:\\Demo\\readme.txt\r\n");
  UninstallSections sections;
  sections.messages.set(53, String(L"Remove version 2?"));
  sections.associations.append(association(".DEM", "Demo.Document.2"));
  sections.firewallLines.append(String("8080;Demo;1;"));
  // The same package as the earlier both.msi line, with another case and another number after the
  // comma. Only the path may decide that it is already listed, otherwise the package would appear
  // twice.
  sections.msiLines.append(String("\"c:\\demo\\BOTH.msi\",2"));
  sections.registryScript = String(L"\\HKLM\\Software\\Demo,Kept,2,,\r\n");
  Vector<String> shared;
  // This entry ends in "^" while the earlier item is the bare path, so the merge has to match the
  // two without that mark. The file exists and is missing from the new items, hence only this list
  // keeps it from being carried.
  shared.append(String("C:\\Demo\\now-shared.dll^"));

  // Both items and sections go in as version 2's records and come out with the carried ones
  // appended, so the checks below also fix the order: new records first, then earlier ones.
  const int32_t carried = carry_over_earlier_records(earlier_installation(), shared, items, sections, machine.check());

  const std::vector<std::string> expected_items = {
      "~C:\\Demo",
      "C:\\Demo\\app.exe",
      "C:\\Demo\\readme.txt",
      "C:\\Demo\\old.dll",                         // dropped by version 2, still there, once
      "~C:\\Demo\\plugins",                        // a folder still there
      "!\\HKLM\\Software\\Demo\\OldValue",         // a value still there
      "*\\HKLM\\Software\\Classes\\CLSID\\{OLD}",  // a key of the 64-bit view still there
  };
  EXPECT_EQ(lines(bytes_of(items)), expected_items);
  std::vector<std::string> extensions;
  for (int32_t i = 0; i < sections.associations.count(); ++i)
    extensions.push_back(bytes_of(sections.associations.at(i).extension));
  // .dold is carried because its program key exists, .dgone is not because its key is missing, and
  // .dem counts as the same extension as .DEM.
  EXPECT_EQ(extensions, (std::vector<std::string>{".DEM", ".dold"}));
  // old-server.exe is not among the fake machine's files and its line is carried all the same.
  // Only the equal 8080 line is held back as a duplicate.
  EXPECT_EQ(texts(sections.firewallLines),
            (std::vector<std::string>{"8080;Demo;1;", "%InstallDir%\\old-server.exe;Demo Old;0;"}));
  EXPECT_EQ(texts(sections.infLines), (std::vector<std::string>{"C:\\Demo\\old.inf"}));
  EXPECT_EQ(texts(sections.msiLines),
            (std::vector<std::string>{"\"c:\\demo\\BOTH.msi\",2", "\"C:\\Demo\\old.msi\",2"}));
  // The script is merged line by line: the Kept line is already there and is not repeated, and
  // only the Old line is added behind it.
  EXPECT_EQ(std::wstring(sections.registryScript.wide()),
            L"\\HKLM\\Software\\Demo,Kept,2,,\r\n\\HKLM\\Software\\Demo\\Old\r\n");
  // The configuration's parts stay version 2's.
  EXPECT_EQ(sections.fileDeletions.count(), 0);
  EXPECT_EQ(std::wstring(sections.messages.get(53).wide()), L"Remove version 2?");
  // Four items, then one each of association, firewall line, INF line, MSI line and registry
  // script line, nine in all.
  EXPECT_EQ(carried, 4 + 1 + 1 + 1 + 1 + 1);
}

TEST(UninstallDataCarryOverTest, NothingIsCarriedWhenNothingIsLeftOrNothingWasThere) {
  const FakeMachine empty_machine;
  String items("C:\\Demo\\app.exe\r\n");
  UninstallSections sections;
  EXPECT_EQ(
      carry_over_earlier_records(earlier_installation(), Vector<String>(), items, sections, empty_machine.check()),
      2 + 2)
      << "only the firewall lines and the registry script's lines, which are not looked for";
  EXPECT_EQ(bytes_of(items), "C:\\Demo\\app.exe\r\n");
  EXPECT_EQ(sections.associations.count(), 0);
  EXPECT_EQ(sections.msiLines.count(), 0);

  FakeMachine full;
  full.files = {"C:\\Demo\\app.exe"};
  String same("C:\\Demo\\app.exe\r\n");
  UninstallSections none;
  // With no earlier records the count is 0 and the item text stays byte for byte the same, even
  // though the file it names exists.
  EXPECT_EQ(carry_over_earlier_records(UninstallData(), Vector<String>(), same, none, full.check()), 0);
  EXPECT_EQ(bytes_of(same), "C:\\Demo\\app.exe\r\n");
}

// The live machine's answers, for the forms the journal writes.
TEST(UninstallDataCarryOverTest, LivePresenceLooksAtFilesFoldersAndBothRegistryViews) {
  ScratchFolder scratch;
  const std::wstring file = scratch.write(L"kept.txt", "x");
  const PresenceCheck live = live_presence();
  const auto text8 = [](const std::wstring& w) { return wide_to_path_text(w.c_str()); };
  EXPECT_TRUE(live.file(text8(file)));
  // A folder must not pass as a file, nor a file as a folder: the two questions are asked for
  // differently marked items.
  EXPECT_FALSE(live.file(text8(scratch.path())));
  EXPECT_TRUE(live.folder(text8(scratch.path())));
  EXPECT_FALSE(live.folder(text8(file)));
  EXPECT_FALSE(live.file(text8(scratch.path() + L"\\missing.txt")));

  const wchar_t* key_path = L"Software\\CavalonTests\\CarryOver";
  // Clears what an aborted earlier run may have left, since a leftover value could falsify the
  // cases that expect absence.
  RegDeleteTreeW(HKEY_CURRENT_USER, key_path);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  RegSetValueExW(key, L"There", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  struct Case {
    char kind;
    const char* path;
    bool present;
  };
  // For '!' the last path component is the value's name and the rest is its key, so There is found
  // in CarryOver. Roots are accepted in short and long form, with or without a leading backslash.
  // An unknown root such as HKXX must answer false and not fall back to some other root.
  const Case cases[] = {
      {'!', "\\HKCU\\Software\\CavalonTests\\CarryOver\\There", true},
      {'!', "HKEY_CURRENT_USER\\Software\\CavalonTests\\CarryOver\\There", true},
      {'!', "\\HKCU\\Software\\CavalonTests\\CarryOver\\Missing", false},
      {'^', "\\HKCU\\Software\\CavalonTests\\CarryOver", true},
      {'^', "HKCU\\Software\\CavalonTests\\CarryOver", true},
      {'^', "\\HKCU\\Software\\CavalonTests\\Nothing", false},
      {'^', "\\HKXX\\Software", false},
      {'*', "\\HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(live.registry(c.kind, String(c.path)), c.present);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, key_path);
}

}  // namespace
}  // namespace cavalon
