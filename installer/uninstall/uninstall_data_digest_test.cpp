/*
 * Tests the digest of the uninstall data against known SHA-256 results and then its life in the
 * registry: recorded, checked, replaced and removed. The fixture gives the tests on an open key a
 * scratch key below HKEY_CURRENT_USER. The last test goes through the product name instead and
 * therefore works below HKEY_LOCAL_MACHINE, which normally takes an elevated process.
 */
#include "installer/uninstall/uninstall_data_digest.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "installer/uninstall/uninstall_key.h"

namespace cavalon {
namespace {

constexpr wchar_t kScratchKey[] = L"Software\\CavalonTests\\UninstallDataDigest";

// A key of the test's own, removed before and after.
class DigestKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratchKey);
    // The flags value 0 lets open create the key, unlike OpenOnly. The ASSERT stops a test whose
    // key is not there.
    ASSERT_NE(key_.open(HKEY_CURRENT_USER, kScratchKey, 0, kRegistryReadWrite), 0);
  }
  void TearDown() override {
    // The handle is closed before the tree is deleted, because a key deleted while a handle is
    // open goes away only when that handle is closed.
    key_.close_all();
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratchKey);
  }
  RegistryKey key_;
};

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

TEST(UninstallDataDigestTest, IsTheLowerCaseSha256OfTheBytes) {
  EXPECT_EQ(w(uninstall_data_digest(String("abc"))),
            L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Empty input has a digest of its own, so an empty file can be told from a missing record.
  EXPECT_EQ(w(uninstall_data_digest(String())), L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(DigestKeyTest, RecordedBytesMatchAndAnyOtherBytesDoNot) {
  const String bytes(
      "C:\\Program Files\\Demo\\demo.exe\r\n~C:\\Program Files\\Demo\r\n\r\n[Strings]\r\n~53\r\nSure?\r\n");
  // The key is fresh from SetUp, so nothing has been recorded yet.
  EXPECT_EQ(check_uninstall_data_digest(key_, bytes), UninstallDataCheck::kNotRecorded);
  ASSERT_TRUE(record_uninstall_data_digest(key_, bytes));
  EXPECT_EQ(w(key_.read_text(kUninstallDataDigestValue)), w(uninstall_data_digest(bytes)));
  EXPECT_EQ(check_uninstall_data_digest(key_, bytes), UninstallDataCheck::kMatches);

  String one_line_more(bytes);
  one_line_more.append("C:\\Windows\\System32\\kernel32.dll\r\n");
  String one_byte_changed(bytes);
  // Index 3 is the P of "Program", so the length stays the same and only the content differs.
  one_byte_changed.data()[3] = 'X';
  // Drops just the final LF, the smallest possible truncation.
  const String cut(bytes.bytes(), bytes.length() - 1);
  const String empty;
  for (const String* other : std::initializer_list<const String*>{&one_line_more, &one_byte_changed, &cut, &empty})
    EXPECT_EQ(check_uninstall_data_digest(key_, *other), UninstallDataCheck::kMismatch);
  // Recording again follows a rewrite of the file.
  ASSERT_TRUE(record_uninstall_data_digest(key_, cut));
  // The second record replaces the first: the shortened bytes now match and the original ones no
  // longer do.
  EXPECT_EQ(check_uninstall_data_digest(key_, cut), UninstallDataCheck::kMatches);
  EXPECT_EQ(check_uninstall_data_digest(key_, bytes), UninstallDataCheck::kMismatch);
}

TEST_F(DigestKeyTest, AValueThatIsNoDigestOfTheBytesVouchesForNothing) {
  const String bytes("C:\\App\\a.txt\r\n");
  const std::wstring digest = w(uninstall_data_digest(bytes));
  std::wstring upper = digest;
  for (wchar_t& c : upper) c = wchar_t(towupper(c));
  struct Case {
    const char* what;
    DWORD type;
    std::wstring text;
    UninstallDataCheck expected;
  };
  // All cases write the same value, each replacing the one before. "Binary digits" holds the
  // correct digest under the wrong type, so it shows that the type alone is enough to refuse a
  // value.
  const Case cases[] = {
      {"upper-case digits", REG_SZ, upper, UninstallDataCheck::kMatches},
      {"empty text", REG_SZ, L"", UninstallDataCheck::kMismatch},
      {"half a digest", REG_SZ, digest.substr(0, 32), UninstallDataCheck::kMismatch},
      {"not hexadecimal", REG_SZ, L"not a digest", UninstallDataCheck::kMismatch},
      {"a number", REG_DWORD, L"", UninstallDataCheck::kMismatch},
      {"binary digits", REG_BINARY, digest, UninstallDataCheck::kMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A number has no text to write, so the text field of that case is unused.
    if (c.type == REG_DWORD) {
      ASSERT_TRUE(key_.write_number(kUninstallDataDigestValue, 7));
    } else {
      // The size is in bytes and includes the terminating zero: a full digest takes (64 + 1) * 2 =
      // 130 bytes.
      ASSERT_TRUE(key_.write_raw(kUninstallDataDigestValue, c.type, c.text.c_str(),
                                 DWORD((c.text.size() + 1) * sizeof(wchar_t))));
    }
    EXPECT_EQ(check_uninstall_data_digest(key_, bytes), c.expected);
  }
}

// Through the product's name, as the installation records it.
TEST(UninstallDataDigestTest, ByRegistrationNameNeverCreatesTheKey) {
  const String name(L"CavalonDigestTestProduct");
  const String path = uninstall_key_path(name);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.wide());
  EXPECT_FALSE(record_uninstall_data_digest(name, String("x")));
  EXPECT_TRUE(forget_uninstall_data_digest(name)) << "no key, no digest";
  HKEY created = nullptr;
  // Confirms that neither call above created the key as a side effect.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.wide(), 0, KEY_READ, &created), ERROR_FILE_NOT_FOUND);

  RegistryKey key;
  // The test creates the key itself, with the same view flag the functions use, so that both sides
  // see the same key on 64-bit Windows.
  ASSERT_NE(key.open(HKEY_LOCAL_MACHINE, path.wide(), 0, kRegistryReadWrite | kRegistrationView), 0);
  ASSERT_TRUE(record_uninstall_data_digest(name, String("x")));
  EXPECT_EQ(check_uninstall_data_digest(key, String("x")), UninstallDataCheck::kMatches);
  EXPECT_TRUE(forget_uninstall_data_digest(name));
  EXPECT_EQ(check_uninstall_data_digest(key, String("x")), UninstallDataCheck::kNotRecorded);
  key.close_all();
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.wide());
}

}  // namespace
}  // namespace cavalon
