// The decisions of the installation run that depend on the system and on an
// earlier installation, as pure functions, so that tables test them.
#pragma once

#include <cstdint>

#include "core/os_version.h"
#include "core/string.h"

namespace cavalon {

// The refusedSystems bit of a release: 0x2 Win32s ... 0x20000 Server 2019;
// 0x1 for any other system.
uint32_t refused_system_bit(WindowsRelease release);

// The width in bits that the product needs when this system cannot run it
// (32 or 64), else 0. bitness 1: a 64-bit product, 2: a 32-bit one.
int wrong_bitness_width(uint8_t bitness, bool windows_is_64bit);

// installState from the versions: 3 when not compared (compare off, or a
// version empty or blank), else 4 equal, 5 installed older, 6 installed newer.
int install_state_for(bool compare, const String& installed_version, const String& product_version);

// The must-uninstall rule: with an empty upgradeInPlaceVersion every
// installed version must go; otherwise those older than it.
bool must_uninstall_first(const String& upgrade_in_place_version, const String& installed_version);

// The old-upgrade question applies: an installed version exists and the
// oldest upgradable version is empty or newer than it.
bool ask_before_old_upgrade(const String& installed_version, const String& min_upgrade_version);

// The uninstall command for the must-uninstall path: the command, then
// " /r:\"", this installer's command line with every double quote made a
// backquote, and a closing quote.
String restart_after_uninstall_command(const String& uninstall_command, const String& own_command_line);

// "%version%" (encoded for an address) and the operating-system placeholders
// replaced in a trimmed notification address; ignoring case.
struct NotificationFacts {
  String version;  // UTF-16
  String os_code;  // "%OS%"
  String os_major;
  String os_minor;
  String os_name;
};
String prepare_notification_address(const String& address, const NotificationFacts& facts);
// Percent-encoding of UTF-8 bytes outside the unreserved set: "1.0 beta" -> "1.0%20beta".
String encode_for_address(const String& wide_text);

}  // namespace cavalon
