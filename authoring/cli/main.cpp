// cavalon-build: the command line of the builder. All the work is in the
// authoring library; this file only reads the arguments and prints.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "authoring/builder.h"
#include "authoring/installer_listing.h"
#include "authoring/installer_image.h"
#include "format/payload_format.h"

namespace {

namespace fs = std::filesystem;
using namespace cavalon::authoring;

constexpr const char* kUsage =
    "usage: cavalon-build PROJECT.toml -o SETUP.exe [--stub PATH] [--sign COMMAND]\n"
    "       cavalon-build inspect SETUP.exe\n"
    "       cavalon-build --help | --version\n";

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
    "  --help              this text\n"
    "  --version           the program and payload format version\n"
    "\n"
    "inspect SETUP.exe prints the header, the configuration and the archive's entries\n"
    "of an installer in the project file's key names, as the installer would read them,\n"
    "and names the check that fails for a damaged one.\n"
    "\n"
    "Exit codes: 0 success, 1 bad arguments or internal error, 2 errors in the project\n"
    "(all of them are listed, each with file, line and key; nothing is written) or, for\n"
    "inspect, a damaged installer; 3 the signing command failed (its exit code and\n"
    "output are shown) or wrote an installer that is unsigned or damaged.\n"
    "The project file's keys are described in docs/project-file.md.\n";

fs::path own_path(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::absolute(argv0) : self;
}

int usage_error(const std::string& message) {
  std::cerr << "cavalon-build: " << message << "\n" << kUsage;
  return kBadArgumentsOrInternalError;
}

int inspect(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in || fs::is_directory(file)) {
    std::cerr << "cavalon-build: cannot read \"" << file.string() << "\"\n";
    return kBadArgumentsOrInternalError;
  }
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const InstallerReadResult result = read_installer(bytes);
  std::cout << "# cavalon-build inspect " << file.string() << "\n" << describe_installer(result);
  return result.errorCode == 0 ? kBuildSucceeded : kProjectErrors;
}

// --sign COMMAND or --sign=COMMAND at args[i]: true when it is that option;
// `sign` stays empty when its value is missing or given twice.
bool sign_option(const std::vector<std::string>& args, size_t& i, std::optional<std::string>& sign) {
  const std::string& a = args[i];
  const bool given_before = sign.has_value();
  if (a == "--sign") {
    sign.reset();
    if (i + 1 < args.size() && !given_before) sign = args[++i];
    return true;
  }
  if (a.rfind("--sign=", 0) != 0) return false;
  sign.reset();
  if (!given_before) sign = a.substr(7);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no project file given");
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kUsage << "\n" << kHelp;
    return kBuildSucceeded;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "cavalon-build " << cavalon::kFormatVersion << "\n";
    return kBuildSucceeded;
  }
  if (args[0] == "inspect") {
    if (args.size() != 2) return usage_error("inspect takes one installer");
    return inspect(args[1]);
  }

  std::optional<fs::path> project, output, stub;
  std::optional<std::string> sign;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&](std::optional<fs::path>& into) {
      if (into) return false;
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "-o" || a == "--output") {
      if (!value(output)) return usage_error("-o needs one output path");
    } else if (a.rfind("--output=", 0) == 0 && !output) {
      output = a.substr(9);
    } else if (a == "--stub") {
      if (!value(stub)) return usage_error("--stub needs one path");
    } else if (a.rfind("--stub=", 0) == 0 && !stub) {
      stub = a.substr(7);
    } else if (sign_option(args, i, sign)) {
      if (!sign || sign->empty()) return usage_error("--sign needs one command (quote it: --sign \"tool {in} {out}\")");
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option \"" + a + "\"");
    } else if (!project) {
      project = a;
    } else {
      return usage_error("more than one project file given");
    }
  }
  if (!project) return usage_error("no project file given");
  if (!output) return usage_error("no output given (-o SETUP.exe)");

  BuildRequest request;
  request.project = *project;
  request.output = *output;
  request.stub = stub ? *stub : default_stub_path(own_path(argv[0]));
  request.showProgress = true;
  if (sign) request.signCommand = *sign;
  const BuildOutcome outcome = build_installer(request);
  for (const Diagnostic& d : outcome.diagnostics) std::cerr << d.text() << "\n";
  if (outcome.exitCode == kProjectErrors)
    std::cerr << "cavalon-build: " << outcome.diagnostics.size() << " error(s); nothing was written\n";
  return outcome.exitCode;
}
