// Signing an installer with the vendor's own tool: `--sign "COMMAND {in} {out}"`.
// The command runs without a shell; the builder splits it into arguments and
// puts the unsigned installer's path for {in} and the path the tool writes
// for {out}.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/configuration.h"

namespace cavalon::authoring {

// Splits a command line as a POSIX shell would split a simple command, and
// nothing more: blanks separate arguments, '...' keeps everything literally,
// "..." keeps blanks (\" and \\ escape inside), a backslash outside quotes
// takes the next character as it is. No variables, globs or redirections.
// Throws BuildError on an unbalanced quote or an empty command.
// Example: `tool -n "My App" {in}` -> {"tool", "-n", "My App", "{in}"}.
std::vector<std::string> split_command(const std::string& command);

// The arguments with every argument that is exactly "{in}" or "{out}"
// replaced by the path. Throws BuildError when either is missing, since a
// tool that is not told where to read or write cannot sign this installer.
std::vector<std::string> signing_arguments(const std::vector<std::string>& words, const std::string& in,
                                           const std::string& out);

// Runs the command on `unsigned_image` and returns the tool's output file.
// Throws BuildError naming the command's exit code (or signal) and its
// output, when it cannot be started, fails, writes nothing, or writes a file
// in which the installer would find damage.
Bytes sign_installer(const std::string& command, const Bytes& unsigned_image);

// The uninstaller an installer writes without its payload is the stub's
// image less nothing but the section: the same for every payload. Signed
// here ahead of time, its certificate table travels in the record's field 52
// and the installer puts it back on the uninstaller it writes.
struct SignedUninstaller {
  Bytes image;  // as the signing command wrote it
  Bytes table;  // its certificate table
};
// Throws BuildError as sign_installer does, and when the command changes the
// image beyond adding its signature.
SignedUninstaller sign_uninstaller(const std::string& command, const Bytes& stub);

// The uninstaller that `installer` will write, carrying `table` as the
// installer attaches it; Throws BuildError when it differs from `signed_image`
// anywhere but in the PE checksum (which the signature does not cover).
void check_uninstaller_signature(const Bytes& installer, const SignedUninstaller& uninstaller);

}  // namespace cavalon::authoring
