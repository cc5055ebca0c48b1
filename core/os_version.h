// The operating system's version record and the tests built on it.
//
// The record is read once per process: from a replacement function when one
// is registered, else RtlGetVersion (which reports the real version even to
// programs without a compatibility manifest), else GetVersionExW. Every test
// also exists as a pure function of a record, so the identification of each
// Windows release is checked without that release:
//   OsVersionRecord r{.major = 6, .minor = 1, .build = 7601, .platform = 2, .product_type = 1};
//   identify_windows(r) == WindowsRelease::Windows7; is_win7_or_later(r) == true
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

inline constexpr uint32_t kPlatformWin32s = 0;
inline constexpr uint32_t kPlatformWin9x = 1;
inline constexpr uint32_t kPlatformNT = 2;

inline constexpr uint8_t kProductWorkstation = 1;
inline constexpr uint8_t kProductDomainController = 2;
inline constexpr uint8_t kProductServer = 3;
inline constexpr uint8_t kProductHomeServer2011 = 0x22;  // as compared for 6.1

inline constexpr uint16_t kSuiteEnterprise = 0x2;
inline constexpr uint16_t kSuiteDatacenter = 0x80;
inline constexpr uint16_t kSuitePersonal = 0x200;
inline constexpr uint16_t kSuiteStorageServer = 0x2000;
inline constexpr uint16_t kSuiteHomeServer = 0x8000;

struct OsVersionRecord {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;  // on Windows 9x only the low word is the build number
  uint32_t platform = 0;
  uint16_t service_pack_major = 0;
  uint16_t service_pack_minor = 0;
  uint16_t suite_mask = 0;
  uint8_t product_type = 0;  // 0 when the system does not say (Windows 9x, NT 4 before SP6)
  bool server_r2 = false;    // GetSystemMetrics(SM_SERVERR2): Server 2003 R2
  bool is_64bit = false;     // the native processor is x64 or Itanium
  uint32_t edition = 0;      // GetProductInfo, Vista and later
  String service_pack;       // UTF-16, "Service Pack 1"
  String wine_version;       // 8-bit; empty unless running under Wine
};

enum class WindowsRelease {
  Other,
  Win32s,
  Windows95,
  Windows98,
  WindowsMe,
  WindowsNT3,
  WindowsNT4,
  Windows2000,
  WindowsXP,
  WindowsXPProfessionalX64,  // NT 5.2 workstation
  WindowsServer2003,
  WindowsServer2003R2,
  WindowsHomeServer,
  WindowsVista,
  WindowsServer2008,
  Windows7,
  WindowsServer2008R2,
  WindowsHomeServer2011,
  Windows8,
  WindowsServer2012,
  Windows81,
  WindowsServer2012R2,
  Windows10Preview,  // NT 6.4
  Windows10,         // every 10.0 workstation, Windows 11 included
  WindowsServer2016,
  WindowsServer2019,  // and later 10.0 server builds
};

WindowsRelease identify_windows(const OsVersionRecord& record);
// "Windows 7", "Windows Server 2019", "Other Windows".
const char* windows_release_name(WindowsRelease release);

bool is_nt(const OsVersionRecord& record);
bool is_win9x(const OsVersionRecord& record);
bool is_win95_or_98(const OsVersionRecord& record);
bool is_vista_or_later(const OsVersionRecord& record);
bool is_win7_or_later(const OsVersionRecord& record);
bool is_windows10_or_later(const OsVersionRecord& record);

// The running system's record, cached on first use (no lock: the first call
// happens during start-up on the main thread).
const OsVersionRecord& os_version();
bool is_nt();
bool is_win9x();
bool is_win95_or_98();
bool is_vista_or_later();
bool is_win7_or_later();
bool is_windows10_or_later();
bool is_64bit_windows();

// A replacement version source, asked before the system; false falls back
// to the system's calls. Register it before the first os_version().
using VersionFunction = bool (*)(OsVersionRecord& record);
void set_version_function(VersionFunction function);

// For tests: forget the cached record, so the next os_version() reads again.
struct OsVersionCacheForTesting {
  static void reset();
};

}  // namespace cavalon
