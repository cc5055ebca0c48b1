/*
 * Turns a Wine prefix into two sorted maps of text facts, one for files and one for the registry,
 * and lists what differs between two such pictures. take_snapshot() walks drive_c, then has the
 * prefix's own regedit export two registry roots; each export goes from UTF-16 to UTF-8 and
 * through add_registry_export() into the registry map. compare_snapshots() walks the old and new
 * maps side by side and drops a difference when a pattern of the allowed list matches its name.
 * File digests are kept for the life of the process behind a mutex, so a later snapshot hashes
 * only files that are new or altered.
 */
#include "tests/harness/prefix_snapshot.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "format/sha256.h"

namespace cavalon::test {
namespace fs = std::filesystem;

namespace {

// Wine and Windows change these by themselves; everything else that differs
// is a program's doing. Each was seen in runs of the uninstallation proof.
// A "*" stays within one key or folder name (or the value name); a pattern
// that ends in "\**" takes the key with everything below it.
const char kVolatile[] =
    "the hardware description and the current hardware profile, volatile keys that the system makes anew at "
    "every start";
const char kDisplay[] =
    "Wine's display driver registers its adapter and monitor (video key, device interfaces, device classes) "
    "anew, under a new identifier, whenever a program first opens a window in a freshly started prefix";
const char kConsole[] =
    "the console writes its default settings into the user's hive the first time a console program runs "
    "(a batch's cmd.exe); every Windows has them";
const char kInstallerTables[] =
    "the Windows Installer's own tables, made on its first use and kept, empty, after the last package has gone "
    "(only these keys: a product's entries below them still count)";
// The entries hold bare pointers, so a pattern or reason added here must be a string literal or an
// array that lives as long as the process. The order of the entries carries no meaning, since one
// match is enough.
const std::vector<AllowedChange> kAllowedChanges = {
    {"HKEY_LOCAL_MACHINE\\Hardware\\**", kVolatile},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\**", kVolatile},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ServiceCurrent|@",
     "the service manager's count of its starts, raised at every start"},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\**", kDisplay},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\{1CA05180-A699-450A-9A0C-DE4FBE3DDD89}\\*"
     "*",
     kDisplay},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\{5B45201D-F2F2-4F3B-85BB-30FF1F953599}\\*"
     "*",
     kDisplay},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}\\*"
     "*",
     kDisplay},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\**",
     kDisplay},
    {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}\\**",
     kDisplay},
    {"HKEY_USERS\\*\\Software\\Wine\\Temporary System Parameters\\**",
     "Wine's copy, for the running session, of the display's system parameters"},
    {"HKEY_USERS\\*\\Console", kConsole},
    {"HKEY_USERS\\*\\Console|*", kConsole},
    {"C:\\windows\\Installer",
     "the Windows Installer's cache folder, made on its first use and kept; every Windows has it"},
    {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer", kInstallerTables},
    {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Features", kInstallerTables},
    {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer\\Products", kInstallerTables},
    {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData", kInstallerTables},
    {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18",
     kInstallerTables},
    {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products",
     kInstallerTables},
    {"C:\\windows\\inf\\*.pnf",
     "Wine's setup library leaves the precompiled form of a driver INF behind when it uninstalls the INF "
     "(Windows removes both)"},
};

// Shell wildcards on the whole name, letter case ignored; "*" and "?" stop
// at a backslash, a final "\**" takes everything below.
bool matches(const char* pattern, const std::string& name) {
  // fnmatch() treats only "/" as a separator, so both texts are compared with their backslashes
  // turned into slashes.
  std::string slashed_pattern(pattern), slashed_name(name);
  for (std::string* text : {&slashed_pattern, &slashed_name})
    for (char& c : *text)
      if (c == '\\') c = '/';
  // FNM_PATHNAME is what keeps "*" and "?" within one name. Without it "HKEY_USERS\*\Console"
  // would also excuse a key named Console at any depth of a user's hive.
  constexpr int kFlags = FNM_CASEFOLD | FNM_NOESCAPE | FNM_PATHNAME;
  const std::string below = "/**";
  if (slashed_pattern.size() > below.size() &&
      slashed_pattern.compare(slashed_pattern.size() - below.size(), below.size(), below) == 0) {
    // The base is compared with ever longer beginnings of the name, each cut off before a
    // separator. For "HKEY_LOCAL_MACHINE\Hardware\**" and the name
    // "HKEY_LOCAL_MACHINE\Hardware\A|B" the first cut gives "HKEY_LOCAL_MACHINE", no match, and
    // the second "HKEY_LOCAL_MACHINE/Hardware", a match. The cut at "|" is needed for values that
    // sit directly on the base key.
    const std::string base = slashed_pattern.substr(0, slashed_pattern.size() - below.size());
    // The cuts below never yield the whole name, so the base key itself has to be tested here.
    if (fnmatch(base.c_str(), slashed_name.c_str(), kFlags) == 0) return true;
    // The key itself, then each deeper name, its values included.
    for (size_t at = slashed_name.find_first_of("/|"); at != std::string::npos;
         at = slashed_name.find_first_of("/|", at + 1))
      if (fnmatch(base.c_str(), slashed_name.substr(0, at).c_str(), kFlags) == 0) return true;
    return false;
  }
  return fnmatch(slashed_pattern.c_str(), slashed_name.c_str(), kFlags) == 0;
}

bool allowed(const std::string& name, const std::vector<AllowedChange>& list) {
  for (const AllowedChange& entry : list)
    if (matches(entry.pattern, name)) return true;
  return false;
}

// The content digest, computed once per version of a file: a file whose
// inode, size, modification and change times are the same has the same bytes
// (the change time cannot be set back by any program), and the clones of one
// template share most files through hard links.
std::string content_digest(const fs::path& file) {
  struct stat facts {};
  // A file that cannot be read gets this word in place of a digest, so the snapshot goes on. The
  // word is not kept in the cache: the next snapshot tries the file again.
  if (::stat(file.c_str(), &facts) != 0) return "unreadable";
  using Key = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;
  // The nanosecond parts matter: a file rewritten with the same size within one second would
  // otherwise keep its old digest.
  const Key key{facts.st_dev,          facts.st_ino,         facts.st_size,        facts.st_mtim.tv_sec,
                facts.st_mtim.tv_nsec, facts.st_ctim.tv_sec, facts.st_ctim.tv_nsec};
  static std::mutex guard;
  static std::map<Key, std::string> known;
  {
    // The lock covers only the lookup and, further down, the insertion, not the reading. Two
    // threads may therefore hash the same file at once; both then store the same digest.
    const std::lock_guard<std::mutex> lock(guard);
    const auto found = known.find(key);
    if (found != known.end()) return found->second;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return "unreadable";
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    // The last read usually comes up short and puts the stream into a failed state, yet its bytes
    // are in the buffer. Adding gcount() bytes before the loop tests the stream again keeps that
    // tail in the digest.
    hash.add(buffer.data(), size_t(in.gcount()));
  }
  const std::string digest = to_hex(hash.finish());
  const std::lock_guard<std::mutex> lock(guard);
  known[key] = digest;
  return digest;
}

// "C:\a\b" for <prefix>/drive_c/a/b.
std::string windows_name(const fs::path& drive_c, const fs::path& entry) {
  std::string name = "C:\\" + fs::relative(entry, drive_c).string();
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

void add_files(const fs::path& drive_c, std::map<std::string, std::string>& files) {
  std::error_code error;
  // A folder that may not be opened is passed over, but its own entry is still recorded.
  for (fs::recursive_directory_iterator it(drive_c, fs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *it;
    const std::string name = windows_name(drive_c, entry.path());
    // This test has to come before is_directory(), which follows links: a link to a folder would
    // be recorded as "folder" and its target lost.
    if (entry.is_symlink()) {
      files[name] = "link -> " + fs::read_symlink(entry.path(), error).string();
      it.disable_recursion_pending();
    } else if (entry.is_directory()) {
      files[name] = "folder";
    } else {
      files[name] = "file " + std::to_string(entry.file_size(error)) + " " + content_digest(entry.path());
    }
  }
}

// UTF-16 little-endian (with or without its byte-order mark) to UTF-8.
std::string utf8_of_utf16(const std::string& bytes) {
  std::string out;
  size_t i = (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ? 2 : 0;
  const auto unit = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
  // Needs two bytes for each unit, so an odd byte at the end is dropped.
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair into one code point and skips its second unit. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. A half without
        // its partner does not get here and is written in the three-byte form.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The value's name as the export quotes it, and where its "=" is; npos when
// the line is no value.
size_t value_name_end(const std::string& line, std::string& name) {
  // The default value has no quotes in an export, so it is recognised by its "@=" alone.
  if (line.rfind("@=", 0) == 0) {
    name = "@";
    return 1;
  }
  if (line.empty() || line[0] != '"') return std::string::npos;
  name.clear();
  for (size_t i = 1; i < line.size(); ++i) {
    // The name is read character by character because it may itself hold "=" or an escaped quote.
    // The line "a\"b"=dword:00000001 gives the name a"b and returns 6, the place of the "=" after
    // the closing quote.
    if (line[i] == '\\' && i + 1 < line.size()) {
      name += line[++i];
    } else if (line[i] == '"') {
      return i + 1 < line.size() && line[i + 1] == '=' ? i + 1 : std::string::npos;
    } else {
      name += line[i];
    }
  }
  return std::string::npos;
}

// The export is written beside drive_c, not below it, so it cannot show up among the files of a
// snapshot. A missing file reads as empty text and ends in the exception below, after the removal,
// which does not mind a file that is not there.
void export_registry(WinePrefix& prefix, const std::string& root, std::map<std::string, std::string>& registry) {
  const fs::path file = prefix.path() / ("snapshot-" + std::to_string(std::rand()) + ".reg");
  const RunResult exported = prefix.run64("regedit", {"/E", windows_path_of(file), root});
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  in.close();
  fs::remove(file);
  if (exported.exitCode != 0 || bytes.str().empty())
    throw std::runtime_error("regedit /E " + root + " failed: " + exported.output);
  add_registry_export(utf8_of_utf16(bytes.str()), registry);
}

}  // namespace

const std::vector<AllowedChange>& default_allowed_changes() { return kAllowedChanges; }

// Adds to the map and does not clear it, so the exports of several roots can be gathered in one.
void add_registry_export(const std::string& text, std::map<std::string, std::string>& registry) {
  std::istringstream lines(text);
  std::string key, line, pending;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!pending.empty()) {
      const size_t start = line.find_first_not_of(' ');
      line = pending + (start == std::string::npos ? "" : line.substr(start));
      pending.clear();
    }
    // Long binary data goes on over lines that end with a backslash.
    if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      pending = line.substr(0, line.size() - 1);
      continue;
    }
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      key = line.substr(1, line.size() - 2);
      // The key gets an entry of its own, so a key left behind without values still shows as a
      // difference.
      registry[key] = "";
      continue;
    }
    std::string name;
    const size_t equals = value_name_end(line, name);
    // Passes over the export's heading and blank lines, and values that come before the first key.
    if (key.empty() || equals == std::string::npos) continue;
    // The right-hand side stays as exported, with its type, so a value that keeps its number but
    // turns from dword to hex counts as changed.
    registry[key + "|" + name] = line.substr(equals + 1);
  }
}

PrefixSnapshot take_snapshot(WinePrefix& prefix) {
  PrefixSnapshot snapshot;
  // The files are recorded before regedit is started, so nothing that those runs write below
  // drive_c gets into this picture.
  add_files(prefix.drive_c(), snapshot.files);
  export_registry(prefix, "HKEY_LOCAL_MACHINE", snapshot.registry);
  export_registry(prefix, "HKEY_USERS", snapshot.registry);
  return snapshot;
}

std::string SnapshotDifference::text() const {
  std::string out;
  for (const std::string& line : added) out += "+ " + line + "\n";
  for (const std::string& line : removed) out += "- " + line + "\n";
  for (const std::string& line : changed) out += "~ " + line + "\n";
  return out;
}

namespace {
// Walks both maps once in step, which works because std::map keeps its names sorted. With A and C
// before, and B and C after, A is removed, B is added, and the two entries for C are compared.
void compare_maps(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                  const std::vector<AllowedChange>& list, SnapshotDifference& difference) {
  auto old_entry = before.begin();
  auto new_entry = after.begin();
  while (old_entry != before.end() || new_entry != after.end()) {
    // The smaller name has no partner in the other map. The tests for the end come first, so that
    // an iterator at the end is never dereferenced.
    if (new_entry == after.end() || (old_entry != before.end() && old_entry->first < new_entry->first)) {
      if (!allowed(old_entry->first, list)) difference.removed.push_back(old_entry->first + ": " + old_entry->second);
      ++old_entry;
    } else if (old_entry == before.end() || new_entry->first < old_entry->first) {
      if (!allowed(new_entry->first, list)) difference.added.push_back(new_entry->first + ": " + new_entry->second);
      ++new_entry;
    } else {
      // The facts are compared first: most names are unchanged, and the patterns need not be tried
      // for them.
      if (old_entry->second != new_entry->second && !allowed(new_entry->first, list))
        difference.changed.push_back(new_entry->first + ": " + old_entry->second + " -> " + new_entry->second);
      ++old_entry;
      ++new_entry;
    }
  }
}
}  // namespace

SnapshotDifference compare_snapshots(const PrefixSnapshot& before, const PrefixSnapshot& after,
                                     const std::vector<AllowedChange>& allowed_changes) {
  SnapshotDifference difference;
  // Files go first, so in each of the three lists the registry's differences follow those of the
  // files, each part sorted by name.
  compare_maps(before.files, after.files, allowed_changes, difference);
  compare_maps(before.registry, after.registry, allowed_changes, difference);
  return difference;
}

}  // namespace cavalon::test
