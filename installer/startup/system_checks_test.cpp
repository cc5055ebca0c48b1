/*
 * Checks the system and upgrade decisions, the notification address, the destination checks and
 * the space calculation. Most tests run a table of inputs with expected results and print the
 * input when a row fails. The destination tests replace the real system with
 * TableDestinationSystem, whose answers depend only on the path or drive letter, so results do not
 * vary with the machine.
 */
#include "installer/startup/system_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/startup/destination.h"

namespace cavalon {
namespace {

// Copies by explicit length into a standard string, which the test macros can compare and print.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

TEST(SystemChecksTest, RefusedSystemBits) {
  struct Case {
    WindowsRelease release;
    uint32_t bit;
  } cases[] = {
      {WindowsRelease::Win32s, 0x2},          {WindowsRelease::Windows95, 0x4},
      {WindowsRelease::WindowsMe, 0x10},      {WindowsRelease::WindowsNT4, 0x40},
      {WindowsRelease::WindowsXPProfessionalX64, 0x100},  // NT 5.2 workstation counts as XP
      {WindowsRelease::WindowsServer2003R2, 0x200}, {WindowsRelease::WindowsServer2008R2, 0x800},
      {WindowsRelease::Windows7, 0x1000},     {WindowsRelease::Windows81, 0x2000},
      {WindowsRelease::WindowsServer2012R2, 0x4000}, {WindowsRelease::Windows10Preview, 0x8000},
      {WindowsRelease::WindowsServer2016, 0x10000}, {WindowsRelease::WindowsServer2019, 0x20000},
      {WindowsRelease::Other, 0x1},
  };
  // The release is printed as a number on failure, since the loop would otherwise not show which
  // row was wrong.
  for (const Case& c : cases) EXPECT_EQ(refused_system_bit(c.release), c.bit) << int(c.release);
}

TEST(SystemChecksTest, BitnessAndInstallState) {
  EXPECT_EQ(wrong_bitness_width(1, false), 64);  // a 64-bit product on 32-bit Windows
  EXPECT_EQ(wrong_bitness_width(2, true), 32);
  EXPECT_EQ(wrong_bitness_width(1, true), 0);
  // Bitness 0 restricts nothing, so the width is 0 on 32-bit Windows too.
  EXPECT_EQ(wrong_bitness_width(0, false), 0);

  // The rows with state 3 cover each way to skip the comparison: compare off, an empty version and
  // one of blanks only. The last row, "2.10" against "2.9", needs the parts compared as numbers,
  // since as text "2.10" would come first.
  struct Case {
    bool compare;
    const wchar_t* installed;
    const wchar_t* product;
    int state;
  } cases[] = {
      {false, L"1.0", L"2.0", 3}, {true, L"", L"2.0", 3}, {true, L" \t\r\n", L"2.0", 3}, {true, L"2.0", L"2.0", 4},
      {true, L"1.9", L"2.0", 5},  {true, L"2.10", L"2.9", 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(install_state_for(c.compare, String(c.installed), String(c.product)), c.state) << c.installed;
}

TEST(SystemChecksTest, UpgradeRules) {
  EXPECT_TRUE(must_uninstall_first(String(), String(L"9.0")));  // empty: every installed version
  EXPECT_TRUE(must_uninstall_first(String(L"2.0"), String(L"1.5")));
  // Equal versions are the border of both rules: neither forces an uninstallation nor asks a
  // question. Changing a comparison to include equality would fail here or in the last check of
  // the second group.
  EXPECT_FALSE(must_uninstall_first(String(L"2.0"), String(L"2.0")));
  EXPECT_FALSE(ask_before_old_upgrade(String(), String(L"1.0")));
  EXPECT_TRUE(ask_before_old_upgrade(String(L"0.9"), String(L"1.0")));
  EXPECT_TRUE(ask_before_old_upgrade(String(L"0.9"), String()));
  EXPECT_FALSE(ask_before_old_upgrade(String(L"1.0"), String(L"1.0")));

  // Both inputs contain quoted paths, so the expected text shows that only the quotes of the
  // installer's own command line become backquotes, while those of the uninstall command stay.
  const String command = restart_after_uninstall_command(String(L"\"C:\\App\\un.exe\" /u:\"App\""),
                                                         String(L"\"C:\\dl\\setup.exe\" /d:\"C:\\X Y\""));
  EXPECT_EQ(w(command), L"\"C:\\App\\un.exe\" /u:\"App\" /r:\"`C:\\dl\\setup.exe` /d:`C:\\X Y`\"");
}

TEST(SystemChecksTest, NotificationAddressPlaceholders) {
  NotificationFacts facts;
  // The version has a blank, a slash and a letter outside ASCII, which become %20, %2F and the two
  // bytes %C3%A9.
  facts.version = String(L"2.0 beta/\u00E9");
  facts.os_code = String(L"48");
  facts.os_major = String(L"10");
  facts.os_minor = String(L"0");
  facts.os_name = String(L"10");
  // The address also has blanks and a line break around it, placeholders in another case and one
  // unknown name. The first are trimmed, the second replaced all the same, and "%other%" must come
  // through unchanged.
  const String url = prepare_notification_address(
      String(L"  http://x.test/n?v=%VERSION%&os=%os%&maj=%OSMajor%&min=%OSMinor%&n=%OSName%&keep=%other%\r\n"), facts);
  EXPECT_EQ(w(url), L"http://x.test/n?v=2.0%20beta%2F%C3%A9&os=48&maj=10&min=0&n=10&keep=%other%");
}

// Drive letters choose the behaviour: Q is not ready, N is a network drive, D is optical, E is
// removable and others are ordinary. A new row in the tables below can use these letters without
// touching the class.
class TableDestinationSystem final : public DestinationSystem {
 public:
  bool drive_ready(wchar_t letter) override { return letter != L'Q'; }
  bool network_drive(const String& path) override { return path.char_at(0) == L'N'; }
  uint32_t drive_kind(const String& path) override {
    switch (path.char_at(0)) {
      case L'D': return 1 | 8;  // optical
      case L'E': return 1 | 4;  // removable
      default: return 1 | 2;
    }
  }
  String program_files(bool sixty_four) override {
    return String(sixty_four ? L"C:\\Program Files" : L"C:\\Program Files (x86)");
  }
  // The folder is spelled in lower case here, while a row below passes "C:\WINDOWS\", so the
  // comparison has to ignore case.
  String windows_folder() override { return String(L"C:\\windows"); }
  String system_folder() override { return String(L"C:\\windows\\system32"); }
  // Only this one path counts as a file, which lets a single row test a destination that is
  // already taken by a file.
  bool is_file(const String& path) override { return path.equals(L"C:\\a-file"); }
};

// Each row gives the path, the three switches and the expected text number with its argument; 0
// means accepted. N and E appear with their switch on and off, which shows that the switch causes
// the refusal. D is refused with all switches off. Program folders are refused even with another
// case or a trailing backslash, and the argument then holds the system's own spelling.
TEST(DestinationTest, ChecksInOrder) {
  struct Case {
    const wchar_t* path;
    bool refuse_network, refuse_removable, ascii_only;
    int text;
    const wchar_t* argument;
  } cases[] = {
      {L"C:\\Apps\\Demo", true, true, true, 0, L""},
      {L"C:\\A", false, false, false, 0, L""},  // four characters pass the root check
      {L"C:\\", false, false, false, 17, L""},
      {L"C:\\a|b", false, false, false, 14, L"C:\\a|b"},
      {L"Demo", false, false, false, 14, L"Demo"},  // relative: not a destination
      {L"Q:\\Demo", false, false, false, 16, L"Q"},
      {L"N:\\Demo", true, false, false, 66, L""},
      {L"N:\\Demo", false, false, false, 0, L""},
      {L"\\\\server\\share\\Demo", true, false, false, 66, L""},
      {L"c:\\program files\\", false, false, false, 18, L"C:\\Program Files"},
      {L"C:\\Program Files (x86)", false, false, false, 18, L"C:\\Program Files (x86)"},
      {L"D:\\Demo", false, false, false, 96, L"D"},
      {L"E:\\Demo", false, true, false, 96, L"E"},
      {L"E:\\Demo", false, false, false, 0, L""},
      {L"C:\\D\u00E9mo", false, false, true, 30, L""},
  };
  TableDestinationSystem system;
  for (const Case& c : cases) {
    const DestinationRefusal refusal =
        check_destination(String(c.path), system, c.refuse_network, c.refuse_removable, c.ascii_only);
    EXPECT_EQ(refusal.text, c.text) << std::wstring(c.path);
    EXPECT_EQ(w(refusal.argument), c.argument) << std::wstring(c.path);
  }
}

// Without a page to ask again, a run refuses what would install into the
// system or somewhere else than the text says.
TEST(DestinationTest, UnattendedRunsRefuseSystemFoldersDotPartsAndFiles) {
  // A path with a part "." or ".." is refused, but "..Demo.." is accepted because its dots belong
  // to a longer name. The Windows folder and its system folder are refused, while another folder
  // below Windows is not.
  struct Case {
    const wchar_t* path;
    int text;
  } cases[] = {
      {L"C:\\Apps\\Demo", 0},
      {L"C:\\", 17},
      {L"C:", 14},
      {L"Demo", 14},
      {L"C:\\Program Files (x86)", 18},
      {L"C:\\x\\..\\..\\windows", 14},
      {L"C:\\Apps\\.\\Demo", 14},
      {L"C:\\Apps\\..Demo..", 0},  // dots inside a name are a name
      {L"C:\\WINDOWS\\", 14},
      {L"c:\\windows\\System32", 14},
      {L"C:\\windows\\Demo", 0},
      {L"C:\\a-file", 14},
  };
  TableDestinationSystem system;
  // All three switches are off, so no refusal here comes from the network, removable or ASCII
  // rule.
  for (const Case& c : cases)
    EXPECT_EQ(check_unattended_destination(String(c.path), system, false, false, false).text, c.text)
        << std::wstring(c.path);
}

TEST(DestinationTest, RequiredSpaceRoundsEachPartUpToTheCluster) {
  const int32_t parts[] = {1, 4096, 4097, 0};
  // With clusters of 4096 the parts 1, 4096, 4097 and 0 take 4096, 4096, 8192 and 0. The first and
  // last arguments are added without rounding, which gives 17391.
  EXPECT_EQ(required_space(1000, parts, 4, 4096, 7), 1000u + 4096 + 4096 + 8192 + 0 + 7);
  EXPECT_EQ(required_space(0, parts, 1, -1, 0), 4096u);  // unknown cluster size: 4096
  EXPECT_EQ(required_space(0, parts, 1, 512, 0), 512u);
}

}  // namespace
}  // namespace cavalon
