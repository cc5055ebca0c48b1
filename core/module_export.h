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

}  // namespace cavalon
