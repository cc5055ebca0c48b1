/*
 * Parses the configured firewall text into lines, makes an exception for each through the Firewall
 * interface, and takes them away again at uninstallation. The interface separates these steps from
 * the COM objects, which WindowsFirewall wraps so that a crash becomes an ordinary result code.
 * Every sequence runs connect, then the operations, then close; an operation without a connection
 * answers kNotConnected. A line that was added and is not marked to stay is journalled in its
 * original UTF-8 form, and removal parses that form with the same function, so both sides read a
 * line alike.
 */
#include "installer/actions/firewall.h"

#include <netfw.h>
#include <oleauto.h>
#include <windows.h>

#include "core/com_ptr.h"
#include "core/crash_guard.h"
#include "core/file_queries.h"
#include "core/paths.h"
#include "format/product_flags.h"
#include "installer/state/corrupt_installer.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

// The object and interface numbers of the firewall's COM classes.
constexpr CLSID kNetFwMgr = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
constexpr IID kINetFwMgr = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
constexpr CLSID kNetFwOpenPort = {0x0CA545C6, 0x37AD, 0x4A6C, {0xBF, 0x92, 0x9F, 0x76, 0x10, 0x06, 0x7E, 0xF5}};
constexpr IID kINetFwOpenPort = {0xE0483BA0, 0x47FF, 0x4D9C, {0xA6, 0xD6, 0x77, 0x41, 0xD0, 0xB1, 0x95, 0xF7}};
constexpr CLSID kNetFwAuthorizedApplication = {
    0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
constexpr IID kINetFwAuthorizedApplication = {
    0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

// Owns a BSTR copy of a text for the length of a scope, as the COM methods below take names and
// paths in that form. Copying is disabled because two owners would free the same string twice.
class Bstr {
 public:
  explicit Bstr(const String& text) : value_(SysAllocStringLen(text.wide(), UINT(text.wide_length()))) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// A crash inside the firewall's objects is the operation's failure (27).
template <typename F>
FirewallCode guarded_code(F&& operation) {
  // The operation hands its result out through this variable, since run_guarded itself reports
  // only on the crash.
  FirewallCode code = FirewallCode::kFirewallException;
  if (run_guarded([&] { code = operation(); }).crashed) return FirewallCode::kFirewallException;
  return code;
}

// Each public method runs its private counterpart, named with _now, inside guarded_code. A new
// operation needs the same wrapping, or a crash in the COM objects would escape to the caller.
class WindowsFirewall final : public Firewall {
 public:
  FirewallCode connect() override {
    return guarded_code([&] { return connect_now(); });
  }
  FirewallCode open_port(int32_t port, int32_t protocol, const String& name) override {
    return guarded_code([&] { return open_port_now(port, protocol, name); });
  }
  FirewallCode authorize_program(const String& path, const String& name) override {
    return guarded_code([&] { return authorize_program_now(path, name); });
  }
  FirewallCode close_port(int32_t port, int32_t protocol) override {
    return guarded_code([&] { return close_port_now(port, protocol); });
  }
  FirewallCode remove_program(const String& path) override {
    return guarded_code([&] { return remove_program_now(path); });
  }
  // Drops the profile alone. Operations then answer kNotConnected until the next connect, which
  // can reuse the manager and policy.
  void close() override { profile_.reset(); }

 private:
  FirewallCode connect_now() {
    // Dropped first, so that a connect that fails further down leaves no earlier profile in use.
    profile_.reset();
    // CoCreateInstance needs COM initialised on the calling thread; without that it fails and the
    // result is kNoManager.
    if (!manager_ && FAILED(CoCreateInstance(kNetFwMgr, nullptr, CLSCTX_INPROC_SERVER, kINetFwMgr,
                                             reinterpret_cast<void**>(manager_.put()))))
      return FirewallCode::kNoManager;
    // A success code with a null pointer counts as failure too. The member stays empty then, so a
    // later connect asks for the policy again.
    if (!policy_ && (FAILED(manager_->get_LocalPolicy(policy_.put())) || !policy_)) {
      policy_.reset();
      return FirewallCode::kNoLocalPolicy;
    }
    if (FAILED(policy_->get_CurrentProfile(profile_.put())) || !profile_) {
      profile_.reset();
      return FirewallCode::kNoCurrentProfile;
    }
    return FirewallCode::kOk;
  }

  FirewallCode open_port_now(int32_t port, int32_t protocol, const String& name) {
    if (!profile_) return FirewallCode::kNotConnected;
    ComPtr<INetFwOpenPorts> ports;
    if (FAILED(profile_->get_GloballyOpenPorts(ports.put())) || !ports) return FirewallCode::kNoOpenPorts;
    ComPtr<INetFwOpenPort> existing;
    // A failed lookup is the usual case here: it means that no such entry exists yet. An entry
    // found is kept with its present name, even if the name asked for is another.
    if (SUCCEEDED(ports->Item(port, NET_FW_IP_PROTOCOL(protocol), existing.put())) && existing)
      return FirewallCode::kOk;
    // The new object is filled in first and joins the collection only through Add. A failure at
    // any property therefore leaves the firewall's list as it was, and each step has its own code
    // for the log.
    ComPtr<INetFwOpenPort> entry;
    if (FAILED(CoCreateInstance(kNetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER, kINetFwOpenPort,
                                reinterpret_cast<void**>(entry.put()))))
      return FirewallCode::kNoPortObject;
    if (FAILED(entry->put_Port(port))) return FirewallCode::kPortNotSet;
    if (FAILED(entry->put_Protocol(NET_FW_IP_PROTOCOL(protocol)))) return FirewallCode::kProtocolNotSet;
    const Bstr label(name);
    if (FAILED(entry->put_Name(label.get()))) return FirewallCode::kApplicationNameNotSet;
    return SUCCEEDED(ports->Add(entry.get())) ? FirewallCode::kOk : FirewallCode::kNotAddedToCollection;
  }

  FirewallCode authorize_program_now(const String& path, const String& name) {
    if (!profile_) return FirewallCode::kNotConnected;
    // Tested after the connection, so an empty path without a connection still gives
    // kNotConnected.
    if (path.empty() || name.empty()) return FirewallCode::kMissingPathOrName;
    ComPtr<INetFwAuthorizedApplications> applications;
    if (FAILED(profile_->get_AuthorizedApplications(applications.put())) || !applications)
      return FirewallCode::kNoAuthorizedApplications;
    // The same string serves as the key of the lookup and as the path of a new entry, so a
    // repeated call looks for exactly what the first one stored.
    const Bstr image(path);
    ComPtr<INetFwAuthorizedApplication> existing;
    if (SUCCEEDED(applications->Item(image.get(), existing.put())) && existing) return FirewallCode::kOk;
    ComPtr<INetFwAuthorizedApplication> entry;
    if (FAILED(CoCreateInstance(kNetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                kINetFwAuthorizedApplication, reinterpret_cast<void**>(entry.put()))))
      return FirewallCode::kNoApplicationObject;
    if (FAILED(entry->put_ProcessImageFileName(image.get()))) return FirewallCode::kApplicationPathNotSet;
    const Bstr label(name);
    if (FAILED(entry->put_Name(label.get()))) return FirewallCode::kApplicationNameNotSet;
    return SUCCEEDED(applications->Add(entry.get())) ? FirewallCode::kOk : FirewallCode::kNotAddedToCollection;
  }

  FirewallCode close_port_now(int32_t port, int32_t protocol) {
    if (!profile_) return FirewallCode::kNotConnected;
    ComPtr<INetFwOpenPorts> ports;
    if (FAILED(profile_->get_GloballyOpenPorts(ports.put())) || !ports) return FirewallCode::kNoOpenPorts;
    // The entry is found by port number and protocol; its name plays no part.
    return SUCCEEDED(ports->Remove(port, NET_FW_IP_PROTOCOL(protocol))) ? FirewallCode::kOk : FirewallCode::kNotRemoved;
  }

  FirewallCode remove_program_now(const String& path) {
    if (!profile_) return FirewallCode::kNotConnected;
    ComPtr<INetFwAuthorizedApplications> applications;
    if (FAILED(profile_->get_AuthorizedApplications(applications.put())) || !applications)
      return FirewallCode::kNoAuthorizedApplications;
    const Bstr image(path);
    return SUCCEEDED(applications->Remove(image.get())) ? FirewallCode::kOk : FirewallCode::kNotRemoved;
  }

  ComPtr<INetFwMgr> manager_;
  ComPtr<INetFwPolicy> policy_;
  // Empty means not connected: each operation tests this pointer before it touches the firewall.
  ComPtr<INetFwProfile> profile_;
};

// Decides between a port line and a program line. An empty field, "80a" and "-80" all count as
// programs. Testing single bytes works for UTF-8, whose multi-byte characters contain no ASCII
// digits.
bool all_digits(const String& text8) {
  if (text8.empty()) return false;
  for (int32_t i = 0; i < text8.length(); ++i)
    if (text8.bytes()[i] < '0' || text8.bytes()[i] > '9') return false;
  return true;
}

// The length is passed along because the bytes are one field of a longer line.
String utf8_to_wide(const char* bytes, int32_t length) {
  String wide;
  (void)to_utf16(bytes, length, wide, CP_UTF8);
  return wide;
}

// Reads leading digits and stops at the first other character, so "3x" gives 3 and an empty text
// gives 0. Values too large become 0x7FFFFFFF: for "99999999999" the loop stops after ten digits
// at 9999999999, which the 64-bit variable still holds, and the return clamps it.
int32_t decimal_value(const String& text8) {
  int64_t value = 0;
  for (int32_t i = 0; i < text8.length() && value <= 0x7FFFFFFF; ++i) {
    const char c = text8.bytes()[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(value);
}

// A scoped enum does not turn into an int by itself, and the log formats print the codes with %d.
int code(FirewallCode c) { return int(c); }

// Tries each protocol in the line's mask independently, so a failure of TCP does not keep UDP from
// being opened. `opened` is only ever set, never cleared, and so tells whether at least one
// succeeded. A mask of 0, as from an empty third field, makes no call and no log line.
void add_port(const FirewallLine& line, const String& name, Firewall& firewall, const FirewallRequest& request,
              bool& opened) {
  const struct {
    uint32_t bit;
    int32_t protocol;
    const wchar_t* label;
  } protocols[] = {{kTcpBit, kTcpProtocol, L"TCP"}, {kUdpBit, kUdpProtocol, L"UDP"}};
  for (const auto& p : protocols) {
    if (!(line.protocols & p.bit)) continue;
    const FirewallCode result = firewall.open_port(line.port, p.protocol, name);
    if (result == FirewallCode::kOk) {
      opened = true;
      request.log(String::format(L"Added firewall exception: %ls port %d\r\n", p.label, int(line.port)));
    } else {
      request.log(String::format(L"Failed to open firewall port %d, code %d\r\n", int(line.port), code(result)));
    }
  }
}

// Makes the configured path absolute before using it: with C:\App as the installation folder,
// bin\demo.exe becomes C:\App\bin\demo.exe. `added` is set only on success, and the caller
// journals by it.
void add_program(const FirewallLine& line, const String& name, Firewall& firewall, const FirewallRequest& request,
                 bool& added) {
  String path = line.target;
  // Variables go first, because a variable can supply the start of an absolute path; resolving
  // earlier would put the installation folder in front of it.
  if (request.expand) request.expand(path);
  (void)path::resolve_relative(path, request.installFolder.wide());
  if (!file_exists(path.wide())) {
    request.log(String::format(L"Failed to add firewall exception for \"%ls\": file does not exist\r\n", path.wide()));
    return;
  }
  const FirewallCode result = firewall.authorize_program(path, name);
  if (result != FirewallCode::kOk) {
    request.log(
        String::format(L"Failed to add firewall exception for \"%ls\", code %d\r\n", path.wide(), code(result)));
    return;
  }
  added = true;
  request.log(String(L"Added firewall exception: ").append(path.wide()).append(L"\r\n"));
}

}  // namespace

// All callers share this one object and its connection state, so each use has to connect first and
// close when it is done.
Firewall& windows_firewall() {
  // Kept for the process on purpose: releasing COM objects from a static
  // destructor would run after the apartment is gone.
  static WindowsFirewall* firewall = new WindowsFirewall;
  return *firewall;
}

// The line is reset first, so nothing from an earlier parse remains in it. A false result can
// leave it partly filled, with line8 set and the other fields at their defaults.
bool parse_firewall_line(const String& line8, FirewallLine& line) {
  line = FirewallLine();
  line.line8 = line8;
  String fields[4];
  int32_t count = 0, start = 0;
  // Runs one step past the last byte, so that the end of the line closes the final field just as a
  // semicolon does. "8080;Web;3;" thus has an empty fourth field, while "8080;Web;3" has three
  // fields and is refused.
  for (int32_t i = 0; i <= line8.length(); ++i) {
    if (i < line8.length() && line8.bytes()[i] != ';') continue;
    // A fifth field is refused before it could be written past the array.
    if (count == 4) return false;
    fields[count++] = String(line8.bytes() + start, i - start);
    start = i + 1;
  }
  if (count != 4) return false;
  line.target = utf8_to_wide(fields[0].bytes(), fields[0].length());
  line.name = utf8_to_wide(fields[1].bytes(), fields[1].length());
  line.isPort = all_digits(fields[0]);
  // The third field has a meaning for ports only; on a program line it is ignored and the mask
  // stays 0.
  if (line.isPort) {
    line.port = decimal_value(fields[0]);
    line.protocols = uint32_t(decimal_value(fields[2]));
  }
  // The digit may stand anywhere in the field, so "10" also means that the exception stays.
  line.stays = fields[3].find_char('1') >= 0;
  return true;
}

// Converts the whole text to UTF-8 once and cuts it there, so each line8 is already in the form
// the journal takes.
bool parse_firewall_text(const String& wide_text, std::vector<FirewallLine>& lines) {
  lines.clear();
  String text8;
  (void)from_utf16(wide_text.wide(), wide_text.wide_length(), text8, CP_UTF8);
  const char* bytes = text8.bytes();
  int32_t start = 0;
  const int32_t length = text8.length();
  while (start < length) {
    int32_t end = start;
    while (end < length && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    // Empty lines are passed over here, since the line parser would refuse them for having one
    // field.
    if (end > start) {
      FirewallLine line;
      if (!parse_firewall_line(String(bytes + start, end - start), line)) return false;
      lines.push_back(line);
    }
    // CR LF is skipped as one break and a lone CR or LF as one character. On a last line without a
    // break, start moves beyond the length and the loop ends.
    start = end + (end + 1 < length && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
  }
  return true;
}

void add_firewall_exceptions(const std::vector<FirewallLine>& lines, Firewall& firewall, const FirewallRequest& request,
                             UninstallJournal& journal) {
  const FirewallCode connected = firewall.connect();
  if (connected != FirewallCode::kOk) {
    request.log(String::format(L"Failed to connect to the firewall service: code %d\r\n", code(connected)));
    return;
  }
  for (const FirewallLine& line : lines) {
    // Both choices are const strings that outlive the loop body, so the reference needs no copy.
    const String& name = line.name.empty() ? request.defaultName : line.name;
    bool added = false;
    if (line.isPort)
      add_port(line, name, firewall, request, added);
    else
      add_program(line, name, firewall, request, added);
    // The line is recorded as it was configured, before variables were expanded; the uninstaller
    // expands them itself.
    if (added && !line.stays) (void)journal.record(JournalRecord::firewall_line(line.line8));
  }
  firewall.close();
}

void add_product_firewall_exceptions(InstallationRun& run) {
  if (run.settings.firewallText.empty()) return;
  // Comes before parsing, so on such a destination even a damaged text goes unnoticed.
  if (run.state.destinationRemovable && run.has2(flags::kNoFirewallOnRemovable)) return;
  std::vector<FirewallLine> lines;
  if (!parse_firewall_text(run.settings.firewallText, lines)) corruptInstaller(CorruptCode::kFirewallLineDamaged);
  FirewallRequest request;
  request.defaultName = run.settings.productName;
  request.installFolder = run.state.installPath;
  // Captures the run by reference, which is fine as the request does not outlive this call.
  request.expand = [&run](String& path) { run.expand(path); };
  request.log = [](const String& text) { log_wide(text); };
  // A crash anywhere in the step ends it without a word, as a failed step would.
  (void)run_guarded([&] { add_firewall_exceptions(lines, windows_firewall(), request, run.journal); });
}

// A failed connection ends the step, whereas a line that does not parse is merely skipped, so one
// bad journal line does not keep the others from being removed.
void remove_firewall_exceptions(const Vector<String>& lines8, Firewall& firewall,
                                const std::function<void(String&)>& expand, const String& install_folder) {
  if (lines8.count() == 0 || firewall.connect() != FirewallCode::kOk) return;
  for (int32_t i = 0; i < lines8.count(); ++i) {
    FirewallLine line;
    if (!parse_firewall_line(lines8.at(i), line)) continue;
    if (line.isPort) {
      // The bits are tested one by one: mask 3 closes both protocols and mask 2 closes UDP alone.
      if (line.protocols & kTcpBit) (void)firewall.close_port(line.port, kTcpProtocol);
      if (line.protocols & kUdpBit) (void)firewall.close_port(line.port, kUdpProtocol);
      continue;
    }
    // Expanded and resolved in the same order as when it was added, because the entry is looked up
    // by its full path.
    String path = line.target;
    if (expand) expand(path);
    (void)path::resolve_relative(path, install_folder.wide());
    (void)firewall.remove_program(path);
  }
  firewall.close();
}

}  // namespace cavalon
