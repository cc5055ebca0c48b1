// Host-side access to Windows programs under Wine, for end-to-end tests.
//
// Each WinePrefix is a fresh, isolated clone of the host tree's template
// prefix with its own wineserver; the destructor stops that server and
// deletes the clone (only what this object started).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cavalon::test {

enum class WineArch { Win64, Win32 };

struct RunResult {
  int exitCode = -1;      // the Windows exit code (full 32 bits with run_exact)
  std::string output;     // what the program wrote to stdout and stderr
};

struct RegistryValue {
  bool found = false;
  unsigned type = 0;
  std::string data;  // text as UTF-8 (multi-text joined with '|'), numbers in decimal, binary in hex
};

// Paths of the build: set by CMake for the host tree.
std::filesystem::path stub_path();       // build/win32/cavalon-setup.exe
std::filesystem::path wintool_path();    // build/win32/tests/tools/wintool.exe
std::filesystem::path fsoptool_path();   // build/win32/tests/tools/fsoptool.exe
std::filesystem::path coreprobe_path();  // build/win32/tests/tools/coreprobe.exe
std::filesystem::path builder_path();    // build/host/cavalon-build
std::filesystem::path scratch_dir();     // a folder for the test's own files

class WinePrefix {
 public:
  explicit WinePrefix(const std::string& name, WineArch arch = WineArch::Win64);
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path drive_c() const { return path_ / "drive_c"; }
  // "C:\\a\\b" -> <prefix>/drive_c/a/b (case as written).
  std::filesystem::path host_path(const std::string& windows_path) const;

  // wine PROGRAM ARGS...: Wine rebuilds the command line and quotes arguments
  // with blanks. The exit code is the low 8 bits of the Windows code.
  RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                std::chrono::seconds timeout = std::chrono::seconds(120));
  // The same through Wine's 64-bit loader, for the 64-bit system programs of a
  // 64-bit prefix ("reg" is then the native 64-bit reg.exe; plain `wine reg`
  // starts the 32-bit one).
  RunResult run64(const std::filesystem::path& program, const std::vector<std::string>& args,
                  std::chrono::seconds timeout = std::chrono::seconds(120));
  // Runs exactly this Windows command line (through wintool) and returns the
  // full exit code. The program path inside it is a Windows or Z: path.
  RunResult run_exact(const std::string& command_line, std::chrono::seconds timeout = std::chrono::seconds(120));

  // Starts a program in the background; wait() collects it.
  class Background {
   public:
    RunResult wait(std::chrono::seconds timeout = std::chrono::seconds(120));
    // Waits until the program's output so far contains `text`; false when it
    // ended or the time ran out first.
    bool wait_for_output(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(120));
    // SIGKILL to the program's process group, as a crash or a power cut
    // would end it: nothing of the program runs any more.
    void kill_now();
    ~Background();
    Background() = default;
    Background(Background&& other) noexcept : pid_(other.pid_), output_(std::move(other.output_)) { other.pid_ = -1; }
    Background(const Background&) = delete;

   private:
    friend class WinePrefix;
    int pid_ = -1;
    std::filesystem::path output_;
  };
  Background start(const std::filesystem::path& program, const std::vector<std::string>& args);
  // The same with an exact command line (through wintool); wait() then gives
  // wintool's output, whose "exit=<code>" line is the program's exit code.
  Background start_exact(const std::string& command_line);

  std::optional<std::string> read_file(const std::string& windows_path) const;
  // Key like "HKLM\\Software\\X"; view "32", "64" or "" (the 32-bit tool's default).
  RegistryValue reg_query(const std::string& key, const std::string& value, const std::string& view = "");
  // The visible windows and their controls, one per line (wintool windows).
  std::string windows();
  // Presses a button of a top-level window whose title contains `title`.
  bool click(const std::string& title, const std::string& button, int timeout_ms = 120000);
  // Waits until a window whose listing contains `text` exists.
  bool wait_for_window_text(const std::string& text, int timeout_ms = 120000);

  // Runs a program that is expected to show a window with `title` in its
  // listing: captures the listing (wintool windows) while it is open, presses
  // `button`, and collects the exit code. `windows` is empty when no such
  // window appeared before the program ended.
  struct AnsweredRun {
    RunResult result;
    std::string windows;
  };
  AnsweredRun run_and_answer(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::string& title, const std::string& button, int timeout_ms = 120000);
  AnsweredRun run_exact_and_answer(const std::string& command_line, const std::string& title,
                                   const std::string& button, int timeout_ms = 120000);

  AnsweredRun answer(Background background, const std::string& title, const std::string& button, int timeout_ms);
  // A simulated restart: "wine wineboot -r", which carries out the
  // operations left for the next start (PendingFileRenameOperations and the
  // [rename] section of wininit.ini). True when wineboot ended with 0.
  bool restart(std::chrono::seconds timeout = std::chrono::seconds(120));
  // The Windows version this prefix reports ("win98", "winxp", "win7", "win10"),
  // through "wine winecfg /v NAME". True when winecfg ended with 0.
  bool set_windows_version(const std::string& name);

  // Environment prefix for a shell command in this prefix.
  std::string environment() const;

 private:
  std::filesystem::path path_;
};

// Unix path -> Windows path under Z:.
std::string windows_path_of(const std::filesystem::path& unix_path);

// Asks `holds` again until it is true or the limit has passed: what the tests
// wait for is brought about by another program (Wine's, the installer's
// batches), as fast as the machine lets it.
template <typename Condition>
bool eventually(Condition holds, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return holds();
}

}  // namespace cavalon::test
