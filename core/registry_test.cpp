/*
 * Drives RegistryKey, RegistryValue and the free registry functions against the real registry and
 * compares the outcome with what the system's own calls report. A fixture gives each test its own
 * key under HKEY_CURRENT_USER, and its raw_ helpers go round the code under test, so that a
 * mistake made alike in writing and reading still shows. Results are checked together with
 * GetLastError, which tells apart failures that share a return code. Tests of registry views and
 * of all-user operations also write below HKEY_LOCAL_MACHINE or HKEY_USERS, so they need the
 * rights for that and clean up there themselves.
 */
#include "core/registry.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/fatal.h"
#include "core/os_version.h"
#include "core/test_support.h"

namespace cavalon {
namespace {

// Both helpers pass the length along, so zeros inside the text or at its end stay part of the
// comparison.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

// Each test works below its own key of HKCU\Software\CavalonTests and
// removes it again with the system's own tree deletion.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two runs at the same time apart, and the test name keeps the tests of
    // one run apart. The name is widened character by character, which holds for plain ASCII test
    // names.
    base_ = L"Software\\CavalonTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::wstring(info->name(), info->name() + std::strlen(info->name()));
    // An aborted run with the same process id may have left this key behind, and then an open that
    // should report a new key would report an existing one.
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\CavalonTests");  // only once empty
  }

  std::wstring sub(const wchar_t* name) const { return base_ + L"\\" + name; }
  // Opens without creating, so asking does not change the answer. The view bits go into the access
  // mask, which is where Windows expects them.
  bool raw_exists(const std::wstring& key, REGSAM view = 0, HKEY root = HKEY_CURRENT_USER) const {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }
  // The value's type and bytes as the system holds them.
  bool raw_value(const wchar_t* name, DWORD& type, std::string& bytes, const std::wstring& key = L"") const {
    // An empty key stands for the test's base key. Values above 4096 bytes do not fit the buffer
    // and come back as false.
    const std::wstring path = key.empty() ? base_ : key;
    BYTE data[4096];
    DWORD size = sizeof data;
    // RRF_NOEXPAND keeps RegGetValueW from replacing variables such as %TEMP%, which would hide
    // the stored bytes.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) !=
        ERROR_SUCCESS)
      return false;
    bytes.assign(reinterpret_cast<char*>(data), size);
    return true;
  }
  // Stores type and size exactly as given, so a test can plant data that does not fit its type,
  // such as a REG_DWORD of 3 bytes. A failed ASSERT leaves only this helper, and the calling test
  // goes on.
  void raw_set(const wchar_t* name, DWORD type, const void* data, DWORD size) const {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, base_.c_str(), name, type, data, size), ERROR_SUCCESS);
  }

  std::wstring base_;
};

TEST_F(RegistryTest, OpenCreatesThenOpensAndTheStackGivesTheOuterKeyBack) {
  RegistryKey key;
  // An open returns 2 when it created the key, 1 when the key was already there and 0 when it
  // failed.
  EXPECT_EQ(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 2);
  String expected(L"HKEY_CURRENT_USER\\");
  expected.append(base_.c_str());
  expected.append(L"\\");
  EXPECT_EQ(w(key.display_path_wide()), w(expected));

  // The new key goes on top of the open one, so the depth becomes 2 and the display path grows by
  // "Inner\". Each close takes one level off again.
  EXPECT_EQ(key.open_below(L"Inner", 0, kRegistryReadWrite), 2);
  EXPECT_EQ(key.depth(), 2);
  EXPECT_EQ(b(key.display_path()), b(String::format("%ls", expected.wide())) + "Inner\\");
  key.close();
  EXPECT_EQ(key.depth(), 1);
  EXPECT_EQ(w(key.display_path_wide()), w(expected));
  ASSERT_TRUE(key.write_number(L"Where", 1));  // lands in the outer key again
  DWORD type = 0;
  std::string bytes;
  EXPECT_TRUE(raw_value(L"Where", type, bytes));

  EXPECT_EQ(key.open_below("Inner", 0, kRegistryRead), 1);  // 8-bit name, existing key
  EXPECT_EQ(key.open_below(L"Other", RegistryOpenFlags::ReplaceCurrent, kRegistryReadWrite), 2);
  EXPECT_EQ(key.depth(), 2);  // replaced, not pushed
  key.close();
  EXPECT_EQ(w(key.display_path_wide()), w(expected));

  // Cleared first, so that an error code left by an earlier call cannot satisfy the check below.
  // The failed open must leave the stack as it was, at depth 1, and with OpenOnly it must not
  // create the key.
  SetLastError(0);
  EXPECT_EQ(key.open_below(L"Missing", RegistryOpenFlags::OpenOnly, kRegistryRead), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key.depth(), 1);
  EXPECT_FALSE(raw_exists(sub(L"Missing")));

  key.close_all();
  EXPECT_FALSE(key.is_open());
  // Opening below needs an open key. With an empty stack it fails with ERROR_INVALID_HANDLE, while
  // a null root given to open is ERROR_INVALID_PARAMETER.
  EXPECT_EQ(key.open_below(L"X", 0, kRegistryRead), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(key.open(nullptr, L"X", 0, kRegistryRead), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // This path form starts with a backslash before the root name, and the root name is matched
  // without regard to case. Inner was created further up, hence the result 1.
  const std::wstring bracketed = L"\\hkcu\\" + base_ + L"\\Inner";
  EXPECT_EQ(key.open_path(bracketed.c_str(), RegistryOpenFlags::OpenOnly, kRegistryRead), 1);
  EXPECT_EQ(key.open_path(L"\\HKXX\\Software", 0, kRegistryRead), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
}

TEST_F(RegistryTest, ShowErrorNamesTheSystemErrorInARegistryErrorBox) {
  RegistryKey key;
  // The watcher has to exist before the open, because a message box holds the calling thread until
  // it is answered.
  testing_support::DialogWatcher watcher(L"Registry Error", IDOK);
  EXPECT_EQ(key.open(HKEY_CURRENT_USER, sub(L"Missing").c_str(),
                     RegistryOpenFlags::OpenOnly | RegistryOpenFlags::ShowError, kRegistryRead),
            0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));  // the box keeps the error
  ASSERT_TRUE(watcher.found());
  EXPECT_EQ(watcher.message(), w(error_text(ERROR_FILE_NOT_FOUND)));
}

TEST_F(RegistryTest, WrittenTypesAndBytes) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  ASSERT_TRUE(key.write_text(L"Text", L"abc"));
  ASSERT_TRUE(key.write_text(L"Expand", L"%TEMP%\\x", RegistryValueFlags::Expandable));
  ASSERT_TRUE(key.write_text("Binary", "a\x01z", RegistryValueFlags::Binary));
  ASSERT_TRUE(key.write_text("BinaryWins", "q", RegistryValueFlags::Binary | RegistryValueFlags::Expandable));
  ASSERT_TRUE(key.write_number(L"Number", 0xFEDCBA98u));
  ASSERT_TRUE(key.write_double(L"Double", 2.5));
  ASSERT_TRUE(key.write_text_list(L"List", {String(L"a"), String(L"b c")}, RegistryValueFlags::QuoteEntries));
  ASSERT_TRUE(key.write_text_list("List8", {String("x"), String("yz")}));

  // The expected bytes are what the system must hold, whichever overload wrote them.
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::string bytes;
  };
  // Text is stored as little-endian UTF-16 with its terminator: "abc" is 4 units, so 8 bytes. The
  // quoted list is 4 units for "a" with its quotes, 6 for "b c", and 1 closing zero: 11 units or
  // 22 bytes. Binary data gets no terminator. The lengths are spelled out because a std::string
  // made from the bare literal would end at the first zero.
  const Case cases[] = {
      {L"Text", REG_SZ, std::string("a\0b\0c\0\0\0", 8)},  // with its terminator
      {L"Expand", REG_EXPAND_SZ, std::string("%\0T\0E\0M\0P\0%\0\\\0x\0\0\0", 18)},
      {L"Binary", REG_BINARY, std::string("a\x01z", 3)},
      {L"BinaryWins", REG_BINARY, "q"},
      {L"Number", REG_DWORD, std::string("\x98\xBA\xDC\xFE", 4)},
      {L"Double", REG_SZ, std::string("2\0.\0" "5\0\0\0", 8)},
      {L"List", REG_MULTI_SZ, std::string("\"\0a\0\"\0\0\0\"\0b\0 \0c\0\"\0\0\0\0\0", 22)},
      {L"List8", REG_MULTI_SZ, std::string("x\0\0\0y\0z\0\0\0\0\0", 12)},
  };
  for (const Case& c : cases) {
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(raw_value(c.name, type, bytes)) << testing::PrintToString(std::wstring(c.name));
    EXPECT_EQ(type, c.type) << testing::PrintToString(std::wstring(c.name));
    EXPECT_EQ(bytes, c.bytes) << testing::PrintToString(std::wstring(c.name));
  }

  EXPECT_EQ(w(key.read_text(L"Text")), L"abc");
  EXPECT_EQ(w(key.read_text(L"Expand")), L"%TEMP%\\x");  // never expanded
  EXPECT_EQ(b(key.read_text("Binary")), std::string("a\x01z", 3));
  // read_int returns a signed number, so this value comes back negative and is cast before the
  // comparison.
  EXPECT_EQ(uint32_t(key.read_int(L"Number", 0)), 0xFEDCBA98u);
  EXPECT_EQ(key.read_double(L"Double", 0), 2.5);
  std::vector<String> list;
  // The quotes written by QuoteEntries are part of the stored text. They go only when StripQuotes
  // is given, as the second read without it shows.
  ASSERT_TRUE(key.read_text_list(L"List", list, RegistryValueFlags::StripQuotes));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(w(list[0]), L"a");
  EXPECT_EQ(w(list[1]), L"b c");
  ASSERT_TRUE(key.read_text_list("List", list));  // 8-bit, quotes kept
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(b(list[1]), "\"b c\"");
  // A failed read also empties the list, so the two entries from the read before must not survive.
  EXPECT_FALSE(key.read_text_list(L"Text", list));  // not REG_MULTI_SZ
  EXPECT_TRUE(list.empty());
}

TEST_F(RegistryTest, DoublesReadBackExactly) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  // The number is stored as text, so the text must carry enough digits to give the same double
  // again, which can take 17. With six digits 1.0 / 3.0 would become 0.333333 and the exact
  // comparison would fail.
  for (double value : {0.1, -1e300, 1.0 / 3.0, 123456789.125}) {
    ASSERT_TRUE(key.write_double(L"D", value));
    EXPECT_EQ(key.read_double(L"D", 0), value);
  }
}

TEST_F(RegistryTest, TextConvertsBetweenAnsiAndUtf16) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  const char ansi[] = "caf\xE9";  // e acute in code page 1252
  String expected_wide;
  // The expected text is converted at run time instead of being a literal, since what the byte
  // 0xE9 stands for depends on the code page in use.
  to_utf16(ansi, kUpToZero, expected_wide, -1);
  ASSERT_TRUE(key.write_text("Ansi", ansi));
  EXPECT_EQ(w(key.read_text(L"Ansi")), w(expected_wide));
  EXPECT_EQ(b(key.read_text("Ansi")), ansi);

  ASSERT_TRUE(key.write_text(L"Wide", L"n\u4E2D"));  // not in the ANSI code page
  RegistryValue value;
  // An 8-bit name asks for 8-bit data, and a character without a counterpart turns into a question
  // mark. The Unicode flag keeps the UTF-16 text although the name is still 8-bit, and kind()
  // tells which of the two forms the value holds.
  ASSERT_TRUE(key.read("Wide", value));
  EXPECT_EQ(value.kind(), RegistryValue::Kind::Text);
  EXPECT_EQ(b(value.data()), "n?");
  ASSERT_TRUE(key.read("Wide", value, RegistryValueFlags::Unicode));
  EXPECT_EQ(value.kind(), RegistryValue::Kind::WideText);
  EXPECT_EQ(w(value.data()), L"n\u4E2D");

  // A typed value keeps UTF-16 only when asked to.
  ASSERT_TRUE(key.write_typed(L"Typed", value, RegistryValueFlags::Unicode));
  EXPECT_EQ(w(key.read_text(L"Typed")), L"n\u4E2D");
  // The value still holds the UTF-16 text of the last read. Without the flag it goes through the
  // 8-bit code page on its way to the registry, so the loss is in the stored data and not in the
  // reading.
  ASSERT_TRUE(key.write_typed(L"Typed", value));
  EXPECT_EQ(w(key.read_text(L"Typed")), L"n?");
  ASSERT_TRUE(key.write_typed(L"TypedNumber", RegistryValue::integer(-5)));
  EXPECT_EQ(key.read_int(L"TypedNumber", 0), -5);
}

TEST_F(RegistryTest, ReadRules) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  // A REG_DWORD has 4 bytes. With 3 the read is refused, and read_int hands back the caller's
  // fallback, 42, rather than a number pieced together from what is there.
  raw_set(L"Short", REG_DWORD, "\x01\x02\x03", 3);
  raw_set(L"Sz", REG_SZ, L"abc", 8);
  // Six bytes are just the three letters. The registry does not force a terminator on REG_SZ data,
  // so the reader must not cut off a last character that is no zero.
  raw_set(L"Unterminated", REG_SZ, L"abc", 6);
  raw_set(L"Qword", REG_QWORD, "\x01\0\0\0\0\0\0\0", 8);
  const std::wstring long_text(300, L'x');  // beyond the first 32-byte query
  raw_set(L"Long", REG_SZ, long_text.c_str(), DWORD(long_text.size() * 2 + 2));

  RegistryValue value;
  EXPECT_FALSE(key.read(L"Short", value));
  EXPECT_EQ(key.read_int(L"Short", 42), 42);
  EXPECT_FALSE(key.read(L"Qword", value));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNSUPPORTED_TYPE));

  ASSERT_TRUE(key.read(L"Sz", value));
  EXPECT_EQ(value.data().wide_length(), 3);
  // KeepTerminator counts the stored zero as text: 4 units instead of 3. The 8-bit read below must
  // likewise give 4 bytes.
  ASSERT_TRUE(key.read(L"Sz", value, RegistryValueFlags::KeepTerminator));
  ASSERT_EQ(value.data().wide_length(), 4);
  EXPECT_EQ(value.data().char_at(3), 0);
  ASSERT_TRUE(key.read("Sz", value, RegistryValueFlags::KeepTerminator));
  EXPECT_EQ(b(value.data()), std::string("abc\0", 4));
  ASSERT_TRUE(key.read(L"Unterminated", value));
  EXPECT_EQ(w(value.data()), L"abc");  // nothing to remove

  EXPECT_EQ(w(key.read_text(L"Long")), long_text);

  SetLastError(0);
  EXPECT_FALSE(key.read(L"Missing", value));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(w(key.read_text(L"Missing", L"fallback")), L"fallback");

  // The largest value read is 1 MiB.
  std::string mib(kMaxRegistryValueSize, 'm');
  // The limit is inclusive: a value of exactly kMaxRegistryValueSize bytes is read, and one byte
  // more is refused.
  raw_set(L"Mib", REG_BINARY, mib.data(), DWORD(mib.size()));
  ASSERT_TRUE(key.read("Mib", value));
  EXPECT_EQ(value.data().length(), kMaxRegistryValueSize);
  mib.push_back('m');
  raw_set(L"MibPlus", REG_BINARY, mib.data(), DWORD(mib.size()));
  EXPECT_FALSE(key.read("MibPlus", value));

  RegistryKey closed;
  EXPECT_FALSE(closed.read(L"Sz", value));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, TypedValueConversions) {
  struct Case {
    // The fallbacks passed below are 99 and true, so 99 in as_int marks text that is no number.
    // "Yes" and "false" are words as_bool knows, yet as_int falls back on them. Blanks around " -3
    // " do not disturb the number but stay in the text, and "0x1F" is read as hexadecimal, 31.
    RegistryValue value;
    int32_t as_int;
    bool as_bool;
    const char* as_text;
  };
  const Case cases[] = {
      {RegistryValue::integer(7), 7, true, "7"},
      {RegistryValue::integer(0), 0, false, "0"},
      {RegistryValue::wide_text(String(L"12")), 12, true, "12"},
      {RegistryValue::text(String(" -3 ")), -3, true, " -3 "},
      {RegistryValue::text(String("0x1F")), 31, true, "0x1F"},
      {RegistryValue::wide_text(String(L"Yes")), 99, true, "Yes"},
      {RegistryValue::text(String("false")), 99, false, "false"},
      {RegistryValue::text(String("word")), 99, true, "word"},  // fallbacks: 99 and true
      {RegistryValue(), 99, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.as_int(99), c.as_int) << c.as_text;
    EXPECT_EQ(c.value.as_bool(true), c.as_bool) << c.as_text;
    EXPECT_EQ(b(c.value.as_text()), c.as_text);
  }
  EXPECT_EQ(RegistryValue::text(String("2.75")).as_double(), 2.75);
}

TEST_F(RegistryTest, WriteFlags) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  ASSERT_TRUE(key.write_text(L"Empty", L"old"));
  // With DeleteIfEmpty, writing an empty text removes the old value. The call reports success
  // whether or not there was something to remove.
  EXPECT_TRUE(key.write_text(L"Empty", L"", RegistryValueFlags::DeleteIfEmpty));
  EXPECT_FALSE(key.value_exists(L"Empty"));
  EXPECT_TRUE(key.write_text("Empty", "", RegistryValueFlags::DeleteIfEmpty));  // already gone: still done
  ASSERT_TRUE(key.write_number(L"Zero", 5));
  // For a number, zero counts as empty.
  EXPECT_TRUE(key.write_number(L"Zero", 0, RegistryValueFlags::DeleteIfEmpty));
  EXPECT_FALSE(key.value_exists(L"Zero"));
  ASSERT_TRUE(key.write_text(L"Blank", L""));  // without the flag an empty text is a value
  EXPECT_TRUE(key.value_exists(L"Blank"));

  ASSERT_TRUE(key.write_text(L"Kept", L"first"));
  // True here means that the value exists afterwards, not that it was written: "first" stays.
  // Where there is no value yet, as with "New" below, the flag changes nothing and the number is
  // stored.
  EXPECT_TRUE(key.write_text(L"Kept", L"second", RegistryValueFlags::KeepExisting));
  EXPECT_EQ(w(key.read_text(L"Kept")), L"first");
  EXPECT_TRUE(key.write_number("New", 3, RegistryValueFlags::KeepExisting));
  EXPECT_EQ(key.read_int("New", 0), 3);

  RegistryKey closed;
  EXPECT_FALSE(closed.write_text(L"x", L"y"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The death test's child runs in a process of its own: it only opens an
// existing key, so it leaves nothing behind.
TEST(RegistryDeathTest, RequiredValueEndsTheProgram) {
  // The block runs in a child process, of which only the exit code and the text on stderr are
  // checked. The display function is therefore replaced by one that prints to stderr. Should the
  // read return, or the key not open, the child ends with code 0 and the expectation of code 1
  // fails.
  EXPECT_EXIT(
      {
        set_fatal_display([](const char* message) { std::fprintf(stderr, "SHOWN[%s]", message); });
        RegistryKey key;
        if (key.open(HKEY_CURRENT_USER, L"Software", RegistryOpenFlags::OpenOnly, kRegistryRead) != 0) {
          RegistryValue value;
          (void)key.read(L"CavalonNeverThere", value, RegistryValueFlags::ValueRequired);
        }
        std::fprintf(stderr, "still running");
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      "SHOWN\\[The following registry key is required by .+, but is invalid or does not exist:\n\n"
      "HKEY_CURRENT_USER\\\\Software\\\\CavalonNeverThere\n\n"
      "If you have tried moving this program to a different computer by copying files, this will not work.  "
      "This program must be reinstalled.\\]");
}

TEST_F(RegistryTest, DeletingValues) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  ASSERT_TRUE(key.write_text(L"V", L"x"));
  // 1 means the value was deleted and 2 that there was nothing to delete. A missing key, an
  // unknown root name and a closed RegistryKey give 2 as well, so a caller who must tell these
  // apart has to look at GetLastError.
  EXPECT_EQ(key.delete_value(L"V"), 1);
  EXPECT_EQ(key.delete_value("V"), 2);
  ASSERT_TRUE(key.write_text(L"V", L"x"));
  EXPECT_EQ(delete_value_at(L"HKCU", base_.c_str(), L"V"), 1);
  EXPECT_EQ(delete_value_at(L"HKEY_CURRENT_USER", base_.c_str(), L"V"), 2);
  EXPECT_EQ(delete_value_at(L"HKCU", sub(L"Missing").c_str(), L"V"), 2);
  EXPECT_EQ(delete_value_at(L"HKXX", base_.c_str(), L"V"), 2);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
  RegistryKey closed;
  EXPECT_EQ(closed.delete_value(L"V"), 2);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, DeletingSubkeysAndTrees) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  // Keys in between, such as Tree and Tree\A, are created along the way and hold no value
  // themselves. The close returns to the base key, so that the next path does not start below this
  // one.
  for (const wchar_t* path : {L"Tree\\A\\B\\C", L"Tree\\A\\D", L"Tree\\E"}) {
    ASSERT_NE(key.open_below(path, 0, kRegistryReadWrite), 0);
    ASSERT_TRUE(key.write_text(L"v", L"x"));
    key.close();
  }

  // Tree\E has no subkeys, but its value v is enough to refuse the deletion. Tree is the opposite
  // case, with subkeys and no value.
  EXPECT_EQ(key.delete_subkey(L"Tree\\E", RegistryDeleteFlags::OnlyIfEmpty), kRegistryNotEmpty);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(raw_exists(sub(L"Tree\\E")));
  EXPECT_EQ(key.delete_subkey(L"Tree", RegistryDeleteFlags::OnlyIfEmpty), kRegistryNotEmpty);
  ASSERT_NE(key.open_below(L"Empty", 0, kRegistryReadWrite), 0);
  key.close();
  EXPECT_EQ(key.delete_subkey(L"Empty", RegistryDeleteFlags::OnlyIfEmpty), kRegistryDeleted);
  EXPECT_FALSE(raw_exists(sub(L"Empty")));

  EXPECT_EQ(key.delete_subkey(L"Tree"), kRegistryDeleted);
  EXPECT_FALSE(raw_exists(sub(L"Tree")));
  EXPECT_EQ(key.delete_subkey(L"Tree"), kRegistryNotFound);
  // An empty name gets its own result and is not taken to mean the open key, which would delete
  // far more than was asked for.
  EXPECT_EQ(key.delete_subkey(L""), kRegistryMissingName);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  RegistryKey closed;
  EXPECT_EQ(closed.delete_subkey(L"Tree"), kRegistryNotFound);
}

TEST_F(RegistryTest, DeletingByPathText) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  // Root names are accepted short or long, in either case, with or without a leading backslash.
  const wchar_t* spellings[] = {L"HKCU\\", L"hkcu\\", L"\\HKEY_CURRENT_USER\\", L"HKEY_CURRENT_USER\\"};
  for (const wchar_t* root : spellings) {
    // Each round deletes the whole tree, so it has to be built again for the next spelling.
    ASSERT_NE(key.open_below(L"ByPath\\Nested\\Deeper", 0, kRegistryReadWrite), 0);
    key.close();
    const std::wstring path = root + sub(L"ByPath");
    EXPECT_EQ(key.delete_key_path(path.c_str()), kRegistryDeleted) << testing::PrintToString(path);
    EXPECT_FALSE(raw_exists(sub(L"ByPath")));
  }
  EXPECT_EQ(key.depth(), 1);  // the parent's opening was undone
  EXPECT_EQ(key.delete_key_path((L"HKCU\\" + sub(L"ByPath")).c_str()), kRegistryNotFound);
  // A missing parent counts the same as a missing key.
  EXPECT_EQ(key.delete_key_path((L"HKCU\\" + sub(L"NoParent\\X")).c_str()), kRegistryNotFound);
  // The root name must match as a whole. HKCUX begins with HKCU and is still unknown, so nothing
  // is deleted.
  EXPECT_EQ(key.delete_key_path((L"HKCUX\\" + sub(L"ByPath")).c_str()), kRegistryMissingName);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
  EXPECT_EQ(key.delete_key_path(("HKCU\\" + b(String::format("%ls", sub(L"Gone").c_str()))).c_str()),
            kRegistryNotFound);
}

TEST_F(RegistryTest, EnumeratingSubkeys) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_CURRENT_USER, base_.c_str(), 0, kRegistryReadWrite), 0);
  EXPECT_TRUE(key.is_empty());
  EXPECT_EQ(key.subkey_count(), 0);
  // Windows allows 255 characters in a key name, so this one is valid and must come back whole.
  const std::wstring long_name(230, L'k');  // longer than a 199-character buffer
  for (const std::wstring& name : {std::wstring(L"One"), std::wstring(L"Two"), long_name}) {
    ASSERT_NE(key.open_below(name.c_str(), 0, kRegistryReadWrite), 0);
    key.close();
  }
  std::vector<String> names;
  // An arbitrary code is set first, so the zero below shows that a successful enumeration resets
  // the last error and does not leave the end-of-list code of the system call behind.
  SetLastError(1234);
  EXPECT_EQ(key.enumerate_subkeys(names), 3);
  EXPECT_EQ(GetLastError(), 0u);
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::wstring> seen;
  for (const String& name : names) seen.push_back(w(name));
  // The names are searched and not compared by position, because the system promises no order.
  EXPECT_NE(std::find(seen.begin(), seen.end(), long_name), seen.end());
  EXPECT_EQ(key.subkey_count(), 3);
  EXPECT_FALSE(key.is_empty());

  // This key is left open, so is_empty now asks about Valued, which has no subkeys and one value.
  ASSERT_NE(key.open_below(L"Valued", 0, kRegistryReadWrite), 0);
  ASSERT_TRUE(key.write_number(L"n", 1));
  EXPECT_FALSE(key.is_empty());  // a value is content too
  RegistryKey closed;
  // -1 keeps a failure apart from an open key without subkeys, which gives 0.
  EXPECT_EQ(closed.subkey_count(), -1);
}

TEST_F(RegistryTest, PathTextReadsAndWrites) {
  // The last part of the path is the value name and the parts before it are the key. Writing
  // creates the missing key At.
  const std::wstring value_path = L"\\HKCU\\" + sub(L"At\\Name");
  ASSERT_TRUE(write_text_at(value_path.c_str(), L"v1"));
  EXPECT_EQ(w(read_text_at(value_path.c_str(), L"none")), L"v1");
  // The same value is now reached through the 8-bit overloads, and the wide read after the write
  // shows that both kinds work on one stored text.
  const std::string narrow_path = b(String::format("\\hkcu\\%ls\\At\\Name", base_.c_str()));
  EXPECT_EQ(b(read_text_at(narrow_path.c_str(), "none")), "v1");
  ASSERT_TRUE(write_text_at(narrow_path.c_str(), "v2"));
  EXPECT_EQ(w(read_text_at(value_path.c_str(), L"none")), L"v2");

  // Reading creates the key unless told to only open it.
  const std::wstring only = L"\\HKCU\\" + sub(L"OnlyOpen\\Name");
  EXPECT_EQ(w(read_text_at(only.c_str(), L"none", RegistryValueFlags::OpenOnly)), L"none");
  EXPECT_FALSE(raw_exists(sub(L"OnlyOpen")));
  // Returns the fallback just as the read before it, but leaves an empty key behind. Callers who
  // only want to look have to pass OpenOnly.
  EXPECT_EQ(w(read_text_at(only.c_str(), L"none")), L"none");
  EXPECT_TRUE(raw_exists(sub(L"OnlyOpen")));

  EXPECT_EQ(w(read_text_at(L"\\HKXX\\Software\\Name", L"none")), L"none");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
  EXPECT_FALSE(write_text_at(L"HKCU\\Software\\Name", L"x"));  // the named form is not a bracketed path
}

TEST_F(RegistryTest, KeyExists) {
  ASSERT_TRUE(write_text_at((L"\\HKCU\\" + sub(L"Here\\v")).c_str(), L"x"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, sub(L"Here").c_str(), true));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, sub(L"Here").c_str(), false));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, sub(L"Missing").c_str(), true));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // A path of blanks is refused as an argument. If it were taken as empty it would name the root
  // itself, which is there.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L"  ", true));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// A 32-bit process on 64-bit Windows: the view bits decide whether a key below
// HKLM\Software lands in the 64-bit registry or under WOW6432Node.
TEST_F(RegistryTest, ExplicitViewsOnSixtyFourBitWindows) {
  if (!is_64bit_windows()) GTEST_SKIP() << "one registry view on 32-bit Windows";
  // The process id is part of the name because HKEY_LOCAL_MACHINE is shared by all runs on the
  // machine.
  const std::wstring leaf = L"CavalonTests\\View-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring name = L"Software\\" + leaf;
  const std::wstring redirected = L"Software\\WOW6432Node\\" + leaf;
  // A guard is needed because a failed ASSERT returns from the middle of the test, and the
  // fixture's TearDown removes only keys under HKEY_CURRENT_USER.
  auto cleanup = scope_exit([&] {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, name.c_str());
    HKEY software = nullptr;
    // RegDeleteTreeW takes no view argument. The 64-bit side is reached through a parent handle
    // opened with KEY_WOW64_64KEY, as the plain call above works in the view of the process.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &software) == 0) {
      RegDeleteTreeW(software, leaf.c_str());
      RegCloseKey(software);
    }
    // The shared parent exists in both views. RegDeleteKeyExW refuses a key that still has
    // subkeys, so the keys of another run stay.
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\CavalonTests", view, 0);
  });
  {
    RegistryKey key;
    ASSERT_NE(key.open(HKEY_LOCAL_MACHINE, name.c_str(), 0, kRegistryReadWrite | kRegistryView64), 0);
    ASSERT_TRUE(key.write_text(L"Seen", L"64"));
  }
  // The key must be there in the 64-bit view alone, neither in the 32-bit view nor at the place
  // where that view is kept.
  EXPECT_TRUE(raw_exists(name, KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(raw_exists(name, KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(raw_exists(redirected, KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE));
  {
    RegistryKey key;
    ASSERT_NE(key.open(HKEY_LOCAL_MACHINE, name.c_str(), 0, kRegistryReadWrite | kRegistryView32), 0);
    ASSERT_TRUE(key.write_text(L"Seen", L"32"));
  }
  EXPECT_TRUE(raw_exists(redirected, KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE));
  // Both reads use the same path text, and only the view argument decides between "64" and "32".
  EXPECT_EQ(w(read_text_at((L"\\HKLM\\" + name + L"\\Seen").c_str(), L"", RegistryValueFlags::OpenOnly,
                           kRegistryView64)),
            L"64");
  EXPECT_EQ(w(read_text_at((L"\\HKLM\\" + name + L"\\Seen").c_str(), L"", RegistryValueFlags::OpenOnly,
                           kRegistryView32)),
            L"32");

  // Deleting in one view leaves the other one alone.
  RegistryKey key;
  // Of a view argument only the view bits count.
  EXPECT_EQ(key.delete_key_path((L"HKLM\\" + name).c_str(), 0, kRegistryView64 | KEY_SET_VALUE), kRegistryDeleted);
  // The 32-bit key must outlive the first deletion. It is removed by the second one, with the
  // other view.
  EXPECT_FALSE(raw_exists(name, KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE));
  EXPECT_TRUE(raw_exists(name, KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(key.delete_key_path((L"HKLM\\" + name).c_str(), 0, kRegistryView32), kRegistryDeleted);
  EXPECT_FALSE(raw_exists(name, KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE));
}

// Gives the text form of the user's SID, which is also the name of that user's hive under
// HKEY_USERS. An empty text means that one of the calls failed.
std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  BYTE buffer[512];
  DWORD size = 0;
  std::wstring sid;
  // The SID that TOKEN_USER points to lies in the same buffer, so it has to be converted while the
  // buffer is alive. 512 bytes are enough, as a SID takes at most 68.
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
      sid = text;
      // ConvertSidToStringSidW allocates the text, and the caller has to release it with
      // LocalFree.
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

// Every-user operations against a profile list of the test's own making:
// the current user, a profile whose hive is not loaded, and stand-in hives
// below HKEY_USERS for the fallback.
class RegistryAllUsersTest : public RegistryTest {
 protected:
  void SetUp() override {
    // Comes first because it sets base_, from which user_key_ is built.
    RegistryTest::SetUp();
    sid_ = current_user_sid();
    ASSERT_FALSE(sid_.empty());
    user_key_ = base_ + L"\\AllUsers";
  }
  void TearDown() override {
    // The replaced profile list is dropped before its key is deleted, so later tests do not work
    // with a list that is gone.
    UserProfileListForTesting::set_key(nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, base_.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\CavalonTests");
    // Only hives entered by make_hive are deleted here. The real hives of users are under
    // HKEY_USERS too and must not get into this list.
    for (const std::wstring& hive : extra_hives_) RegDeleteTreeW(HKEY_USERS, hive.c_str());
    RegistryTest::TearDown();
  }
  void use_profile_list(const std::vector<std::wstring>& ids) {
    // A profile list is a key with one subkey per user, named by SID. Empty subkeys are enough for
    // these tests.
    for (const std::wstring& id : ids) {
      HKEY h = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base_ + L"\\ProfileList\\" + id).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &h, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(h);
    }
    // Kept in a member so that the text passed to set_key lives until TearDown has taken it back.
    profile_list_ = base_ + L"\\ProfileList";
    UserProfileListForTesting::set_key(profile_list_.c_str());
  }
  // Returns false instead of failing, because a system may not allow new keys directly under
  // HKEY_USERS and the test then wants to skip. The name is recorded only once the key exists.
  bool make_hive(const std::wstring& name) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_USERS, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != 0)
      return false;
    RegCloseKey(h);
    extra_hives_.push_back(name);
    return true;
  }
  std::wstring value_in(const std::wstring& hive, const wchar_t* name) {
    wchar_t data[256] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_USERS, (hive + L"\\" + user_key_).c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != 0)
      return L"<none>";
    return data;
  }

  std::wstring sid_, user_key_, profile_list_;
  std::vector<std::wstring> extra_hives_;
};

TEST_F(RegistryAllUsersTest, ProfileListGivesTheIds) {
  // The second id is made up and has no hive under HKEY_USERS. It counts as a profile, hence two
  // ids, but there is no place to write to for it.
  use_profile_list({sid_, L"S-1-5-21-1-2-3-4242"});
  std::vector<String> ids;
  ASSERT_TRUE(user_profile_ids(ids));
  ASSERT_EQ(ids.size(), 2u);

  // The unloaded profile is skipped without failing the operation.
  const wchar_t text[] = L"all";
  ASSERT_TRUE(write_value_for_all_users(user_key_.c_str(), L"V", REG_SZ, text, sizeof text));
  EXPECT_EQ(value_in(sid_, L"V"), L"all");
  // HKEY_CURRENT_USER is the same hive as the one under the user's SID, so the value must show up
  // by both ways.
  EXPECT_EQ(w(read_text_at((L"\\HKCU\\" + user_key_ + L"\\V").c_str(), L"")), L"all");
  const wchar_t other[] = L"other";
  // The path may start with a backslash. KeepExisting works per user as it does for a single key:
  // the call succeeds and "all" stays.
  ASSERT_TRUE(write_value_for_all_users((L"\\" + user_key_).c_str(), L"V", REG_SZ, other, sizeof other, 0,
                                        RegistryValueFlags::KeepExisting));
  EXPECT_EQ(value_in(sid_, L"V"), L"all");

  ASSERT_TRUE(create_key_for_all_users((user_key_ + L"\\Created").c_str()));
  EXPECT_TRUE(raw_exists(user_key_ + L"\\Created"));
  ASSERT_TRUE(delete_key_for_all_users((user_key_ + L"\\Created").c_str()));
  EXPECT_FALSE(raw_exists(user_key_ + L"\\Created"));

  // Deleting the last value can take the emptied key along.
  ASSERT_TRUE(delete_value_for_all_users(user_key_.c_str(), L"V"));
  // Without DeleteEmptyKey the key stays even though its last value is gone. The value is written
  // again so that the next call has something to delete.
  EXPECT_TRUE(raw_exists(user_key_));
  ASSERT_TRUE(write_value_for_all_users(user_key_.c_str(), L"V", REG_SZ, text, sizeof text));
  ASSERT_TRUE(delete_value_for_all_users(user_key_.c_str(), L"V", RegistryDeleteFlags::DeleteEmptyKey));
  EXPECT_FALSE(raw_exists(user_key_));
  EXPECT_TRUE(delete_value_for_all_users(user_key_.c_str(), L"V"));  // nothing left to delete is no failure
}

TEST_F(RegistryAllUsersTest, WithoutProfileListEveryLoadedHiveButDefaultAndClasses) {
  // Naming a key that does not exist forces the fallback, which goes through the hives loaded
  // under HKEY_USERS.
  UserProfileListForTesting::set_key(L"Software\\CavalonTests\\NoProfileListHere");
  // Has the form of a user's SID, so it passes for a loaded user hive. Its twin ending in _Classes
  // stands for the per-user classes hive, which Windows loads beside the real one and which must
  // be left out.
  const std::wstring stand_in = L"S-1-5-21-7-7-7-" + std::to_wstring(GetCurrentProcessId());
  if (!make_hive(stand_in) || !make_hive(stand_in + L"_Classes"))
    GTEST_SKIP() << "this system loads no hives by key creation";
  std::vector<String> ids;
  ASSERT_TRUE(user_profile_ids(ids));
  std::vector<std::wstring> seen;
  for (const String& id : ids) seen.push_back(w(id));
  // The ids are searched and not counted, since other users may be logged on and their hives are
  // then listed as well.
  EXPECT_NE(std::find(seen.begin(), seen.end(), sid_), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), stand_in), seen.end());
  for (const std::wstring& id : seen) {
    EXPECT_NE(id, L".DEFAULT");
    EXPECT_EQ(id.find(L"_Classes"), std::wstring::npos) << testing::PrintToString(id);
  }

  const wchar_t text[] = L"each";
  ASSERT_TRUE(write_value_for_all_users(user_key_.c_str(), L"V", REG_SZ, text, sizeof text));
  EXPECT_EQ(value_in(sid_, L"V"), L"each");
  EXPECT_EQ(value_in(stand_in, L"V"), L"each");
  EXPECT_EQ(value_in(stand_in + L"_Classes", L"V"), L"<none>");
  EXPECT_EQ(value_in(L".DEFAULT", L"V"), L"<none>");
  ASSERT_TRUE(delete_key_for_all_users(user_key_.c_str()));
  EXPECT_EQ(value_in(stand_in, L"V"), L"<none>");
  EXPECT_EQ(value_in(sid_, L"V"), L"<none>");
}

}  // namespace
}  // namespace cavalon
