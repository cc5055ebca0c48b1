// The system libraries that only some runs need (networking, sound, common
// controls, COM, image helpers, the shell, version resources) are not
// imported at load: a run that never calls them never loads them, and the
// start-up of a silent installation is that much shorter.
//
// Nothing to call: core/lazy_imports.cpp defines the import slots that the
// system headers' declarations call through (`__imp__PlaySoundW@12`...),
// each filled on its first call with the function of the library loaded from
// the system folder (load_system_library). Code keeps calling PlaySoundW as
// declared. A library or function that cannot be had makes the call fail as
// that function fails when it has nothing to do: it returns 0 (FALSE, null,
// or an HRESULT of 0 turned into E_NOTIMPL where the result is an HRESULT),
// with ERROR_PROC_NOT_FOUND as the last error.
#pragma once

namespace cavalon {

// The libraries the slots load, in the order of the table in the .cpp: for
// the tests, which check that a run has not loaded them by itself.
extern const wchar_t* const kLazyLibraries[];
extern const int kLazyLibraryCount;

}  // namespace cavalon
