// The destination folder of an interactive installation: the checks the
// destination loop makes before it accepts a folder.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

// What the checks ask the system; the installer passes the live answers,
// tests a table.
class DestinationSystem {
 public:
  virtual ~DestinationSystem() = default;
  virtual bool drive_ready(wchar_t letter) = 0;
  virtual bool network_drive(const String& path) = 0;
  virtual uint32_t drive_kind(const String& path) = 0;  // drive_kind bits
  virtual String program_files(bool sixty_four_bit) = 0;
  virtual String windows_folder() = 0;
  virtual String system_folder() = 0;
  virtual bool is_file(const String& path) = 0;  // exists and is not a folder
};

// Why a folder is refused, with the configured text number and its argument.
struct DestinationRefusal {
  int text = 0;     // 0: accepted so far
  String argument;  // UTF-16: the path, the drive letter or the folder
};

// Checks 2 to 8 of the destination loop on a trimmed, non-empty path:
// validity (14), drive ready (16), network refused (66, with `refuse_network`),
// drive root (17), a Program Files folder (18), refused drive kinds (96),
// non-ASCII when `ascii_only` (30). Example: L"C:\\" -> {17, ""}.
DestinationRefusal check_destination(const String& path, DestinationSystem& system, bool refuse_network,
                                     bool refuse_removable, bool ascii_only);

// The checks of an automatic or silent run, which has no page to ask again:
// a "." or ".." part (14, the path), check_destination, the Windows or
// system folder itself (14) and an existing file (14). Example:
// L"C:\\x\\..\\..\\windows" -> {14, L"C:\\x\\..\\..\\windows"}.
DestinationRefusal check_unattended_destination(const String& path, DestinationSystem& system, bool refuse_network,
                                                bool refuse_removable, bool ascii_only);

// The disk-space estimate: the uninstaller image, every part rounded up to
// the cluster size (4096 when unknown), and the extra bytes.
uint64_t required_space(uint32_t uninstaller_image_size, const int32_t* part_sizes, int part_count,
                        int32_t cluster_size, uint64_t extra);

// The drive letter of a path ("C:\\x" -> 'C'), 0 for network paths.
wchar_t drive_letter_of(const String& path);

}  // namespace cavalon
