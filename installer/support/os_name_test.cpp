/*
 * Checks the numbers and names from os_name.cpp, mostly on records built by hand, so that releases
 * other than the running one can be tested. A table drives the main test: record_of turns each row
 * into a record, which then goes through OsVersionCode and both forms of os_name. The smaller
 * tests start from a table row, from windows10_pro_x64() or from a fresh record, and vary the mode
 * bits, the facts, the Wine version or the service-pack text. The last test reads the live system
 * and passes only under Wine reporting Windows 7. Names are compared as bytes through text().
 */
#include "installer/support/os_name.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// OsVersionCode singles out only workstations and Home Server 2011, so the rows expect the same
// numbers for DC as for SRV.
constexpr uint8_t WS = kProductWorkstation, DC = kProductDomainController, SRV = kProductServer;

// The rows fill these fields by position, so a field added in the middle shifts every row. Both
// names are what os_name gives with empty facts.
struct ReleaseCase {
  // Must be unique, since release() returns the first row with this text; it also labels a failing
  // row.
  const char* what;
  uint32_t platform, major, minor, build;
  uint8_t product_type;
  // Raw suite bits, which may be combined: 0x82 is 0x80 (Datacenter) and 0x2 (Enterprise), and
  // Server 2008 without an edition number then names both.
  uint16_t suite;
  bool server_r2, is_64bit;
  // 0 means that no edition number is known, which lets the suite bits add words to the Vista and
  // Server 2008 names.
  uint32_t edition;
  // Wide text, with the odd blanks of " B" and " A " kept on purpose: they exercise the separator
  // and the final trim.
  const wchar_t* service_pack;
  const char* long_name;
  const char* short_name;
  uint32_t code;
};

// Every release from Windows 95 to Server 2019, the editions that change a
// name, and the versions no release has.
const ReleaseCase kReleases[] = {
    {"Win32s", 0, 3, 10, 0, 0, 0, false, false, 0, L"", "Windows 3.10", "3.10", 0},
    {"95", 1, 4, 0, 950, 0, 0, false, false, 0, L"", "Windows 95", "95", 0},
    {"95 OSR2", 1, 4, 0, 1111, 0, 0, false, false, 0, L" B", "Windows 95 OSR2 B", "95", 0},
    {"98", 1, 4, 10, 1998, 0, 0, false, false, 0, L"", "Windows 98", "98", 0},
    {"98 SE", 1, 4, 10, 2222, 0, 0, false, false, 0, L" A ", "Windows 98 SE A", "98", 0},
    {"Me", 1, 4, 90, 3000, 0, 0, false, false, 0, L"", "Windows ME", "ME", 0},
    {"9x of another major", 1, 5, 0, 1, 0, 0, false, false, 0, L"", "Windows 9x 5.0", "9x 5.0", 0},
    {"NT 3.51", 2, 3, 51, 1057, 0, 0, false, false, 0, L"Service Pack 5", "Windows NT 3.51 Service Pack 5",
     "NT 3.51", 0},
    {"NT 4.0", 2, 4, 0, 1381, WS, 0, false, false, 0, L"Service Pack 6", "Windows NT 4.0 Service Pack 6", "NT 4.0",
     0},
    {"2000 Professional", 2, 5, 0, 2195, WS, 0, false, false, 0, L"Service Pack 4",
     "Windows 2000 Professional Service Pack 4", "2000", 0},
    {"2000 Advanced Server", 2, 5, 0, 2195, SRV, 0x2, false, false, 0, L"", "Windows 2000 Advanced Server", "2000",
     0},
    {"2000 Datacenter Server", 2, 5, 0, 2195, SRV, 0x80, false, false, 0, L"", "Windows 2000 Datacenter Server",
     "2000", 0},
    {"2000 Server", 2, 5, 0, 2195, DC, 0, false, false, 0, L"", "Windows 2000 Server", "2000", 0},
    {"XP Professional", 2, 5, 1, 2600, WS, 0, false, false, 0, L"Service Pack 3",
     "Windows XP Professional Service Pack 3", "XP", 20},
    {"XP Home", 2, 5, 1, 2600, WS, 0x200, false, false, 0, L"", "Windows XP Home", "XP", 20},
    {"XP Embedded", 2, 5, 1, 2600, WS, 0x40, false, false, 0, L"", "Windows XP Professional Embedded", "XP", 20},
    {"XP Professional x64", 2, 5, 2, 3790, WS, 0, false, true, 0, L"Service Pack 2",
     "Windows XP Professional Service Pack 2", "XP", 24},
    {"NT 5.2 workstation on 32-bit", 2, 5, 2, 3790, WS, 0, false, false, 0, L"", "Windows Server 2003", "2003", 20},
    {"Server 2003", 2, 5, 2, 3790, SRV, 0, false, false, 0, L"", "Windows Server 2003", "2003", 22},
    {"Server 2003 Enterprise", 2, 5, 2, 3790, DC, 0x2, false, false, 0, L"Service Pack 1",
     "Windows Server 2003 Enterprise Service Pack 1", "2003", 22},
    {"Server 2003 Web", 2, 5, 2, 3790, SRV, 0x400, false, false, 0, L"", "Windows Server 2003 Web", "2003", 22},
    {"Compute Cluster Server 2003", 2, 5, 2, 3790, SRV, 0x4000, false, true, 0, L"",
     "Windows Server 2003 Compute Cluster", "2003", 22},
    {"Storage Server 2003", 2, 5, 2, 3790, SRV, 0x2000, false, false, 0, L"", "Windows Storage Server 2003", "2003",
     22},
    {"Server 2003 R2 Datacenter", 2, 5, 2, 3790, SRV, 0x80, true, true, 0, L"Service Pack 2",
     "Windows Server 2003 R2 Datacenter Service Pack 2", "2003", 26},
    {"Home Server", 2, 5, 2, 3790, SRV, 0x8000, false, false, 0, L"", "Windows Home Server", "XP", 28},
    {"NT 5.3", 2, 5, 3, 1, WS, 0, false, false, 0, L"", "Windows NT 5.3", "NT 5.3", 0},
    {"Vista Business", 2, 6, 0, 6000, WS, 0, false, false, 6, L"", "Windows Vista Business", "Vista", 30},
    {"Vista Home Premium x64", 2, 6, 0, 6002, WS, 0x200, false, true, 3, L"Service Pack 2",
     "Windows Vista Home Premium x64 Service Pack 2", "Vista", 30},
    {"Vista Home without an edition number", 2, 6, 0, 6000, WS, 0x200, false, false, 0, L"", "Windows Vista Home",
     "Vista", 30},
    {"Server 2008 without an edition number", 2, 6, 0, 6001, SRV, 0x82, false, false, 0, L"",
     "Windows Server 2008 Datacenter Enterprise", "2008", 32},
    {"Server 2008 Standard x64", 2, 6, 0, 6002, DC, 0x2, false, true, 7, L"Service Pack 2",
     "Windows Server 2008 Server Standard x64 Service Pack 2", "2008", 32},
    {"7 Professional x64 SP1", 2, 6, 1, 7601, WS, 0, false, true, 48, L"Service Pack 1",
     "Windows 7 Professional x64 Service Pack 1", "7", 36},
    {"7 Home Premium", 2, 6, 1, 7600, WS, 0x200, false, false, 3, L"", "Windows 7 Home Premium", "7", 36},
    {"Server 2008 R2 Enterprise", 2, 6, 1, 7600, SRV, 0x2, false, true, 0, L"",
     "Windows Server 2008 R2 Enterprise x64", "2008", 34},
    {"Server 2008 R2 Datacenter (core)", 2, 6, 1, 7601, SRV, 0x80, false, true, 12, L"Service Pack 1",
     "Windows Server 2008 R2 Datacenter (core) x64 Service Pack 1", "2008", 34},
    {"Home Server 2011", 2, 6, 1, 7601, kProductHomeServer2011, 0x8000, false, true, 0, L"",
     "Windows Home Server 2011 x64", "7", 38},
    {"8 Professional", 2, 6, 2, 9200, WS, 0, false, true, 48, L"", "Windows 8 Professional x64", "8", 40},
    {"8 with an edition unknown here", 2, 6, 2, 9200, WS, 0, false, false, 101, L"", "Windows 8", "8", 40},
    {"Server 2012 Standard", 2, 6, 2, 9200, SRV, 0, false, true, 7, L"", "Windows Server 2012 Server Standard x64",
     "2012", 42},
    {"8.1", 2, 6, 3, 9600, WS, 0, false, true, 0, L"", "Windows 8.1 x64", "8", 44},
    {"Server 2012 R2 Datacenter", 2, 6, 3, 9600, SRV, 0x80, false, true, 8, L"",
     "Windows Server 2012 R2 Datacenter x64", "2012", 46},
    {"Server 2012 R2 domain controller", 2, 6, 3, 9600, DC, 0, false, true, 0, L"", "Windows Server 2012 R2 x64",
     "2012", 46},
    {"10 technical preview", 2, 6, 4, 9841, WS, 0, false, true, 0, L"", "Windows 10 alpha x64", "10", 48},
    {"NT 6.5", 2, 6, 5, 1, WS, 0, false, false, 0, L"", "Windows NT 6.5", "NT6", 0},
    {"10 Professional", 2, 10, 0, 17763, WS, 0, false, true, 48, L"", "Windows 10 Professional x64", "10", 48},
    {"Server 2016", 2, 10, 0, 14393, SRV, 0, false, true, 7, L"", "Windows Server 2016 Server Standard x64", "2016",
     50},
    {"Server 2016, last build", 2, 10, 0, 17732, DC, 0, false, true, 0, L"", "Windows Server 2016 x64", "2016", 50},
    {"Server 2019, first build", 2, 10, 0, 17733, SRV, 0, false, true, 0, L"", "Windows Server 2019 x64", "2019", 52},
    {"Server 2019", 2, 10, 0, 17763, SRV, 0, false, true, 8, L"", "Windows Server 2019 Datacenter x64", "2019", 52},
    {"NT 10.1", 2, 10, 1, 1, WS, 0, false, false, 0, L"", "Windows NT 10.1", "NT 10.1", 0},
    {"NT 11.0", 2, 11, 0, 1, WS, 0, false, false, 0, L"", "Windows NT 11.0", "NT 11.0", 0},
    {"neither 9x nor NT", 3, 5, 0, 1, 0, 0, false, false, 0, L"", "Windows", "", 0},
};

// Sets each field that the table has and leaves wine_version at its default, so the expected names
// carry no "WINE" prefix.
OsVersionRecord record_of(const ReleaseCase& c) {
  OsVersionRecord r;
  r.platform = c.platform;
  r.major = c.major;
  r.minor = c.minor;
  r.build = c.build;
  r.product_type = c.product_type;
  r.suite_mask = c.suite;
  r.server_r2 = c.server_r2;
  r.is_64bit = c.is_64bit;
  r.edition = c.edition;
  r.service_pack = String(c.service_pack);
  return r;
}

// The row of kReleases named `what`.
OsVersionRecord release(const char* what) {
  for (const ReleaseCase& c : kReleases)
    if (std::string(c.what) == what) return record_of(c);
  // ADD_FAILURE is used because gtest's fatal macros need a function that returns void. The test
  // is marked as failed and goes on with a default record.
  ADD_FAILURE() << "no release " << what;
  return OsVersionRecord();
}

// Copies by length and not up to a terminator, so the comparison covers the whole string.
std::string text(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

TEST(OsNameTest, EveryReleaseHasItsNumberLongNameAndShortName) {
  for (const ReleaseCase& c : kReleases) {
    // Adds the row's name to any failure below; without it the message would not say which row
    // failed.
    SCOPED_TRACE(c.what);
    const OsVersionRecord r = record_of(c);
    // The checks are EXPECT and not ASSERT, so one bad row does not hide the rows after it.
    EXPECT_EQ(OsVersionCode(r), c.code);
    // For "7 Professional x64 SP1" the parts are "Windows ", "7", " Professional", " x64", a space
    // and "Service Pack 1".
    EXPECT_EQ(text(os_name(r, {}, kOsNameLong)), c.long_name);
    EXPECT_EQ(text(os_name(r, {}, kOsNameShort)), c.short_name);
  }
}

// The minor version stays at its default and has to be 0 for the record to count as Windows 10. No
// service pack is set, so only the release text can follow " x64" in the tests that use this.
OsVersionRecord windows10_pro_x64() {
  OsVersionRecord r;
  r.platform = kPlatformNT;
  r.major = 10;
  // For a workstation the build does not affect the number. It lies above 17733, so a server made
  // from this record counts as Server 2019.
  r.build = 19045;
  r.product_type = WS;
  r.is_64bit = true;
  r.edition = 48;
  return r;
}

TEST(OsNameTest, ModeBitsLeaveOutEditionAndServicePackOrRelease) {
  const OsVersionRecord seven = release("7 Professional x64 SP1");
  OsNameFacts facts;
  // Passed with the Windows 7 rows too, which shows that the release text is ignored for other
  // releases.
  facts.release_id = String(L"22H2");
  // The rows hold their own copies of the records, so windows10_pro_x64() can be called in place.
  const struct {
    const OsVersionRecord record;
    uint32_t mode;
    const char* name;
  } cases[] = {
      {seven, kOsNameNoServicePack, "Windows 7 Professional x64"},
      {seven, kOsNameNoEdition, "Windows 7 Service Pack 1"},
      {seven, kOsNameNoEdition | kOsNameNoServicePack, "Windows 7"},
      {seven, kOsNameShort | kOsNameNoEdition, "7"},
      {windows10_pro_x64(), kOsNameLong, "Windows 10 Professional x64 22H2"},
      {windows10_pro_x64(), kOsNameNoServicePack, "Windows 10 Professional x64"},
      {windows10_pro_x64(), kOsNameShort, "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The short form wins over the other bits: kOsNameShort with kOsNameNoEdition is still "7".
    EXPECT_EQ(text(os_name(c.record, facts, c.mode)), c.name);
  }
}

TEST(OsNameTest, ReleaseTextOnlyForWindows10Workstations) {
  OsNameFacts facts;
  facts.release_id = String(L"1809");
  OsVersionRecord server = windows10_pro_x64();
  // The same 10.0 version as a server becomes Server 2019, and the release text must then stay out
  // although the facts hold it.
  server.product_type = SRV;
  server.build = 17763;
  // Edition 48 would otherwise put " Professional" into the server's name.
  server.edition = 0;
  EXPECT_EQ(text(os_name(server, facts, kOsNameLong)), "Windows Server 2019 x64");
  // The reverse case: a Windows 10 workstation with no release text gets no stray space at the
  // end.
  EXPECT_EQ(text(os_name(windows10_pro_x64(), {}, kOsNameLong)), "Windows 10 Professional x64");
}

TEST(OsNameTest, XpEditionsFromTheSystemMetrics) {
  OsVersionRecord xp;
  xp.platform = kPlatformNT;
  xp.major = 5;
  xp.minor = 1;
  xp.build = 2600;
  xp.product_type = WS;
  // This bit selects " Home"; without it the name would say " Professional".
  xp.suite_mask = kSuitePersonal;
  OsNameFacts facts;
  // All three facts are set at once to fix the order of their words: Media Center, Starter, Tablet
  // PC.
  facts.media_center = true;
  facts.starter = true;
  facts.tablet_pc = true;
  EXPECT_EQ(text(os_name(xp, facts, kOsNameLong)), "Windows XP Home Media Center Starter Tablet PC");
  // The edition words belong to the release name, not to the suffixes that
  // mode bit 2 leaves out; the short form has none of them.
  EXPECT_EQ(text(os_name(xp, facts, kOsNameNoEdition)), "Windows XP Home Media Center Starter Tablet PC");
  EXPECT_EQ(text(os_name(xp, facts, kOsNameShort)), "XP");
}

TEST(OsNameTest, WineIsNamedInTheLongFormOnly) {
  OsVersionRecord r = windows10_pro_x64();
  r.wine_version = String("8.0");
  EXPECT_EQ(text(os_name(r, {}, kOsNameLong)), "WINE 8.0 reporting as Windows 10 Professional x64");
  // The Wine prefix depends on the long form alone, so the two bits that shorten the name do not
  // remove it.
  EXPECT_EQ(text(os_name(r, {}, kOsNameNoEdition | kOsNameNoServicePack)), "WINE 8.0 reporting as Windows 10");
  EXPECT_EQ(text(os_name(r, {}, kOsNameShort)), "10");
}

TEST(OsNameTest, ServicePackTextInTheAnsiCodePage) {
  // The bytes expected below hold only for code page 1252; another one may map the accented letter
  // differently or not at all.
  if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252, the prefix has " << GetACP();
  OsVersionRecord r = release("XP Professional");
  // U+00E9 exists in code page 1252 as the single byte E9, while U+4E00 does not and has to come
  // out as "?".
  r.service_pack = String(L"Service Pack 3 \x00E9\x4E00");
  EXPECT_EQ(text(os_name(r, {}, kOsNameLong)), "Windows XP Professional Service Pack 3 \xE9?");
  // Text made only of blanks counts as no service pack, so nothing is added after "Professional".
  r.service_pack = String(L" \t ");
  EXPECT_EQ(text(os_name(r, {}, kOsNameLong)), "Windows XP Professional");
}

// The test prefix is a new Wine prefix, which reports Windows 7 SP1.
TEST(OsNameTest, TheRunningSystemUnderWine) {
  const OsVersionRecord& r = os_version();
  // ASSERT stops the test here on a real Windows, where the comparisons below would have no
  // meaning.
  ASSERT_FALSE(r.wine_version.empty());
  // The Wine version is taken from the record and not written out, so the test does not depend on
  // the Wine release installed.
  const std::string expected_start = "WINE " + text(r.wine_version) + " reporting as Windows 7";
  // Only the start is compared, because an edition may follow "Windows 7" and this test does not
  // fix which one.
  EXPECT_EQ(text(os_name(kOsNameLong)).substr(0, expected_start.size()), expected_start);
  // Searched for anywhere, since it comes after that edition. On failure the whole long name is
  // printed; mode 0 is kOsNameLong.
  EXPECT_NE(text(os_name(kOsNameLong)).find(" x64 Service Pack 1"), std::string::npos) << text(os_name(0));
  EXPECT_EQ(text(os_name(kOsNameShort)), "7");
  // 36 is the number of a 6.1 workstation, so this also checks the product type that the prefix
  // reports.
  EXPECT_EQ(OsVersionCode(), 36u);
}

}  // namespace
}  // namespace cavalon
