/*
 * Starts Windows programs in a private Wine prefix and brings back their exit codes and output.
 * The constructor has a script clone the prefix, and the destructor has it removed. In between,
 * every program goes through spawn(), which puts it in a process group of its own with its output
 * in a file, and is collected by wait_for() or by a Background that holds its process id. An id of
 * -1 there means that nothing is left to collect or kill. Exact command lines, registry queries
 * and window handling go through the helper program wintool, whose printed text is parsed here.
 */
#include "tests/harness/wine_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program; spawn() copies the inherited
// environment from it.
extern char** environ;

namespace cavalon::test {
namespace fs = std::filesystem;

// The tree macros must be string literals, since they are joined with the rest of the path at
// compile time.
fs::path stub_path() { return CAVALON_WIN32_TREE "/cavalon-setup.exe"; }
fs::path wintool_path() { return CAVALON_WIN32_TREE "/tests/tools/wintool.exe"; }
fs::path fsoptool_path() { return CAVALON_WIN32_TREE "/tests/tools/fsoptool.exe"; }
fs::path coreprobe_path() { return CAVALON_WIN32_TREE "/tests/tools/coreprobe.exe"; }
fs::path builder_path() { return CAVALON_HOST_TREE "/cavalon-build"; }
fs::path scratch_dir() {
  // The process id keeps test processes that run side by side out of each other's files. Within
  // one process every call returns the same folder.
  const fs::path dir = fs::path(CAVALON_HOST_TREE) / "scratch" / std::to_string(getpid());
  fs::create_directories(dir);
  return dir;
}

namespace {

const char* const kScript = CAVALON_SOURCE_DIR "/scripts/wine-prefix";

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs argv with the given extra environment, every stream on /dev/null or
// the output file (never a pipe: Wine's services would keep it open).
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions are carried out in the order they were added, so standard output must be open
  // before it is copied. The copy shares one file position, so the two streams do not overwrite
  // each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 stands for a new group numbered like the child itself. This is what lets wait_for()
  // and kill_now() reach the program and its children with kill(-pid).
  posix_spawnattr_setpgroup(&attributes, 0);

  // The extra settings come before the inherited ones: where a name occurs twice, a lookup that
  // takes the first match, as glibc's getenv() does, finds the test's value.
  std::vector<std::string> env_strings = extra_env;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> env;
  // Pointers are taken only once the strings are all in place, as a growing vector would move
  // them. The strings must live until posix_spawnp() has returned.
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers;
  for (auto& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);

  pid_t pid = -1;
  // The name is looked up on the PATH when it has no slash, as with "wine". The error comes back
  // as the return value, so both helper objects can be destroyed before it is looked at.
  const int rc = posix_spawnp(&pid, arg_pointers[0], &actions, &attributes, arg_pointers.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Returns the exit status, or -1 when the program was ended by a signal or ran out of time. The
// process is reaped in both cases, so the caller must not use the id again.
int wait_for(int pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) {
      // Kills the whole group, then reaps the child, which would otherwise stay behind as a
      // zombie.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int run_script(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kScript};
  argv.insert(argv.end(), args.begin(), args.end());
  return wait_for(spawn(argv, {}, {}), std::chrono::seconds(600));
}

// wintool run prints "exit=<code>" of the program it started.
int exact_exit_code(const RunResult& tool) {
  const size_t at = tool.output.find("exit=");
  // An exit status on the host carries only 8 bits, so a program that ends with 259 would show as
  // 3; the printed text "exit=259" gives the full number. Returns -1 when the tool itself failed
  // or printed no such text.
  return (tool.exitCode == 0 && at != std::string::npos) ? int(std::stoul(tool.output.substr(at + 5))) : -1;
}

// Undoes the escapes in one pass from left to right, so C:\\new becomes C:\new: the second
// backslash is used up before the "n" is seen. A single backslash at the very end is kept.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string windows_path_of(const fs::path& unix_path) {
  // A relative path is taken from the current folder of the test process. "/tmp/a.txt" becomes
  // "Z:\tmp\a.txt".
  std::string text = "Z:" + fs::absolute(unix_path).string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

WinePrefix::WinePrefix(const std::string& name, WineArch arch) {
  // The process id separates test processes, not prefixes: two that live at the same time in one
  // process need different names.
  path_ = fs::path(CAVALON_HOST_TREE) / "wine" / "e2e" / (name + "-" + std::to_string(getpid()));
  const char* arch_name = arch == WineArch::Win64 ? "win64" : "win32";
  if (run_script({"clone", CAVALON_HOST_TREE, arch_name, path_.string()}) != 0)
    throw std::runtime_error("cannot make the Wine prefix " + path_.string());
}

// A Background declared after its prefix is destroyed first, so its program is killed before the
// folder that holds its output file goes.
WinePrefix::~WinePrefix() { run_script({"remove", path_.string()}); }

fs::path WinePrefix::host_path(const std::string& windows_path) const {
  std::string rest = windows_path;
  // The drive letter is dropped without being looked at, so the path has to be one on C:. The
  // leading slashes must go as well, because joining drive_c() with an absolute path would give
  // that path alone.
  if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return drive_c() / rest;
}

std::string WinePrefix::environment() const {
  // Holds the same settings as wine_env(), quoted for a shell; a change to one belongs in the
  // other too.
  return "WINEPREFIX='" + path_.string() + "' XDG_DATA_HOME='" + (path_ / "xdg-data").string() +
         "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe=d' CAVALON_NO_RESTART=1";
}

namespace {
// XDG_DATA_HOME: Wine's Recycle Bin is the host user's trash; the tests'
// deletions stay in the prefix. CAVALON_NO_RESTART: an installation that
// decides to restart Windows must not end the test's Wine session.
std::vector<std::string> wine_env(const fs::path& prefix) {
  // WINEDEBUG=-all keeps Wine's own messages out of the captured output. The overrides turn off
  // the parts that would offer to install Mono and Gecko, and the one that writes menu entries to
  // the host's desktop.
  return {"WINEPREFIX=" + prefix.string(), "XDG_DATA_HOME=" + (prefix / "xdg-data").string(), "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d", "CAVALON_NO_RESTART=1"};
}
}  // namespace

namespace {
RunResult run_with_loader(const std::string& loader, const fs::path& prefix, const fs::path& program,
                          const std::vector<std::string>& args, std::chrono::seconds timeout) {
  const fs::path output = prefix / ("run-" + std::to_string(std::rand()) + ".out");
  std::vector<std::string> argv = {loader, program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result;
  // After a timeout the code is -1, and the output is what the program had written until then.
  result.exitCode = wait_for(spawn(argv, wine_env(prefix), output), timeout);
  result.output = read_all(output);
  fs::remove(output);
  return result;
}
}  // namespace

RunResult WinePrefix::run(const fs::path& program, const std::vector<std::string>& args,
                          std::chrono::seconds timeout) {
  return run_with_loader("wine", path_, program, args, timeout);
}

RunResult WinePrefix::run64(const fs::path& program, const std::vector<std::string>& args,
                            std::chrono::seconds timeout) {
  // Debian keeps the 64-bit loader beside the launcher's own files.
  const std::string loader = fs::exists("/usr/lib/wine/wine64") ? "/usr/lib/wine/wine64" : "wine64";
  return run_with_loader(loader, path_, program, args, timeout);
}

RunResult WinePrefix::run_exact(const std::string& command_line, std::chrono::seconds timeout) {
  const fs::path output = path_ / ("exact-" + std::to_string(std::rand()) + ".out");
  std::vector<std::string> env = wine_env(path_);
  // The command line travels in a variable because Wine would quote and rebuild it if it were
  // passed as arguments.
  env.push_back("WINTOOL_CMDLINE=" + command_line);
  RunResult result;
  const int tool = wait_for(spawn({"wine", wintool_path().string(), "run"}, env, output), timeout);
  result.output = read_all(output);
  fs::remove(output);
  // exact_exit_code() reads the tool's own code from the result, so that has to be stored before
  // the program's code replaces it.
  result.exitCode = tool;
  result.exitCode = exact_exit_code(result);
  return result;
}

WinePrefix::Background WinePrefix::start(const fs::path& program, const std::vector<std::string>& args) {
  Background background;
  background.output_ = path_ / ("bg-" + std::to_string(std::rand()) + ".out");
  std::vector<std::string> argv = {"wine", program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  background.pid_ = spawn(argv, wine_env(path_), background.output_);
  return background;
}

RunResult WinePrefix::Background::wait(std::chrono::seconds timeout) {
  RunResult result;
  // A program already collected or killed gives the default result: code -1 and no output. That
  // includes one whose end wait_for_output() has noticed.
  if (pid_ < 0) return result;
  result.exitCode = wait_for(pid_, timeout);
  // Once reaped, the id may be given to another process, so the destructor must not find it here.
  pid_ = -1;
  result.output = read_all(output_);
  return result;
}

bool WinePrefix::Background::wait_for_output(const std::string& text, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    if (read_all(output_).find(text) != std::string::npos) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // ended: what it wrote is complete
      // Looks a second time, since the text may have been written between the first look and the
      // end of the program.
      return read_all(output_).find(text) != std::string::npos;
    }
    // The program goes on running after this, and wait() can still collect it.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void WinePrefix::Background::kill_now() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

WinePrefix::Background::~Background() { kill_now(); }

std::optional<std::string> WinePrefix::read_file(const std::string& windows_path) const {
  const fs::path file = host_path(windows_path);
  // Tells a missing file, which gives no value, from an empty one, which gives an empty string.
  if (!fs::is_regular_file(file)) return std::nullopt;
  return read_all(file);
}

RegistryValue WinePrefix::reg_query(const std::string& key, const std::string& value, const std::string& view) {
  std::vector<std::string> args = {"regget", key, value};
  if (!view.empty()) args.push_back(view);
  const RunResult result = run(wintool_path(), args);
  RegistryValue reg;
  if (result.exitCode != 0) return reg;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Windows programs end their lines with "\r\n"; the "\r" would otherwise become part of the
    // data.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("type=", 0) == 0) reg.type = unsigned(std::stoul(line.substr(5)));
    // Only a data line marks the value as found. "type=1" and "data=C:\\App" give type 1 and the
    // text C:\App.
    if (line.rfind("data=", 0) == 0) {
      reg.data = unescape(line.substr(5));
      reg.found = true;
    }
  }
  return reg;
}

WinePrefix::Background WinePrefix::start_exact(const std::string& command_line) {
  Background background;
  background.output_ = path_ / ("bg-" + std::to_string(std::rand()) + ".out");
  std::vector<std::string> env = wine_env(path_);
  env.push_back("WINTOOL_CMDLINE=" + command_line);
  background.pid_ = spawn({"wine", wintool_path().string(), "run"}, env, background.output_);
  return background;
}

WinePrefix::AnsweredRun WinePrefix::run_exact_and_answer(const std::string& command_line, const std::string& title,
                                                         const std::string& button, int timeout_ms) {
  AnsweredRun answered = answer(start_exact(command_line), title, button, timeout_ms);
  // answer() leaves wintool's own code here; the program's code is taken from the printed output
  // instead.
  answered.result.exitCode = exact_exit_code(answered.result);
  return answered;
}

WinePrefix::AnsweredRun WinePrefix::run_and_answer(const fs::path& program, const std::vector<std::string>& args,
                                                   const std::string& title, const std::string& button,
                                                   int timeout_ms) {
  return answer(start(program, args), title, button, timeout_ms);
}

// Takes over the background program, so it is collected or killed by the time this returns.
// timeout_ms limits only the wait for the window; the wait for the program's end has its own
// limit.
WinePrefix::AnsweredRun WinePrefix::answer(Background background, const std::string& title, const std::string& button,
                                           int timeout_ms) {
  AnsweredRun answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(background.pid_, &status, WNOHANG) == background.pid_) {
      // Ended before showing anything.
      background.pid_ = -1;
      answered.result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      answered.result.output = read_all(background.output_);
      return answered;
    }
    const std::string listing = windows();
    // The text may stand anywhere in the listing, a control's line included. It only decides when
    // to press the button: click() is given "*" and not this text.
    if (listing.find("window|") != std::string::npos && listing.find(title) != std::string::npos) {
      answered.windows = listing;
      click("*", button);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Reached after the click and also when no window came in time; in the second case `windows`
  // stays empty.
  answered.result = background.wait();
  return answered;
}

bool WinePrefix::restart(std::chrono::seconds timeout) {
  return wait_for(spawn({"wine", "wineboot", "-r"}, wine_env(path_), {}), timeout) == 0;
}

bool WinePrefix::set_windows_version(const std::string& name) {
  return wait_for(spawn({"wine", "winecfg", "/v", name}, wine_env(path_), {}), std::chrono::seconds(120)) == 0;
}

std::string WinePrefix::windows() { return run(wintool_path(), {"windows"}).output; }

bool WinePrefix::click(const std::string& title, const std::string& button, int timeout_ms) {
  // The tool gives up by itself; the run's own limit only catches a hung tool.
  const auto limit = std::chrono::seconds(timeout_ms / 1000 + 120);
  // With 120000 ms the run's limit is 120 + 120 = 240 seconds; with 500 ms the division gives 0
  // and the limit is 120.
  return run(wintool_path(), {"click", title, button, std::to_string(timeout_ms)}, limit).exitCode == 0;
}

bool WinePrefix::wait_for_window_text(const std::string& text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The windows are listed at least once, even with a time limit of 0.
  do {
    if (windows().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace cavalon::test
