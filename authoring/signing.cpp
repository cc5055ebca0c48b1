/*
 * Runs a signing command on an installer or uninstaller image and checks the result before handing
 * it back. The command is split into words, {in} and {out} become paths in a scratch folder, the
 * program is started without a shell, and the file it leaves is read into memory. A signed
 * installer is checked by reading it as the installer would. A signed uninstaller is checked by
 * rebuilding it from the unsigned image and the certificate table. Failures are thrown as
 * BuildError, with the command's own output when the command itself failed.
 */
#include "authoring/signing.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "authoring/build_error.h"
#include "authoring/installer_image.h"
#include "format/payload_free_image.h"

// POSIX leaves this declaration to the program. It is handed on so that the signing command sees
// the same environment as this process.
extern char** environ;

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

// Owns one descriptor, with -1 for none. It cannot be copied, because two owners would close the
// same number twice, and the second close could hit a descriptor opened in between.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A private folder for the two files of one signing, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "cavalon-sign-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and makes a folder that
    // only the current user can enter.
    if (!::mkdtemp(pattern.data())) throw BuildError(std::string("cannot make a folder for signing: ") + std::strerror(errno));
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The form with an error code does not throw for file system errors, which matters because
    // this also runs while a BuildError is unwinding. A folder that cannot be removed is left
    // behind silently.
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Finished {
  int status = 0;  // as waitpid gives it
  std::string output;
};

// Runs the program with standard output and error collected, standard input empty.
Finished run_collecting(const std::vector<std::string>& arguments) {
  int ends[2];
  // Close-on-exec keeps the pipe's own descriptors out of the started program. The copies that
  // dup2 makes as 1 and 2 do not inherit the flag and stay open.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw BuildError(std::string("cannot run the signing command: ") + std::strerror(errno));
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that asks for input gets end of file at once instead of waiting for an answer.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
  std::vector<char*> argv;
  // The pointers refer to the strings in arguments, which must stay unchanged until the program is
  // started. The const_cast is needed only because the interface takes char*.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Looks the program up in PATH when its name has no slash. The error number is the return value,
  // not errno.
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Must happen before the reading: as long as this process holds a write end, read never reports
  // the end of the output and the loop would wait forever.
  write_end.reset();
  if (spawned != 0)
    throw BuildError("cannot start the signing command \"" + arguments[0] + "\": " + std::strerror(spawned));
  Finished f;
  char buffer[4096];
  // The output is drained before the wait. The other way round, a program that fills the pipe
  // would block on writing while this process waits for it to exit.
  for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    f.output.append(buffer, size_t(n));
  }
  while (::waitpid(pid, &f.status, 0) < 0 && errno == EINTR) {
  }
  return f;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  constexpr size_t kShown = 4000;  // the end of a long output says what went wrong
  // Cuts from the front: 5000 bytes of output become "..." and the last 4000.
  if (text.size() > kShown) text = "..." + text.substr(text.size() - kShown);
  return text;
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a full disk shows up here. Left to the destructor, that error
  // would go unnoticed.
  if (out) out.close();
  if (!out) throw BuildError("cannot write \"" + path.string() + "\" for signing: " + std::strerror(errno));
}

// The signed file as the installer will see it: unchanged apart from the signature.
void check_signed(const Bytes& signed_image) {
  // The order of the tests decides which message is given: a malformed table is named before any
  // general error code. The payload is used last, relying on error code 0 to mean that one was
  // found.
  const InstallerReadResult r = read_installer(signed_image);
  if (r.signature.state == SignatureState::kMalformed)
    throw BuildError(std::string("the signing command wrote a certificate table the installer does not accept: ") +
                     r.signature.problem);
  if (r.errorCode != 0)
    throw BuildError("the signed installer is damaged (error code " + std::to_string(r.errorCode) + ": " + r.error + ")");
  if (r.signature.state != SignatureState::kSigned)
    throw BuildError("the signing command wrote no signature on the installer");
  if (r.stubCheckComputed != r.payload->header.stubCheck)
    throw BuildError("the signing command changed the installer beyond adding its signature");
}

}  // namespace

// Splits much as a shell does, but expands no variables or wildcards: sign -n "My App" {in} gives
// the words sign, -n, My App and {in}.
std::vector<std::string> split_command(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty() so that '' or "" still yields an empty argument.
  bool in_word = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      // A string that was moved from has an unspecified value, so it is cleared before the next
      // word.
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const size_t close = command.find('\'', i + 1);
      if (close == std::string::npos) throw BuildError("--sign: a ' is not closed");
      // Everything between single quotes is literal, backslashes included.
      word.append(command, i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= command.size()) throw BuildError("--sign: a \" is not closed");
        if (command[i] == '"') break;
        // Within double quotes a backslash escapes only a quote or another backslash, so "C:\keys"
        // keeps its own.
        if (command[i] == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) ++i;
        word += command[i];
      }
    } else if (c == '\\') {
      if (i + 1 < command.size()) word += command[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty()) throw BuildError("--sign: the signing command is empty");
  return words;
}

std::vector<std::string> signing_arguments(const std::vector<std::string>& words, const std::string& in,
                                           const std::string& out) {
  std::vector<std::string> arguments;
  bool has_in = false, has_out = false;
  for (const std::string& w : words) {
    // Only a whole word is replaced; --out={out} stays as it is and does not count as {out}. The
    // paths go in after the splitting, so a space in them cannot break an argument in two.
    if (w == "{in}") {
      arguments.push_back(in);
      has_in = true;
    } else if (w == "{out}") {
      arguments.push_back(out);
      has_out = true;
    } else {
      arguments.push_back(w);
    }
  }
  if (!has_in || !has_out)
    throw BuildError("--sign: the signing command needs {in} and {out}, each as an argument of its own");
  return arguments;
}

namespace {

// The signing command's file for `unsigned_image`.
Bytes run_signer(const std::string& command, const Bytes& unsigned_image) {
  // Split before the folder is made, so a command with an open quote fails without touching the
  // disk.
  const std::vector<std::string> words = split_command(command);
  ScratchFolder folder;
  const fs::path in = folder.path() / "unsigned.exe", out = folder.path() / "signed.exe";
  write_file(in, unsigned_image);
  const Finished f = run_collecting(signing_arguments(words, in.string(), out.string()));
  const std::string output = trimmed(f.output);
  const std::string said = output.empty() ? "" : ":\n" + output;
  // Tested first because the exit code has a meaning only for a program that ended by itself.
  if (WIFSIGNALED(f.status))
    throw BuildError("the signing command \"" + words[0] + "\" was ended by signal " +
                     std::to_string(WTERMSIG(f.status)) + said);
  if (!WIFEXITED(f.status) || WEXITSTATUS(f.status) != 0)
    throw BuildError("the signing command \"" + words[0] + "\" failed with exit code " +
                     std::to_string(WEXITSTATUS(f.status)) + said);
  std::ifstream signed_file(out, std::ios::binary);
  // Exit code 0 alone is not enough, since a program can end that way without having written the
  // file.
  if (!signed_file) throw BuildError("the signing command \"" + words[0] + "\" wrote no file at {out}" + said);
  return Bytes((std::istreambuf_iterator<char>(signed_file)), std::istreambuf_iterator<char>());
}

// 4 bytes of PE signature, 20 of COFF header, then 64 into the optional header.
constexpr uint32_t kPeChecksumField = 88;  // from e_lfanew

uint32_t lfanew_of(const Bytes& image) {
  return image.size() >= 64 ? uint32_t(image[60]) | uint32_t(image[61]) << 8 | uint32_t(image[62]) << 16 |
                                  uint32_t(image[63]) << 24
                            : 0;
}

// Equal apart from the PE checksum.
bool same_but_checksum(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return false;
  // The checksum covers the whole file, so a signer may update it. With e_lfanew at 128 the field
  // starts at 216, and bytes 216 to 219 may differ.
  const size_t field = lfanew_of(a) + kPeChecksumField;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && (i < field || i >= field + 4)) return false;
  return true;
}

// `image` with `table` attached as the installer attaches it (and as a signer does).
Bytes with_table(Bytes image, const Signature& place, const Bytes& table) {
  // Works on its own copy of the image. Zeros fill the gap up to where the table may start, and
  // the directory entry then gets the table's file offset and size, each with the low byte first.
  image.resize(certificate_table_offset(uint32_t(image.size())), 0);
  const uint32_t offset = uint32_t(image.size()), size = uint32_t(table.size());
  image.insert(image.end(), table.begin(), table.end());
  for (int i = 0; i < 4; ++i) {
    image[place.directoryEntryOffset + i] = uint8_t(offset >> (8 * i));
    image[place.directoryEntryOffset + 4 + i] = uint8_t(size >> (8 * i));
  }
  return image;
}

Signature signature_of(const Bytes& image) {
  MemoryFileBytes bytes(image.data(), image.size());
  return find_signature(bytes);
}

}  // namespace

Bytes sign_installer(const std::string& command, const Bytes& unsigned_image) {
  Bytes signed_image = run_signer(command, unsigned_image);
  check_signed(signed_image);
  return signed_image;
}

SignedUninstaller sign_uninstaller(const std::string& command, const Bytes& stub) {
  // Any payload gives the same uninstaller; one byte will do.
  const Bytes image = payload_free_image(assemble_installer(stub, Bytes(1, 0)));
  SignedUninstaller out;
  out.image = run_signer(command, image);
  const Signature s = signature_of(out.image);
  if (s.state != SignatureState::kSigned)
    throw BuildError(s.state == SignatureState::kMalformed
                         ? std::string("the signing command wrote a certificate table the installer does not accept: ") +
                               s.problem
                         : std::string("the signing command wrote no signature on the uninstaller"));
  // Takes everything up to the end of the file. If a signer added bytes after its table, they
  // would count as table here, and the size in the rebuilt directory entry would no longer match
  // the signed file.
  out.table.assign(out.image.begin() + s.tableOffset, out.image.end());
  // The table must be all that is needed to turn the unsigned image into the signed one, because
  // check_uninstaller_signature later rebuilds the uninstaller from exactly these two parts.
  if (!same_but_checksum(with_table(image, s, out.table), out.image))
    throw BuildError("the signing command changed the uninstaller beyond adding its signature");
  return out;
}

void check_uninstaller_signature(const Bytes& installer, const SignedUninstaller& uninstaller) {
  // Replays on the finished installer what happens at install time: drop the payload, clear the
  // table entry, attach the stored table. The result must equal the signed uninstaller apart from
  // the PE checksum.
  Bytes image = payload_free_image(installer);
  const Signature place = signature_of(image);
  // The installer clears the entry that named its own table.
  for (uint32_t i = 0; i < 8 && place.directoryEntryOffset + i < image.size(); ++i)
    image[place.directoryEntryOffset + i] = 0;
  // An entry offset of 0 is refused before with_table runs, which would otherwise write the
  // table's offset and size over the start of the image.
  if (place.directoryEntryOffset == 0 || !same_but_checksum(with_table(image, place, uninstaller.table), uninstaller.image))
    throw BuildError("internal error: the uninstaller the installer writes is not the one that was signed");
}

}  // namespace cavalon::authoring
