#include "authoring/builder.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include <chrono>
#include <cstdio>
#include <memory>

#include "authoring/archive.h"
#include "authoring/build_error.h"
#include "authoring/installer_image.h"
#include "authoring/payload.h"
#include "authoring/pe_image.h"
#include "authoring/record_writer.h"
#include "authoring/signing.h"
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

// Writes next to the target, then renames: readers never see half a file.
bool write_atomically(const fs::path& target, const Bytes& bytes, std::string& why) {
  std::error_code status_error;
  const fs::file_status status = fs::status(target, status_error);
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
    return write_in_place(target, bytes, why);
  const fs::path temp = target.string() + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out) out.close();
    if (!out) {
      why = "cannot write \"" + temp.string() + "\"";
      std::error_code ignored;
      fs::remove(temp, ignored);
      return false;
    }
  }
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

// The installer writes its payload-free image as the uninstaller, and changes
// it afterwards only to put in an icon of the project's.
bool uninstaller_can_be_signed(const Configuration& c) {
  return (c.productFlags & flags::kUninstaller) && (c.productFlags2 & kFlags2PayloadFreeImage) &&
         c.uninstallerIcon.empty();
}

}  // namespace

Bytes build_installer_image(const Project& project, const Bytes& stub, const ArchiveProgress& progress) {
  const Bytes record = write_record(project.config);
  const uint32_t flags2 = project.config.productFlags2;
  ArchiveOptions options;
  options.compress = (project.config.productFlags & flags::kCompressedBlocks) != 0;
  options.level = project.payload.archiveCompressionLevel;
  options.cipherKey = payload_cipher_key(record, flags2, project.payload);
  if (progress) {
    uint64_t total = 0;
    for (const FileSpec& f : project.files) {
      std::error_code ignored;
      total += fs::file_size(f.source, ignored);
    }
    options.progress = [&, total](size_t files, uint64_t bytes) { progress(files, project.files.size(), bytes, total); };
  }
  std::vector<ArchiveFile> files;
  files.reserve(project.files.size());
  for (const FileSpec& f : project.files) files.push_back({f.entry, f.source});
  Archive archive = write_archive(files, options);

  PayloadArchive payload_archive;
  payload_archive.bytes = std::move(archive.bytes);
  payload_archive.partSizes = std::move(archive.partSizes);
  payload_archive.inFile = project.config.archiveInFile != 0;
  const PeLayout layout = read_pe_layout(stub);
  payload_archive.sectionAlignment = std::max(layout.fileAlignment, layout.sectionAlignment);
  const PayloadImage payload = write_payload_with_archive(record, flags2, project.payload, payload_archive);
  return assemble_installer(stub, payload.section, payload.overlay);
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
  std::optional<SignedUninstaller> signed_uninstaller;
  if (!request.signCommand.empty() && uninstaller_can_be_signed(load.project->config)) {
    try {
      signed_uninstaller = sign_uninstaller(request.signCommand, *stub);
    } catch (const StubError& e) {
      return fail(kBadArgumentsOrInternalError, request.stub.string(), e.what());
    } catch (const BuildError& e) {
      return fail(kSigningFailed, "", e.what());
    }
    load.project->config.reservedText = signed_uninstaller->table;
  }
  Bytes image;
  try {
    image = build_installer_image(*load.project, *stub, request.showProgress ? terminal_progress() : ArchiveProgress{});
  } catch (const StubError& e) {
    return fail(kBadArgumentsOrInternalError, request.stub.string(), e.what());
  } catch (const BuildError& e) {
    return fail(kProjectErrors, request.project.string(), e.what());
  } catch (const std::exception& e) {
    return fail(kBadArgumentsOrInternalError, "", std::string("internal error: ") + e.what());
  }
  if (!request.signCommand.empty()) {
    try {
      image = sign_installer(request.signCommand, image);
      if (signed_uninstaller) check_uninstaller_signature(image, *signed_uninstaller);
    } catch (const BuildError& e) {
      return fail(kSigningFailed, "", e.what());
    }
  }
  std::string why;
  if (!write_atomically(request.output, image, why)) return fail(kBadArgumentsOrInternalError, "", why);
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
