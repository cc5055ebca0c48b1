/*
 * Turns the result of reading an installer into a short text report, and decides whether a file
 * counts as an installer at all. Product lines need a parsed record and the files line also needs
 * an archive, while signature and state follow either way, so a damaged installer still gets a
 * report. Both public functions work on data already in memory.
 */
#include "authoring/installer_summary.h"

#include <cstdio>

#include "authoring/text_encoding.h"
#include "format/payload_format.h"
#include "format/product_flags.h"

namespace cavalon::authoring {
namespace {

// Units are powers of 1024 with one decimal: 1536 gives "1.5 KB", 1023 stays "1023 bytes".
std::string size_text(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1048576.0);
  return text;
}

}  // namespace

bool is_not_an_installer(const Bytes& file, const InstallerReadResult& installer) {
  // The size test comes first so that the two index reads stay in range for an empty or tiny file.
  const bool executable = file.size() >= 64 && file[0] == 'M' && file[1] == 'Z';
  return !executable || installer.errorCode == -2;
}

std::string summarize_installer(const InstallerReadResult& r) {
  std::string out;
  // Without a record the report starts at the signature line.
  if (r.record) {
    const Configuration& c = r.record->config;
    out += "product: " + utf16_to_utf8(c.productName);
    if (!c.productVersion.empty()) out += " " + utf16_to_utf8(c.productVersion);
    if (!c.companyName.empty()) out += " (" + utf16_to_utf8(c.companyName) + ")";
    out += "\nlanguages: ";
    for (size_t i = 0; i < c.languages.size(); ++i) out += (i ? ", " : "") + utf16_to_utf8(c.languages[i]);
    out += "\n";
    if (r.archive) {
      // The storage wording comes from the product flag, not from looking at the archive's bytes.
      out += "files: " + std::to_string(r.archive->entries) + " (" + size_text(r.archive->contentBytes) + "), archive " +
             (r.archive->inFile ? "in the file after the payload section" : "in the payload section") + ", " +
             ((c.productFlags & flags::kCompressedBlocks) ? "compressed" : "stored") + "\n";
    }
    out += std::string("cipher: ") + ((c.productFlags2 & kFlags2Blowfish) ? "blowfish" : "xor") + "\n";
    out += std::string("uninstaller: ") + ((c.productFlags & flags::kUninstaller) ? "yes" : "no") + "\n";
  }
  switch (r.signature.state) {
    case SignatureState::kSigned: out += "signed: yes\n"; break;
    case SignatureState::kUnsigned: out += "signed: no\n"; break;
    case SignatureState::kMalformed: out += "signed: no (the security directory entry names no valid certificate table)\n"; break;
  }
  if (r.errorCode == 0)
    out += "state: sound\n";
  else
    out += "state: damaged: the installer would stop with error code " + std::to_string(r.errorCode) + ": " + r.error + "\n";
  return out;
}

}  // namespace cavalon::authoring
