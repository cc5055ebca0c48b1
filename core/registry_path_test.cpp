/*
 * Checks the path splitting with tables of inputs and expected parts, one table each for named key
 * paths, bracketed key paths and value paths. The loops run a row through the public split
 * function and compare the root handle and the texts, attaching the path to the failure message
 * because the rows share the same assertions. A last test pins the order and spellings of the root
 * table itself. Nothing here opens a registry key, so the keys named in the rows need not exist.
 */
#include "core/registry_path.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// Copies by the stored length instead of stopping at a zero, so a wrong length in the String shows
// up as a difference.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

struct RootCase {
  const wchar_t* path;
  HKEY root;  // nullptr: no root
  // Null together with a null root; the loops skip the comparison for such rows.
  const wchar_t* key;
};

TEST(RegistryPathTest, NamedForm) {
  // Covers long and short names, mixed case and the optional leading backslash. The rejected rows
  // end the name with something other than a backslash or the text's end, double the leading
  // backslash, or name no root.
  const RootCase cases[] = {
      {L"HKLM\\Software\\X", HKEY_LOCAL_MACHINE, L"Software\\X"},
      {L"hklm\\Software\\X", HKEY_LOCAL_MACHINE, L"Software\\X"},
      {L"HkLm\\Software\\X", HKEY_LOCAL_MACHINE, L"Software\\X"},
      {L"\\HKEY_LOCAL_MACHINE\\Software\\X", HKEY_LOCAL_MACHINE, L"Software\\X"},
      {L"hkey_local_machine\\Software\\X", HKEY_LOCAL_MACHINE, L"Software\\X"},
      {L"\\HKLM\\Software", HKEY_LOCAL_MACHINE, L"Software"},
      {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER, L""},
      {L"HKCU\\", HKEY_CURRENT_USER, L""},
      {L"HKCR\\.txt", HKEY_CLASSES_ROOT, L".txt"},
      {L"HKU\\.DEFAULT", HKEY_USERS, L".DEFAULT"},
      {L"HKEY_USERS\\S-1-5-18", HKEY_USERS, L"S-1-5-18"},
      {L"HKCC\\System", HKEY_CURRENT_CONFIG, L"System"},
      {L"HKEY_DYN_DATA\\PerfStats", HKEY_DYN_DATA, L"PerfStats"},
      {L"HKLMX\\Software", nullptr, nullptr},
      {L"HKEY_LOCAL_MACHINEX", nullptr, nullptr},
      {L"HKU_\\x", nullptr, nullptr},
      {L"\\\\HKLM\\Software", nullptr, nullptr},  // only one leading backslash
      {L"Software\\X", nullptr, nullptr},
      {L"", nullptr, nullptr},
  };
  for (const RootCase& c : cases) {
    RegistryPathParts parts;
    const bool ok = split_named_key_path(c.path, parts);
    EXPECT_EQ(ok, c.root != nullptr) << testing::PrintToString(std::wstring(c.path));
    // A rejected path has a null parts.root, and a rejected row has no expected key, so either one
    // rules out the comparisons below. A mismatch between the two was already recorded by the line
    // above.
    if (!ok || !c.root) continue;
    EXPECT_EQ(parts.root->key, c.root) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(w(parts.key), c.key) << testing::PrintToString(std::wstring(c.path));
  }
}

TEST(RegistryPathTest, BracketedForm) {
  // "\HKLMSoftware" has to fail both passes of the parser: unit 5 is "S", neither the closing
  // backslash of the full form nor the terminator required of the bare form.
  const RootCase cases[] = {
      {L"\\HKLM\\Software\\X", HKEY_LOCAL_MACHINE, L"Software\\X"},
      {L"\\hkcu\\Software", HKEY_CURRENT_USER, L"Software"},
      {L"\\HkCr\\.txt", HKEY_CLASSES_ROOT, L".txt"},
      {L"\\HKU\\S-1-5-18", HKEY_USERS, L"S-1-5-18"},
      {L"\\HKCC\\System", HKEY_CURRENT_CONFIG, L"System"},
      {L"\\HKDD\\", HKEY_DYN_DATA, L""},
      {L"\\HKLM", HKEY_LOCAL_MACHINE, L""},  // the bare bracketed name
      {L"\\hkcu", HKEY_CURRENT_USER, L""},
      {L"\\HKCUSTOM\\X", nullptr, nullptr},  // not HKCU with the key "STOM\X"
      {L"\\HKLMSoftware", nullptr, nullptr},
      {L"HKLM\\Software", nullptr, nullptr},  // the named form is not accepted here
      {L"\\HKEY_LOCAL_MACHINE\\Software", nullptr, nullptr},
      {L"\\HKAU\\Software", nullptr, nullptr},  // every user's hive is not a root
      {L"", nullptr, nullptr},
  };
  for (const RootCase& c : cases) {
    RegistryPathParts parts;
    const bool ok = split_bracketed_key_path(c.path, parts);
    EXPECT_EQ(ok, c.root != nullptr) << testing::PrintToString(std::wstring(c.path));
    if (!ok || !c.root) continue;
    EXPECT_EQ(parts.root->key, c.root) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(w(parts.key), c.key) << testing::PrintToString(std::wstring(c.path));
  }
}

struct ValueCase {
  // Selects the parser for the row: true for the bracketed form, false for the named one.
  bool bracketed;
  const wchar_t* path;
  HKEY root;
  const wchar_t* key;
  const wchar_t* value;
};

TEST(RegistryPathTest, ValueNameSplit) {
  // In the first row the root takes 6 units and leaves "Software\X\Name"; its last backslash is at
  // 10, so the key is the 10 units before it and the name starts at 11. Rows with a trailing
  // backslash lose it before the cut, which is why "X" becomes the value name there.
  const ValueCase cases[] = {
      {true, L"\\HKCU\\Software\\X\\Name", HKEY_CURRENT_USER, L"Software\\X", L"Name"},
      {true, L"\\HKCU\\Name", HKEY_CURRENT_USER, L"", L"Name"},  // the key is the root itself
      {true, L"\\HKCU\\Software\\X\\", HKEY_CURRENT_USER, L"Software", L"X"},
      {true, L"\\HKLM\\A\\B\\C d e", HKEY_LOCAL_MACHINE, L"A\\B", L"C d e"},
      {true, L"\\HKLM", HKEY_LOCAL_MACHINE, L"", L""},
      {false, L"HKLM\\Software\\X", HKEY_LOCAL_MACHINE, L"Software", L"X"},
      {false, L"\\HKEY_CURRENT_USER\\Software", HKEY_CURRENT_USER, L"", L"Software"},
      {false, L"hku\\S-1-5-18\\Software\\", HKEY_USERS, L"S-1-5-18", L"Software"},
      {false, L"HKLM", HKEY_LOCAL_MACHINE, L"", L""},
  };
  for (const ValueCase& c : cases) {
    RegistryPathParts parts;
    const bool ok = c.bracketed ? split_bracketed_value_path(c.path, parts) : split_named_value_path(c.path, parts);
    // Every row here is expected to parse, and the next line dereferences parts.root, so a failure
    // ends the test instead of continuing with a null pointer.
    ASSERT_TRUE(ok) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(parts.root->key, c.root) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(w(parts.key), c.key) << testing::PrintToString(std::wstring(c.path));
    EXPECT_EQ(w(parts.value_name), c.value) << testing::PrintToString(std::wstring(c.path));
  }
}

TEST(RegistryPathTest, RootTableOrderAndSpellings) {
  const RegistryRoot* roots = registry_roots();
  // Written out separately from the table, so that reordering the rows or swapping a handle there
  // fails the test.
  const HKEY order[kRegistryRootCount] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT,
                                          HKEY_USERS,         HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};
  for (int i = 0; i < kRegistryRootCount; ++i) {
    EXPECT_EQ(roots[i].key, order[i]);
    // Compares addresses: the lookup must return the row inside the shared table, not an equal
    // copy.
    EXPECT_EQ(find_registry_root(order[i]), &roots[i]);
    EXPECT_EQ(std::wstring(roots[i].bracketed), L"\\" + std::wstring(roots[i].short_name) + L"\\");
  }
  // A predefined key of Windows without a row in the table must be reported as unknown.
  EXPECT_EQ(find_registry_root(HKEY_PERFORMANCE_DATA), nullptr);
}

}  // namespace
}  // namespace cavalon
