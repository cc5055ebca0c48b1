/*
 * Checks the parts of the crash report that work on plain data, without a real crash, dialog or
 * network. A single set of invented facts feeds the text tests: one compares the complete text,
 * the others change a few fields and look for what appears or vanishes. The rest covers the name
 * tables, the form that would be sent and the two environment switches. Tests that set a variable
 * remove it again, because the environment is shared by the whole process.
 */
#include "installer/support/crash_report.h"

#include <gtest/gtest.h>

#include <string>

namespace cavalon {
namespace {

// Copies by length and not up to a terminator, so a stray zero byte in the text would show up as a
// difference.
std::string bytes_of(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

// Sets each optional fact except the earlier out-of-memory, so that a test can remove one and
// watch its line go. A new optional line in the report belongs here and in the complete text
// below.
CrashFacts access_violation() {
  CrashFacts f;
  f.code = 0xC0000005;
  f.address = 0x0040123A;
  f.module = String("C:\\setup.exe");
  f.accessViolation = true;
  f.writeAccess = true;
  f.memoryAddress = 0x20;
  f.registers.EFlags = 0x10202;
  f.registers.Eax = 0x20;
  f.registers.Ebx = 0xB;
  f.registers.Ecx = 0xC;
  f.registers.Edx = 0xD;
  f.registers.Edi = 0xD1;
  f.registers.Esi = 0x51;
  f.registers.Eip = 0x0040123A;
  f.registers.Ebp = 0x0019FF00;
  f.registers.Esp = 0x0019FEF0;
  f.registers.SegCs = 0x23;
  f.registers.SegDs = 0x2B;
  f.registers.SegEs = 0x2B;
  f.registers.SegFs = 0x53;
  f.registers.SegGs = 0x2B;
  f.registers.SegSs = 0x2B;
  f.product = String("Cavalon Setup 37.0.5 win32");
  f.threadId = 32;
  f.mainThreadId = 32;
  f.timesKnown = true;
  f.elapsedMs = 61234;
  f.kernelMs = 5;
  f.userMs = 1020;
  f.operatingSystem = String("Windows 10 Pro x64");
  f.internetExplorer = String("11.0.9600");
  f.officeVersion = String("16.0");
  f.officeEdition = String("2016 or later");
  f.language = String("English");
  f.locale = 0x409;
  f.codePage = 1252;
  f.commandLine = String("\"C:\\setup.exe\" /a");
  f.modulesKnown = true;
  f.modules.append(CrashModule{0x400000, 0x10000, String("C:\\setup.exe")});
  f.modules.append(CrashModule{0x7B000000, 0x1000, String("C:\\windows\\system32\\kernel32.dll")});
  // The three frames cover the forms of a stack line: module only, module with symbol, and bare
  // addresses. The text prints the fields as given and looks nothing up: 7B001000 lies just past
  // the end of the second module, 7B000FFF, and still shows the module name stored in the frame.
  f.frames.append(CrashFrame{0x19FF00, 0x401500, String("setup.exe"), 0x123A, String()});
  f.frames.append(CrashFrame{0x19FF40, 0x7B001000, String("setup.exe"), 0x1500, String("run_program+0x1A")});
  f.frames.append(CrashFrame{0x19FF80, 0, String(), 0, String()});
  return f;
}

TEST(CrashReportTest, AnAccessViolationHasEveryLineInOrder) {
  // Compares the whole text at once, so a changed order, a lost blank line or a different line end
  // fails here.
  EXPECT_EQ(bytes_of(crash_report_text(access_violation())),
            "Exception: EXCEPTION_ACCESS_VIOLATION\r\n"
            "\r\nProduct: Cavalon Setup 37.0.5 win32\r\n"
            "Exception code: C0000005\r\nAddress: 0040123A\r\n"
            "Module: C:\\setup.exe\r\n"
            "Read/write: write\r\nMemory address: 00000020\r\n"
            "Thread ID: 32  Main Thread: 32\r\n"
            "Process/kernel/user time: 61.234 s / 0.005 s / 1.020 s\r\n"
            "OS: Windows 10 Pro x64\r\n"
            "IE: 11.0.9600\r\n"
            "Office: 16.0 (2016 or later)\r\n"
            "Language: English\r\nLocale: 0x0409  Codepage: 1252\r\n"
            "Command line: \"C:\\setup.exe\" /a\r\n"
            "\r\nCPU Registers:\r\nFlags: 00010202"
            "\r\n  EAX: 00000020\r\n  EBX: 0000000B\r\n  ECX: 0000000C\r\n  EDX: 0000000D"
            "\r\n  EDI: 000000D1\r\n  ESI: 00000051\r\n  EIP: 0040123A\r\n  EBP: 0019FF00\r\n  ESP: 0019FEF0"
            "\r\n   CS: 00000023\r\n   DS: 0000002B\r\n   ES: 0000002B\r\n   FS: 00000053\r\n   GS: 0000002B"
            "\r\n   SS: 0000002B"
            "\r\n\r\nModules:\r\n"
            "00400000 0040FFFF C:\\setup.exe\r\n"
            "7B000000 7B000FFF C:\\windows\\system32\\kernel32.dll\r\n"
            "\r\nCall Stack:\r\n"
            "0019FF00 00401500 setup.exe+0x123A\r\n"
            "0019FF40 7B001000 setup.exe+0x1500 run_program+0x1A\r\n"
            "0019FF80 00000000\r\n");
}

// Each case changes the full facts and names one text that must appear and one that must not; an
// empty text switches that check off. The expected texts span neighbouring lines, so they also
// prove that nothing stands between them.
TEST(CrashReportTest, LinesThatDependOnTheKindOfCrash) {
  struct Case {
    const char* name;
    void (*change)(CrashFacts&);
    const char* present;  // "" for none
    const char* absent;
  } cases[] = {
      {"a read", [](CrashFacts& f) { f.writeAccess = false; }, "\r\nRead/write: read\r\nMemory address: 00000020\r\n",
       "Read/write: write"},
      {"no access violation",
       [](CrashFacts& f) {
         // The code and the flag are separate facts: the name comes from the code, while the
         // read/write lines depend on the flag alone.
         f.code = 0xC0000094;
         f.accessViolation = false;
       },
       "Exception: EXCEPTION_INT_DIVIDE_BY_ZERO\r\n", "Read/write: "},
      {"a fatal error",
       [](CrashFacts& f) {
         // The absent word "Exception" covers both the first line and the "Exception code" line,
         // since a fatal error must print neither.
         f.fatal = true;
         f.fatalText = String("Internal Fatal Error\r\nModule: core\r\nLine: 7");
       },
       "Fatal error: Internal Fatal Error\r\nModule: core\r\nLine: 7\r\n\r\nProduct: ", "Exception"},
      {"a fatal error has no registers", [](CrashFacts& f) { f.fatal = true; },
       "Command line: \"C:\\setup.exe\" /a\r\n\r\n\r\nModules:\r\n", "CPU Registers"},
      {"no module at the address", [](CrashFacts& f) { f.module.clear(); },
       "Address: 0040123A\r\nRead/write: ", "Module: C:\\setup.exe\r\n"},
      {"no times, no Office, no command line",
       [](CrashFacts& f) {
         // One expected text proves the first two removals: "OS" directly after the thread line
         // means no times, and "Language" directly after "IE" means no Office. The absent text
         // covers the command line.
         f.timesKnown = false;
         f.officeVersion.clear();
         f.commandLine.clear();
       },
       "Main Thread: 32\r\nOS: Windows 10 Pro x64\r\nIE: 11.0.9600\r\nLanguage: English\r\n", "Command line"},
      {"an unknown IE", [](CrashFacts& f) { f.internetExplorer.clear(); }, "\r\nIE: not found\r\n", ""},
      {"an earlier out-of-memory", [](CrashFacts& f) { f.earlierOutOfMemory = true; },
       "Codepage: 1252\r\nA previous out-of-memory condition occurred.\r\nCommand line: ", ""},
      {"no module list", [](CrashFacts& f) { f.modulesKnown = false; }, "   SS: 0000002B\r\nCall Stack:\r\n",
       "Modules:"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one change does not leak into the next.
    CrashFacts facts = access_violation();
    c.change(facts);
    const std::string text = bytes_of(crash_report_text(facts));
    if (*c.present) {
      EXPECT_NE(text.find(c.present), std::string::npos) << c.name << "\n" << text;
    }
    if (*c.absent) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << c.name << "\n" << text;
    }
  }
}

TEST(CrashReportTest, TheStackHasAtMostAHundredFrames) {
  CrashFacts facts = access_violation();
  // With the three frames already there this makes 153, well over the limit of 100.
  for (int i = 0; i < 150; ++i) facts.frames.append(CrashFrame{0x1000u + unsigned(i), 0, String(), 0, String()});
  const std::string text = bytes_of(crash_report_text(facts));
  // 15 is the length of the heading: CR LF, the 11 characters of "Call Stack:" and CR LF again.
  // What remains is one line for each frame, so counting line ends counts frames.
  const std::string stack = text.substr(text.find("\r\nCall Stack:\r\n") + 15);
  size_t lines = 0;
  for (size_t at = stack.find("\r\n"); at != std::string::npos; at = stack.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 100u);
}

TEST(CrashReportTest, NamesOfExceptionsAndOfficeReleases) {
  EXPECT_STREQ(exception_name(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_STREQ(exception_name(0xC00000FD), "EXCEPTION_STACK_OVERFLOW");
  EXPECT_STREQ(exception_name(0x80000003), "EXCEPTION_BREAKPOINT");
  // A code outside the table must still give a printable name and not a null pointer.
  EXPECT_STREQ(exception_name(0xE06D7363), "Unknown exception");
  EXPECT_EQ(bytes_of(office_edition(String("14.0"))), "2010");
  EXPECT_EQ(bytes_of(office_edition(String("9.0"))), "2000");
  // A version that is not known gives an empty text instead of the nearest release.
  EXPECT_EQ(bytes_of(office_edition(String("17.0"))), "");
}

TEST(CrashReportTest, TheFormCarriesTheAddressAndTheCommentsOnlyWhenGiven) {
  const String report("Exception: EXCEPTION_ACCESS_VIOLATION\r\n");
  // The line break inside the comments must come through unchanged, and the address must appear in
  // both headers and in the body.
  const CrashReportForm full = crash_report_form(report, String(L"me@example.test"), String(L"It broke\r\nsoon"),
                                                 String(L"setup.exe"), "sender@example.test");
  EXPECT_EQ(bytes_of(full.from), "sender@example.test");
  EXPECT_EQ(bytes_of(full.subject), "Exception - Installer 37.0.5: setup.exe");
  EXPECT_EQ(bytes_of(full.headers), "X-Exception-Email: me@example.test\r\nReply-To: me@example.test\r\n");
  EXPECT_EQ(bytes_of(full.body),
            "Exception: EXCEPTION_ACCESS_VIOLATION\r\n\r\nEmail: me@example.test\r\n"
            "\r\nComments:\r\nIt broke\r\nsoon");

  // Without address and comments the body is the report alone, with no empty headings. The
  // accented letter U+00E9 must become the two bytes C3 A9.
  const CrashReportForm bare = crash_report_form(report, String(), String(), String(L"Setup \u00E9.exe"), "s");
  EXPECT_EQ(bytes_of(bare.headers), "");
  EXPECT_EQ(bytes_of(bare.body), "Exception: EXCEPTION_ACCESS_VIOLATION\r\n");
  EXPECT_EQ(bytes_of(bare.subject), "Exception - Installer 37.0.5: Setup \xC3\xA9.exe");  // UTF-8
}

// Passes by surviving, since a crash would take the test process down. The first value has a valid
// kind, so the phase comparison alone holds it back; the second has the right phase, so only the
// unknown kind does.
TEST(CrashReportTest, TheTestCrashNeedsItsSwitch) {
  SetEnvironmentVariableW(L"CAVALON_CRASH_BEFORE", L"finish:write");
  crash_if_requested(String(L"files"));  // another phase
  SetEnvironmentVariableW(L"CAVALON_CRASH_BEFORE", L"files:melt");
  crash_if_requested(String(L"files"));  // no such kind
  SetEnvironmentVariableW(L"CAVALON_CRASH_BEFORE", nullptr);
  crash_if_requested(String(L"finish"));  // no switch
  SUCCEED() << "still running";
}

TEST(CrashReportTest, TheReportAddressComesFromTheSwitchOverTheBuild) {
  SetEnvironmentVariableW(L"CAVALON_CRASH_REPORT_URL", L"http://127.0.0.1:9/report");
  EXPECT_TRUE(crash_report_address().equals(L"http://127.0.0.1:9/report"));
  SetEnvironmentVariableW(L"CAVALON_CRASH_REPORT_URL", nullptr);
  EXPECT_TRUE(crash_report_address().empty());  // this build configures none
}

}  // namespace
}  // namespace cavalon
