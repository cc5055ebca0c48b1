// What the uninstaller shows: its error box, its yes/no questions and the
// status line and bar of the progress window. Texts are UTF-16 (the
// messages of Uninstall.DAT).
//
//   show_uninstall_error(run, String(L"No product named 'Demo' is installed."));
//   if (!ask_uninstall(text, caption)) ...   // always yes in automaticMode
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

class UninstallationRun;

// Nothing for a blank text, nothing in silentMode unless ProductFlags bit 35
// is set; otherwise an error box with message 21 (or "Error") as caption.
void show_uninstall_error(const UninstallationRun& run, const String& text);
// Before Uninstall.DAT is read only the flag word of the key is known; the
// caption is then "Error".
void show_uninstall_error(uint64_t product_flags, const String& caption, const String& text);

// A yes/no question with the question icon, brought to the front; true for
// "yes", and always in automaticMode (and in silentMode, which asks nothing).
bool ask_uninstall(const String& text, const String& caption);

// The progress window's status line: message `id`, or a text of its own.
void set_uninstall_status(const UninstallationRun& run, int32_t id);
void set_uninstall_status_text(const String& text);
// The bar: percent 0-100.
void set_uninstall_progress(int32_t percent);
// Waits, dispatching messages, until the status has been visible for `ms`
// (never in silentMode or without a progress window).
void hold_uninstall_status(uint32_t ms);

// Text with its first printf conversion filled by `value`, without handing
// a vendor's text to printf: fill_message(L"Remove %s?", L"a.ttf").
String fill_message(const String& text, const String& value);

}  // namespace cavalon
