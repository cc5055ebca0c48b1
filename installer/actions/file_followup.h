// The work that some kinds of file need at once after they are written:
// fonts, Windows Installer packages and control-panel applets. Until their
// own modules exist, each writes to the run log what it would register, so
// a run shows that the loop reached it with the right data.
//   register_font_now(L"C:\\Windows\\Fonts\\a.ttf", "A Regular")
//   // log: "Font to register: A Regular = C:\Windows\Fonts\a.ttf\r\n"
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/string.h"

namespace cavalon {

// `name` is the font's registry name in UTF-8.
void register_font_now(const wchar_t* path, const String& name);
// `ui_level` is the level the package runs with (2 in a silent run);
// `remember` adds the package to the uninstaller's list when it succeeds.
void run_msi_package_now(const wchar_t* path, int32_t ui_level, bool remember);
// Name (UTF-8), class identifier in braces and open arguments (code page
// 1252), as the entry stores them.
void register_applet_now(const wchar_t* path, const String& name, const String& class_id, const String& arguments);

// The files just written are taken off the system's list of operations
// pending for the next restart, so that a deletion or replacement left by an
// earlier run does not undo them; the log names each entry removed.
// `files`: PathText in small letters.
void cancel_pending_operations_for(const Vector<String>& files);

}  // namespace cavalon
