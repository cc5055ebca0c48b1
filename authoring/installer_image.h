// An installer executable: the stub with the ".setup" section appended, and
// the way back from such a file to its payload (for inspect and the tests).
#pragma once

#include <optional>
#include <string>

#include "authoring/configuration.h"
#include "authoring/payload.h"
#include "authoring/pe_image.h"
#include "authoring/record_reader.h"
#include "format/authenticode.h"
#include "format/file_entry.h"

namespace cavalon::authoring {

// The stub with `payload` as its ".setup" section; stubCheck (the checksum of
// the executable from the first byte after the PE CheckSum field up to the
// payload section) is filled in, and the PE checksum is made consistent.
// `overlay` (an archive in the file) follows the section's raw data.
// Throws BuildError when the stub cannot take the section.
Bytes assemble_installer(const Bytes& stub, const Bytes& payload, const Bytes& overlay = {});

// stubCheck of an image whose payload section starts at `rawPointer`: the
// payloadChecksum from the first byte after the PE CheckSum field up to it.
uint32_t stub_check_of(const Bytes& image, uint32_t lfanew, uint32_t rawPointer);

// Everything the installer would find in `file`, up to the first failed check.
struct InstallerReadResult {
  std::optional<PeLayout> layout;
  std::optional<PeSection> section;  // ".setup"
  std::optional<PayloadReadResult> payload;
  std::optional<RecordReadResult> record;
  // The archive as the installer would read it, up to its first failed check.
  struct ArchiveSummary {
    bool inFile = false;
    size_t entries = 0;          // entries read and checked
    uint64_t contentBytes = 0;   // their content lengths together
    struct File {
      FileEntry entry;
      uint32_t size = 0;  // content length
    };
    std::vector<File> files;     // the entries read and checked, in install order
  };
  std::optional<ArchiveSummary> archive;
  Signature signature;               // what a signer added, as the installer finds it
  uint32_t stubCheckComputed = 0;    // payloadChecksum over the stub part (a signature left out)
  uint32_t peChecksumStored = 0, peChecksumComputed = 0;
  int errorCode = 0;                 // first failed check: the installer's number, -1 version, -2 no payload
  std::string error;
};
InstallerReadResult read_installer(const Bytes& file);

// The uninstaller the installer writes with ProductFlags2 bit 5 (the
// payload-free image), for an installer whose ".setup" section is followed by
// nothing but its archive. Throws BuildError when there is no such section.
Bytes payload_free_image(const Bytes& installer);

}  // namespace cavalon::authoring
