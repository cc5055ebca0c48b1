/*
 * Registers and unregisters type libraries through one shared frame that loads the file, passes
 * the open library to a step and turns the final HRESULT into an outcome. Load and step both run
 * inside the crash guard, so a crash in either is reported with its exception code.
 */
#include "core/type_library.h"

#include <oleauto.h>

#include "core/crash_guard.h"

namespace cavalon {
namespace {

// `step` works on the loaded library and gives the result of its own call.
template <typename Step>
TypeLibraryOutcome with_type_library(const wchar_t* path, Step step) {
  TypeLibraryOutcome outcome;
  HRESULT result = E_FAIL;
  const CrashGuardResult guarded = run_guarded([&] {
    ITypeLib* library = nullptr;
    result = LoadTypeLib(path, &library);
    // Leaves only the lambda: the step is skipped and the load's own error ends up in
    // outcome.error.
    if (FAILED(result)) return;
    result = step(library);
    library->Release();
  });
  if (guarded.crashed) {
    outcome.result = TypeLibraryResult::kCrashed;
    outcome.exceptionCode = guarded.exceptionCode;
  } else if (SUCCEEDED(result)) {
    outcome.result = TypeLibraryResult::kDone;
  } else {
    // outcome.result is still kFailed, its default.
    outcome.error = result;
  }
  return outcome;
}

}  // namespace

TypeLibraryOutcome register_type_library(const wchar_t* path) {
  return with_type_library(
      path, [path](ITypeLib* library) { return RegisterTypeLib(library, const_cast<wchar_t*>(path), nullptr); });
}

TypeLibraryOutcome unregister_type_library(const wchar_t* path) {
  return with_type_library(path, [](ITypeLib* library) {
    TLIBATTR* attributes = nullptr;
    HRESULT result = library->GetLibAttr(&attributes);
    if (FAILED(result)) return result;
    result = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                               attributes->syskind);
    // Released only now because the call above reads the attributes, and before the frame releases
    // the library they came from.
    library->ReleaseTLibAttr(attributes);
    return result;
  });
}

}  // namespace cavalon
