/*
 * Holds the decisions about whether and how a product may be installed here, and builds the texts
 * that go with them. The functions keep no state and work only from their arguments, so their
 * order of calls does not matter. Version questions go through compare_versions, with empty texts
 * handled before the comparison. The notification address is built by percent-encoding each fact
 * and putting it in place of its placeholder.
 */
#include "installer/startup/system_checks.h"

#include "core/version_compare.h"

namespace cavalon {

// Each result has a single bit set, so it can be tested against a mask. Related releases share a
// bit: Windows 8 and 8.1 both give 0x2000. The switch has no default, and a value without a case
// falls out to 0x1 like Other.
uint32_t refused_system_bit(WindowsRelease release) {
  switch (release) {
    case WindowsRelease::Win32s: return 0x2;
    case WindowsRelease::Windows95: return 0x4;
    case WindowsRelease::Windows98: return 0x8;
    case WindowsRelease::WindowsMe: return 0x10;
    case WindowsRelease::WindowsNT3: return 0x20;
    case WindowsRelease::WindowsNT4: return 0x40;
    case WindowsRelease::Windows2000: return 0x80;
    case WindowsRelease::WindowsXP:
    case WindowsRelease::WindowsXPProfessionalX64: return 0x100;
    case WindowsRelease::WindowsServer2003:
    case WindowsRelease::WindowsServer2003R2:
    case WindowsRelease::WindowsHomeServer: return 0x200;
    case WindowsRelease::WindowsVista: return 0x400;
    case WindowsRelease::WindowsServer2008:
    case WindowsRelease::WindowsServer2008R2:
    case WindowsRelease::WindowsHomeServer2011: return 0x800;
    case WindowsRelease::Windows7: return 0x1000;
    case WindowsRelease::Windows8:
    case WindowsRelease::Windows81: return 0x2000;
    case WindowsRelease::WindowsServer2012:
    case WindowsRelease::WindowsServer2012R2: return 0x4000;
    case WindowsRelease::Windows10Preview:
    case WindowsRelease::Windows10: return 0x8000;
    case WindowsRelease::WindowsServer2016: return 0x10000;
    case WindowsRelease::WindowsServer2019: return 0x20000;
    case WindowsRelease::Other: break;
  }
  return 0x1;
}

// Only 1 and 2 restrict the system; any other value gives 0. A 32-bit product with value 2 is
// refused on 64-bit Windows, although such systems can usually run 32-bit programs.
int wrong_bitness_width(uint8_t bitness, bool windows_is_64bit) {
  if (bitness == 2 && windows_is_64bit) return 32;
  if (bitness == 1 && !windows_is_64bit) return 64;
  return 0;
}

int install_state_for(bool compare, const String& installed_version, const String& product_version) {
  if (!compare || installed_version.is_blank_w() || product_version.is_blank_w()) return 3;
  const int order = compare_versions(installed_version.wide(), product_version.wide());
  // The sign of the comparison decides: installed "1.9" against product "2.0" is negative and
  // gives 5, while "2.10" against "2.9" is positive and gives 6.
  return order == 0 ? 4 : order < 0 ? 5 : 6;
}

// The limit itself may stay: with "2.0" as the limit, an installed "1.5" must go and "2.0" need
// not.
bool must_uninstall_first(const String& upgrade_in_place_version, const String& installed_version) {
  return upgrade_in_place_version.empty() ||
         compare_versions(installed_version.wide(), upgrade_in_place_version.wide()) < 0;
}

bool ask_before_old_upgrade(const String& installed_version, const String& min_upgrade_version) {
  // Without an installed version there is nothing to ask about, even when the minimum is empty
  // too, so this test comes first.
  if (installed_version.empty()) return false;
  return min_upgrade_version.empty() || compare_versions(min_upgrade_version.wide(), installed_version.wide()) > 0;
}

String restart_after_uninstall_command(const String& uninstall_command, const String& own_command_line) {
  String own = own_command_line;
  // The command line is placed between double quotes below, and a double quote of its own would
  // end that argument early.
  own.replace_char(L'"', L'`');
  String command = uninstall_command;
  command.append(L" /r:\"").append(own.wide()).append(L"\"");
  return command;
}

String encode_for_address(const String& wide_text) {
  String utf8;
  from_utf16(wide_text.wide(), wide_text.wide_length(), utf8, 65001);
  String out;
  for (int32_t i = 0; i < utf8.length(); ++i) {
    const unsigned char c = utf8.byte_at(i);
    if (is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out.append(wchar_t(c));
    else
      out.append_format(L"%%%02X", unsigned(c));
  }
  return out;
}

String prepare_notification_address(const String& address, const NotificationFacts& facts) {
  String url = address;
  url.trim_w();
  // Values are encoded before they go in, so a percent sign in one becomes "%25" and a value such
  // as "%OS%" is not taken for a placeholder by a later replacement.
  url.replace_all(L"%version%", encode_for_address(facts.version).wide());
  url.replace_all(L"%OSMajor%", encode_for_address(facts.os_major).wide());
  url.replace_all(L"%OSMinor%", encode_for_address(facts.os_minor).wide());
  url.replace_all(L"%OSName%", encode_for_address(facts.os_name).wide());
  url.replace_all(L"%OS%", encode_for_address(facts.os_code).wide());
  return url;
}

}  // namespace cavalon
