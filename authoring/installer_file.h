// An installer written straight into a file: the archive's blocks go to
// their final place as they are packed, the headers are written around them
// afterwards, and the PE checksum is read back from the file. The builder's
// memory stays bounded whatever the size of the payload; the bytes are those
// of assemble_installer (authoring/installer_image.h) for the same inputs.
//
//   write_installer_file("setup.exe", stub, record, flags2, payload_options, in_file, files.size(),
//                        [&](const ArchiveSink& sink) { return write_archive_to(files, options, sink); });
#pragma once

#include <filesystem>
#include <functional>

#include "authoring/archive.h"
#include "authoring/configuration.h"
#include "authoring/payload.h"

namespace cavalon::authoring {

using ArchiveWriter = std::function<ArchiveSummary(const ArchiveSink&)>;

// Creates (or truncates) `path` and writes the installer into it. Throws
// BuildError for what the project cannot have, StubError for a stub that
// cannot take the section, and OutputError "cannot write ..." when the file
// cannot be written; the file is then incomplete (the caller removes it).
void write_installer_file(const std::filesystem::path& path, const Bytes& stub, const Bytes& plainRecord,
                          uint32_t productFlags2, const PayloadOptions& payloadOptions, bool archiveInFile,
                          size_t partCount, const ArchiveWriter& writeArchive);

}  // namespace cavalon::authoring
