/*
 * Puts finished bytes at an output path, and tells whether that path is also an input of the
 * build. An ordinary target goes through a temporary file named after it, which is synced, given
 * its mode and renamed into place; a device or pipe is opened and written directly. Failures are
 * reported as false plus a text built from errno, so that text is made before any cleanup call can
 * change errno.
 */
#include "authoring/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

// Owns one descriptor and closes it on scope exit; copying is disabled because two owners would
// close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close (a full disk on some file systems) is seen.
  bool close() {
    const int fd = fd_;
    // Cleared before closing, so the destructor does not close again a number that may by then
    // belong to another file.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string reason() { return std::strerror(errno); }

// The process's umask, read without changing it for longer than the call.
mode_t current_umask() {
  // The mask can only be read by setting it, and it belongs to the whole process, so a file
  // created by another thread between the two calls gets 022.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

bool write_all(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that interrupts the call before any byte is written is no failure; a short write
    // just continues from the new offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool write_in_place(const fs::path& target, const Bytes& bytes, std::string& why) {
  // Neither O_CREAT nor O_TRUNC is given: the target already exists and is no regular file.
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0 || !write_all(fd.get(), bytes) || !fd.close()) {
    why = "cannot write \"" + target.string() + "\": " + reason();
    return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> output_replaces_input(const fs::path& output, const std::vector<fs::path>& inputs) {
  std::error_code error;
  const fs::path output_normal = fs::weakly_canonical(fs::absolute(output), error);
  for (const fs::path& input : inputs) {
    std::error_code e;
    // Comparing file identity catches hard links and symbolic links, which differing path texts
    // would hide, but it needs both files to exist.
    if (fs::exists(output, e) && fs::exists(input, e) && fs::equivalent(output, input, e) && !e) return input;
    // Fallback for paths that do not exist yet: weakly_canonical resolves the existing leading
    // part and normalizes the rest.
    const fs::path input_normal = fs::weakly_canonical(fs::absolute(input), e);
    if (!error && !e && output_normal == input_normal) return input;
  }
  return std::nullopt;
}

bool output_is_special(const fs::path& target) {
  std::error_code status_error;
  const fs::file_status status = fs::status(target, status_error);
  // The status follows symbolic links, so a link to a device counts as special. A missing target
  // does not, and neither does a directory, which is left to fail at the rename.
  return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

fs::path output_temp_path(const fs::path& target) { return target.string() + ".tmp-" + std::to_string(::getpid()); }

bool move_output_file(const fs::path& temp, const fs::path& target, std::string& why) {
  const auto failed = [&](const std::string& what) {
    why = what + ": " + reason();
    ::unlink(temp.c_str());
    return false;
  };
  {
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CLOEXEC));
    // fsync comes before the rename, so the new name does not point at data still unwritten.
    // fchmod sets the mode explicitly because a leftover temporary file would keep its old one;
    // umask 022 gives 0755.
    if (fd.get() < 0 || ::fsync(fd.get()) != 0 || ::fchmod(fd.get(), 0777 & ~current_umask()) != 0 || !fd.close())
      return failed("cannot write \"" + temp.string() + "\"");
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return failed("cannot create \"" + target.string() + "\"");
  return true;
}

bool write_output_file(const fs::path& target, const Bytes& bytes, std::string& why) {
  if (output_is_special(target)) return write_in_place(target, bytes, why);
  const fs::path temp = output_temp_path(target);
  const auto failed = [&](const std::string& what) {
    why = what + ": " + reason();
    ::unlink(temp.c_str());
    return false;
  };
  {
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777));
    if (fd.get() < 0) return failed("cannot create \"" + temp.string() + "\"");
    if (!write_all(fd.get(), bytes) || !fd.close()) return failed("cannot write \"" + temp.string() + "\"");
  }
  return move_output_file(temp, target, why);
}

}  // namespace cavalon::authoring
