// Progress helpers of the installation run, used by every long step.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/message_pump.h"

namespace cavalon {

// Remembers when the status was shown and puts configText(n) into the
// progress page's status line (when the page is open).
void setProgressStatus(int n);
// The same with a text of its own (a file's destination, UTF-16).
void setProgressStatusText(const wchar_t* text);
// Outside automaticMode: pumps messages until `ms` have passed since the
// last setProgressStatus, 50 ms at a time (at most `ms` rounds).
void waitMinDisplayTime(uint32_t ms);
// For the settings dump (a test switch): told each text the status line is
// given, also while no progress page is open. nullptr: nobody.
using StatusObserver = void (*)(const wchar_t* text);
void set_progress_status_observer(StatusObserver observer);
// Step k of 1-99 to the progress page's bar; pumps waiting messages (at
// most every 25 ms).
void setProgressStep(int k);
// The one path of a user's Cancel: unless automaticMode, configText(98)
// (101 for an uninstallation) with caption 111 and a warning icon; then
// exitProgram(1).
[[noreturn]] void cancelInstallation();
// The progress page's Cancel: asks configText(28) (caption 20); Yes cancels.
void askCancel();

// pump_messages (core/message_pump.h) at most every 25 ms: for loops over
// many small items.
void pump_messages_if_due();

}  // namespace cavalon
