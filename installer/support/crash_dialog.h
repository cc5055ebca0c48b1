// The "Illegal Operation" dialog of a crash report, built in memory (it
// must work when the wizard's resources are what broke): the apology naming
// the support party (item 2702), the read-only report (2703), an e-mail
// field (2705), a comments field (2707), and "Inform Us" (2700), "Close"
// (2701) and "Copy" (2704, the report onto the clipboard as 8-bit text).
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

enum CrashDialogItem : int {
  kCrashInformUs = 2700,
  kCrashClose = 2701,
  kCrashApology = 2702,
  kCrashReportBox = 2703,
  kCrashCopy = 2704,
  kCrashEmail = 2705,
  kCrashEmailLabel = 2706,
  kCrashComments = 2707,
  kCrashCommentsLabel = 2708,
};

struct CrashDialogChoice {
  bool send = false;  // "Inform Us"; Close and the system menu leave it false
  String email;       // UTF-16, as typed
  String comments;    // UTF-16, as typed
};

// Modal, without owner. `report` is 8-bit (ANSI code page), `support_name`
// UTF-16; "Inform Us" is disabled unless `can_send`.
CrashDialogChoice show_crash_dialog(const String& report, const String& support_name, bool can_send);

// Puts the bytes on the clipboard as CF_TEXT. False when the clipboard
// could not be had.
[[nodiscard]] bool copy_to_clipboard(HWND owner, const String& bytes);

}  // namespace cavalon
