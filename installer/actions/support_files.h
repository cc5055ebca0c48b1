// The files the end of an installation writes beside the product: the
// uninstaller's icon and background picture in the uninstall data folder,
// the read-me and licence texts in the installation folder. Each file
// written goes through the run's rollback and into the uninstall journal.
//
//   texts {"", "first", "second"}, stem L"readme" -> readme1.txt (text 1), readme2.txt (text 2)
//   texts {"only"}, stem L"eula"                  -> eula.txt
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

inline constexpr wchar_t kUninstallerIconName[] = L"uninstall.ico";
inline constexpr wchar_t kBackgroundBitmapName[] = L"Installer Background.bmp";

// One text of a list and the file name it gets (UTF-16).
struct SupportTextFile {
  int32_t index = 0;  // in the list
  String name;
};

// The non-empty texts in list order, numbered from 1: "<stem><n>.txt";
// except that text 1 is "<stem>.txt" when it is the list's last element.
std::vector<SupportTextFile> support_text_files(const std::vector<String>& texts, const wchar_t* stem);

// "uninstall.ico" from the configured uninstaller icon, when there is one.
// A failed write is logged ("Failed to install uninstaller icon to ...").
void write_uninstaller_icon(InstallationRun& run);

// "Installer Background.bmp" with ProductFlags bit 15 and a configured
// picture; journalled even when the write failed, so that an uninstaller
// never leaves a partial one behind.
void write_background_bitmap(InstallationRun& run);

// The read-me texts (ProductFlags bit 46), then the licence texts (bit 47),
// into the installation folder. A file that cannot be written is named in
// the run log; the product itself is installed.
void write_support_texts(InstallationRun& run);

}  // namespace cavalon
