/*
 * Calls the two kernel32 redirection functions through pointers fetched at run time; the state
 * stored by disabling goes unchanged into reverting, and a null pointer gives false without a
 * call.
 */
#include "core/redirection.h"

#include <windows.h>

#include "core/module_export.h"

namespace cavalon {
namespace {

using RedirectionSwitch = BOOL(WINAPI*)(void*);

RedirectionSwitch kernel_function(const char* name) {
  return loaded_module_export<RedirectionSwitch>(L"kernel32.dll", name);
}

}  // namespace

bool disable_redirection(void** state) {
  const RedirectionSwitch disable = kernel_function("Wow64DisableWow64FsRedirection");
  return disable && disable(state);
}

bool revert_redirection(void* state) {
  const RedirectionSwitch revert = kernel_function("Wow64RevertWow64FsRedirection");
  return revert && revert(state);
}

}  // namespace cavalon
