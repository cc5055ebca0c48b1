// Registering a type library file with the system: LoadTypeLib, then
// RegisterTypeLib with the file's own path and no help folder; unregistering
// reads the library's identity (LoadTypeLib, GetLibAttr) and removes it with
// UnRegisterTypeLib. Both run behind the crash guard.
//
//   const TypeLibraryOutcome r = register_type_library(L"C:\\Windows\\system32\\x.tlb");
//   r.result == TypeLibraryResult::kDone  // HKCR\TypeLib\{libid}\<version> exists
#pragma once

#include <windows.h>

#include <cstdint>

namespace cavalon {

enum class TypeLibraryResult { kDone, kFailed, kCrashed };

struct TypeLibraryOutcome {
  TypeLibraryResult result = TypeLibraryResult::kFailed;
  HRESULT error = S_OK;        // kFailed: what the failing call returned
  uint32_t exceptionCode = 0;  // kCrashed
};

[[nodiscard]] TypeLibraryOutcome register_type_library(const wchar_t* path);
[[nodiscard]] TypeLibraryOutcome unregister_type_library(const wchar_t* path);

}  // namespace cavalon
