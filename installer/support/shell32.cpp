/*
 * Resolves the shell functions by name at run time, so a system that lacks one yields a null
 * pointer here instead of a failed program start.
 */
#include "installer/support/shell32.h"

#include "core/module_export.h"

namespace cavalon {
namespace {

Shell32Exports load() {
  // Kept loaded until the process ends: the exports are used to the last.
  const HMODULE module = LoadLibraryW(L"shell32.dll");
  Shell32Exports exports;
  exports.change_notify = module_export<decltype(exports.change_notify)>(module, "SHChangeNotify");
  exports.special_folder_path_a = module_export<decltype(exports.special_folder_path_a)>(module, "SHGetSpecialFolderPathA");
  exports.special_folder_path_w = module_export<decltype(exports.special_folder_path_w)>(module, "SHGetSpecialFolderPathW");
  exports.known_folder_path = module_export<decltype(exports.known_folder_path)>(module, "SHGetKnownFolderPath");
  return exports;
}

}  // namespace

const Shell32Exports& shell32() {
  // The language initializes this local once, on the first call, even when several threads arrive
  // together; later calls return the same object.
  static const Shell32Exports exports = load();
  return exports;
}

}  // namespace cavalon
