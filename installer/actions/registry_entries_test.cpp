/*
 * Checks the path of registry-entry text from its parsing to the registry and back. The parser,
 * the value bytes, the uninstall script and the backup name are tested on plain strings; the
 * installation steps run against the real registry and are read back from it. Such a test fills
 * InstallationSettings, builds an InstallationRun on them, runs a step and then compares the error
 * report, the journal and the keys. Where a test rolls back, rollback.begin comes before the steps
 * and roll_back after them. Registry keys outlive a test, so leftovers under the fixed test names
 * can change the result of a later one.
 */
#include "installer/actions/registry_entries.h"

#include <gtest/gtest.h>

#include <string>

#include "core/registry.h"
#include "core/test_support.h"
#include "format/product_flags.h"
#include "installer/actions/associations.h"

namespace cavalon {
namespace {

using testing_support::utf8;

// Joins the bytes as two-digit hexadecimal numbers with one blank between them, so 2C 01 gives "2C
// 01" and no bytes give an empty text. Failed comparisons then print readable bytes.
std::string hex_of(const String& bytes) {
  std::string out;
  char digits[4];
  for (int32_t i = 0; i < bytes.length(); ++i) {
    snprintf(digits, sizeof digits, "%02X", bytes.byte_at(i));
    out += (out.empty() ? "" : " ") + std::string(digits);
  }
  return out;
}

TEST(RegistryEntriesTest, RecordsAreSplitIntoKeysValuesAndIllegalLines) {
  const String text(
      L"HKLM\\Software\\Acme\r\n"
      L"\r\n"
      L"  \\HKAU\\Software\\Acme , \"Greeting, long\",1,\"say \"\"hi\"\"\",3\n"
      L"HKCU\\Software\\Acme,Size,4,300\r\n"
      L"HKCU\\Software\\Acme,Size,x,300,6,extra\r\n"
      L"HKCU\\Software\\Acme,,11,-2,1");
  // Six lines go in and five records come out, because the blank second line gives none. The
  // indexes below count records, not lines: the quoted line is record 1 although it is the third
  // line.
  const Vector<RegistryEntry> entries = parse_registry_entries(text);
  ASSERT_EQ(entries.count(), 5);
  EXPECT_EQ(entries.at(0).kind, RegistryEntryKind::kKey);
  EXPECT_EQ(utf8(entries.at(0).keyPath), "HKLM\\Software\\Acme");
  EXPECT_FALSE(entries.at(0).allUsers);

  const RegistryEntry& quoted = entries.at(1);
  EXPECT_EQ(quoted.kind, RegistryEntryKind::kValue);
  EXPECT_TRUE(quoted.allUsers);
  EXPECT_EQ(utf8(quoted.keyPath), "\\HKAU\\Software\\Acme");
  // The comma inside the double quotes belongs to the name; splitting there would give six fields
  // and make the record illegal.
  EXPECT_EQ(utf8(quoted.valueName), "Greeting, long");
  EXPECT_EQ(quoted.type, 1u);
  EXPECT_EQ(utf8(quoted.data), "say \"hi\"");
  EXPECT_EQ(quoted.action, 3u);

  // Records 2 and 3 have four and six fields; only one or five are legal.
  for (int32_t i : {2, 3}) {
    EXPECT_EQ(entries.at(i).kind, RegistryEntryKind::kIllegal) << i;
  }
  // The illegal line is kept without its CR LF, since the error report quotes it and adds its own
  // line end.
  EXPECT_EQ(utf8(entries.at(2).line), "HKCU\\Software\\Acme,Size,4,300");
  // The last record has no line end and must still be read. Its empty second field is a legal
  // value name: it stands for the key's default value.
  EXPECT_EQ(entries.at(4).kind, RegistryEntryKind::kValue);
  EXPECT_EQ(utf8(entries.at(4).valueName), "");
  EXPECT_EQ(entries.at(4).type, 11u);
}

TEST(RegistryEntriesTest, ValueBytesByType) {
  // Numbers are stored lowest byte first: 300 is 0x012C, hence 2C 01 00 00, and 4294967296 is 2 to
  // the 32nd, so its only set bit lies in the fifth byte. The text "-1" wraps to all bits set, and
  // empty number data counts as 0. With an odd count of hexadecimal digits the last one makes a
  // byte of its own: "a0b" gives A0 0B.
  const struct {
    uint32_t type;
    const wchar_t* data;
    const char* bytes;
  } cases[] = {
      {REG_SZ, L"ab", "61 00 62 00 00 00"},
      {REG_EXPAND_SZ, L"%X%", "25 00 58 00 25 00 00 00"},
      {REG_BINARY, L"01 FF", "01 FF"},
      {REG_BINARY, L"a0b", "A0 0B"},
      {REG_BINARY, L"", ""},
      {REG_DWORD, L"300", "2C 01 00 00"},
      {REG_DWORD, L"-1", "FF FF FF FF"},
      {REG_DWORD, L"", "00 00 00 00"},
      {REG_QWORD, L"4294967296", "00 00 00 00 01 00 00 00"},
      {REG_MULTI_SZ, L"ignored", ""},
      {0, L"ignored", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_of(registry_value_bytes(c.type, String(c.data))), c.bytes) << c.type << " " << utf8(String(c.data));
  }
}

TEST(RegistryEntriesTest, ScriptHoldsRemovedValuesThenCreatedKeysDeepestFirst) {
  RegistryScript script;
  EXPECT_TRUE(script.text().empty());
  // Parent, child, value and a further key are added in mixed order, so the expected text can only
  // come from the script's own ordering. Reversing the order of creation would not do: it would
  // put the HKCU key first.
  script.created_key(String(L"HKLM\\Software\\Acme"));
  script.created_key(String(L"HKLM\\Software\\Acme\\Demo"));
  script.value_line(String(L"HKLM\\Software\\Acme\\Demo,A,1,x,3"));
  // Differs from the first key only in letter case. It adds no line, and the spelling that came
  // first is the one written.
  script.created_key(String(L"hklm\\software\\acme"));  // once
  // The comma in this key's name forces quotes around the line; without them it would read back as
  // two fields.
  script.created_key(String(L"HKCU\\Software\\A,B"));
  EXPECT_EQ(utf8(script.text()),
            "HKLM\\Software\\Acme\\Demo,A,1,x,3\r\n"
            "HKLM\\Software\\Acme\\Demo\r\n"
            "HKLM\\Software\\Acme\r\n"
            "\"HKCU\\Software\\A,B\"\r\n");
}

TEST(RegistryEntriesTest, MergeCommandNamesTheSystemsEditorByItsPathAndQuotesTheFile) {
  wchar_t system[MAX_PATH], windows[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  // A 32-bit process on 64-bit Windows (and in a 64-bit prefix) finds its own
  // editor in the system folder; 32-bit Windows has it in the Windows folder only.
  const std::wstring in_system = std::wstring(system) + L"\\regedit.exe";
  // The expected path is worked out by the same choice that registry_editor documents, so the test
  // holds on systems with either layout.
  const bool system_has_one = GetFileAttributesW(in_system.c_str()) != INVALID_FILE_ATTRIBUTES;
  const std::string editor = system_has_one ? utf8(String(in_system.c_str())) : utf8(String(windows)) + "\\regedit.exe";
  EXPECT_EQ(utf8(registry_editor()), editor);
  // The folder name holds a blank on purpose: without the quotes the editor would get "C:\a" and
  // "b\x.reg" as two arguments.
  EXPECT_EQ(utf8(registry_merge_command(String(L"C:\\a b\\x.reg"))), "\"" + editor + "\" /s \"C:\\a b\\x.reg\"");
}

// A run that ends early takes back what the entries and associations
// changed: a replaced value has its old data again, keys that were made are
// gone (the outermost new one with its tree).
TEST(RegistryEntriesTest, RollbackPutsBackWhatTheStepsChanged) {
  {
    // Removes what an interrupted earlier run may have left; a "New" key that is already there
    // would not count as made by this run, and the rollback check would fail. A result of 0 from
    // open means failure.
    RegistryKey clean;
    if (clean.open(HKEY_CURRENT_USER, L"Software\\CavalonTest", RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0)
      (void)clean.delete_subkey(L"RegistryRollback");
    // Opened without OpenOnly, so the key is created here. It has to exist before the run, as the
    // test tells replaced values from newly made keys.
    RegistryKey existing;
    ASSERT_NE(
        existing.open(HKEY_CURRENT_USER, L"Software\\CavalonTest\\RegistryRollback\\Existing", 0, kRegistryReadWrite),
        0);
    ASSERT_TRUE(existing.write_text(L"Kept", L"old"));
  }
  InstallationSettings settings;
  settings.productName = String(L"Rollback Demo");
  // The first record overwrites a value that is there and, with action 1, leaves nothing for the
  // uninstaller. The second needs two new keys, "New" and "Deep", and its action 3 asks for
  // removal at uninstallation.
  settings.registryEntries = String(
      L"HKCU\\Software\\CavalonTest\\RegistryRollback\\Existing,Kept,1,new,1\r\n"
      L"HKCU\\Software\\CavalonTest\\RegistryRollback\\New\\Deep,V,1,x,3\r\n");
  FileAssociation association;
  // Given without its dot; the journal is expected to hold ".cavrollback".
  association.extension = String("cavrollback");
  association.fileTypeName = String("CavalonTest.Rollback");
  association.verb = String("open");
  association.command = String("notepad.exe \"%1\"");
  settings.fileAssociations = {association};
  InstallationRun run(settings);
  // Must precede both steps: the rollback can only put back what was saved while it was active.
  run.rollback.begin(String());

  write_registry_entries(run);
  register_file_associations(run);
  EXPECT_TRUE(run.state.ErrorReport.empty()) << run.state.ErrorReport.bytes();
  // The last part of this path is the name of the value, not a key.
  EXPECT_EQ(utf8(read_text_at(L"\\HKCU\\Software\\CavalonTest\\RegistryRollback\\Existing\\Kept", L"")), "new");
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, L"Software\\CavalonTest\\RegistryRollback\\New\\Deep", true));
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"CavalonTest.Rollback\\shell\\open\\command", true));
  // Only the action-3 record leaves a value line. The keys follow deepest first, and "Existing" is
  // absent because the run did not make it: listing it would let the uninstaller delete a key that
  // was there before.
  EXPECT_EQ(utf8(run.journal.registry_script()),
            "HKCU\\Software\\CavalonTest\\RegistryRollback\\New\\Deep,V,1,x,3\r\n"
            "HKCU\\Software\\CavalonTest\\RegistryRollback\\New\\Deep\r\n"
            "HKCU\\Software\\CavalonTest\\RegistryRollback\\New\r\n");
  ASSERT_EQ(run.journal.associations().count(), 1);
  EXPECT_EQ(std::string(run.journal.associations().at(0).extension.bytes()), ".cavrollback");

  const RollbackReport report = run.rollback.roll_back();
  EXPECT_EQ(report.failures, 0);
  EXPECT_EQ(utf8(read_text_at(L"\\HKCU\\Software\\CavalonTest\\RegistryRollback\\Existing\\Kept", L"",
                              RegistryValueFlags::OpenOnly)),
            "old");
  // Looking for the outermost new key is enough, as "Deep" cannot exist without it.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"Software\\CavalonTest\\RegistryRollback\\New", true));
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".cavrollback", true));
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"CavalonTest.Rollback", true));
  RegistryKey clean;
  if (clean.open(HKEY_CURRENT_USER, L"Software\\CavalonTest", RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0)
    (void)clean.delete_subkey(L"RegistryRollback");
}

TEST(RegistryEntriesTest, FailuresAreReportedAndTheNextRecordFollows) {
  InstallationSettings settings;
  // Four records, of which the first two name a root that does not exist, the third has three
  // fields and the fourth deletes a value below a missing key. The first three each give one
  // message; the fourth gives none, as there is nothing to delete.
  settings.registryEntries = String(
      L"HKXX\\Software\\A,V,1,x,3\r\n"
      L"HKXX\\Software\\B\r\n"
      L"HKCU\\Software\\CavalonTest\\Fields,V,1\r\n"
      L"HKCU\\Software\\CavalonTest\\Gone,V,1,x,4\r\n");
  InstallationRun run(settings);
  write_registry_entries(run);
  EXPECT_EQ(std::string(run.state.ErrorReport.bytes()),
            "Failed to create registry key: HKXX\\Software\\A\r\n"
            "Failed to create registry key: HKXX\\Software\\B\r\n"
            "Illegal registry entry: HKCU\\Software\\CavalonTest\\Fields,V,1\r\n");
  // Deleting a value of a key that is not there makes no key.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"Software\\CavalonTest\\Gone", true));
  // The first record has action 3, but it failed, and a failed record must not reach the
  // uninstaller's script.
  EXPECT_TRUE(run.journal.registry_script().empty());
}

TEST(RegistryEntriesTest, RemovableTargetWithItsFlagGetsNoEntries) {
  InstallationSettings settings;
  settings.registryEntries = String(L"HKCU\\Software\\CavalonTest\\Removable,V,1,x,3\r\n");
  InstallationRun run(settings);
  // Both settings are needed for the step to skip the entries, and they must be set before it
  // runs.
  run.state.destinationRemovable = true;
  run.state.productFlags2 = flags::kNoRegistryOnRemovable;
  write_registry_entries(run);
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"Software\\CavalonTest\\Removable", true));
  EXPECT_TRUE(run.journal.registry_script().empty());
}

TEST(AssociationsTest, RecordsThatCannotBeMadeLeaveNoLineAndReportAMissingCommand) {
  InstallationSettings settings;
  settings.productName = String(L"Failing Demo");
  // English is the only language of this product, so the "Deutsch" record further down does not
  // apply to it.
  settings.languageNames = {String(L"English")};
  FileAssociation no_key;  // extends a type, but the extension has no key
  no_key.extension = String(".cavnokey");
  no_key.verb = String("open");
  // Copied from no_key, so it has the verb "open" too; the differing language is what keeps it
  // from being registered.
  FileAssociation other_language = no_key;
  other_language.extension = String(".cavlang");
  other_language.fileTypeName = String("CavalonTest.Language");
  other_language.language = String("Deutsch");
  FileAssociation no_verb;  // a type without a verb gets no command
  no_verb.extension = String(".cavnoverb");
  no_verb.fileTypeName = String("CavalonTest.NoVerb");
  settings.fileAssociations = {no_key, other_language, no_verb};
  InstallationRun run(settings);
  run.rollback.begin(String());
  register_file_associations(run);
  // Only the record without a verb is reported; the other two are passed over silently.
  EXPECT_EQ(std::string(run.state.ErrorReport.bytes()), "Failed to associate file type:  \".cavnoverb\".\r\n\r\n");
  // The type without a command is still journaled, because its extension key was made and has to
  // be undone.
  ASSERT_EQ(run.journal.associations().count(), 1);
  EXPECT_EQ(std::string(run.journal.associations().at(0).fileTypeName.bytes()), "CavalonTest.NoVerb");
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".cavnokey", true));
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".cavlang", true));
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"CavalonTest.Language", true));
  (void)run.rollback.roll_back();
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".cavnoverb", true));
}

// The backup is the text from before the product came: a second
// installation with another command keeps it.
TEST(AssociationsTest, ReinstallationKeepsTheFirstBackup) {
  const wchar_t* command_key = L"CavalonTest.Twice\\shell\\open\\command";
  {
    RegistryKey root;  // nothing of an earlier run
    ASSERT_NE(root.open(HKEY_CLASSES_ROOT, L"", RegistryOpenFlags::OpenOnly, kRegistryDelete), 0);
    (void)root.delete_subkey(L"CavalonTest.Twice");
    RegistryKey key;
    // The key was deleted just above and is created anew here. "original" stands for the command
    // of another program that was there before the product.
    ASSERT_NE(key.open(HKEY_CLASSES_ROOT, command_key, 0, kRegistryReadWrite), 0);
    ASSERT_TRUE(key.write_text(L"", L"original"));
  }
  InstallationSettings settings;
  settings.productName = String(L"Twice");
  FileAssociation association;
  association.extension = String(".cavtwice");
  association.fileTypeName = String("CavalonTest.Twice");
  association.verb = String("open");
  // The first pass saves "original" as the backup and writes "first". The second finds a backup
  // and must leave it alone; saving again would replace "original" with "first", and the other
  // program's command would be lost.
  for (const char* command : {"first", "second"}) {
    association.command = String(command);
    settings.fileAssociations = {association};
    InstallationRun run(settings);
    register_file_associations(run);
    EXPECT_TRUE(run.state.ErrorReport.empty()) << run.state.ErrorReport.bytes();
  }
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CLASSES_ROOT, command_key, RegistryOpenFlags::OpenOnly, kRegistryRead), 0);
  EXPECT_EQ(utf8(key.read_text(L"")), "second");
  EXPECT_EQ(utf8(key.read_text(L"Twice Backup")), "original");
  // Closed before the tree is deleted, because Windows keeps a deleted key until its last handle
  // is closed.
  key.close();
  RegistryKey root;
  ASSERT_NE(root.open(HKEY_CLASSES_ROOT, L"", RegistryOpenFlags::OpenOnly, kRegistryDelete), 0);
  (void)root.delete_subkey(L"CavalonTest.Twice");
  (void)root.delete_subkey(L".cavtwice");
}

// The tab goes as well as the backslash and the CR LF, while letters and digits stay. An empty
// product name leaves the suffix with its leading blank.
TEST(AssociationsTest, BackupNameDropsBackslashesAndLineBreaks) {
  EXPECT_EQ(utf8(association_backup_name(String(L"Demo\\Pro\t2\r\n"))), "DemoPro2 Backup");
  EXPECT_EQ(utf8(association_backup_name(String(L""))), " Backup");
}

}  // namespace
}  // namespace cavalon
