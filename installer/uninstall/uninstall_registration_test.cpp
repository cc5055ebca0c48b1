/*
 * Checks the registration on two levels. The plan tests feed records to registration_values and
 * look at the planned names, kinds and deletions without a registry. The fixture tests write real
 * keys below the uninstall root in HKEY_LOCAL_MACHINE, look at them through plain Win32 calls, and
 * compare that with what the reader returns and what the error report says. Most cases start from
 * sample_registration and change the few fields they are about, so a change to the sample can
 * shift expected numbers in several tests.
 */
#include "installer/uninstall/uninstall_registration.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/scratch_folder_for_testing.h"
#include "format/product_flags.h"

namespace cavalon {
namespace {

// Built from pointer and length rather than up to a terminator, so a stray null inside a text
// would show in a comparison.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }
// Widens char by char, which is right for ASCII alone; it is used for test names.
std::wstring wide_of(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

// A product as an installation would register it.
ProductRegistration sample_registration(const std::wstring& name) {
  // Nearly every field differs from its default, so that a value lost or swapped on the way
  // through the registry shows in the round trip. displayIcon and extraValues stay empty for the
  // tests to supply.
  ProductRegistration r;
  r.registrationName = String(name.c_str());
  r.uninstallerPath = String(L"C:\\Program Files\\Demo\\Uninstall\\Uninstall.exe");
  r.installerPath = String(L"D:\\setup.exe");
  r.displayName = String(L"Demo \u00C9dition");
  r.publisher = String(L"Acme");
  r.bitness = 1;
  r.displayVersion = String("2.5.1");
  r.noDowngradeBelow = String("2.0");
  r.productRegistry = String(L"Acme\\Demo");
  r.startMenuFolder = String(L"Acme Demo");
  r.sharedPath = String(L"C:\\Program Files\\Common Files\\Acme");
  r.productFonts = String("\"Demo Sans\" \"demo.ttf\" ");
  // Bit 15 makes the reader fetch the bitmap values, and bit 63 proves that the whole 64-bit word
  // survives its trip as decimal text.
  r.productFlags = flags::bit(2) | flags::bit(15) | flags::bit(63);
  // The top bit is set, so a signed 32-bit conversion on the way would change the text or the
  // value read back.
  r.productFlags2 = 0x80000020u;
  r.uninstallBatch1 = String("echo before");
  r.uninstallBatch2 = String("echo after");
  r.sharedFiles = String("\"C:\\Windows\\system32\\x.dll\";\"C:\\Windows\\system32\\y.ocx^\"");
  r.uninstallSubdir = String(L"Uninstall");
  r.addToPathSubfolder = String(L"bin");
  r.shortcutMode = 1;
  r.notifyUrl = String("http://example.test/bye");
  r.supportOffer = String("Call us");
  r.desktopFolder = String(L"Demo Folder");
  // Seven bytes above 5 KiB, so the expected EstimatedSize of 5 also shows that the remainder is
  // dropped.
  r.installedBytes = 5 * 1024 + 7;
  r.displayTitle = String(L"Demo Setup");
  r.titleColor = 0x00FFFFFF;
  r.titleSize = 1.25;
  r.topColor = 0x00FF0000;
  r.bottomColor = 0x00000000;
  // Set by hand to agree with the two different colours above; registration_values goes by this
  // field and does not compare the colours itself.
  r.monoColor = false;
  r.titleShadow = 3;
  r.titlePosition = 2;
  r.titleFont = String("Times New Roman");
  r.taskbarText = String(L"Demo");
  r.copyrightText = String(L"\u00A9 Acme");
  r.copyrightFont = String("Arial");
  r.copyrightSize = 0.8;
  r.copyrightColor = String("16777215");
  r.copyrightPos = 6;
  r.hasBitmap = true;
  r.bitmapSize = 40;
  r.bitmapTpi = 96;
  r.stretchMode = 1;
  r.installLocation = String(L"C:\\Program Files\\Demo");
  r.installDate = String("20261218");
  return r;
}

// The name is 8-bit and the data UTF-16, the forms that plan_extra_value expects; it widens the
// name and uses the data as it is.
UninstallValue extra(const char* name, uint8_t type, const wchar_t* data) {
  UninstallValue v;
  v.valueName = String(name);
  v.type = type;
  v.data = String(data);
  return v;
}

// Gives the first entry of that name and ignores the subkey, so a test must not use one name in
// two keys. Null means that the plan has no entry at all, which is different from an entry of kind
// kDeleted.
const RegistrationValue* find(const RegistrationPlan& plan, const wchar_t* name) {
  for (const RegistrationValue& v : plan.values)
    if (v.name.equals(name)) return &v;
  return nullptr;
}

TEST(RegistrationPlanTest, ValuesComeInTheirOrderWithTheirTypes) {
  ProductRegistration r = sample_registration(L"Demo");
  r.extraValues = {extra("HelpLink", 1, L"http://example.test/help")};
  const RegistrationPlan plan = registration_values(r);
  ASSERT_FALSE(plan.damagedConfiguration);
  std::vector<std::wstring> names;
  for (const RegistrationValue& v : plan.values) names.push_back(w(v.name));
  // Compared as a whole, so a value that is added, dropped or moved fails the test.
  // UninstallString has to lead because the writer relies on the first entry, and HelpLink shows
  // that further values come just before the last two.
  const std::vector<std::wstring> expected = {
      L"UninstallString", L"QuietUninstallString", L"DisplayName", L"InstallSource", L"Publisher", L"Bitness",
      L"DisplayVersion", L"NoDowngradeBelow", L"DisplayIcon", L"VersionMajor", L"VersionMinor", L"ProductRegistry",
      L"ProductStartMenu", L"SharedPath", L"ProductFonts", L"ProductFlags", L"ProductFlags2", L"UninstallBatch1",
      L"UninstallBatch2", L"SharedFiles", L"UninstallSubdir", L"AddToPathSubfolder", L"ShortcutMode", L"NotifyURL",
      L"SupportOffer", L"DesktopFolder", L"EstimatedSize", L"DisplayTitle", L"TitleColor", L"TitleSize",
      L"TopColor", L"BottomColor", L"MonoColor", L"TitleShadow", L"TitlePosition", L"TitleFont", L"TaskbarText",
      L"CopyrightText", L"CopyrightFont", L"CopyrightSize", L"CopyrightColor", L"CopyrightPos", L"BitmapSize",
      L"BitmapTPI", L"StretchMode", L"HelpLink", L"InstallLocation", L"InstallDate"};
  EXPECT_EQ(names, expected);

  using Kind = RegistrationValueKind;
  EXPECT_EQ(w(plan.values[0].text), L"\"C:\\Program Files\\Demo\\Uninstall\\Uninstall.exe\" /u:\"Demo\"");
  EXPECT_EQ(w(plan.values[1].text), L"\"C:\\Program Files\\Demo\\Uninstall\\Uninstall.exe\" /a /u:\"Demo\"");
  EXPECT_EQ(find(plan, L"DisplayName")->kind, Kind::kWideText);
  EXPECT_EQ(find(plan, L"DisplayVersion")->kind, Kind::kText);
  EXPECT_EQ(find(plan, L"Bitness")->number, 1u);
  // Bits 63, 15 and 2 together: 9223372036854775808 + 32768 + 4.
  EXPECT_EQ(b(find(plan, L"ProductFlags")->text), "9223372036854808580");
  EXPECT_EQ(b(find(plan, L"ProductFlags2")->text), "2147483680");
  EXPECT_EQ(find(plan, L"EstimatedSize")->number, 5u);
  EXPECT_EQ(find(plan, L"TitleSize")->kind, Kind::kReal);
  EXPECT_EQ(find(plan, L"BottomColor")->kind, Kind::kNumber);
  EXPECT_EQ(find(plan, L"MonoColor")->number, 0u);
  // The sample names no icon file, yet the entry must be there as a deletion so that an old
  // DisplayIcon disappears.
  EXPECT_EQ(find(plan, L"DisplayIcon")->kind, Kind::kDeleted) << "no icon";
  EXPECT_EQ(b(find(plan, L"InstallDate")->text), "20261218");
}

TEST(RegistrationPlanTest, VersionSplitsAtItsFirstDot) {
  struct Case {
    const char* version;
    bool split;
    uint32_t major, minor;
  };
  // "10.04" gives the minor number 4, as the digits are read in base 10 and the leading zero does
  // not count. "3." has a dot and so stores a minor of 0, while "7" and the empty version have
  // none and delete both values.
  const Case cases[] = {{"2.5.1", true, 2, 5}, {"7", false, 0, 0}, {"10.04", true, 10, 4},
                        {"3.", true, 3, 0},    {"", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ProductRegistration r = sample_registration(L"Demo");
    r.displayVersion = String(c.version);
    const RegistrationPlan plan = registration_values(r);
    const RegistrationValue* major = find(plan, L"VersionMajor");
    const RegistrationValue* minor = find(plan, L"VersionMinor");
    ASSERT_TRUE(major && minor);
    EXPECT_EQ(major->kind, c.split ? RegistrationValueKind::kNumber : RegistrationValueKind::kDeleted);
    EXPECT_EQ(minor->kind, c.split ? RegistrationValueKind::kNumber : RegistrationValueKind::kDeleted);
    if (c.split) {
      EXPECT_EQ(major->number, c.major);
      EXPECT_EQ(minor->number, c.minor);
    }
  }
}

TEST(RegistrationPlanTest, EstimatedSizeIsWholeKilobytesThatFitIn32Bits) {
  struct Case {
    uint64_t bytes;
    bool written;
    uint32_t kilobytes;
  };
  // Both edges of the range: 1,023 bytes are less than one unit, and the fifth case is the largest
  // size that still rounds down to 0xFFFFFFFF. One byte more would make 0x100000000 units, the
  // last case, which no longer fits.
  const Case cases[] = {{0, false, 0},
                        {1023, false, 0},
                        {1024, true, 1},
                        {2047, true, 1},
                        {uint64_t(0xFFFFFFFFu) * 1024 + 1023, true, 0xFFFFFFFFu},
                        {uint64_t(0x100000000ull) * 1024, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ProductRegistration r = sample_registration(L"Demo");
    r.installedBytes = c.bytes;
    const RegistrationValue* size = find(registration_values(r), L"EstimatedSize");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->kind, c.written ? RegistrationValueKind::kNumber : RegistrationValueKind::kDeleted);
    if (c.written) {
      EXPECT_EQ(size->number, c.kilobytes);
    }
  }
}

TEST(RegistrationPlanTest, EmptyAndSingleColouredValuesAreDeleted) {
  ProductRegistration r = sample_registration(L"Demo");
  r.publisher = String();
  r.displayVersion = String();
  r.productRegistry = String();
  r.shortcutMode = 0;
  r.uninstallBatch1 = String();
  // The sample's two colours still differ here, which shows that the flag alone decides about
  // BottomColor.
  r.monoColor = true;
  r.hasBitmap = false;
  const RegistrationPlan plan = registration_values(r);
  for (const wchar_t* name : {L"Publisher", L"DisplayVersion", L"ProductRegistry", L"ShortcutMode", L"UninstallBatch1",
                              L"BottomColor", L"BitmapSize", L"BitmapTPI", L"StretchMode"}) {
    ASSERT_TRUE(find(plan, name)) << testing::PrintToString(std::wstring(name));
    EXPECT_EQ(find(plan, name)->kind, RegistrationValueKind::kDeleted) << testing::PrintToString(std::wstring(name));
  }
  // MonoColor is stored even when BottomColor goes.
  EXPECT_EQ(find(plan, L"MonoColor")->number, 1u);
  // Values without the deletion rule stay, empty or not.
  EXPECT_EQ(find(plan, L"UninstallBatch2")->kind, RegistrationValueKind::kText);
  // A bitmap without a resolution: BitmapTPI is deleted by itself, and the other two values stay.
  r.hasBitmap = true;
  r.bitmapTpi = -1;
  const RegistrationPlan with_bitmap = registration_values(r);
  EXPECT_EQ(find(with_bitmap, L"BitmapSize")->kind, RegistrationValueKind::kNumber);
  EXPECT_EQ(find(with_bitmap, L"BitmapTPI")->kind, RegistrationValueKind::kDeleted);
  EXPECT_EQ(find(with_bitmap, L"StretchMode")->kind, RegistrationValueKind::kNumber);
}

TEST(RegistrationPlanTest, ConfiguredValuesTakeTheirTypeAndSubkey) {
  ProductRegistration r = sample_registration(L"Demo");
  // One entry for each outcome: types 1, 2 and 4 with data, a text that is empty and a number that
  // is 0. The last two must turn into deletions although their types are valid.
  r.extraValues = {extra("Comments", 1, L"Hello"),        extra("Empty", 1, L""),
                   extra("Readme", 2, L"%ProgramFiles%"), extra("Support\\Line\\Phone", 4, L"1234"),
                   extra("NoModify", 4, L"0")};
  const RegistrationPlan plan = registration_values(r);
  ASSERT_FALSE(plan.damagedConfiguration);
  using Kind = RegistrationValueKind;
  EXPECT_EQ(find(plan, L"Comments")->kind, Kind::kWideText);
  EXPECT_EQ(find(plan, L"Empty")->kind, Kind::kDeleted);
  EXPECT_EQ(find(plan, L"Readme")->kind, Kind::kExpandableText);
  const RegistrationValue* phone = find(plan, L"Phone");
  ASSERT_TRUE(phone);
  // Split at the last of two backslashes, so the nested part stays together in the subkey.
  EXPECT_EQ(w(phone->subkey), L"Support\\Line");
  EXPECT_EQ(phone->kind, Kind::kNumber);
  EXPECT_EQ(phone->number, 1234u);
  EXPECT_TRUE(phone->configured);
  EXPECT_EQ(find(plan, L"NoModify")->kind, Kind::kDeleted);
  EXPECT_FALSE(find(plan, L"DisplayName")->configured);

  // Type 3 is none of the accepted 1, 2 and 4; the flag is set in the plan and nothing is thrown
  // or ended at this level.
  r.extraValues = {extra("Odd", 3, L"x")};
  EXPECT_TRUE(registration_values(r).damagedConfiguration);
}

TEST(RegistrationOfInstallationTest, TakesTheRunsDecisionsAndTheConfiguration) {
  InstallationSettings s;
  s.uninstallKeyName = String(L"Demo Key");
  s.productName = String(L"Demo");
  s.companyName = String(L"Acme");
  s.productVersion = String(L"2.5");
  s.productVersionNarrow = String("2.5");
  // Equal colours, from which the record must derive monoColor.
  s.topColor = s.bottomColor = 0x123456;
  s.copyrightColor = 0xABCDEF;
  s.bitmapSize = 50;
  // All 32 bits set in the unsigned setting, expected as -1 in the record.
  s.bitmapTpi = 0xFFFFFFFFu;
  s.batches[kUninstallBatch1] = String(L"echo one");
  RunState state;
  state.productFlags = flags::bit(2) | flags::bit(15);
  state.installPath = String(L"C:\\Demo");
  // Comes from the run state, so the record has to take the folder decided during the run.
  state.startMenuFolder = String(L"Chosen");
  RegistrationFacts facts;
  facts.today.wYear = 2026;
  // One-digit month and day, so the expected "20260309" proves the padding with zeros.
  facts.today.wMonth = 3;
  facts.today.wDay = 9;
  const ProductRegistration r = registration_of_installation(s, state, facts);
  EXPECT_EQ(w(r.registrationName), L"Demo Key");
  EXPECT_EQ(b(r.displayVersion), "2.5");
  EXPECT_EQ(w(r.startMenuFolder), L"Chosen");
  EXPECT_EQ(w(r.installLocation), L"C:\\Demo");
  EXPECT_TRUE(r.monoColor);
  EXPECT_EQ(b(r.copyrightColor), "11259375");
  EXPECT_TRUE(r.hasBitmap);
  EXPECT_EQ(r.bitmapTpi, -1);
  EXPECT_EQ(b(r.uninstallBatch1), "echo one");
  EXPECT_EQ(b(r.installDate), "20260309");
  // The size of 50 stays and bit 15 goes, which must be enough to lose the bitmap.
  state.productFlags = flags::bit(2);
  EXPECT_FALSE(registration_of_installation(s, state, facts).hasBitmap);
}

// ---------------------------------------------------------------- registry

struct StoredValue {
  // Holds the raw bytes, terminator included, and equality covers the type too, so a text
  // rewritten as another registry type counts as a difference.
  DWORD type = 0;
  std::string data;
  bool operator==(const StoredValue& other) const { return type == other.type && data == other.data; }
};
using StoredKey = std::map<std::wstring, StoredValue>;

// Every value of a key below the uninstall root, read with plain Win32 calls.
StoredKey stored_values(const std::wstring& key_name) {
  // A key that cannot be opened gives an empty map, so a test that expects values should use at(),
  // which throws for a missing name. Subkeys are not listed; they need a call of their own with
  // the longer path.
  StoredKey values;
  HKEY key = nullptr;
  const std::wstring path = std::wstring(kUninstallRoot) + L"\\" + key_name;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Set anew on each pass, because RegEnumValueW overwrites both lengths with those of the value
    // it found. A name or data too large for the buffers ends the loop just as the end of the list
    // does.
    DWORD name_length = 256, type = 0, size = 0;
    BYTE data[8192];
    size = sizeof data;
    if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    values[name] = StoredValue{type, std::string(reinterpret_cast<char*>(data), size)};
  }
  RegCloseKey(key);
  return values;
}

void delete_key(const std::wstring& key_name) {
  // The result is ignored on purpose of cleanup: a key that does not exist is the wanted state.
  // The whole tree goes, so subkeys such as "Support" leave with it.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallRoot) + L"\\" + key_name).c_str());
}

// Gives each test its own key, scratch folder, journal and report. The key is removed before the
// test as well as after it, so leftovers of a run that broke off cannot satisfy an expectation.
class RegistrationRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep two runs at the same time, or two tests of one run,
    // from sharing a key.
    name_ = L"CavalonRegistrationTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            wide_of(testing::UnitTest::GetInstance()->current_test_info()->name());
    delete_key(name_);
  }
  void TearDown() override { delete_key(name_); }

  // The report and the journal are members and are not cleared here, so a second write in one test
  // adds to what the first one left.
  bool write(const ProductRegistration& r, const InstallationSettings& settings = InstallationSettings()) {
    return write_uninstall_registration(r, settings, String(folder_.path().c_str()), journal_, report_);
  }

  std::wstring name_;
  ScratchFolder folder_;
  UninstallJournal journal_;
  String report_;
};

TEST_F(RegistrationRegistryTest, WriteReadWriteGivesTheSameValues) {
  ProductRegistration first = sample_registration(name_);
  first.extraValues = {extra("Comments", 1, L"Hello"), extra("Readme", 2, L"%ProgramFiles%\\r.txt"),
                       extra("Support\\Phone", 4, L"1234")};
  InstallationSettings settings;
  settings.displayIconData = String("icon bytes");
  ASSERT_TRUE(write(first, settings));
  EXPECT_EQ(b(report_), "");
  // A snapshot of the key's own values, kept to be compared after the second write.
  const StoredKey written = stored_values(name_);
  EXPECT_EQ(written.at(L"DisplayVersion").type, DWORD(REG_SZ));
  EXPECT_EQ(written.at(L"Bitness").type, DWORD(REG_DWORD));
  EXPECT_EQ(written.at(L"Readme").type, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(written.at(L"Comments").type, DWORD(REG_SZ));
  EXPECT_EQ(written.count(L"Phone"), 0u) << "in its subkey";
  EXPECT_EQ(stored_values(name_ + L"\\Support").at(L"Phone").type, DWORD(REG_DWORD));
  // The icon lies in the uninstall folder and the uninstaller removes it.
  const std::wstring icon = folder_.file(kProductIconName);
  EXPECT_EQ(ScratchFolder::read(icon), "icon bytes");
  // REG_SZ data is UTF-16 with its terminator: two bytes for each character of the path and two
  // for the null.
  EXPECT_EQ(written.at(L"DisplayIcon").data, std::string(reinterpret_cast<const char*>(icon.c_str()), (icon.size() + 1) * 2));
  EXPECT_NE(b(journal_.item_lines()).find("product.ico\r\n"), std::string::npos);

  const RegistrationRead read = read_uninstall_registration(String(name_.c_str()));
  ASSERT_EQ(read.result, RegistrationReadResult::kFound);
  const ProductRegistration& back = read.values;
  EXPECT_EQ(w(back.displayName), w(first.displayName));
  EXPECT_EQ(back.productFlags, first.productFlags);
  EXPECT_EQ(back.productFlags2, first.productFlags2);
  // Compared exactly, so the stored form of a double has to keep its full value.
  EXPECT_EQ(back.titleSize, 1.25);
  EXPECT_EQ(back.copyrightSize, 0.8);
  EXPECT_EQ(w(back.copyrightText), w(first.copyrightText));
  EXPECT_EQ(back.bitmapTpi, 96);
  EXPECT_FALSE(back.monoColor);

  // What the uninstaller does not read comes from the installation again.
  ProductRegistration second = back;
  // These fields are not read back. displayIcon is not among them, because the write fills it in
  // again with the same path.
  second.uninstallerPath = first.uninstallerPath;
  second.installerPath = first.installerPath;
  second.publisher = first.publisher;
  second.noDowngradeBelow = first.noDowngradeBelow;
  second.installedBytes = first.installedBytes;
  second.extraValues = first.extraValues;
  second.installDate = first.installDate;
  ASSERT_TRUE(write(second, settings));
  // Any value that the reader drops, or turns into another form, would differ here, since the
  // second write starts from what was read.
  EXPECT_EQ(stored_values(name_), written);
}

TEST_F(RegistrationRegistryTest, AnUpdateRemovesWhatTheNewConfigurationLeavesEmpty) {
  ASSERT_TRUE(write(sample_registration(name_)));
  EXPECT_EQ(stored_values(name_).count(L"Publisher"), 1u);
  ProductRegistration update = sample_registration(name_);
  update.publisher = String();
  // Without a dot, so the VersionMajor and VersionMinor that "2.5.1" left must go, while
  // DisplayVersion itself is overwritten.
  update.displayVersion = String("7");
  update.monoColor = true;
  update.installedBytes = 1023;
  ASSERT_TRUE(write(update));
  const StoredKey values = stored_values(name_);
  for (const wchar_t* name : {L"Publisher", L"VersionMajor", L"VersionMinor", L"BottomColor", L"EstimatedSize"})
    EXPECT_EQ(values.count(name), 0u) << testing::PrintToString(std::wstring(name));
  // The length is given because the literal holds nulls: 7 and the terminator are two UTF-16
  // units, four bytes, even though the value was written as 8-bit text.
  EXPECT_EQ(values.at(L"DisplayVersion").data, std::string("7\0\0\0", 4)) << "L\"7\"";
}

TEST_F(RegistrationRegistryTest, ReadersApplyTheirDefaults) {
  EXPECT_EQ(read_uninstall_registration(String(name_.c_str())).result, RegistrationReadResult::kKeyMissing);
  HKEY key = nullptr;
  const std::wstring path = std::wstring(kUninstallRoot) + L"\\" + name_;
  // An empty key separates the two failures: it exists, so the result must change from kKeyMissing
  // to kInstallLocationMissing.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(read_uninstall_registration(String(name_.c_str())).result,
            RegistrationReadResult::kInstallLocationMissing);
  const wchar_t folder[] = L"C:\\Demo";
  // sizeof counts the terminator, which the data of a REG_SZ value should include.
  RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof folder);
  const char flags_text[] = "32768";  // bit 15: the bitmap values are read
  RegSetValueExA(key, "ProductFlags", 0, REG_SZ, reinterpret_cast<const BYTE*>(flags_text), sizeof flags_text);
  RegCloseKey(key);

  const RegistrationRead read = read_uninstall_registration(String(name_.c_str()));
  ASSERT_EQ(read.result, RegistrationReadResult::kFound);
  const ProductRegistration& r = read.values;
  EXPECT_EQ(w(r.displayName), name_);
  EXPECT_EQ(w(r.installLocation), L"C:\\Demo");
  EXPECT_EQ(r.productFlags, 32768u);
  EXPECT_EQ(r.productFlags2, 0u);
  EXPECT_EQ(r.bitness, 0);
  EXPECT_EQ(w(r.taskbarText), L"Setup");
  EXPECT_EQ(r.titleSize, 1.0);
  EXPECT_EQ(r.titleColor, uint32_t(GetSysColor(COLOR_WINDOWTEXT)));
  EXPECT_EQ(r.topColor, uint32_t(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(r.titleShadow, 1u);
  EXPECT_TRUE(r.monoColor);
  EXPECT_EQ(r.bottomColor, 0u);
  EXPECT_EQ(r.copyrightSize, 0.0);
  EXPECT_EQ(r.bitmapTpi, -1);
  // Bit 15 is set but no size is stored, so the size falls to 0 and hasBitmap must stay false.
  EXPECT_EQ(r.bitmapSize, 0);
  EXPECT_FALSE(r.hasBitmap);
  EXPECT_TRUE(r.displayTitle.empty());
  EXPECT_TRUE(r.uninstallBatch1.empty());
  EXPECT_TRUE(r.sharedFiles.empty());
}

TEST_F(RegistrationRegistryTest, AKeyTheRegistryRefusesLeavesTheTwoReportLines) {
  // A key name may hold at most 255 characters.
  ProductRegistration r = sample_registration(std::wstring(300, L'N'));
  EXPECT_FALSE(write(r));
  const std::string report = b(report_);
  // rfind with position 0 can match at the start alone, which makes it a test for a prefix.
  EXPECT_EQ(report.rfind("System error: ", 0), 0u) << report;
  const std::string tail = "\r\n\r\nUnable to save the uninstall information to the registry.  "
                           "Uninstall will not work properly.\r\n\r\n";
  // 14 is the length of "System error: ", so a longer report proves that a reason stands between
  // the two fixed parts.
  ASSERT_GT(report.size(), tail.size() + 14) << report;
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail) << report;
}

TEST_F(RegistrationRegistryTest, AConfiguredValueThatCannotBeWrittenIsReportedByName) {
  ProductRegistration r = sample_registration(name_);
  const std::string long_subkey(300, 'S');
  // The 300 characters exceed the limit for a key name, so the first entry fails at its subkey.
  // The second follows to show that the loop goes on and still writes to the uninstall key.
  r.extraValues = {extra((long_subkey + "\\Value").c_str(), 1, L"x"), extra("Fine", 1, L"y")};
  EXPECT_TRUE(write(r)) << "the key itself is written";
  const std::string report = b(report_);
  const std::string line = "Failed to save data in registry key \"" + long_subkey + "\\Value\": ";
  EXPECT_EQ(report.rfind(line, 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  EXPECT_EQ(report.find("Unable to save"), std::string::npos);
  EXPECT_EQ(stored_values(name_).count(L"Fine"), 1u);
}

}  // namespace
}  // namespace cavalon
