/*
 * Turns a Windows version record into a number and into a readable name. The two take separate
 * routes: OsVersionCode compares the version fields itself, while the name follows the release
 * that identify_windows picks, so a new release has to be added to both. os_name builds its text
 * from left to right: Wine prefix, "Windows ", release name, edition, " x64", service pack,
 * Windows 10 release text, with trailing blanks trimmed last. The short form runs only the release
 * step and the trim. The overloads without a record pass in os_version(), and the name also takes
 * the facts that os_name_facts reads from the machine.
 */
#include "installer/support/os_name.h"

#include <windows.h>

#include "core/registry.h"

namespace cavalon {
namespace {

constexpr uint16_t kSuiteEmbedded = 0x40;
constexpr uint16_t kSuiteBlade = 0x400;  // Server 2003 Web Edition
constexpr uint16_t kSuiteComputeServer = 0x4000;

bool workstation(const OsVersionRecord& r) { return r.product_type == kProductWorkstation; }
bool has_suite(const OsVersionRecord& r, uint16_t bit) { return (r.suite_mask & bit) != 0; }

// A 5.2 workstation is the x64 edition of XP only on a 64-bit system; the
// names treat it as a server otherwise.
bool is_xp_x64(const OsVersionRecord& r) { return workstation(r) && r.is_64bit; }

// Each suffix brings its own leading space, so it can be appended directly. A number not listed,
// such as 0 or 101, gives "", and the name then simply lacks an edition. The words are not matched
// to the release name: Server 2012 with edition 7 reads "Server 2012 Server Standard".
const char* edition_suffix(uint32_t edition) {
  switch (edition) {
    case 1: return " Ultimate";
    case 2: return " Home Basic";
    case 3: return " Home Premium";
    case 4:
    case 10: return " Enterprise";
    case 5: return " Home Basic N";
    case 6: return " Business";
    case 7: return " Server Standard";
    case 8: return " Datacenter";
    case 9: return " Small Business Server";
    case 11: return " Starter";
    case 12: return " Datacenter (core)";
    case 13: return " Server Standard (core)";
    case 14: return " Enterprise (core)";
    case 15: return " Enterprise for Itanium";
    case 16: return " Business N";
    case 17: return " Web Server";
    case 18: return " Cluster Server";
    case 20: return " Storage Server Express";
    case 21: return " Storage Server Standard";
    case 22: return " Storage Server Workgroup";
    case 23: return " Storage Server Enterprise";
    case 24: return " for Windows Essential Server Solutions";
    case 25: return " Small Business Server Premium";
    case 26: return " Home Premium N";
    case 27: return " Enterprise N";
    case 28: return " Ultimate N";
    case 29: return " Web Server (core)";
    case 30: return " Essential Business Server Management Server";
    case 31: return " Essential Business Server Security Server";
    case 32: return " Essential Business Server Messaging Server";
    case 33: return " Server Foundation";
    case 35: return " for Windows Essential Server Solutions (without Hyper-V)";
    case 36: return " Server Standard (without Hyper-V)";
    case 37: return " Server Datacenter (without Hyper-V)";
    case 38: return " Server Enterprise (without Hyper-V)";
    case 39: return " Server Datacenter (without Hyper-V) (core)";
    case 40: return " Server Standard (without Hyper-V) (core)";
    case 41: return " Server Enterprise (without Hyper-V) (core)";
    case 42: return " Hyper-V Server";
    case 43: return " Storage Server Express (core)";
    case 44: return " Storage Server Standard (core)";
    case 45: return " Storage Server Workgroup (core)";
    case 46: return " Storage Server Enterprise (core)";
    case 47: return " Starter N";
    case 48: return " Professional";
    case 49: return " Professional N";
    case 56: return " MultiPoint Server";
    case 57: return " MultiPoint Server (core)";
    case 63: return " Small Business Server Premium (core)";
    case 64: return " Cluster Server (without Hyper-V)";
  }
  return "";
}

// Server 2008 and 2008 R2 name their suites only when the edition number,
// which says more, is unknown.
void append_server_suites(const OsVersionRecord& r, String& name) {
  // Without this return, edition 12 with the Datacenter bit would read " Datacenter Datacenter
  // (core)". Words added below belong to the release name, so kOsNameNoEdition does not remove
  // them.
  if (r.edition != 0) return;
  if (has_suite(r, kSuiteDatacenter)) name.append(" Datacenter");
  if (has_suite(r, kSuiteEnterprise)) name.append(" Enterprise");
}

void append_server_2003(const OsVersionRecord& r, bool long_form, String& name) {
  if (!long_form) {
    name.append("2003");
    return;
  }
  // The suite bits are independent and a record may carry several, so each is tested on its own
  // and the words follow in this fixed order. No edition suffix comes after them, because os_name
  // adds one only above major version 5.
  name.append(has_suite(r, kSuiteStorageServer) ? "Storage Server 2003" : "Server 2003");
  if (r.server_r2) name.append(" R2");
  if (has_suite(r, kSuiteEnterprise)) name.append(" Enterprise");
  if (has_suite(r, kSuiteDatacenter)) name.append(" Datacenter");
  if (has_suite(r, kSuiteBlade)) name.append(" Web");
  if (has_suite(r, kSuiteComputeServer)) name.append(" Compute Cluster");
}

// Words a version that has no release name. 5.3 gives "NT 5.3" in both forms, 6.5 gives "NT 6.5"
// long but "NT6" short, and other majors show both numbers, as in "NT 4.0" or "NT 11.0".
void append_unknown_nt(const OsVersionRecord& r, bool long_form, String& name) {
  if (r.major == 5) name.append_format("NT 5.%u", r.minor);
  else if (r.major == 6) long_form ? name.append_format("NT 6.%u", r.minor) : name.append("NT6");
  else name.append_format("NT %u.%u", r.major, r.minor);
}

// The release's own words: "7", "Server 2012 R2", "XP Home Media Center".
void append_version_name(const OsVersionRecord& r, const OsNameFacts& facts, bool long_form, String& name) {
  using R = WindowsRelease;
  // A named release returns from its case; only the cases that break reach the generic wording
  // after the switch.
  const WindowsRelease release = identify_windows(r);
  switch (release) {
    case R::Win32s: name.append_format("%u.%u", r.major, r.minor); return;
    case R::Windows95:
      name.append("95");
      if (long_form && r.build == 1111) name.append(" OSR2");
      return;
    case R::Windows98:
      name.append("98");
      if (long_form && r.build == 2222) name.append(" SE");
      return;
    case R::WindowsMe: name.append("ME"); return;
    case R::Windows2000:
      name.append("2000");
      if (!long_form) return;
      if (workstation(r)) name.append(" Professional");
      else if (has_suite(r, kSuiteEnterprise)) name.append(" Advanced Server");
      else if (has_suite(r, kSuiteDatacenter)) name.append(" Datacenter Server");
      else name.append(" Server");
      return;
    case R::WindowsXP:
      name.append("XP");
      if (!long_form) return;
      // These words are part of the release name and come from the suite mask and the facts, since
      // the edition number is not used for major version 5.
      name.append(has_suite(r, kSuitePersonal) ? " Home" : " Professional");
      if (has_suite(r, kSuiteEmbedded)) name.append(" Embedded");
      if (facts.media_center) name.append(" Media Center");
      if (facts.starter) name.append(" Starter");
      if (facts.tablet_pc) name.append(" Tablet PC");
      return;
    case R::WindowsHomeServer: name.append(long_form ? "Home Server" : "XP"); return;
    case R::WindowsXPProfessionalX64:
      // The long name does not say x64: os_name adds " x64" only above major version 5, so this
      // record reads "Windows XP Professional".
      if (is_xp_x64(r)) {
        name.append(long_form ? "XP Professional" : "XP");
        return;
      }
      append_server_2003(r, long_form, name);
      return;
    case R::WindowsServer2003:
    case R::WindowsServer2003R2: append_server_2003(r, long_form, name); return;
    case R::WindowsVista:
      name.append("Vista");
      // With a known edition the suffix already says it; edition 3 would otherwise read "Vista
      // Home Home Premium".
      if (long_form && has_suite(r, kSuitePersonal) && r.edition == 0) name.append(" Home");
      return;
    case R::WindowsServer2008:
      name.append(long_form ? "Server 2008" : "2008");
      if (long_form) append_server_suites(r, name);
      return;
    // The short form puts a home server under a desktop name: "7" here, "XP" for the earlier Home
    // Server.
    case R::WindowsHomeServer2011: name.append(long_form ? "Home Server 2011" : "7"); return;
    case R::Windows7: name.append("7"); return;
    case R::WindowsServer2008R2:
      name.append(long_form ? "Server 2008 R2" : "2008");
      if (long_form) append_server_suites(r, name);
      return;
    case R::Windows8: name.append("8"); return;
    case R::WindowsServer2012: name.append(long_form ? "Server 2012" : "2012"); return;
    case R::Windows81: name.append(long_form ? "8.1" : "8"); return;
    case R::WindowsServer2012R2: name.append(long_form ? "Server 2012 R2" : "2012"); return;
    case R::Windows10Preview: name.append(long_form ? "10 alpha" : "10"); return;
    case R::Windows10: name.append("10"); return;
    case R::WindowsServer2016: name.append(long_form ? "Server 2016" : "2016"); return;
    case R::WindowsServer2019: name.append(long_form ? "Server 2019" : "2019"); return;
    case R::WindowsNT3:
    case R::WindowsNT4:
    case R::Other: break;
  }
  // A platform that is neither 9x nor NT adds nothing, so the long name ends up as "Windows" and
  // the short one empty.
  if (r.platform == kPlatformWin9x) name.append_format("9x %u.%u", r.major, r.minor);
  else if (r.platform == kPlatformNT) append_unknown_nt(r, long_form, name);
}

}  // namespace

uint32_t OsVersionCode(const OsVersionRecord& r) {
  if (r.platform != kPlatformNT) return 0;
  const bool ws = workstation(r);
  if (r.major == 5 && r.minor == 1) return 20;
  if (r.major == 5 && r.minor == 2) {
    // Tested before the product type, as a home server is otherwise an ordinary 5.2 server and
    // would get 22.
    if (has_suite(r, kSuiteHomeServer)) return 28;
    // A 32-bit 5.2 workstation shares 20 with XP, although os_name words it as Server 2003.
    if (ws) return r.is_64bit ? 24 : 20;
    return r.server_r2 ? 26 : 22;
  }
  if (r.major == 6) {
    switch (r.minor) {
      case 0: return ws ? 30 : 32;
      case 1:
        // Home Server 2011 has a product type of its own, which is not the workstation one;
        // without this test it would get 34.
        if (r.product_type == kProductHomeServer2011) return 38;
        return ws ? 36 : 34;
      case 2: return ws ? 40 : 42;
      case 3: return ws ? 44 : 46;
      // The 6.4 preview counts as Windows 10, whatever its product type.
      case 4: return 48;
    }
    return 0;
  }
  if (r.major == 10 && r.minor == 0) {
    if (ws) return 48;
    // Server 2016 and 2019 are both 10.0, so the build decides: 17732 gives 50, while 17733 and
    // every later build give 52.
    return r.build < 17733 ? 50 : 52;
  }
  return 0;
}

String os_name(const OsVersionRecord& r, const OsNameFacts& facts, uint32_t mode) {
  // kOsNameLong is 0 and cannot be tested as a bit; long means that the short bit is missing. The
  // short bit overrides the others.
  const bool long_form = !(mode & kOsNameShort);
  String name("");
  if (long_form) {
    if (!r.wine_version.empty()) {
      name.append("WINE ");
      name.append(r.wine_version.bytes(), r.wine_version.length());
      name.append(" reporting as ");
    }
    name.append("Windows ");
  }
  append_version_name(r, facts, long_form, name);
  // XP and Server 2003 already carry their edition words in the release name, hence the limit to
  // major versions above 5. For 6.1 with edition 48 on 64-bit this adds " Professional x64".
  if (long_form && !(mode & kOsNameNoEdition) && r.major > 5) {
    name.append(edition_suffix(r.edition));
    if (r.is_64bit) name.append(" x64");
  }
  if (long_form && !(mode & kOsNameNoServicePack)) {
    if (!r.service_pack.is_blank_w()) {
      String service_pack;
      from_utf16(r.service_pack.wide(), r.service_pack.wide_length(), service_pack, -1, "?");
      // Windows 95 and 98 may report text with its own leading space: " B" gives "95 OSR2 B" with
      // one space, while "Service Pack 1" needs one added.
      if (service_pack.byte_at(0) != ' ') name.append(' ');
      name.append(service_pack.bytes(), service_pack.length());
    }
    // The release is checked again because a caller may pass facts that hold a release text with
    // any record.
    if (identify_windows(r) == WindowsRelease::Windows10 && !facts.release_id.empty()) {
      String release;
      from_utf16(facts.release_id.wide(), facts.release_id.wide_length(), release, -1, "?");
      name.append(' ');
      name.append(release.bytes(), release.length());
    }
  }
  // Removes the space after "Windows" when no release name followed, and blanks at the end of a
  // service pack such as " A ".
  name.trim_right();
  return name;
}

// The record only selects which facts are read; the values come from the running machine. Passing
// a record of another system would mix the two.
OsNameFacts os_name_facts(const OsVersionRecord& record) {
  OsNameFacts facts;
  const WindowsRelease release = identify_windows(record);
  if (release == WindowsRelease::WindowsXP) {
    facts.media_center = GetSystemMetrics(SM_MEDIACENTER) != 0;
    facts.starter = GetSystemMetrics(SM_STARTER) != 0;
    facts.tablet_pc = GetSystemMetrics(SM_TABLETPC) != 0;
  }
  if (release == WindowsRelease::Windows10) {
    RegistryKey key;
    // If the key cannot be opened, release_id stays empty and os_name leaves the release text out.
    if (key.open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion", RegistryOpenFlags::OpenOnly,
                 kRegistryRead) != 0)
      facts.release_id = key.read_text(L"ReleaseId");
  }
  return facts;
}

uint32_t OsVersionCode() { return OsVersionCode(os_version()); }

String os_name(uint32_t mode) {
  const OsVersionRecord& record = os_version();
  // On Windows 10 each call opens the registry key again, even for the short form, which uses none
  // of the facts.
  return os_name(record, os_name_facts(record), mode);
}

}  // namespace cavalon
