// Shows fatal errors to the user (never in silent mode) and ends the run.
#pragma once

namespace cavalon {

// Caption source for the fatal box: the configuration's text 21 once it is
// read; "Error" before that.
using FatalCaptionSource = const wchar_t* (*)();
void set_fatal_caption_source(FatalCaptionSource source);

[[noreturn]] void presentFatal(const char* narrow_text);
[[noreturn]] void presentFatalWide(const wchar_t* text);

}  // namespace cavalon
