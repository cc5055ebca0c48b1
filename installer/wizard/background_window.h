// The window behind the wizard: it covers the screen's work area and shows
// the configured gradient or colour, picture, title and copyright line.
// It reads its look from the installation settings on every paint, so it can
// be created while the configuration is still being read.
#pragma once

#include <windows.h>

namespace cavalon {

// The windows that own the program's dialogs and message boxes, null when
// absent. backgroundWindow is set here; progressWindow by the progress page
// while it is open.
struct WizardWindows {
  HWND backgroundWindow = nullptr;
  HWND progressWindow = nullptr;
};
WizardWindows& wizard_windows();

inline constexpr wchar_t kBackgroundWindowClass[] = L"SEA Window Class";

// Registers "SEA Window Class" once (UTF-16, with the 8-bit registration as
// the fallback when the window cannot be made with it), creates the pop-up
// window with the title taskbarText over the work area, gives it the
// program's icons, shows it (maximised with ProductFlags bit 40, or when the
// work area is unknown; minimised afterwards when `minimized`) and brings it
// to the foreground. It closes in exitProgram. When both attempts fail the
// run goes on without it: backgroundWindow stays null.
void createBackgroundWindow(HINSTANCE instance, bool minimized);

// Repaints with the settings as they are now: the title, colours and
// picture are read after the window was created.
void refreshBackgroundWindow();

// Minimises, destroys and forgets the window (exitProgram's step).
void closeBackgroundWindow();

// Centres window on the background window, or on the work area when there
// is none or it is minimised (a minimised window lies off the screen).
// Example: a 200 x 100 box over a background at 0,0-1000,700 moves to 400,300.
void centreOnBackground(HWND window);

}  // namespace cavalon
