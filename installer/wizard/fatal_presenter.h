// The display of fatal errors (registered with the fatal-error facility at
// start-up): unless silentMode, an OK box with the error icon and the
// error box's caption (the configuration's text 21, or "Error" before the
// configuration is read or when that text is empty); then exitProgram(1).
#pragma once

namespace cavalon {

// Sees every fatal message before it is shown (or, in silent mode, not
// shown): the settings dump records it there. nullptr removes it.
using FatalObserver = void (*)(const wchar_t* text);
void set_fatal_observer(FatalObserver observer);

// The 8-bit text is ANSI and is converted to UTF-16 first.
[[noreturn]] void presentFatal(const char* narrow_text);
[[noreturn]] void presentFatalWide(const wchar_t* text);

}  // namespace cavalon
