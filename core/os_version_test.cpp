/*
 * Checks the release tests against a table of hand-written records, then the source order and
 * caching of os_version(), and last the live record against what the system itself reports. The
 * table part calls only pure functions of a record, so it gives the same result on whichever
 * Windows runs it. The caching test changes process-wide state, the registered version function
 * and the cached record. It therefore ends by clearing both, so that the live test reads the real
 * system again.
 */
#include "core/os_version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// One row holds the input fields, then the expected release and the expected answers of the six
// tests. Rows are initialised by position, and platform comes before major here while
// OsVersionRecord has it after build, so moving a field means rewriting the rows.
struct ReleaseCase {
  const char* what;
  uint32_t platform, major, minor, build;
  uint8_t product_type;
  uint16_t suite;
  bool server_r2;
  WindowsRelease release;
  // nt, 9x, 95/98, Vista+, 7+, 10+
  bool nt, win9x, win95_or_98, vista, win7, win10;
};

constexpr uint8_t WS = kProductWorkstation, DC = kProductDomainController, SRV = kProductServer;
using R = WindowsRelease;

// Many rows sit where an answer changes: server build 17732 is still Server 2016 and 17733 is
// Server 2019, and 6.4 is not yet "10 or later". Under the same 5.2 numbers, product type, suite
// mask and the R2 flag alone separate XP x64, Server 2003, Server 2003 R2 and Home Server. The
// last four rows match no release: 7.0 and 5.3 on platform 2 still count as NT, but 5.0 on
// platform 1 counts as neither NT nor 9x.
const ReleaseCase kReleases[] = {
    {"Win32s", 0, 3, 10, 0, 0, 0, false, R::Win32s, false, false, false, false, false, false},
    {"95", 1, 4, 0, 950, 0, 0, false, R::Windows95, false, true, true, false, false, false},
    {"95 OSR2", 1, 4, 0, 1111, 0, 0, false, R::Windows95, false, true, true, false, false, false},
    {"98", 1, 4, 10, 1998, 0, 0, false, R::Windows98, false, true, true, false, false, false},
    {"98 SE", 1, 4, 10, 2222, 0, 0, false, R::Windows98, false, true, true, false, false, false},
    {"Me", 1, 4, 90, 3000, 0, 0, false, R::WindowsMe, false, true, false, false, false, false},
    {"NT 3.51", 2, 3, 51, 1057, 0, 0, false, R::WindowsNT3, true, false, false, false, false, false},
    {"NT 4.0", 2, 4, 0, 1381, 0, 0, false, R::WindowsNT4, true, false, false, false, false, false},
    {"NT 4.0 SP6 server", 2, 4, 0, 1381, SRV, 0, false, R::WindowsNT4, true, false, false, false, false, false},
    {"2000 Professional", 2, 5, 0, 2195, WS, 0, false, R::Windows2000, true, false, false, false, false, false},
    {"2000 Advanced Server", 2, 5, 0, 2195, SRV, 0x2, false, R::Windows2000, true, false, false, false, false, false},
    {"XP Professional", 2, 5, 1, 2600, WS, 0, false, R::WindowsXP, true, false, false, false, false, false},
    {"XP Home", 2, 5, 1, 2600, WS, kSuitePersonal, false, R::WindowsXP, true, false, false, false, false, false},
    {"XP Professional x64", 2, 5, 2, 3790, WS, 0, false, R::WindowsXPProfessionalX64, true, false, false, false,
     false, false},
    {"Server 2003", 2, 5, 2, 3790, SRV, 0, false, R::WindowsServer2003, true, false, false, false, false, false},
    {"Server 2003 domain controller", 2, 5, 2, 3790, DC, kSuiteEnterprise, false, R::WindowsServer2003, true, false,
     false, false, false, false},
    {"Server 2003 R2", 2, 5, 2, 3790, SRV, 0, true, R::WindowsServer2003R2, true, false, false, false, false, false},
    {"Home Server", 2, 5, 2, 3790, SRV, kSuiteHomeServer, false, R::WindowsHomeServer, true, false, false, false,
     false, false},
    {"Vista", 2, 6, 0, 6000, WS, 0, false, R::WindowsVista, true, false, false, true, false, false},
    {"Vista SP2", 2, 6, 0, 6002, WS, kSuitePersonal, false, R::WindowsVista, true, false, false, true, false, false},
    {"Server 2008", 2, 6, 0, 6001, SRV, 0, false, R::WindowsServer2008, true, false, false, true, false, false},
    {"Server 2008 domain controller", 2, 6, 0, 6002, DC, kSuiteDatacenter, false, R::WindowsServer2008, true, false,
     false, true, false, false},
    {"7", 2, 6, 1, 7600, WS, 0, false, R::Windows7, true, false, false, true, true, false},
    {"7 SP1", 2, 6, 1, 7601, WS, 0, false, R::Windows7, true, false, false, true, true, false},
    {"Server 2008 R2", 2, 6, 1, 7600, SRV, 0, false, R::WindowsServer2008R2, true, false, false, true, true, false},
    {"Home Server 2011", 2, 6, 1, 7601, kProductHomeServer2011, 0, false, R::WindowsHomeServer2011, true, false,
     false, true, true, false},
    {"8", 2, 6, 2, 9200, WS, 0, false, R::Windows8, true, false, false, true, true, false},
    {"Server 2012", 2, 6, 2, 9200, SRV, 0, false, R::WindowsServer2012, true, false, false, true, true, false},
    {"8.1", 2, 6, 3, 9600, WS, 0, false, R::Windows81, true, false, false, true, true, false},
    {"Server 2012 R2", 2, 6, 3, 9600, SRV, 0, false, R::WindowsServer2012R2, true, false, false, true, true, false},
    {"Server 2012 R2 domain controller", 2, 6, 3, 9600, DC, 0, false, R::WindowsServer2012R2, true, false, false,
     true, true, false},
    {"10 technical preview", 2, 6, 4, 9841, WS, 0, false, R::Windows10Preview, true, false, false, true, true, false},
    {"10 1507", 2, 10, 0, 10240, WS, 0, false, R::Windows10, true, false, false, true, true, true},
    {"10 22H2", 2, 10, 0, 19045, WS, 0, false, R::Windows10, true, false, false, true, true, true},
    {"11", 2, 10, 0, 22631, WS, 0, false, R::Windows10, true, false, false, true, true, true},
    {"Server 2016", 2, 10, 0, 14393, SRV, 0, false, R::WindowsServer2016, true, false, false, true, true, true},
    {"Server 2016 last build", 2, 10, 0, 17732, DC, 0, false, R::WindowsServer2016, true, false, false, true, true,
     true},
    {"Server 2019 first build", 2, 10, 0, 17733, SRV, 0, false, R::WindowsServer2019, true, false, false, true,
     true, true},
    {"Server 2019", 2, 10, 0, 17763, SRV, 0, false, R::WindowsServer2019, true, false, false, true, true, true},
    {"Server 2022", 2, 10, 0, 20348, SRV, 0, false, R::WindowsServer2019, true, false, false, true, true, true},
    {"NT 7.0", 2, 7, 0, 1, WS, 0, false, R::Other, true, false, false, true, true, false},
    {"NT 5.3", 2, 5, 3, 1, WS, 0, false, R::Other, true, false, false, false, false, false},
    {"9x 5.0", 1, 5, 0, 1, 0, 0, false, R::Other, false, false, false, false, false, false},
    {"CE", 3, 5, 0, 1, 0, 0, false, R::Other, false, false, false, false, false, false},
};

TEST(OsVersionTest, EveryReleaseFrom95ToServer2019) {
  for (const ReleaseCase& c : kReleases) {
    // A fresh record for each row keeps values of the previous row out; fields without a column,
    // such as edition and wine_version, stay at their defaults.
    OsVersionRecord r;
    r.platform = c.platform;
    r.major = c.major;
    r.minor = c.minor;
    r.build = c.build;
    r.product_type = c.product_type;
    r.suite_mask = c.suite;
    r.server_r2 = c.server_r2;
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and c.what names the row
    // that failed.
    EXPECT_EQ(identify_windows(r), c.release) << c.what;
    EXPECT_EQ(is_nt(r), c.nt) << c.what;
    EXPECT_EQ(is_win9x(r), c.win9x) << c.what;
    EXPECT_EQ(is_win95_or_98(r), c.win95_or_98) << c.what;
    EXPECT_EQ(is_vista_or_later(r), c.vista) << c.what;
    EXPECT_EQ(is_win7_or_later(r), c.win7) << c.what;
    EXPECT_EQ(is_windows10_or_later(r), c.win10) << c.what;
  }
}

TEST(OsVersionTest, ReleaseNames) {
  EXPECT_STREQ(windows_release_name(WindowsRelease::Windows81), "Windows 8.1");
  EXPECT_STREQ(windows_release_name(WindowsRelease::WindowsServer2019), "Windows Server 2019");
  EXPECT_STREQ(windows_release_name(WindowsRelease::Other), "Other Windows");
}

// The numbers are those of the "98 SE" row. Returning true makes os_version() take this record
// instead of asking the system.
bool fake_windows98(OsVersionRecord& record) {
  record.platform = kPlatformWin9x;
  record.major = 4;
  record.minor = 10;
  record.build = 2222;
  record.service_pack = String(L" A ");
  return true;
}
// Returning false sends os_version() on to the system's calls. The major version 99 is far above a
// real one, so a leftover from this function would show in the test.
bool declining_source(OsVersionRecord& record) {
  record.major = 99;  // whatever it left behind must not count
  return false;
}

TEST(OsVersionTest, ReplacementSourceIsAskedFirstAndTheRecordIsCached) {
  set_version_function(fake_windows98);
  // Without this reset, a record cached earlier in the process would be returned and the new
  // source would not be asked.
  OsVersionCacheForTesting::reset();
  EXPECT_EQ(identify_windows(os_version()), WindowsRelease::Windows98);
  EXPECT_TRUE(is_win95_or_98());
  EXPECT_FALSE(is_nt());
  set_version_function(nullptr);
  // No source is registered now, so a new read would give an NT record; the 9x answer proves that
  // the cache was used.
  EXPECT_TRUE(is_win9x());  // still the cached record

  set_version_function(declining_source);
  OsVersionCacheForTesting::reset();
  EXPECT_NE(os_version().major, 99u);
  EXPECT_TRUE(is_nt());
  set_version_function(nullptr);
  // The reset drops the record read during this test, and the source was cleared just before, so
  // later tests start from the system's own calls.
  OsVersionCacheForTesting::reset();
}

// The live record checked against other sources of the same facts.
TEST(OsVersionTest, LiveRecordAgreesWithTheSystem) {
  const OsVersionRecord& r = os_version();
  EXPECT_EQ(r.platform, kPlatformNT);
  // This also fails on a Windows release that identify_windows does not know yet, which is the
  // sign to extend it and the table.
  EXPECT_NE(identify_windows(r), WindowsRelease::Other);
  // Without a manifest GetVersionExW stops at 6.2; it never reports more than the record.
  OSVERSIONINFOW info = {};
  // GetVersionExW requires the structure size to be set beforehand and fails without it.
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(GetVersionExW(&info));
#pragma GCC diagnostic pop
  // Major and minor are folded into one number so that they compare as a pair: 6.2 gives 602 and
  // 10.0 gives 1000. Comparing the minors separately would fail there, since 2 is more than 0.
  EXPECT_LE(info.dwMajorVersion * 100 + info.dwMinorVersion, r.major * 100 + r.minor);
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  // WOW64 is reported for a 32-bit process on 64-bit Windows. A 64-bit build of this test would
  // get FALSE there, and the comparison would no longer hold.
  EXPECT_EQ(is_64bit_windows(), wow64 != FALSE);  // this test program is 32-bit
  // Wine's ntdll exports this function and the Windows one does not, which gives a sign of Wine
  // independent of the record.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    EXPECT_FALSE(r.wine_version.empty());
  }
  // Older systems may leave the product type at 0, so it is required only from 6.0 on.
  if (r.major >= 6) {
    EXPECT_NE(r.product_type, 0);
  }
}

}  // namespace
}  // namespace cavalon
