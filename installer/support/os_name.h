// The operating system's number and name as the installation variables
// "%OS%" and "%OSName%" give them and the installation log prints them.
//
// Both are pure functions of the version record (core/os_version.h) plus the
// few facts that only the names need; the live forms read the running
// system. A 64-bit Windows 7 Professional with Service Pack 1:
//   OsVersionRecord r{.major = 6, .minor = 1, .build = 7601, .platform = 2,
//                     .product_type = 1, .is_64bit = true, .edition = 48,
//                     .service_pack = String(L"Service Pack 1")};
//   OsVersionCode(r) == 36
//   os_name(r, {}, kOsNameLong) == "Windows 7 Professional x64 Service Pack 1"
//   os_name(r, {}, kOsNameShort) == "7"
#pragma once

#include <cstdint>

#include "core/os_version.h"
#include "core/string.h"

namespace cavalon {

// os_name modes (bits).
inline constexpr uint32_t kOsNameLong = 0;
inline constexpr uint32_t kOsNameNoServicePack = 0x1;  // neither service pack nor release text
inline constexpr uint32_t kOsNameNoEdition = 0x2;      // no edition suffix, no " x64"
inline constexpr uint32_t kOsNameShort = 0x4;          // "7", "2012", "XP": nothing else

// What the names need beyond the version record: the XP edition metrics
// and the release text of Windows 10 ("1809").
struct OsNameFacts {
  bool media_center = false;  // GetSystemMetrics(SM_MEDIACENTER)
  bool starter = false;       // SM_STARTER
  bool tablet_pc = false;     // SM_TABLETPC
  String release_id;          // UTF-16, "ReleaseId" below Windows NT\CurrentVersion
};

// 0 for anything that is not Windows NT 5.1 or later; 20 XP, 22 Server 2003,
// 36 Windows 7, 48 Windows 10, 52 Server 2019, ...
uint32_t OsVersionCode(const OsVersionRecord& record);

// 8-bit text in the ANSI code page (the service-pack text is converted, "?"
// for what the code page lacks). The long form starts with "Windows " and,
// under Wine, "WINE <version> reporting as ".
String os_name(const OsVersionRecord& record, const OsNameFacts& facts, uint32_t mode);

// The running system: os_version() and its facts, read at each call.
OsNameFacts os_name_facts(const OsVersionRecord& record);
uint32_t OsVersionCode();
String os_name(uint32_t mode);

}  // namespace cavalon
