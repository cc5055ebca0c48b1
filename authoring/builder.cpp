/*
 * Drives a build from project file to installer. build_installer loads the project, makes sure the
 * output replaces no input, has the uninstaller signed if needed, then writes the installer to a
 * temporary file or to memory and puts it in place. Both routes start from prepare_build, which
 * turns the project into a record, flags, archive options and a file list. Failures arrive as
 * exceptions and leave as an exit code with a diagnostic. The order matters: whatever changes the
 * configuration must come before the record is written.
 */
#include "authoring/builder.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include <chrono>
#include <cstdio>
#include <memory>

#include "authoring/archive.h"
#include "authoring/build_error.h"
#include "authoring/installer_file.h"
#include "authoring/installer_image.h"
#include "authoring/output_file.h"
#include "authoring/payload.h"
#include "authoring/pe_image.h"
#include "authoring/record_writer.h"
#include "authoring/signing.h"
#include "format/product_flags.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

// The directory test is needed because opening a directory as a stream can succeed on Linux, and
// the read would then give an empty result instead of a failure.
std::optional<Bytes> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in || fs::is_directory(path)) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The installer writes its payload-free image as the uninstaller, and changes
// it afterwards only to put in an icon of the project's.
bool uninstaller_can_be_signed(const Configuration& c) {
  return (c.productFlags & flags::kUninstaller) && (c.productFlags2 & kFlags2PayloadFreeImage) &&
         c.uninstallerIcon.empty();
}

}  // namespace

namespace {

// What both ways of writing an installer start from.
struct PreparedBuild {
  Bytes record;
  uint32_t flags2 = 0;
  ArchiveOptions options;
  std::vector<ArchiveFile> files;
  bool inFile = false;
};

// The record comes first because the cipher key is worked out from it; a later change to the
// configuration would not reach either of them.
PreparedBuild prepare_build(const Project& project, const ArchiveProgress& progress) {
  PreparedBuild p;
  p.record = write_record(project.config);
  p.flags2 = project.config.productFlags2;
  p.options.compress = (project.config.productFlags & flags::kCompressedBlocks) != 0;
  p.options.level = project.payload.archiveCompressionLevel;
  p.options.cipherKey = payload_cipher_key(p.record, p.flags2, project.payload);
  if (progress) {
    uint64_t total = 0;
    for (const FileSpec& f : project.files) {
      std::error_code ignored;
      total += fs::file_size(f.source, ignored);
    }
    const size_t count = project.files.size();
    // Captures copies, since the callback is stored in the options and runs after this function
    // has returned.
    p.options.progress = [progress, count, total](size_t files, uint64_t bytes) { progress(files, count, bytes, total); };
  }
  p.files.reserve(project.files.size());
  for (const FileSpec& f : project.files) {
    p.files.push_back({f.entry, f.source, std::nullopt});
    // A default `sourceTime` means that no time was recorded; `seen` then stays empty and
    // read_source has nothing earlier to compare with.
    if (f.sourceTime != fs::file_time_type{}) p.files.back().seen = std::pair{f.sourceSize, f.sourceTime};
  }
  p.inFile = project.config.archiveInFile != 0;
  return p;
}

}  // namespace

// Holds the archive, the payload and the finished image in memory; build_installer_file is the
// route for large projects.
Bytes build_installer_image(const Project& project, const Bytes& stub, const ArchiveProgress& progress) {
  const PreparedBuild p = prepare_build(project, progress);
  Archive archive = write_archive(p.files, p.options);

  PayloadArchive payload_archive;
  payload_archive.bytes = std::move(archive.bytes);
  payload_archive.partSizes = std::move(archive.partSizes);
  payload_archive.inFile = p.inFile;
  const PeLayout layout = read_pe_layout(stub);
  // The larger of the stub's two alignments is used: 512 and 4096 give 4096.
  payload_archive.sectionAlignment = std::max(layout.fileAlignment, layout.sectionAlignment);
  const PayloadImage payload = write_payload_with_archive(p.record, p.flags2, project.payload, payload_archive);
  return assemble_installer(stub, payload.section, payload.overlay);
}

void build_installer_file(const Project& project, const Bytes& stub, const fs::path& path,
                          const ArchiveProgress& progress) {
  const PreparedBuild p = prepare_build(project, progress);
  // The archive is passed as a function, so the file writer decides when packing starts and
  // receives the blocks as they are finished.
  write_installer_file(path, stub, p.record, p.flags2, project.payload, p.inFile, p.files.size(),
                       [&](const ArchiveSink& sink) { return write_archive_to(p.files, p.options, sink); });
}

// Returns an empty function when stderr is not a terminal, which also spares prepare_build from
// adding up the file sizes. The time of the last drawing is held by shared pointer because copies
// of the callback must share it.
ArchiveProgress terminal_progress() {
  if (!::isatty(STDERR_FILENO)) return {};
  // Redrawn at most every tenth of a second and once at the end.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [last](size_t files, size_t total_files, uint64_t bytes, uint64_t total_bytes) {
    const auto now = std::chrono::steady_clock::now();
    // The last file is drawn even within the tenth of a second, so the line ends on the full count
    // and gets its newline.
    const bool done = files == total_files;
    if (!done && now - *last < std::chrono::milliseconds(100)) return;
    *last = now;
    std::fprintf(stderr, "\rpacking files: %zu/%zu, %.1f/%.1f MB", files, total_files, double(bytes) / 1048576.0,
                 double(total_bytes) / 1048576.0);
    if (done) std::fputc('\n', stderr);
    std::fflush(stderr);
  };
}

BuildOutcome build_installer(const BuildRequest& request) {
  BuildOutcome outcome;
  // Adds to the diagnostics already in `outcome`, so warnings from loading the project are kept
  // beside the error.
  const auto fail = [&](int code, std::string file, std::string message) {
    outcome.exitCode = code;
    outcome.diagnostics.push_back({std::move(file), 0, "", std::move(message)});
    return outcome;
  };
  if (!fs::is_regular_file(request.project))
    return fail(kBadArgumentsOrInternalError, request.project.string(), "cannot read the project file");
  ProjectLoad load = load_project(request.project, request.options);
  // Checking needs no stub, so this comes before the stub is read.
  if (request.checkOnly) {
    outcome.diagnostics = std::move(load.diagnostics);
    outcome.exitCode = load.project ? kBuildSucceeded : kProjectErrors;
    return outcome;
  }
  const std::optional<Bytes> stub = read_all(request.stub);
  if (!stub) {
    // The stub's message joins the project's own diagnostics, so a user with both problems sees
    // them in one run.
    load.diagnostics.push_back({request.stub.string(), 0, "", "cannot read the stub (give its path with --stub)"});
    outcome.diagnostics = std::move(load.diagnostics);
    outcome.exitCode = kBadArgumentsOrInternalError;
    return outcome;
  }
  if (!load.project) {
    outcome.diagnostics = std::move(load.diagnostics);
    outcome.exitCode = kProjectErrors;
    return outcome;
  }
  outcome.diagnostics = std::move(load.diagnostics);  // warnings only
  std::vector<fs::path> inputs = load.project->inputs;
  // The stub counts as an input too. The comparison comes before signing and writing, so a refused
  // output path leaves the inputs untouched.
  inputs.push_back(request.stub);
  if (std::optional<fs::path> input = output_replaces_input(request.output, inputs))
    return fail(kBadArgumentsOrInternalError, request.output.string(),
                "the output would replace the input \"" + input->string() + "\"; choose another -o");
  std::optional<SignedUninstaller> signed_uninstaller;
  if (!request.signCommand.empty() && uninstaller_can_be_signed(load.project->config)) {
    try {
      signed_uninstaller = sign_uninstaller(request.signCommand, *stub);
    } catch (const StubError& e) {
      return fail(kBadArgumentsOrInternalError, request.stub.string(), e.what());
    } catch (const BuildError& e) {
      return fail(kSigningFailed, "", e.what());
    }
    // The table has to be in the configuration before the build below writes the record from it.
    load.project->config.reservedText = signed_uninstaller->table;
  }
  const ArchiveProgress progress = request.showProgress ? terminal_progress() : ArchiveProgress{};
  // The installer is written straight into a temporary file beside the
  // output, so memory stays bounded; a device or pipe as the output (say
  // /dev/null) and a signing tool, which takes a finished file, get it from memory.
  const bool in_memory = output_is_special(request.output) || !request.signCommand.empty();
  const fs::path temp = output_temp_path(request.output);
  // Does nothing for an in-memory build, which has made no temporary file.
  const auto remove_temp = [&] {
    std::error_code ignored;
    if (!in_memory) fs::remove(temp, ignored);
  };
  Bytes image;
  try {
    if (in_memory)
      image = build_installer_image(*load.project, *stub, progress);
    else
      build_installer_file(*load.project, *stub, temp, progress);
  } catch (const OutputError& e) {
    remove_temp();
    return fail(kBadArgumentsOrInternalError, "", e.what());
  } catch (const StubError& e) {
    remove_temp();
    return fail(kBadArgumentsOrInternalError, request.stub.string(), e.what());
  } catch (const BuildError& e) {
    remove_temp();
    return fail(kProjectErrors, request.project.string(), e.what());
  } catch (const std::exception& e) {
    remove_temp();
    return fail(kBadArgumentsOrInternalError, "", std::string("internal error: ") + e.what());
  }
  // A signing command forces the in-memory route above, so `image` is filled here.
  if (!request.signCommand.empty()) {
    try {
      image = sign_installer(request.signCommand, image);
      if (signed_uninstaller) check_uninstaller_signature(image, *signed_uninstaller);
    } catch (const BuildError& e) {
      return fail(kSigningFailed, "", e.what());
    }
  }
  std::string why;
  // The output path gets its new file here, after the build has succeeded; a failed build ends
  // earlier.
  if (!in_memory) {
    if (!move_output_file(temp, request.output, why)) return fail(kBadArgumentsOrInternalError, "", why);
    return outcome;
  }
  if (!write_output_file(request.output, image, why)) return fail(kBadArgumentsOrInternalError, "", why);
  return outcome;
}

// For a builder at out/bin/tool this tries out/win32/cavalon-setup.exe, then
// out/bin/cavalon-setup.exe. If neither is there it still returns the first, so that the later
// error can name a path.
fs::path default_stub_path(const fs::path& builder) {
  const fs::path folder = builder.parent_path();
  const fs::path candidates[] = {folder / ".." / "win32" / "cavalon-setup.exe", folder / "cavalon-setup.exe"};
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate)) return candidate.lexically_normal();
  return candidates[0].lexically_normal();
}

}  // namespace cavalon::authoring
