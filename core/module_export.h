// Functions that a system library may lack (an older Windows, Wine), looked
// up at run time instead of imported, so that the program still starts.
#pragma once

#include <windows.h>

namespace cavalon {

// The export `name` of `module` as a `Function` pointer; null when the
// module is null or lacks it.
template <typename Function> Function module_export(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The same for a module already loaded in the process (kernel32, advapi32...).
template <typename Function> Function loaded_module_export(const wchar_t* module, const char* name) {
  return module_export<Function>(GetModuleHandleW(module), name);
}

// The system folder's own copy of a system library ("msi.dll"): a file of the
// same name beside the program (a downloads folder) is never loaded instead.
// Null when it cannot be loaded; the caller frees it.
inline HMODULE load_system_library(const wchar_t* name) {
  wchar_t path[MAX_PATH * 2] = {};
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || lstrlenW(name) >= MAX_PATH - 1) return nullptr;
  path[n] = L'\\';
  lstrcpyW(path + n + 1, name);
  return LoadLibraryW(path);
}

}  // namespace cavalon
