// The product's exceptions in the Windows Firewall: ports and programs from
// the configuration's firewall text, one exception per line of four fields
// separated by ";":
//
//   8080;Demo Server;3;       port 8080, TCP and UDP, named "Demo Server"
//   bin\demo.exe;;;1          a program (variables allowed, relative to the
//                             installation folder), the product's name, and
//                             it stays after uninstallation
//
// Each line added and not marked to stay goes into the journal as it was
// configured (UTF-8), so that the uninstaller removes that exception again.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/collections.h"
#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// The firewall operations' own numbers, printed in the log lines.
enum class FirewallCode : int32_t {
  kOk = 0,
  kNotConnected = 1,
  kNoManager = 2,
  kNoLocalPolicy = 3,
  kNoCurrentProfile = 4,
  kMissingPathOrName = 7,
  kNoAuthorizedApplications = 8,
  kNoApplicationObject = 10,
  kApplicationPathNotSet = 11,
  kApplicationNameNotSet = 12,
  kNotAddedToCollection = 13,
  kNoOpenPorts = 15,
  kNoPortObject = 18,
  kPortNotSet = 19,
  kProtocolNotSet = 20,
  kFirewallException = 27,
  kNotRemoved = 28,  // removing (the uninstaller's steps), never logged
};

inline constexpr int32_t kTcpProtocol = 6;   // NET_FW_IP_PROTOCOL_TCP
inline constexpr int32_t kUdpProtocol = 17;  // NET_FW_IP_PROTOCOL_UDP
inline constexpr uint32_t kTcpBit = 1;       // protocol mask of a port line
inline constexpr uint32_t kUdpBit = 2;

// What the steps need of the Windows Firewall. Names and paths are UTF-16.
class Firewall {
 public:
  virtual ~Firewall() = default;
  [[nodiscard]] virtual FirewallCode connect() = 0;
  // An exception already there counts as made (kOk) and is left as it is.
  [[nodiscard]] virtual FirewallCode open_port(int32_t port, int32_t protocol, const String& name) = 0;
  [[nodiscard]] virtual FirewallCode authorize_program(const String& path, const String& name) = 0;
  [[nodiscard]] virtual FirewallCode close_port(int32_t port, int32_t protocol) = 0;
  [[nodiscard]] virtual FirewallCode remove_program(const String& path) = 0;
  virtual void close() = 0;
};

// The system's firewall through its COM objects (INetFwMgr: the local
// policy's current profile, its globally open ports and authorised
// applications). The manager and the policy are made once per process and
// kept; the profile is taken again on each connect.
// A crash inside those objects makes the operation fail with code 27.
Firewall& windows_firewall();

// One line of the firewall text.
struct FirewallLine {
  String line8;         // the line as configured, UTF-8, without its line break
  bool isPort = false;  // field 1 is all decimal digits
  int32_t port = 0;
  uint32_t protocols = 0;  // field 3 of a port line: kTcpBit, kUdpBit
  String target;           // field 1, UTF-16 (a program path as written)
  String name;             // field 2, UTF-16; empty: the product's display name
  bool stays = false;      // field 4 holds "1"
};

// Splits one 8-bit (UTF-8) line; false when it has not exactly four fields.
//   "8080;Web;3;" -> port 8080, protocols 3, name L"Web", stays false
[[nodiscard]] bool parse_firewall_line(const String& line8, FirewallLine& line);

// The lines of the configured text (UTF-16; lines end with CR LF, LF or CR;
// empty lines are skipped). False, with `lines` holding the lines before it,
// at the first line that has not exactly four fields.
[[nodiscard]] bool parse_firewall_text(const String& wide_text, std::vector<FirewallLine>& lines);

// What adding the exceptions takes from its run.
struct FirewallRequest {
  String defaultName;                      // UTF-16: the product's display name
  String installFolder;                    // UTF-16: base of relative program paths
  std::function<void(String&)> expand;     // installation variables in a UTF-16 path
  std::function<void(const String&)> log;  // one UTF-16 log text
};

// Connects, adds each line's exception and logs it, records in `journal`
// every line that was added and does not stay, and closes the connection.
// A failed connection is one log line and ends the step. A port is recorded
// when any of its protocols was opened (the uninstaller closes both of the
// mask; closing one that is not open does no harm). A program whose file
// does not exist is logged and not recorded.
void add_firewall_exceptions(const std::vector<FirewallLine>& lines, Firewall& firewall, const FirewallRequest& request,
                             UninstallJournal& journal);

// The installation's step: nothing without a firewall text or on a removable
// destination with ProductFlags2 bit 19; a line without exactly four fields
// is a damaged payload (corruptInstaller 90) found before any exception is
// made; otherwise add_firewall_exceptions with the system's firewall, whose
// crash ends the step silently (core/crash_guard.h).
void add_product_firewall_exceptions(InstallationRun& run);

// The uninstaller's step over the "[Firewall]" lines (UTF-8): connects, and
// for each line of four fields closes the port for the protocols of its mask,
// or removes the program's exception (its path expanded and made absolute
// against the installation folder). Failures are not reported.
void remove_firewall_exceptions(const Vector<String>& lines8, Firewall& firewall,
                                const std::function<void(String&)>& expand, const String& install_folder);

}  // namespace cavalon
