/*
 * Takes a scratch key under HKEY_CURRENT_USER through snapshot_registry_key and
 * restore_registry_key and checks that it comes back unchanged. The helper set builds the key with
 * plain system calls, and dump turns its current state into text, so two states can be compared as
 * strings. The fixture deletes the tree before and after each test, which lets a test start from a
 * missing key.
 */
#include "core/registry_snapshot.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

constexpr wchar_t kKey[] = L"Software\\Cavalon Tests\\Snapshot";

// A null subkey means the key itself, and a null name creates the key without a value. Missing
// parent keys are created on the way.
void set(const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  const std::wstring path = std::wstring(kKey) + (subkey ? std::wstring(L"\\") + subkey : L"");
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (name) ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Every result other than kTaken gives "(missing)", so kFailed reads the same here as an absent
// key.
std::string dump() {
  String snapshot;
  if (snapshot_registry_key(HKEY_CURRENT_USER, kKey, 0, snapshot) != KeySnapshot::kTaken) return "(missing)";
  return std::string(snapshot.bytes(), size_t(snapshot.length()));
}

class RegistrySnapshot : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
};

// Whatever a step does to the key afterwards, restoring the snapshot makes
// it what it was: values of every type, the default value, nested and empty
// subkeys, names beyond ASCII.
TEST_F(RegistrySnapshot, RestoringPutsTheKeyBackAsItWas) {
  const wchar_t text[] = L"caf\u00e9\tand a tab";
  const DWORD number = 0x12345678;
  const BYTE binary[] = {0, 1, 0xFF, '\n'};
  set(nullptr, L"Text", REG_SZ, text, sizeof text);
  set(nullptr, L"", REG_SZ, L"default", 16);
  set(nullptr, L"Number", REG_DWORD, &number, sizeof number);
  set(L"Sub\\Deeper", L"Bin\u00e4r", REG_BINARY, binary, sizeof binary);
  set(L"Empty", nullptr, 0, nullptr, 0);
  const std::string before = dump();
  String saved;
  ASSERT_EQ(snapshot_registry_key(HKEY_CURRENT_USER, kKey, 0, saved), KeySnapshot::kTaken);

  set(nullptr, L"Text", REG_SZ, L"changed", 16);
  set(nullptr, L"Added", REG_DWORD, &number, sizeof number);
  RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kKey) + L"\\Empty").c_str());
  set(L"New", nullptr, 0, nullptr, 0);
  // Without this check the last comparison would also pass if dump could not see the changes.
  ASSERT_NE(dump(), before);

  EXPECT_TRUE(restore_registry_key(HKEY_CURRENT_USER, kKey, 0, saved));
  EXPECT_EQ(dump(), before);
}

TEST_F(RegistrySnapshot, AKeyThatWasNotThereIsDeletedAgain) {
  String saved;
  EXPECT_EQ(snapshot_registry_key(HKEY_CURRENT_USER, kKey, 0, saved), KeySnapshot::kKeyMissing);
  EXPECT_TRUE(saved.empty());
  set(L"Made\\Later", L"x", REG_SZ, L"x", 4);
  EXPECT_TRUE(restore_registry_key(HKEY_CURRENT_USER, kKey, 0, saved));
  EXPECT_EQ(dump(), "(missing)");
  // An empty key that was there comes back empty.
  set(nullptr, nullptr, 0, nullptr, 0);
  ASSERT_EQ(snapshot_registry_key(HKEY_CURRENT_USER, kKey, 0, saved), KeySnapshot::kTaken);
  set(nullptr, L"y", REG_SZ, L"y", 4);
  EXPECT_TRUE(restore_registry_key(HKEY_CURRENT_USER, kKey, 0, saved));
  // An empty key still gives a line of text, because an empty snapshot tells the restore to delete
  // the key.
  EXPECT_EQ(dump(), "=\n");
}

}  // namespace
}  // namespace cavalon
