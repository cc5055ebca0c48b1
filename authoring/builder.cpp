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
#include "authoring/payload.h"
#include "authoring/pe_image.h"
#include "authoring/record_writer.h"
#include "format/product_flags.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

std::optional<Bytes> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in || fs::is_directory(path)) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A device or pipe given as the output (say /dev/null) is written into: a
// rename would put a plain file in its place, for every program after.
bool write_in_place(const fs::path& target, const Bytes& bytes, std::string& why) {
  std::ofstream out(target, std::ios::binary);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (out) out.close();
  if (!out) why = "cannot write \"" + target.string() + "\"";
  return bool(out);
}

// The installer was written next to the target; the rename makes it
// appear whole: readers never see half a file.
bool move_into_place(const fs::path& temp, const fs::path& target, std::string& why) {
  std::error_code error;
  fs::permissions(temp, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  fs::rename(temp, target, error);
  if (error) {
    why = "cannot create \"" + target.string() + "\": " + error.message();
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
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
    p.options.progress = [progress, count, total](size_t files, uint64_t bytes) { progress(files, count, bytes, total); };
  }
  p.files.reserve(project.files.size());
  for (const FileSpec& f : project.files) p.files.push_back({f.entry, f.source});
  p.inFile = project.config.archiveInFile != 0;
  return p;
}

}  // namespace

Bytes build_installer_image(const Project& project, const Bytes& stub, const ArchiveProgress& progress) {
  const PreparedBuild p = prepare_build(project, progress);
  Archive archive = write_archive(p.files, p.options);

  PayloadArchive payload_archive;
  payload_archive.bytes = std::move(archive.bytes);
  payload_archive.partSizes = std::move(archive.partSizes);
  payload_archive.inFile = p.inFile;
  const PeLayout layout = read_pe_layout(stub);
  payload_archive.sectionAlignment = std::max(layout.fileAlignment, layout.sectionAlignment);
  const PayloadImage payload = write_payload_with_archive(p.record, p.flags2, project.payload, payload_archive);
  return assemble_installer(stub, payload.section, payload.overlay);
}

void build_installer_file(const Project& project, const Bytes& stub, const fs::path& path,
                          const ArchiveProgress& progress) {
  const PreparedBuild p = prepare_build(project, progress);
  write_installer_file(path, stub, p.record, p.flags2, project.payload, p.inFile, p.files.size(),
                       [&](const ArchiveSink& sink) { return write_archive_to(p.files, p.options, sink); });
}

ArchiveProgress terminal_progress() {
  if (!::isatty(STDERR_FILENO)) return {};
  // Redrawn at most every tenth of a second and once at the end.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [last](size_t files, size_t total_files, uint64_t bytes, uint64_t total_bytes) {
    const auto now = std::chrono::steady_clock::now();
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
  const auto fail = [&](int code, std::string file, std::string message) {
    outcome.exitCode = code;
    outcome.diagnostics.push_back({std::move(file), 0, "", std::move(message)});
    return outcome;
  };
  if (!fs::is_regular_file(request.project))
    return fail(kBadArgumentsOrInternalError, request.project.string(), "cannot read the project file");
  ProjectLoad load = load_project(request.project);
  const std::optional<Bytes> stub = read_all(request.stub);
  if (!stub) {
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
  const ArchiveProgress progress = request.showProgress ? terminal_progress() : ArchiveProgress{};
  // A device or pipe given as the output (say /dev/null) is written into
  // as it is: the installer is made in memory for it.
  std::error_code status_error;
  const fs::file_status status = fs::status(request.output, status_error);
  const bool special = fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
  const fs::path temp = request.output.string() + ".tmp-" + std::to_string(::getpid());
  const auto remove_temp = [&] {
    std::error_code ignored;
    if (!special) fs::remove(temp, ignored);
  };
  Bytes image;
  try {
    if (special)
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
  std::string why;
  if (special) {
    if (!write_in_place(request.output, image, why)) return fail(kBadArgumentsOrInternalError, "", why);
    return outcome;
  }
  if (!move_into_place(temp, request.output, why)) return fail(kBadArgumentsOrInternalError, "", why);
  return outcome;
}

fs::path default_stub_path(const fs::path& builder) {
  const fs::path folder = builder.parent_path();
  const fs::path candidates[] = {folder / ".." / "win32" / "cavalon-setup.exe", folder / "cavalon-setup.exe"};
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate)) return candidate.lexically_normal();
  return candidates[0].lexically_normal();
}

}  // namespace cavalon::authoring
