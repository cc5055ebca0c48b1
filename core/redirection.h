// The file-system redirection of 64-bit Windows, switched off and on for the
// calling thread: while it is off, a 32-bit program sees the real 64-bit
// system folder under C:\Windows\System32 instead of SysWOW64.
//
//   void* state = nullptr;
//   if (disable_redirection(&state)) { ...; (void)revert_redirection(state); }
//
// The switch is looked up by name at each call; both return false (with
// ERROR_PROC_NOT_FOUND or the system's error) where the system lacks it or
// has no redirection, as 32-bit Windows.
#pragma once

namespace cavalon {

[[nodiscard]] bool disable_redirection(void** state);
[[nodiscard]] bool revert_redirection(void* state);

}  // namespace cavalon
