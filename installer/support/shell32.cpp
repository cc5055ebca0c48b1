#include "installer/support/shell32.h"

namespace cavalon {
namespace {

template <typename Function> Function export_of(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

Shell32Exports load() {
  // Kept loaded until the process ends: the exports are used to the last.
  const HMODULE module = LoadLibraryW(L"shell32.dll");
  Shell32Exports exports;
  exports.change_notify = export_of<decltype(exports.change_notify)>(module, "SHChangeNotify");
  exports.special_folder_path_a = export_of<decltype(exports.special_folder_path_a)>(module, "SHGetSpecialFolderPathA");
  exports.special_folder_path_w = export_of<decltype(exports.special_folder_path_w)>(module, "SHGetSpecialFolderPathW");
  exports.known_folder_path = export_of<decltype(exports.known_folder_path)>(module, "SHGetKnownFolderPath");
  return exports;
}

}  // namespace

const Shell32Exports& shell32() {
  static const Shell32Exports exports = load();
  return exports;
}

}  // namespace cavalon
