// The process-wide last resort for a crash: an exception that nothing else
// caught (the per-call crash guards of core/ come first), or an internal
// fatal error ("Internal Fatal Error\r\nModule: ...").
//
// It writes a diagnostic report (8-bit text, CR LF line ends), appends
// "\r\n\r\nINSTALLER CRASHED!\r\n" and the report to the run's error report
// and finishes Install.log with it (no questions), shows the report in the
// "Illegal Operation" dialog (nothing in silent mode), sends it when the user
// presses "Inform Us", and ends the run through exitProgram(1), so that the
// run's rollback still happens. A report may hold personal data (the command
// line, paths, the e-mail address): it leaves the machine only on "Inform Us".
//
//   Exception: EXCEPTION_ACCESS_VIOLATION
//   Product: Cavalon Setup 37.0.5 win32 GCC 12
//   Exception code: C0000005
//   Address: 0040123A
//   Module: C:\setup.exe
//   Read/write: write
//   Memory address: 00000020
//   Thread ID: 32  Main Thread: 32
//   ...
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/string.h"
#include "installer/support/crash_facts.h"

namespace cavalon {

// The form sent on "Inform Us" (UTF-8 texts): the sender of the product's
// maker, the report with the user's address and comments, the subject
// "Exception - Installer 37.0.5: <installer file name>" and the extra mail
// headers ("X-Exception-Email: ..." and "Reply-To: ..." when an address was
// given).
struct CrashReportForm {
  String from;
  String body;
  String subject;
  String headers;
};
// Sends the form to `url` (UTF-16); true when the server took it.
using CrashReportSender = bool (*)(const wchar_t* url, const CrashReportForm& form);

// Installs the unhandled-exception filter and routes internal fatal errors
// here. The calling thread is the main thread of the report. `sender` may be
// nullptr (the report then stays local).
void install_crash_filter(CrashReportSender sender);

// Builds, logs, shows and (on the user's word) sends the report. Exactly one
// of `exception` and `fatal_text` is given. True when the user chose to send.
// Does not end the run; the filter and the fatal route do that.
bool report_crash(EXCEPTION_POINTERS* exception, const char* fatal_text);

// --- the report as plain data ---

// The report's text from the facts, line by line in the fixed order.
String crash_report_text(const CrashFacts& facts);
// "EXCEPTION_ACCESS_VIOLATION", ...; "Unknown exception" for codes without a name.
const char* exception_name(uint32_t code);
// The form for "Inform Us" (see CrashReportForm); `report` is 8-bit text in
// the ANSI code page, the address and the comments are UTF-16.
CrashReportForm crash_report_form(const String& report, const String& email, const String& comments,
                                  const String& installer_file_name, const char* sender);

// --- the maker's settings ---

// The report address: the build's (CAVALON_CRASH_REPORT_URL, empty unless
// configured), replaced by the test switch of the same name. UTF-16.
String crash_report_address();

// --- the test switch ---

// CAVALON_CRASH_BEFORE=<phase>:<kind> raises a crash where that phase would
// begin: kind "read" or "write" (an access violation), "divide" (an integer
// division by zero), "overflow" (a stack overflow) or "internal" (an internal
// fatal error). Nothing happens
// without the variable.
void crash_if_requested(const String& phase);

}  // namespace cavalon
