// Shows fatal errors to the user (never in silent mode) and ends the run.
#pragma once

namespace cavalon {

// Caption source for the fatal box: the configuration's text 21 once it is
// read; "Error" before that.
using FatalCaptionSource = const wchar_t* (*)();
void set_fatal_caption_source(FatalCaptionSource source);

// Sees every fatal message before it is shown (or, in silent mode, not
// shown): the settings dump records it there. nullptr removes it.
using FatalObserver = void (*)(const wchar_t* text);
void set_fatal_observer(FatalObserver observer);

[[noreturn]] void presentFatal(const char* narrow_text);
[[noreturn]] void presentFatalWide(const wchar_t* text);

}  // namespace cavalon
