// The uninstaller's steps over what the system keeps for the product:
// fonts, the installation log, shared files (with COM and type-library
// unregistration), taskbar pins, Windows Installer packages and drivers.
// Each step runs as far as it goes; failures go to the run's error report.
#pragma once

#include <vector>

#include "core/string.h"
#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {

// A font of "ProductFonts": its registry name and its file name, UTF-16.
struct ProductFont {
  String registryName;
  String fileName;
};

// The pairs of double-quoted items of "ProductFonts" (first the registry
// name in UTF-8, then the file name as PathText); an unpaired last item is
// left out.
//   "\"Demo Sans (TrueType)\"\"demo.ttf\"" -> {{L"Demo Sans (TrueType)", L"demo.ttf"}}
std::vector<ProductFont> product_font_pairs(const String& text8);

// The two fields of an "[MSI]" line: the package (PathText) and its
// user-interface level; false unless the line has exactly two fields.
//   "\"C:\\a,b.msi\",2" -> "C:\\a,b.msi", 2
[[nodiscard]] bool split_msi_line(const String& line8, String& package8, int32_t& ui_level);

// Message 67, progress 3: each font (asking message 56 unless silent with
// ProductFlags2 bit 4), its registry entry, resource and file go; the value
// "ProductFonts" goes; a font change is broadcast when any went.
void remove_product_fonts(UninstallationRun& run);
// Message 68, progress 5: Install.log goes unless ProductFlags bit 54.
void remove_install_log(UninstallationRun& run);
// One reference of every shared file fewer; unused files are unregistered
// and deleted (asking message 59 when not silent and ProductFlags2 bit 17 is
// set); the value "SharedFiles" goes.
void release_product_shared_files(UninstallationRun& run);
// The "taskbarunpin" verb on every pinned item ("\User Pinned\").
void unpin_taskbar_items(UninstallationRun& run);
// Every "[MSI]" package removed; a failed one is reported and kept.
void remove_msi_packages(UninstallationRun& run);
// SetupUninstallOEMInfW (force) for every "[INF]" line, when the system has it.
void remove_driver_infs(UninstallationRun& run);

}  // namespace cavalon
