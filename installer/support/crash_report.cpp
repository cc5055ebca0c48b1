/*
 * Turns an unhandled exception or an internal fatal error into one diagnostic text, logs it,
 * offers it to the user and ends the process. install_crash_filter hooks both sources, and both
 * lead to handle_crash, which lets one thread report and parks the others. Collected facts become
 * text, and the text becomes a form that reaches the sender only when the user agrees. Two
 * interlocked globals keep a second crash from starting the report or the rollback again. The last
 * function raises crashes on request, so that the route can be tried.
 */
#include "installer/support/crash_report.h"

#include <windows.h>

#include "core/fatal.h"
#include "core/handle.h"
#include "format/payload_format.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_outcome.h"
#include "installer/state/run_settings.h"
#include "installer/support/crash_dialog.h"
#include "installer/support/install_log.h"

#ifndef CAVALON_CRASH_REPORT_URL
// The build may define these three settings itself. This one and the support name are pasted
// behind an empty wide literal where they are used, so they must be string literals.
#define CAVALON_CRASH_REPORT_URL ""
#endif
#ifndef CAVALON_CRASH_REPORT_SENDER
#define CAVALON_CRASH_REPORT_SENDER "cavalon-setup@localhost"
#endif
#ifndef CAVALON_SUPPORT_NAME
#define CAVALON_SUPPORT_NAME "the Cavalon Setup team"
#endif

namespace cavalon {
namespace {

constexpr char kBuildDescription[] = "win32 GCC " __VERSION__;
constexpr char kInternalFatalError[] = "Internal Fatal Error";
constexpr wchar_t kCrashReportAddressVariable[] = L"CAVALON_CRASH_REPORT_URL";

CrashReportSender g_sender = nullptr;
DWORD g_main_thread = 0;
// The thread that reports the first crash; a crash of another thread meanwhile waits for the end.
volatile LONG g_reporting_thread = 0;
volatile LONG g_exits = 0;

// The crashed thread is a parameter because a stack overflow is reported from a helper thread,
// where GetCurrentThreadId would name the wrong one.
CrashContext crash_context(DWORD crashed_thread) {
  CrashContext context;
  context.product =
      String::format("%s %s %s", run_settings().programTitleNarrow.bytes(), kFormatVersion, kBuildDescription);
  context.crashedThread = crashed_thread;
  context.mainThread = g_main_thread;
  return context;
}

// ------------------------------------------------------------ the end of the run

[[noreturn]] void end_after_crash() {
  // exitProgram rolls the run back; a crash inside it must not start it again.
  if (InterlockedIncrement(&g_exits) == 1) exitProgram(1);
  // Reached directly by a second crash: one inside exitProgram comes back here through
  // handle_crash, finds the count at 2 and stops the process without another rollback.
  TerminateProcess(GetCurrentProcess(), UINT(exit_code_for(1)));
  ExitProcess(UINT(exit_code_for(1)));
}

bool report_crash_of_thread(EXCEPTION_POINTERS* exception, const char* fatal_text, DWORD thread);

// Lives on the stack of the crashed thread, so that thread must wait until the helper has finished
// with it.
struct StackOverflowWork {
  EXCEPTION_POINTERS* exception;
  DWORD thread;
};

DWORD WINAPI report_stack_overflow(void* context) {
  const auto* work = static_cast<const StackOverflowWork*>(context);
  (void)report_crash_of_thread(work->exception, nullptr, work->thread);
  // The end of the run needs more stack than the crashed thread has left:
  // the steps that only touch files run here (windows go with the process).
  ExitSteps& steps = exit_steps();
  // The list holds the addresses of the step pointers, so the loop clears them in the shared
  // ExitSteps and not in a copy. Clearing comes before the call, which keeps a step that crashes
  // halfway from being entered again.
  for (void (**step)() : {&steps.rollBackInstallation, &steps.closeScratchFile, &steps.discardRunLog}) {
    if (void (*run)() = *step) {
      *step = nullptr;
      run();
    }
  }
  return 0;
}

[[noreturn]] void handle_crash(EXCEPTION_POINTERS* exception, const char* fatal_text) {
  const LONG self = LONG(GetCurrentThreadId());
  // The exchange returns the old owner. 0 means this thread has just claimed the report, another
  // id means a different thread came first. If thread 32 is reporting and thread 40 crashes, 40
  // gets 32 back and sleeps; if 32 itself enters again, it also gets 32, skips the report and goes
  // straight to the end.
  const LONG owner = InterlockedCompareExchange(&g_reporting_thread, self, 0);
  if (owner == 0 && exception && exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    // What is left of this stack is too little for the report and its
    // dialog: a thread with a stack of its own makes them. The end stays on
    // this thread, which owns the windows that exitProgram closes.
    StackOverflowWork work{exception, DWORD(self)};
    // 1 << 20 is 1 MiB of stack. If the thread cannot be created, control falls through and the
    // report is made on what is left of this stack.
    Handle helper(CreateThread(nullptr, 1 << 20, report_stack_overflow, &work, 0, nullptr));
    if (helper) {
      WaitForSingleObject(helper.get(), INFINITE);
      // Even the system's own end of a process (its libraries' detaching)
      // needs stack this thread has not got.
      TerminateProcess(GetCurrentProcess(), UINT(exit_code_for(1)));
    }
  }
  if (owner == 0) {
    (void)report_crash_of_thread(exception, fatal_text, DWORD(self));
  } else if (owner != self) {
    // Another thread reports the first crash and ends the process.
    for (;;) Sleep(INFINITE);
  }
  end_after_crash();
}

// Needs no return value, because handle_crash does not return; Windows never gets to choose what
// happens next.
LONG WINAPI unhandled_exception_filter(EXCEPTION_POINTERS* exception) { handle_crash(exception, nullptr); }

// Runs for fatal errors through add_at_fatal. A null message, or one without the internal marker
// at its start, returns from here unreported.
void report_internal_error(const char* message) {
  if (message && String(message).starts_with(kInternalFatalError)) handle_crash(nullptr, message);
}

// ------------------------------------------------------------ test crashes

[[gnu::noinline]] void crash_by_reading() {
  // Volatile, so that the compiler cannot see the constant and drop the access. The lowest pages
  // of a Windows process are not mapped, so reading at 0x10 faults.
  volatile uintptr_t address = 0x10;
  volatile int value = *reinterpret_cast<volatile int*>(address);
  (void)value;
}
[[gnu::noinline]] void crash_by_writing() {
  volatile uintptr_t address = 0x20;
  *reinterpret_cast<volatile int*>(address) = 1;
}
// Each level keeps a block on the stack, so that the recursion cannot become a loop.
[[gnu::noinline]] int crash_by_overflowing(int depth) {
  // One x86 page per level: a stack of 1 MiB is used up in fewer than 256 levels, long before
  // depth could overflow. The addition after the inner call keeps the block in use until that call
  // returns.
  volatile char block[4096];
  block[0] = char(depth);
  if (depth < 0) return block[0];
  return crash_by_overflowing(depth + 1) + block[0];
}
[[gnu::noinline]] void crash_by_dividing() {
  // Both operands unknown to the compiler, or it replaces the division by a comparison.
  volatile int one = 1, zero = 0;
  volatile int result = one / zero;
  (void)result;
}

}  // namespace

// ---------------------------------------------------------------- public

const char* exception_name(uint32_t code) {
  // The names are string literals, so a returned pointer stays valid for the whole run.
  static const struct {
    uint32_t code;
    const char* name;
  } kNames[] = {
      {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
      {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
      {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
      {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
      {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
      {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
      {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
      {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
      {EXCEPTION_GUARD_PAGE, "EXCEPTION_GUARD_PAGE"},
      {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
      {EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
      {EXCEPTION_INVALID_HANDLE, "EXCEPTION_INVALID_HANDLE"},
      {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
      {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
      {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
      {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
      {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
      {0xC0000374, "STATUS_HEAP_CORRUPTION"},
  };
  for (const auto& entry : kNames)
    if (entry.code == code) return entry.name;
  return "Unknown exception";
}

String crash_report_text(const CrashFacts& f) {
  String t;
  if (f.fatal)
    t.append("Fatal error: ").append(f.fatalText.bytes(), f.fatalText.length()).append("\r\n");
  else
    t.append_format("Exception: %s\r\n", exception_name(f.code));
  t.append_format("\r\nProduct: %s\r\n", f.product.bytes());
  if (!f.fatal) {
    t.append_format("Exception code: %08X\r\nAddress: %08X\r\n", unsigned(f.code), unsigned(f.address));
    if (!f.module.empty()) t.append_format("Module: %s\r\n", f.module.bytes());
    if (f.accessViolation)
      t.append_format("Read/write: %s\r\nMemory address: %08X\r\n", f.writeAccess ? "write" : "read",
                      unsigned(f.memoryAddress));
  }
  t.append_format("Thread ID: %u  Main Thread: %u\r\n", unsigned(f.threadId), unsigned(f.mainThreadId));
  if (f.timesKnown) {
    // Whole seconds and a three-digit rest: 61234 ms gives 61 and 234, printed as "61.234 s", and
    // 5 ms gives "0.005 s".
    auto seconds = [](uint64_t ms) { return String::format("%u.%03u s", unsigned(ms / 1000), unsigned(ms % 1000)); };
    t.append_format("Process/kernel/user time: %s / %s / %s\r\n", seconds(f.elapsedMs).bytes(),
                    seconds(f.kernelMs).bytes(), seconds(f.userMs).bytes());
  }
  t.append_format("OS: %s\r\n", f.operatingSystem.bytes());
  t.append_format("IE: %s\r\n", f.internetExplorer.empty() ? "not found" : f.internetExplorer.bytes());
  if (!f.officeVersion.empty())
    t.append_format("Office: %s (%s)\r\n", f.officeVersion.bytes(), f.officeEdition.bytes());
  t.append_format("Language: %s\r\nLocale: 0x%04X  Codepage: %u\r\n", f.language.bytes(), unsigned(f.locale),
                  unsigned(f.codePage));
  if (f.earlierOutOfMemory) t.append("A previous out-of-memory condition occurred.\r\n");
  if (!f.commandLine.empty())
    t.append("Command line: ").append(f.commandLine.bytes(), f.commandLine.length()).append("\r\n");
  if (!f.fatal) {
    const CONTEXT& r = f.registers;
    // From here on a line begins with CR LF instead of ending with it, so the last register line
    // is left open. The heading that follows starts with CR LF and closes it.
    t.append_format("\r\nCPU Registers:\r\nFlags: %08X", unsigned(r.EFlags));
    const struct {
      const char* name;
      DWORD value;
    } registers[] = {{"  EAX", r.Eax},   {"  EBX", r.Ebx},   {"  ECX", r.Ecx},   {"  EDX", r.Edx},
                     {"  EDI", r.Edi},   {"  ESI", r.Esi},   {"  EIP", r.Eip},   {"  EBP", r.Ebp},
                     {"  ESP", r.Esp},   {"   CS", r.SegCs}, {"   DS", r.SegDs}, {"   ES", r.SegEs},
                     {"   FS", r.SegFs}, {"   GS", r.SegGs}, {"   SS", r.SegSs}};
    for (const auto& reg : registers) t.append_format("\r\n%s: %08X", reg.name, unsigned(reg.value));
  }
  if (f.modulesKnown) {
    t.append("\r\n\r\nModules:\r\n");
    for (int32_t i = 0; i < f.modules.count(); ++i) {
      const CrashModule& m = f.modules[i];
      // The second number is the last address inside the module: start 00400000 and size 10000
      // (hex) give 0040FFFF.
      t.append_format("%08X %08X %s\r\n", unsigned(m.start), unsigned(m.start + m.size - 1), m.path.bytes());
    }
  }
  t.append("\r\nCall Stack:\r\n");
  for (int32_t i = 0; i < f.frames.count() && i < kMaxCrashFrames; ++i) {
    const CrashFrame& frame = f.frames[i];
    t.append_format("%08X %08X", unsigned(frame.frame), unsigned(frame.returnAddress));
    // Without symbols (a stripped stub) the offset in the module still finds the place.
    if (!frame.module.empty()) t.append_format(" %s+0x%X", frame.module.bytes(), unsigned(frame.moduleOffset));
    if (!frame.symbol.empty()) t.append_format(" %s", frame.symbol.bytes());
    t.append("\r\n");
  }
  return t;
}

CrashReportForm crash_report_form(const String& report, const String& email, const String& comments,
                                  const String& installer_file_name, const char* sender) {
  auto utf8 = [](const String& wide) {
    String out;
    from_utf16(wide.wide(), wide.wide_length(), out, CP_UTF8);
    return out;
  };
  // The report is ANSI text while the other parts become UTF-8, so it goes through UTF-16 first.
  // Appended as it is, a path with accents would leave two encodings in one body.
  String report_wide;
  to_utf16(report.bytes(), report.length(), report_wide);
  CrashReportForm form;
  form.from = String(sender ? sender : "");
  form.subject = String::format("Exception - Installer %s: ", kFormatVersion).append(utf8(installer_file_name).bytes());
  const String address = utf8(email);
  String body = utf8(report_wide);
  if (!address.empty()) {
    form.headers.append_format("X-Exception-Email: %s\r\nReply-To: %s\r\n", address.bytes(), address.bytes());
    body.append_format("\r\nEmail: %s\r\n", address.bytes());
  }
  if (!comments.empty()) body.append("\r\nComments:\r\n").append(utf8(comments).bytes());
  form.body = body;
  return form;
}

String crash_report_address() {
  wchar_t value[2048];
  const DWORD n = GetEnvironmentVariableW(kCrashReportAddressVariable, value, 2048);
  // On success n is the length without the terminator. 0 means unset or empty, and 2048 or more is
  // the size a longer value would need; both fall back to the build's address.
  if (n > 0 && n < 2048) return String(value, int32_t(n));
  return String(L"" CAVALON_CRASH_REPORT_URL);
}

void install_crash_filter(CrashReportSender sender) {
  // Both globals are set before the filter goes live, so that a crash right after it finds them
  // ready.
  g_sender = sender;
  g_main_thread = GetCurrentThreadId();
  SetUnhandledExceptionFilter(unhandled_exception_filter);
  add_at_fatal(report_internal_error);
}

// Does not claim g_reporting_thread, so unlike handle_crash it does not hold back a crash of
// another thread.
bool report_crash(EXCEPTION_POINTERS* exception, const char* fatal_text) {
  return report_crash_of_thread(exception, fatal_text, GetCurrentThreadId());
}

namespace {
bool report_crash_of_thread(EXCEPTION_POINTERS* exception, const char* fatal_text, DWORD thread) {
  // The log is finished before a window opens, so this step does not depend on the dialog or on
  // the user's answer.
  const String report = crash_report_text(collect_crash_facts(exception, fatal_text, crash_context(thread)));
  (void)finish_log_after_crash(report);
  if (run_settings().silentMode) return false;

  const String address = crash_report_address();
  const CrashDialogChoice choice =
      show_crash_dialog(report, String(L"" CAVALON_SUPPORT_NAME), !address.empty() && g_sender != nullptr);
  if (!choice.send) return false;
  wchar_t own[MAX_PATH * 2] = {};
  const DWORD n = GetModuleFileNameW(nullptr, own, DWORD(sizeof own / sizeof own[0]));
  String file_name(own, int32_t(n));
  // Keeps what follows the last backslash: in "C:\Temp\setup.exe" it is at 7, and erasing 8
  // characters leaves "setup.exe". Without a backslash the text stays whole.
  const int32_t slash = file_name.find_last_char(L'\\');
  if (slash >= 0) file_name.erase_w(0, slash + 1);
  if (!address.empty() && g_sender) {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
    (void)g_sender(address.wide(),
                   crash_report_form(report, choice.email, choice.comments, file_name, CAVALON_CRASH_REPORT_SENDER));
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // IDC_ARROW
  }
  // Tells what the user chose, not whether the form arrived: the sender's own result is dropped
  // above.
  return true;
}
}  // namespace

void crash_if_requested(const String& phase) {
  wchar_t value[128];
  const DWORD n = GetEnvironmentVariableW(L"CAVALON_CRASH_BEFORE", value, 128);
  if (n == 0 || n >= 128) return;
  String request(value, int32_t(n));
  // Splitting at the last colon lets a phase name hold one itself. In "files:write" the colon is
  // at 5: erasing 6 characters leaves the kind "write", and truncating to 5 leaves the phase
  // "files". A kind that matches no branch below does nothing.
  const int32_t colon = request.find_last_char(L':');
  if (colon < 0) return;
  String kind = request;
  kind.erase_w(0, colon + 1);
  request.truncate_w(colon);
  if (!request.equals(phase.wide())) return;
  if (kind.equals(L"read"))
    crash_by_reading();
  else if (kind.equals(L"write"))
    crash_by_writing();
  else if (kind.equals(L"divide"))
    crash_by_dividing();
  else if (kind.equals(L"overflow"))
    (void)crash_by_overflowing(0);
  else if (kind.equals(L"internal"))
    internal_error("core", __LINE__);
}

}  // namespace cavalon
