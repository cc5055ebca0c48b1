// What the end of an installation starts and opens: the command of /r
// (only after a run without failures), then the finish options the user
// chose. The log is finished by then: a launch that fails is appended to
// Install.log.
//
//   /r:"C:\App\app.exe /first", error report empty -> app.exe starts in C:\App
//   [finish] run = "%InstallDir%\app.exe -x" -> through the desktop's shell as
//   the logged-on user, else started directly in the installation folder
#pragma once

#include "core/string.h"
#include "installer/actions/installation_run.h"
#include "installer/state/finish_choices.h"

namespace cavalon {

// The line appended to Install.log for a start that failed (UTF-16):
// "<prefix><command>\r\n<system error text>\r\n".
String launch_failure_line(const wchar_t* prefix, const String& command, const String& reason);

// Makes the installation folder the current one and starts what the run
// asks for, in this order: /r, the first document, the program, the log,
// the second document. Nothing waits for what it started.
void launch_after_installation(InstallationRun& run, const FinishChoices& choices);

}  // namespace cavalon
