// The shell32.dll exports that the folder rules and the change notices use,
// loaded at first use and looked up once. An export the system lacks
// (SHGetKnownFolderPath before Windows Vista) is null.
#pragma once

#include <windows.h>
#include <shlobj.h>

namespace cavalon {

struct Shell32Exports {
  decltype(&SHChangeNotify) change_notify = nullptr;
  decltype(&SHGetSpecialFolderPathA) special_folder_path_a = nullptr;
  decltype(&SHGetSpecialFolderPathW) special_folder_path_w = nullptr;
  decltype(&SHGetKnownFolderPath) known_folder_path = nullptr;
};

const Shell32Exports& shell32();

}  // namespace cavalon
