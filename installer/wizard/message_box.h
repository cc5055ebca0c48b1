// The program's message boxes: questions, information and the error box.
//
// Every box follows silentMode (nothing is shown and the answer is OK or
// Yes), is owned by the progress page or else the background window, is
// centred on the background window and has its buttons relabelled from the
// configuration's texts: Yes 79, No 80, Cancel 49, Retry 100 (OK keeps the
// system's label; so does any button whose configured text is empty). With
// ProductFlags bit 52 it carries the program's icons; with ProductFlags2
// bit 10 its buttons get pictures (4 on OK and Yes, 5 on No and Cancel, 7 on
// Retry) and their texts a leading blank.
//
// The 8-bit forms take ANSI text, convert it and call the UTF-16 forms.
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

// Which buttons the dressing changes: every box, or the greeting's
// OK/Cancel box, which gets only the icons and the OK and Cancel pictures.
enum class BoxDressing { kFull, kGreeting };

// MessageBox with `type` and MB_SETFOREGROUND; returns the button pressed
// (IDOK, IDYES, ...), or 1 in silentMode without showing anything. An empty
// caption becomes programTitle.
// Example: messageBox(L"Go on?", L"", MB_YESNO, nullptr) -> IDYES or IDNO.
int messageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner = nullptr,
               BoxDressing dressing = BoxDressing::kFull);
int messageBox(const char* text, const char* caption, UINT type, HWND owner = nullptr,
               BoxDressing dressing = BoxDressing::kFull);

// OK/Cancel with the question icon: true for OK, and always in silentMode.
bool askOkCancel(const wchar_t* text, const wchar_t* caption);
bool askOkCancel(const char* text, const char* caption);
// Yes/No with the question icon: true for Yes, and always in silentMode.
bool askYesNo(const wchar_t* text, const wchar_t* caption);
bool askYesNo(const char* text, const char* caption);

// The error box: nothing for an empty text, nothing in automaticMode unless
// ProductFlags bit 35 asks for it; otherwise an OK box with the error icon
// and error_box_caption().
void errorBox(const wchar_t* text);
void errorBox(const char* text);
// printf-style formatting, then errorBox.
void errorBoxFormat(const wchar_t* format, ...);
void errorBoxFormat(const char* format, ...);

// configText(21), or "Error" when that is empty (also before the
// configuration is read).
String error_box_caption();

}  // namespace cavalon
