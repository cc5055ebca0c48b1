/*
 * Works out which Windows the process runs on and answers version questions from one cached
 * record. The first call of os_version() fills the record, either through an installed replacement
 * function or from the system: first the version numbers, then the facts whose lookup depends on
 * them. The predicates without arguments pass that cached record to their overloads, which, like
 * identify_windows, look only at the record they are given and so work on made-up records too.
 */
#include "core/os_version.h"

#include <windows.h>

#include "core/module_export.h"

namespace cavalon {
namespace {

bool g_cached = false;
OsVersionRecord g_record;
// Null means the record is read from the system.
VersionFunction g_version_function = nullptr;

// With `extended` false, the service pack numbers, suite mask and product type keep the values the
// record came with, because the short structure doesn't carry them. For a 9x build number of
// 0x040A08AE the mask leaves 0x08AE, build 2222.
void copy_version(const OSVERSIONINFOEXW& info, bool extended, OsVersionRecord& record) {
  record.major = info.dwMajorVersion;
  record.minor = info.dwMinorVersion;
  record.platform = info.dwPlatformId;
  // Windows 9x keeps the version in the high word of the build number.
  record.build = info.dwPlatformId == kPlatformWin9x ? (info.dwBuildNumber & 0xFFFF) : info.dwBuildNumber;
  record.service_pack = String(info.szCSDVersion);
  if (extended) {
    record.service_pack_major = info.wServicePackMajor;
    record.service_pack_minor = info.wServicePackMinor;
    record.suite_mask = info.wSuiteMask;
    record.product_type = info.wProductType;
  }
}

// Tries three sources from most to least truthful and leaves the record untouched if all fail.
// RtlGetVersion comes first because GetVersionExW may report an older version to a program whose
// manifest doesn't declare support for the running one.
bool read_version(OsVersionRecord& record) {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  if (const auto rtl_get_version = loaded_module_export<RtlGetVersion>(L"ntdll.dll", "RtlGetVersion");
      rtl_get_version && rtl_get_version(&info) == 0) {
    copy_version(info, true, record);
    return true;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Cleared so that nothing from the failed attempt remains; the size has to be set again before
  // each call, since it tells the system which structure it was given.
  info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
    copy_version(info, true, record);
    return true;
  }
  // Windows 95 and NT 4 before SP6 know only the short record.
  info = {};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  const bool ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
  if (ok) copy_version(info, false, record);
  return ok;
}

// Needs the version fields already filled in: they decide which lookups are made and are passed to
// GetProductInfo. A lookup that is missing leaves its field as it was.
void read_system_facts(OsVersionRecord& record) {
  if (record.major >= 6) {
    using GetProductInfo = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
    if (const auto get_product_info = loaded_module_export<GetProductInfo>(L"kernel32.dll", "GetProductInfo")) {
      DWORD edition = 0;
      if (get_product_info(record.major, record.minor, record.service_pack_major, record.service_pack_minor,
                           &edition))
        record.edition = edition;
    }
  }
  if (record.major >= 5) {
    using GetNativeSystemInfo = void(WINAPI*)(SYSTEM_INFO*);
    // Looked up at run time because Windows 2000, also major 5, lacks it. Unlike GetSystemInfo, it
    // reports the real processor even to a 32-bit process on 64-bit Windows.
    if (const auto get_native = loaded_module_export<GetNativeSystemInfo>(L"kernel32.dll", "GetNativeSystemInfo")) {
      SYSTEM_INFO info = {};
      get_native(&info);
      // ARM64 Windows has the same 64-bit registry and folders as x64.
      const WORD arch = info.wProcessorArchitecture;
      record.is_64bit = arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64 || arch == 12;
    }
  }
  // Server 2003 and its R2 share version 5.2, so only this metric tells them apart.
  if (record.platform == kPlatformNT && record.major == 5 && record.minor == 2)
    record.server_r2 = GetSystemMetrics(SM_SERVERR2) != 0;
  using WineGetVersion = const char*(__cdecl*)();
  // Wine's ntdll exports this function and Windows' own does not, so its presence is the test for
  // Wine.
  if (const auto wine_get_version = loaded_module_export<WineGetVersion>(L"ntdll.dll", "wine_get_version"))
    record.wine_version = String(wine_get_version());
}

bool workstation(const OsVersionRecord& r) { return r.product_type == kProductWorkstation; }

}  // namespace

WindowsRelease identify_windows(const OsVersionRecord& r) {
  using R = WindowsRelease;
  if (r.platform == kPlatformWin32s) return R::Win32s;
  if (r.platform == kPlatformWin9x) {
    if (r.major != 4) return R::Other;
    // Minor versions are compared as ranges: 4.0 gives Windows 95, 4.10 gives 98 and 4.90 gives
    // Me.
    if (r.minor < 10) return R::Windows95;
    return r.minor < 90 ? R::Windows98 : R::WindowsMe;
  }
  if (r.platform != kPlatformNT) return R::Other;
  const bool ws = workstation(r);
  switch (r.major) {
    case 3: return R::WindowsNT3;
    case 4: return R::WindowsNT4;
    case 5:
      switch (r.minor) {
        case 0: return R::Windows2000;
        case 1: return R::WindowsXP;
        case 2:
          // Three products share 5.2 with Server 2003, so the suite bit is tested first, then the
          // product type, then the R2 flag.
          if (r.suite_mask & kSuiteHomeServer) return R::WindowsHomeServer;
          if (ws) return R::WindowsXPProfessionalX64;
          return r.server_r2 ? R::WindowsServer2003R2 : R::WindowsServer2003;
      }
      return R::Other;
    case 6:
      switch (r.minor) {
        case 0: return ws ? R::WindowsVista : R::WindowsServer2008;
        case 1:
          if (r.product_type == kProductHomeServer2011) return R::WindowsHomeServer2011;
          return ws ? R::Windows7 : R::WindowsServer2008R2;
        case 2: return ws ? R::Windows8 : R::WindowsServer2012;
        case 3: return ws ? R::Windows81 : R::WindowsServer2012R2;
        case 4: return R::Windows10Preview;
      }
      return R::Other;
    case 10:
      // Any 10.0 workstation is Windows10 whatever its build. Servers are split by build: 14393
      // gives Server 2016, while 17763 and everything above give Server 2019.
      if (r.minor != 0) return R::Other;
      if (ws) return R::Windows10;
      return r.build >= 17733 ? R::WindowsServer2019 : R::WindowsServer2016;
  }
  return R::Other;
}

const char* windows_release_name(WindowsRelease release) {
  using R = WindowsRelease;
  // Without a default label the compiler can warn when a new enumerator has no name here.
  switch (release) {
    case R::Win32s: return "Win32s";
    case R::Windows95: return "Windows 95";
    case R::Windows98: return "Windows 98";
    case R::WindowsMe: return "Windows Me";
    case R::WindowsNT3: return "Windows NT 3";
    case R::WindowsNT4: return "Windows NT 4.0";
    case R::Windows2000: return "Windows 2000";
    case R::WindowsXP: return "Windows XP";
    case R::WindowsXPProfessionalX64: return "Windows XP Professional x64";
    case R::WindowsServer2003: return "Windows Server 2003";
    case R::WindowsServer2003R2: return "Windows Server 2003 R2";
    case R::WindowsHomeServer: return "Windows Home Server";
    case R::WindowsVista: return "Windows Vista";
    case R::WindowsServer2008: return "Windows Server 2008";
    case R::Windows7: return "Windows 7";
    case R::WindowsServer2008R2: return "Windows Server 2008 R2";
    case R::WindowsHomeServer2011: return "Windows Home Server 2011";
    case R::Windows8: return "Windows 8";
    case R::WindowsServer2012: return "Windows Server 2012";
    case R::Windows81: return "Windows 8.1";
    case R::WindowsServer2012R2: return "Windows Server 2012 R2";
    case R::Windows10Preview: return "Windows 10 (NT 6.4)";
    case R::Windows10: return "Windows 10";
    case R::WindowsServer2016: return "Windows Server 2016";
    case R::WindowsServer2019: return "Windows Server 2019";
    case R::Other: break;
  }
  return "Other Windows";
}

bool is_nt(const OsVersionRecord& r) { return r.platform == kPlatformNT; }
bool is_win9x(const OsVersionRecord& r) { return r.platform == kPlatformWin9x && r.major == 4; }
// Matches the minor version exactly, unlike the ranges in identify_windows.
bool is_win95_or_98(const OsVersionRecord& r) { return is_win9x(r) && (r.minor == 0 || r.minor == 10); }
bool is_vista_or_later(const OsVersionRecord& r) { return is_nt(r) && r.major > 5; }
bool is_win7_or_later(const OsVersionRecord& r) {
  // Version 6.0 (Vista, Server 2008) is excluded; 6.1 passes on its minor number and 10.0 on its
  // major.
  return is_nt(r) && (r.major > 6 || (r.major == 6 && r.minor != 0));
}
bool is_windows10_or_later(const OsVersionRecord& r) { return is_nt(r) && r.major > 9; }

const OsVersionRecord& os_version() {
  if (!g_cached) {
    OsVersionRecord record;
    if (!(g_version_function && g_version_function(record))) {
      // A replacement function that returned false may have filled some fields, so the system
      // reading starts from a fresh record.
      record = OsVersionRecord();
      read_version(record);
      read_system_facts(record);
    }
    g_record = record;
    g_cached = true;
  }
  return g_record;
}

bool is_nt() { return is_nt(os_version()); }
bool is_win9x() { return is_win9x(os_version()); }
bool is_win95_or_98() { return is_win95_or_98(os_version()); }
bool is_vista_or_later() { return is_vista_or_later(os_version()); }
bool is_win7_or_later() { return is_win7_or_later(os_version()); }
bool is_windows10_or_later() { return is_windows10_or_later(os_version()); }
bool is_64bit_windows() { return os_version().is_64bit; }

// Has no effect on a record already cached: install it before the first os_version() call or reset
// the cache afterwards.
void set_version_function(VersionFunction function) { g_version_function = function; }

// Drops the cached record but keeps the installed version function, so the next os_version() call
// asks it again. References returned earlier point to the same record and see it emptied.
void OsVersionCacheForTesting::reset() {
  g_cached = false;
  g_record = OsVersionRecord();
}

}  // namespace cavalon
