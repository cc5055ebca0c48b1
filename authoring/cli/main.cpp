// cavalon-build: the command line of the builder. All the work is in the
// authoring library; this file only reads the arguments and prints.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "authoring/builder.h"
#include "authoring/installer_listing.h"
#include "authoring/installer_image.h"
#include "authoring/installer_summary.h"
#include "authoring/output_file.h"
#include "authoring/starter_project.h"
#include "format/payload_format.h"

namespace {

namespace fs = std::filesystem;
using namespace cavalon::authoring;

constexpr const char* kUsage =
    "usage: cavalon-build PROJECT.toml -o SETUP.exe [--stub PATH] [--sign COMMAND] [-D NAME=VALUE]...\n"
    "                    [--diagnostics=json]\n"
    "       cavalon-build check PROJECT.toml [-D NAME=VALUE]... [--diagnostics=json]\n"
    "       cavalon-build init [FOLDER]\n"
    "       cavalon-build inspect [--full] SETUP.exe\n"
    "       cavalon-build -h | --help | --version\n";

// Printed after kUsage, so the command forms are not repeated here.
constexpr const char* kHelp =
    "cavalon-build turns a project file (TOML) into a Windows installer: it writes the\n"
    "payload (header, configuration record, archive) and appends it to a copy of the\n"
    "stub as the \".setup\" section.\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH   the installer to write (required for a build)\n"
    "  --stub PATH         the stub executable (default: build/win32/cavalon-setup.exe\n"
    "                      of the build tree, else cavalon-setup.exe beside this program)\n"
    "  --sign COMMAND      sign the installer: COMMAND runs without a shell, {in} and\n"
    "                      {out} (each an argument of its own) name the unsigned file\n"
    "                      and the file the tool writes; for example\n"
    "                      --sign \"osslsigncode sign -pkcs12 v.pfx -in {in} -out {out}\"\n"
    "  -D NAME=VALUE       a build value: ${NAME} in the project's texts becomes VALUE\n"
    "                      (also -DNAME=VALUE; without it the environment's NAME is used)\n"
    "  --diagnostics=json  errors and warnings as one JSON object per line (file, line,\n"
    "                      column, key, severity, message) on standard error\n"
    "  -h, --help          this text\n"
    "  --version           the program and payload format version\n"
    "\n"
    "check PROJECT.toml reads the project and reports every error and warning; it\n"
    "writes nothing.\n"
    "\n"
    "init [FOLDER] writes a commented starter project, setup.toml, into the current\n"
    "folder for the files below FOLDER (default: the current folder); it builds as written.\n"
    "\n"
    "inspect SETUP.exe prints a summary of an installer: product, languages, files and\n"
    "whether it is sound. With --full it prints the header, the configuration and the\n"
    "archive's entries in the project file's key names, as the installer would read them,\n"
    "and names the check that fails for a damaged one.\n"
    "\n"
    "Exit codes: 0 success (warnings may be listed), 1 bad arguments or internal error,\n"
    "2 errors in the project (all of them are listed, each with file, line and key;\n"
    "nothing is written) or, for inspect, a damaged file or one that is not an installer;\n"
    "3 the signing command failed (its exit code and output are shown) or wrote an\n"
    "installer that is unsigned or damaged.\n"
    "The project file's keys are described in docs/project-file.md.\n";

// The link /proc/self/exe names the running program even when the shell found it through PATH and
// argv[0] is a bare name. Where the link cannot be read, argv[0] is taken relative to the current
// folder. main derives the default stub path from the result.
fs::path own_path(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::absolute(argv0) : self;
}

// Returns the exit code, so that a caller can report and leave in one statement.
int usage_error(const std::string& message) {
  std::cerr << "cavalon-build: " << message << "\n" << kUsage;
  return kBadArgumentsOrInternalError;
}

// Reads the whole file into memory and lets read_installer judge it. An unreadable file gives the
// bad-arguments code; a file that is no installer and a damaged installer both give
// kProjectErrors, but only the damaged one still gets its listing.
int inspect(const fs::path& file, bool full) {
  std::ifstream in(file, std::ios::binary);
  // Opening a directory as a stream can succeed on Linux and fail only at the first read, so a
  // directory is turned away here.
  if (!in || fs::is_directory(file)) {
    std::cerr << "cavalon-build: cannot read \"" << file.string() << "\": " << std::strerror(errno) << "\n";
    return kBadArgumentsOrInternalError;
  }
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const InstallerReadResult result = read_installer(bytes);
  if (is_not_an_installer(bytes, result)) {
    // The size is tested before the two bytes are looked at, so a file of 0 or 1 bytes is not
    // indexed past its end.
    std::cerr << "cavalon-build: \"" << file.string() << "\" is not an installer"
              << (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z' ? " (a Windows program without installation data)"
                                                                           : " (not a Windows program)")
              << "\n";
    return kProjectErrors;
  }
  if (full)
    std::cout << "# cavalon-build inspect " << file.string() << "\n" << describe_installer(result);
  else
    std::cout << summarize_installer(result) << "(the full listing: cavalon-build inspect --full " << file.string()
              << ")\n";
  // A damaged installer is described on standard output like a sound one; only the exit code and
  // the listing itself tell them apart.
  return result.errorCode == 0 ? kBuildSucceeded : kProjectErrors;
}

// --sign COMMAND or --sign=COMMAND at args[i]: true when it is that option;
// `sign` stays empty when its value is missing or given twice.
bool sign_option(const std::vector<std::string>& args, size_t& i, std::optional<std::string>& sign) {
  const std::string& a = args[i];
  // Must be read before the resets below. For "--sign A --sign B" the second call clears `sign`
  // and returns true, and main then reports the empty value as a usage error.
  const bool given_before = sign.has_value();
  if (a == "--sign") {
    sign.reset();
    // Stepping `i` here makes the caller's loop skip the command, which would otherwise be taken
    // for the project file.
    if (i + 1 < args.size() && !given_before) sign = args[++i];
    return true;
  }
  // rfind with position 0 compares at the start only, so this is a prefix test; the 7 below is the
  // length of "--sign=".
  if (a.rfind("--sign=", 0) != 0) return false;
  sign.reset();
  if (!given_before) sign = a.substr(7);
  return true;
}

// `args` still has "init" at index 0, hence a size of 2 when a folder is given.
int init(const std::vector<std::string>& args) {
  if (args.size() > 2) return usage_error("init takes at most one folder");
  const fs::path folder = args.size() == 2 ? fs::path(args[1]) : fs::path(".");
  // A relative name: the project goes into the current folder, whichever folder it describes.
  const fs::path project = kStarterProjectName;
  std::error_code error;
  // An existing project is never replaced, since it may hold the user's edits; this check comes
  // before the folder is examined.
  if (fs::exists(project, error)) {
    std::cerr << "cavalon-build: \"" << project.string() << "\" exists already; nothing was written\n";
    return kBadArgumentsOrInternalError;
  }
  const StarterProject starter = starter_project(folder, fs::current_path());
  if (!starter.problem.empty()) {
    std::cerr << "cavalon-build: " << starter.problem << "; nothing was written\n";
    return kBadArgumentsOrInternalError;
  }
  std::string why;
  if (!write_output_file(project, Bytes(starter.text.begin(), starter.text.end()), why)) {
    std::cerr << "cavalon-build: " << why << "\n";
    return kBadArgumentsOrInternalError;
  }
  // The project is a text to edit, so the execute bits are taken away and the other permissions
  // stay as they are. `error` is not looked at afterwards: a failure here does not fail init.
  fs::permissions(project, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove, error);
  std::cout << "wrote " << project.string() << "; next: cavalon-build check " << project.string() << "\n";
  return kBuildSucceeded;
}

// Errors and warnings go to standard error, one per line, in the order the builder listed them.
void print_diagnostics(const Diagnostics& diagnostics, bool json) {
  for (const Diagnostic& d : diagnostics) std::cerr << (json ? d.json() : d.text()) << "\n";
}

}  // namespace

// Handles the forms that stand alone first (help, version, inspect, init), each with its own
// argument count. What remains is a build or a check; both share the option loop, and the rules
// that differ between them are tested after it, when all options are known.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no project file given");
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage << "\n" << kHelp;
    return kBuildSucceeded;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "cavalon-build " << cavalon::kFormatVersion << "\n";
    return kBuildSucceeded;
  }
  if (args[0] == "inspect") {
    const bool full = args.size() == 3 && args[1] == "--full";
    if (args.size() != 2 && !full) return usage_error("inspect takes one installer (and --full before it)");
    // The file is the last argument in both accepted forms, with and without --full.
    return inspect(args.back(), full);
  }
  if (args[0] == "init") return init(args);
  const bool check_only = args[0] == "check";

  // Optional rather than empty, so that an option not given differs from one given, and a second
  // one can be noticed.
  std::optional<fs::path> project, output, stub;
  std::optional<std::string> sign;
  ProjectOptions options;
  bool json = false;
  // For "check" the loop starts at 1 to step over the command word; a build has none and starts at
  // 0.
  for (size_t i = check_only ? 1 : 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves `i` past it. False when the option
    // was given before or nothing follows; the caller words the error.
    const auto value = [&](std::optional<fs::path>& into) {
      if (into) return false;
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "-o" || a == "--output") {
      if (!value(output)) return usage_error("-o needs one output path");
    } else if (a.rfind("--output=", 0) == 0 && !output) {
      // The 9 is the length of "--output=". A second one fails the condition above and ends as an
      // unknown option.
      output = a.substr(9);
    } else if (a == "--stub") {
      if (!value(stub)) return usage_error("--stub needs one path");
    } else if (a.rfind("--stub=", 0) == 0 && !stub) {
      stub = a.substr(7);
    } else if (sign_option(args, i, sign)) {
      // sign_option only says that the argument was its own; a missing, repeated or empty command
      // shows up here.
      if (!sign || sign->empty()) return usage_error("--sign needs one command (quote it: --sign \"tool {in} {out}\")");
    } else if (a == "-D" || (a.rfind("-D", 0) == 0 && a.size() > 2)) {
      if (a == "-D" && i + 1 >= args.size()) return usage_error("-D needs NAME=VALUE");
      const std::string definition = a == "-D" ? args[++i] : a.substr(2);
      // The first "=" splits, so a value may contain more of them: -DURL=a=b gives the name URL
      // and the value "a=b". Without any "=" the name is the whole text, and the test below
      // refuses it.
      const size_t equals = definition.find('=');
      const std::string name = definition.substr(0, equals);
      if (equals == std::string::npos || !is_build_value_name(name))
        return usage_error("-D needs NAME=VALUE (NAME: letters, digits and \"_\"), not \"" + definition + "\"");
      // A later -D of the same name replaces the earlier one, and the value may be empty.
      options.values[name] = definition.substr(equals + 1);
    } else if (a == "--diagnostics=json" || a == "--diagnostics=text") {
      json = a == "--diagnostics=json";
    } else if (a == "-h") {
      std::cout << kUsage << "\n" << kHelp;
      return kBuildSucceeded;
    } else if (!a.empty() && a[0] == '-') {
      // Must follow all known options. A project file whose name begins with "-" has to be written
      // with a folder, such as ./-demo.toml.
      return usage_error("unknown option \"" + a + "\"");
    } else if (!project) {
      project = a;
    } else {
      return usage_error("more than one project file given");
    }
  }
  if (!project) return usage_error("no project file given");
  if (check_only && (output || stub)) return usage_error("check writes nothing; it takes no -o or --stub");
  if (!check_only && !output) return usage_error("no output given (-o SETUP.exe)");

  BuildRequest request;
  request.project = *project;
  if (output) request.output = *output;
  request.stub = stub ? *stub : default_stub_path(own_path(argv[0]));
  request.showProgress = !check_only;
  if (sign) request.signCommand = *sign;
  // `options` is moved from and must not be used below this line.
  request.options = std::move(options);
  request.checkOnly = check_only;
  // A check goes through the same call as a build; checkOnly makes the difference.
  const BuildOutcome outcome = build_installer(request);
  print_diagnostics(outcome.diagnostics, json);
  // In JSON mode no summary is added, so that main puts nothing but the diagnostic objects on
  // standard error here.
  if (!json) {
    const size_t errors = count_of(outcome.diagnostics, Severity::kError);
    const size_t warnings = count_of(outcome.diagnostics, Severity::kWarning);
    // The exit code, not the error count, picks the summary. A finished build and other failures
    // get none.
    if (outcome.exitCode == kProjectErrors)
      std::cerr << "cavalon-build: " << errors << " error(s), " << warnings << " warning(s); nothing was written\n";
    else if (check_only && outcome.exitCode == kBuildSucceeded)
      std::cerr << "cavalon-build: no errors, " << warnings << " warning(s)\n";
  }
  return outcome.exitCode;
}
