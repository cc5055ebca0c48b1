/*
 * Tests the firewall step at three levels: parsing the text, the decisions of adding and removing,
 * and the real COM objects. The decisions run against RecordingFirewall, which notes each call as
 * a short string and answers with preset codes, so the order of calls and the handling of failures
 * can be compared exactly. run_step joins parser, step and journal and returns what was logged and
 * recorded. Only the last test touches the system's firewall.
 */
#include "installer/actions/firewall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/com_ptr.h"
#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

// Turns UTF-16 into UTF-8, so that calls, paths and log texts compare as plain strings.
std::string narrow(const String& wide) {
  String out;
  (void)from_utf16(wide.wide(), wide.wide_length(), out, CP_UTF8);
  return std::string(out.bytes(), size_t(out.length()));
}
// For texts that are 8-bit already, such as line8 and the journal's lines: no conversion takes
// place, so the check sees the stored bytes.
std::string bytes(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

// Records the calls and answers with the codes it is given, as the system's
// firewall would; the step's decisions are checked against it.
class RecordingFirewall final : public Firewall {
 public:
  // The results default to success; a test changes just the one whose failure it needs. TCP and
  // UDP have separate results so that one can fail while the other succeeds.
  FirewallCode connectResult = FirewallCode::kOk;
  FirewallCode tcpResult = FirewallCode::kOk;
  FirewallCode udpResult = FirewallCode::kOk;
  FirewallCode programResult = FirewallCode::kOk;
  std::vector<std::string> calls;

  FirewallCode connect() override {
    // Noted before the result is returned, so a refused connection appears in the list too.
    calls.push_back("connect");
    return connectResult;
  }
  FirewallCode open_port(int32_t port, int32_t protocol, const String& name) override {
    // Reads like "open 8080/6 Web": port, protocol number and name.
    calls.push_back("open " + std::to_string(port) + "/" + std::to_string(protocol) + " " + narrow(name));
    return protocol == kTcpProtocol ? tcpResult : udpResult;
  }
  FirewallCode authorize_program(const String& path, const String& name) override {
    calls.push_back("authorize " + narrow(path) + " " + narrow(name));
    return programResult;
  }
  FirewallCode close_port(int32_t port, int32_t protocol) override {
    calls.push_back("close " + std::to_string(port) + "/" + std::to_string(protocol));
    return FirewallCode::kOk;
  }
  FirewallCode remove_program(const String& path) override {
    calls.push_back("remove " + narrow(path));
    return FirewallCode::kOk;
  }
  // Closing the connection is a bare "close", distinct from "close 8080/6" for a port.
  void close() override { calls.push_back("close"); }
};

struct StepOutcome {
  std::string log;
  std::vector<std::string> recorded;
};

// Runs the adding step on a configured text with an empty journal of its own, so whatever is in
// the journal afterwards comes from this run.
StepOutcome run_step(const wchar_t* text, RecordingFirewall& firewall, const std::wstring& install_folder) {
  std::vector<FirewallLine> lines;
  EXPECT_TRUE(parse_firewall_text(String(text), lines));
  StepOutcome outcome;
  FirewallRequest request;
  request.defaultName = String(L"Demo Product");
  request.installFolder = String(install_folder.c_str());
  // The texts given to run_step contain no variable, so this replacement leaves their paths alone;
  // expansion is checked in the removal test.
  request.expand = [](String& path) { path.replace_all(L"%InstallDir%", L"C:\\Unused"); };
  // Joins the log texts without a separator, as each brings its own CR LF.
  request.log = [&outcome](const String& line) { outcome.log += narrow(line); };
  UninstallJournal journal;
  add_firewall_exceptions(lines, firewall, request, journal);
  for (int32_t i = 0; i < journal.firewall_lines().count(); ++i)
    outcome.recorded.push_back(bytes(journal.firewall_lines().at(i)));
  return outcome;
}

TEST(FirewallText, LinesSplitIntoTheirFourFields) {
  std::vector<FirewallLine> lines;
  // Mixes CR LF, a doubled LF and a final lone CR. The empty line between the two LFs must vanish,
  // which leaves three lines. The accented letter shows that the name is decoded while line8 keeps
  // UTF-8.
  ASSERT_TRUE(parse_firewall_text(String(L"8080;Web;3;\r\nbin\\app.exe;Caf\u00e9;;1\n\n53;;2;0\r"), lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].isPort);
  EXPECT_EQ(lines[0].port, 8080);
  EXPECT_EQ(lines[0].protocols, 3u);
  EXPECT_EQ(narrow(lines[0].name), "Web");
  EXPECT_FALSE(lines[0].stays);
  EXPECT_EQ(bytes(lines[0].line8), "8080;Web;3;");
  EXPECT_FALSE(lines[1].isPort);
  EXPECT_EQ(narrow(lines[1].target), "bin\\app.exe");
  EXPECT_EQ(narrow(lines[1].name), "Caf\xc3\xa9");
  EXPECT_EQ(bytes(lines[1].line8), "bin\\app.exe;Caf\xc3\xa9;;1");  // recorded as UTF-8
  EXPECT_TRUE(lines[1].stays);
  EXPECT_EQ(lines[2].protocols, 2u);
  EXPECT_FALSE(lines[2].stays);  // "0" is not "1"
}

TEST(FirewallText, ALineWithoutExactlyFourFieldsIsDamage) {
  // In order: three fields, five fields, one field, and a good line followed by one with three
  // fields. The last shows that a single bad line fails the whole text.
  for (const wchar_t* text : {L"8080;Web;3", L"8080;Web;3;;", L"8080\r\n", L"80;a;1;\r\napp.exe;x;1"}) {
    std::vector<FirewallLine> lines;
    EXPECT_FALSE(parse_firewall_text(String(text), lines)) << narrow(String(text));
  }
  std::vector<FirewallLine> lines;
  // No text at all is valid and simply means no lines.
  EXPECT_TRUE(parse_firewall_text(String(L""), lines));
  EXPECT_TRUE(lines.empty());
}

// Mask 3 leads to two calls and two log lines, but the journal takes the line once, since it
// stands for both protocols.
TEST(FirewallStep, PortWithBothProtocolsLogsBothAndIsRecordedOnce) {
  RecordingFirewall firewall;
  const StepOutcome outcome = run_step(L"8080;Web;3;\r\n", firewall, L"C:\\App");
  EXPECT_EQ(firewall.calls, (std::vector<std::string>{"connect", "open 8080/6 Web", "open 8080/17 Web", "close"}));
  EXPECT_EQ(outcome.log,
            "Added firewall exception: TCP port 8080\r\n"
            "Added firewall exception: UDP port 8080\r\n");
  EXPECT_EQ(outcome.recorded, (std::vector<std::string>{"8080;Web;3;"}));
}

// The two lines fail in three different ways, and each failure has its own code in the log. Port
// 99999 also shows that the parser does not check the range: the number reaches the firewall as
// written, and refusing it is left to the firewall's answer.
TEST(FirewallStep, FailuresAreLoggedWithTheirCodeAndTheNextLineFollows) {
  RecordingFirewall firewall;
  firewall.tcpResult = FirewallCode::kPortNotSet;
  firewall.udpResult = FirewallCode::kNoOpenPorts;
  firewall.programResult = FirewallCode::kNotAddedToCollection;
  ScratchFolder folder;
  // The file has to exist, or the step would stop at the existence check and never reach the
  // answer with code 13.
  folder.write(L"server.exe", "MZ");
  const StepOutcome outcome = run_step(L"99999;;3;\r\nserver.exe;;;\r\n", firewall, folder.path());
  const std::string path = narrow(String(folder.file(L"server.exe").c_str()));
  EXPECT_EQ(outcome.log,
            "Failed to open firewall port 99999, code 19\r\n"
            "Failed to open firewall port 99999, code 15\r\n"
            "Failed to add firewall exception for \"" +
                path + "\", code 13\r\n");
  EXPECT_TRUE(outcome.recorded.empty());
}

TEST(FirewallStep, APortOpenedForOneOfItsProtocolsIsRecorded) {
  // The uninstaller closes both protocols of the mask; the one that was
  // opened must not stay open for good.
  for (const bool tcp_fails : {true, false}) {
    RecordingFirewall firewall;
    (tcp_fails ? firewall.tcpResult : firewall.udpResult) = FirewallCode::kNotAddedToCollection;
    const StepOutcome outcome = run_step(L"8080;;3;\r\n", firewall, L"C:\\App");
    EXPECT_EQ(outcome.recorded, (std::vector<std::string>{"8080;;3;"})) << tcp_fails;
    // The product's display name stands in for an empty name.
    EXPECT_EQ(firewall.calls[1], "open 8080/6 Demo Product");
  }
}

// Four lines cover a missing file, a normal program, and a port and a program that stay. All but
// the first are added and logged, yet only the normal program reaches the journal.
TEST(FirewallStep, MissingProgramIsLoggedAndNotRecordedAndStayingLinesAreNotRecorded) {
  RecordingFirewall firewall;
  ScratchFolder folder;
  folder.write(L"server.exe", "MZ");
  const StepOutcome outcome = run_step(
      L"missing.exe;Gone;;\r\nserver.exe;Server;;\r\n443;Kept;1;1\r\nserver.exe;Kept;;1\r\n", firewall, folder.path());
  const std::string missing = narrow(String(folder.file(L"missing.exe").c_str()));
  const std::string server = narrow(String(folder.file(L"server.exe").c_str()));
  EXPECT_EQ(outcome.log, "Failed to add firewall exception for \"" + missing +
                             "\": file does not exist\r\n"
                             "Added firewall exception: " +
                             server +
                             "\r\n"
                             "Added firewall exception: TCP port 443\r\n"
                             "Added firewall exception: " +
                             server + "\r\n");
  // There is no call for missing.exe, because the file is checked before the firewall is asked.
  EXPECT_EQ(firewall.calls, (std::vector<std::string>{"connect", "authorize " + server + " Server", "open 443/6 Kept",
                                                      "authorize " + server + " Kept", "close"}));
  EXPECT_EQ(outcome.recorded, (std::vector<std::string>{"server.exe;Server;;"}));
}

TEST(FirewallStep, AFailedConnectionIsOneLogLineAndNothingElse) {
  RecordingFirewall firewall;
  firewall.connectResult = FirewallCode::kNoManager;
  const StepOutcome outcome = run_step(L"8080;Web;1;\r\n", firewall, L"C:\\App");
  EXPECT_EQ(outcome.log, "Failed to connect to the firewall service: code 2\r\n");
  // No "close" follows, as a connection that was never made needs no closing.
  EXPECT_EQ(firewall.calls, (std::vector<std::string>{"connect"}));
  EXPECT_TRUE(outcome.recorded.empty());
}

// Mask 3 closes TCP and UDP, mask 2 UDP alone. The variable expands to a path on D: that is
// absolute already and keeps its drive, while tool.exe is placed under C:\App. The line with two
// fields is skipped without a call, and the connection is still closed at the end.
TEST(FirewallRemoval, PortsCloseTheProtocolsOfTheirMaskAndProgramsAreMadeAbsolute) {
  RecordingFirewall firewall;
  Vector<String> lines;
  for (const char* line : {"8080;Web;3;", "53;;2;", "%InstallDir%\\bin\\a.exe;;;", "tool.exe;x;;", "broken;line"})
    lines.append(String(line));
  remove_firewall_exceptions(
      lines, firewall, [](String& path) { path.replace_all(L"%InstallDir%", L"D:\\Other"); }, String(L"C:\\App"));
  EXPECT_EQ(firewall.calls,
            (std::vector<std::string>{"connect", "close 8080/6", "close 8080/17", "close 53/17",
                                      "remove D:\\Other\\bin\\a.exe", "remove C:\\App\\tool.exe", "close"}));
}

// The system's firewall under the test's Wine. Wine 8 has the objects, but
// its collections keep nothing: Item finds every port and program (so each
// counts as there already and Add is never reached), Add answers S_OK
// without storing, and removing an open port is not implemented (E_NOTIMPL).
TEST(WindowsFirewall, ConnectsAndTakesPortsAndPrograms) {
  // Stands first because creating the firewall objects needs COM initialised on this thread.
  ComApartment com;
  Firewall& firewall = windows_firewall();
  // Before the first connect there is no profile, so the operation is refused without a call to
  // the system.
  EXPECT_EQ(firewall.open_port(48123, kTcpProtocol, String(L"x")), FirewallCode::kNotConnected);
  // Fatal on failure, since the checks that follow would all report a missing connection.
  ASSERT_EQ(firewall.connect(), FirewallCode::kOk);
  ScratchFolder folder;
  const std::wstring program = folder.write(L"server.exe", "MZ");
  EXPECT_EQ(firewall.open_port(48123, kTcpProtocol, String(L"Cavalon test")), FirewallCode::kOk);
  EXPECT_EQ(firewall.open_port(48123, kUdpProtocol, String(L"Cavalon test")), FirewallCode::kOk);
  EXPECT_EQ(firewall.authorize_program(String(program.c_str()), String(L"Cavalon test")), FirewallCode::kOk);
  // An empty name is refused even though the program exists; the step avoids this by putting in
  // the product's name beforehand.
  EXPECT_EQ(firewall.authorize_program(String(program.c_str()), String(L"")), FirewallCode::kMissingPathOrName);
  EXPECT_EQ(firewall.remove_program(String(program.c_str())), FirewallCode::kOk);
  // Both answers are accepted because the outcome depends on whether the system implements the
  // removal.
  const FirewallCode closed = firewall.close_port(48123, kTcpProtocol);
  EXPECT_TRUE(closed == FirewallCode::kOk || closed == FirewallCode::kNotRemoved) << int(closed);
  firewall.close();
  // Closing must bring back the same refusal as before the first connect.
  EXPECT_EQ(firewall.open_port(48123, kTcpProtocol, String(L"x")), FirewallCode::kNotConnected);
  // The manager and the policy are kept: connecting again works.
  EXPECT_EQ(firewall.connect(), FirewallCode::kOk);
  firewall.close();
}

}  // namespace
}  // namespace cavalon
