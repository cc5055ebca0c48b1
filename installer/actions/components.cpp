/*
 * Registers installed files with the system and, fonts aside, logs how each registration went.
 * Fonts, packages and applets are handled one per call; COM servers, type libraries and driver
 * INFs are worked through from the run's queues, in queue order. Paths are 8-bit path text in the
 * queues and the journal but UTF-16 for the system calls and the log, so conversions stand at both
 * ends. The journal receives what the uninstaller has to undo, and the error report receives
 * package failures and crashes of COM servers and type libraries.
 */
#include "installer/actions/components.h"

#include "core/com_server.h"
#include "core/crash_guard.h"
#include "core/error_text.h"
#include "core/message_pump.h"
#include "core/module_export.h"
#include "core/os_version.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/type_library.h"
#include "core/windows_installer.h"
#include "format/corrupt_codes.h"
#include "format/text_ids.h"
#include "installer/state/configuration.h"
#include "installer/state/corrupt_installer.h"
#include "installer/support/install_log.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

constexpr wchar_t kFontsKeyNt[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr wchar_t kFontsKey9x[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
// open_path takes the root as part of the text, and the same string goes to the journal, so the
// record holds the full path.
constexpr char kClassesKey[] = "\\HKLM\\Software\\Classes\\CLSID\\";
constexpr char kControlPanelNameSpaceKey[] =
    "\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\";
// The applets' keys: read, write and create in the 64-bit view.
constexpr REGSAM kAppletAccess = kRegistryReadWrite | kRegistryView64;
// No catalog for an OEM INF (SPAPI_E_NO_CATALOG_FOR_OEM_INF).
constexpr DWORD kNoCatalogForOemInf = 0xE000022F;
// In characters, as SetupCopyOEMInfW counts its destination buffer.
constexpr int kCopyOemInfPathChars = 260;
constexpr DWORD kMediaTypePath = 1;  // SPOST_PATH

// Text 77 with its "<file>" replaced.
void show_registration_status(const wchar_t* file) {
  String text = configText(TextId::kStatusRegisteringFile);
  text.replace_all(L"<file>", file);
  setProgressStatusText(text.wide());
}

// Text that cannot be converted comes back empty instead of as an error: an applet's name then
// falls back on the destination, and its arguments are left out of the open command.
String decoded(const String& text, int code_page) {
  String wide;
  if (!to_utf16(text.bytes(), text.length(), wide, code_page)) return String(L"");
  return wide;
}

// For the error report: the system code page, "?" for what does not fit.
void report(InstallationRun& run, const String& wide_text) {
  String narrow;
  from_utf16(wide_text.wide(), wide_text.wide_length(), narrow, -1, "?");
  run.state.ErrorReport.append(narrow.bytes(), narrow.length());
}

// The registration programs may have taken the focus.
void give_focus_back() {
  // At most 100 messages are taken, so a steady stream of them cannot hold up the installation
  // here.
  MSG message;
  for (int i = 0; i < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    // PM_REMOVE has already taken WM_QUIT out of the queue; posting it again with the same exit
    // code lets an outer message loop still see it.
    if (message.message == WM_QUIT) {
      PostQuitMessage(int(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (HWND progress = wizard_windows().progressWindow) SetActiveWindow(progress);
}

bool set_default_value(RegistryKey& key, const String& text) { return key.write_text(L"", text.wide()); }

// The applet's file in double quotes (unless it has them), then its arguments.
String open_command(const String& destination, const String& arguments) {
  // C:\App\panel.cpl with the arguments /s becomes "C:\App\panel.cpl" /s. Without the quotes a
  // path with spaces could be split at the first one. Only the start is tested, so a destination
  // that begins with a quote is taken as it stands.
  String line = destination;
  if (!line.starts_with(L"\"")) {
    line.insert(0, L"\"");
    line.append(L"\"");
  }
  if (!arguments.empty()) line.append(L" ").append(arguments.wide());
  return line;
}

// --- the setup library, for drivers ---

using CopyOemInf = CopyOemInfForTesting::Function;
enum class SetupLibrary { kReady, kMissing, kNoFunction };
// Takes the place of the setup library while active is set; with missingLibrary false, a null
// function means a library without the export.
struct CopyOemInfOverride {
  bool active = false;
  bool missingLibrary = false;
  CopyOemInf function = nullptr;
};
CopyOemInfOverride g_copy_override;

// The caller owns the library and must keep it for as long as it calls the function, whose code
// lives in that module. Under an override nothing is loaded and the library stays as it was.
SetupLibrary load_copy_oem_inf(ModuleHandle& library, CopyOemInf& function) {
  if (g_copy_override.active) {
    function = g_copy_override.function;
    return g_copy_override.missingLibrary ? SetupLibrary::kMissing
           : function                     ? SetupLibrary::kReady
                                          : SetupLibrary::kNoFunction;
  }
  library.reset(load_system_library(L"Setupapi.dll"));
  if (!library) return SetupLibrary::kMissing;
  function = module_export<CopyOemInf>(library.get(), "SetupCopyOEMInfW");
  return function ? SetupLibrary::kReady : SetupLibrary::kNoFunction;
}

// Installs one INF and logs one of four endings: crashed, copied to a known place, copied without
// a reported place, or refused. Only a known final path goes to the journal, since a record
// without a path would name nothing to undo.
void install_driver(InstallationRun& run, CopyOemInf copy, const String& path8) {
  const String path = path_text_to_wide(path8.bytes(), path8.length());
  show_registration_status(path.wide());
  log_concat_wide(L"Installing driver \"", path.wide(), L"\"...", nullptr);
  // Zeroed, so that an empty first character after a successful copy means that no place was
  // reported.
  wchar_t final_path[kCopyOemInfPathChars] = {};
  BOOL copied = FALSE;
  DWORD error = 0;
  const CrashGuardResult guarded = run_guarded([&] {
    copied = copy(path.wide(), nullptr, kMediaTypePath, 0, final_path, kCopyOemInfPathChars, nullptr, nullptr);
    // Read straight after the call and still inside the guard, because a later system call may
    // overwrite the last error.
    error = GetLastError();
  });
  if (guarded.crashed) {
    log_wide(L"CRASHED!\r\n");
    return;
  }
  if (copied && final_path[0] == 0) {
    log_wide(L"OK, but resulting filepath is unknown\r\n");
  } else if (copied) {
    log_concat_wide(L"OK\r\nFinal driver location: ", final_path, L"\r\n", nullptr);
    run.journal.record(JournalRecord::driver(wide_to_path_text(final_path)));
  } else {
    // The fixed sentence serves only when the system has no text for 0xE000022F; another error
    // without a text is logged with its code and an empty reason.
    String reason = system_error_text(error);
    if (reason.empty() && error == kNoCatalogForOemInf)
      reason = String(L"The INF does not contain digital signature information.");
    log_format_wide(L"FAILED!  Code 0x%08X: %ls\r\n", unsigned(error), reason.wide());
  }
}

}  // namespace

void RegisterFont(const String& font_name, const String& file_name) {
  show_registration_status(file_name.wide());
  // RegistryKey::open gives nonzero for success, the reverse of the Win32 registry functions. The
  // font resource is added even when the key cannot be opened; the font then works until the next
  // restart, but is not loaded after it.
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, is_win9x() ? kFontsKey9x : kFontsKeyNt, 0, kRegistryReadWrite) != 0)
    (void)key.write_text(font_name.wide(), file_name.wide());
  // The bare name: the system looks for it in the fonts folder.
  (void)AddFontResourceW(file_name.wide());
}

void UnregisterFont(const String& font_name, const String& file_name) {
  // The two removals do not depend on each other: the resource is taken away even where the
  // registry key cannot be opened.
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, is_win9x() ? kFontsKey9x : kFontsKeyNt, RegistryOpenFlags::OpenOnly,
               kRegistryReadWrite) != 0)
    (void)key.delete_value(font_name.wide());
  (void)RemoveFontResourceW(file_name.wide());
}

uint32_t InstallMsiPackage(const String& path, int32_t ui_level, HWND parent_window) {
  return run_windows_installer(path.wide(), ui_level, parent_window, L"REBOOT=R");
}

void install_msi_package(InstallationRun& run, const String& destination, int32_t ui_level, bool remember) {
  show_registration_status(destination.wide());
  // The line is built up and logged only once the package has finished, because on failure the
  // same text, opening words included, also goes to the error report.
  String text(L"Installing MSI package \"");
  text.append(destination.wide()).append(L"\"...");
  const uint32_t result = InstallMsiPackage(destination, ui_level, wizard_windows().progressWindow);
  if (result == 0) {
    text.append(L"OK\r\n");
    if (remember) run.journal.record(JournalRecord::msi_package(wide_to_path_text(destination.wide()), ui_level));
  } else {
    text.append_format(L"FAILED code %d: %ls\r\n", int(result), error_text(result).wide());
    report(run, text);
  }
  log_wide(text);
}

// Works down a chain of keys and logs OK only when the class, open-command and name-space keys
// could all be opened. An icon key that cannot be opened is passed over, and the results of
// writing the default values are not looked at.
void RegisterControlPanelApplet(InstallationRun& run, const AppletEntry& entry, const String& destination) {
  String name = decoded(entry.name, CP_UTF8);
  if (name.empty()) name = destination;
  if (name.empty()) corruptInstaller(CorruptCode::kAppletNameEmpty);
  if (entry.classId.empty()) corruptInstaller(CorruptCode::kAppletClassIdEmpty);

  String quoted_name(L"\"");
  quoted_name.append(name.wide()).append(L"\"");
  String status(L"Control Panel extension ");
  status.append(quoted_name.wide());
  show_registration_status(status.wide());
  log_concat_wide(L"Registering control panel applet ", quoted_name.wide(), L"...", nullptr);

  const String class_path = String(kClassesKey).append(entry.classId.bytes(), entry.classId.length());
  RegistryKey key;
  if (key.open_path(class_path.bytes(), 0, kAppletAccess) != 0) {
    // Recorded as soon as the key is open, so that a registration which stops further down still
    // leaves its record for the uninstaller.
    run.journal.record(JournalRecord::registry_key(class_path.bytes(), true));
    (void)set_default_value(key, name);
    if (key.open_below(L"DefaultIcon", 0, kAppletAccess) != 0) {
      (void)set_default_value(key, destination);
      // Closes only the icon level, so that the next open_below starts from the class key again.
      key.close();
    }
    if (key.open_below(L"Shell\\Open\\Command", 0, kAppletAccess) != 0) {
      (void)set_default_value(key, open_command(destination, decoded(entry.arguments, 1252)));
      // The name-space path starts from the root, so the whole chain is let go first.
      key.close_all();
      const String name_space_path =
          String(kControlPanelNameSpaceKey).append(entry.classId.bytes(), entry.classId.length());
      if (key.open_path(name_space_path.bytes(), 0, kAppletAccess) != 0) {
        (void)set_default_value(key, name);
        run.journal.record(JournalRecord::registry_key(name_space_path.bytes(), true));
        log_wide(L"OK\r\n");
        return;
      }
    }
  }
  // Keys made before the failing step stay in place, and so does the class key's record.
  const String reason = last_error_text();
  log_concat_wide(L"FAILED!\r\n", reason.wide(), L"\r\n\r\n", nullptr);
}

// Each server ends in one of three log lines, and only a crash also reaches the error report, by
// bare file name. No result ends the loop.
void register_com_servers(InstallationRun& run) {
  const Vector<String>& servers = run.queues.comServers;
  for (int32_t i = 0; i < servers.count(); ++i) {
    const String path = path_text_to_wide(servers[i].bytes(), servers[i].length());
    log_format_wide(L"Registering COM File \"%ls\"...", path.wide());
    show_registration_status(path.wide());
    const ComServerOutcome outcome = run_com_server_step(path.wide(), ComServerStep::kRegister);
    switch (outcome.result) {
      case ComServerResult::kDone:
        log_wide(L"OK\r\n");
        break;
      case ComServerResult::kFailed:
        log_format_wide(L"FAILED, code %d\r\n", int(outcome.exitCode));
        break;
      case ComServerResult::kCrashed: {
        log_wide(L"CRASHED!\r\n");
        String line(L"Crashed while registering COM file ");
        report(run, line.append(path::file_name(path.wide()).wide()).append(L"\r\n"));
        break;
      }
    }
  }
  // Done once after the whole queue, not per server; an empty queue leaves the focus and the
  // messages alone.
  if (servers.count() > 0) give_focus_back();
}

// Runs like the COM servers' loop, but a failure is logged with the text for its error instead of
// a bare number.
void register_type_libraries(InstallationRun& run) {
  const Vector<String>& libraries = run.queues.typeLibraries;
  for (int32_t i = 0; i < libraries.count(); ++i) {
    const String path = path_text_to_wide(libraries[i].bytes(), libraries[i].length());
    log_format_wide(L"Registering Type Library \"%ls\"...", path.wide());
    show_registration_status(path.wide());
    const TypeLibraryOutcome outcome = register_type_library(path.wide());
    switch (outcome.result) {
      case TypeLibraryResult::kDone:
        log_wide(L"OK\r\n");
        break;
      case TypeLibraryResult::kFailed:
        log_concat_wide(L"FAILED\r\n", error_text(uint32_t(outcome.error)).wide(), L"\r\n", nullptr);
        break;
      case TypeLibraryResult::kCrashed: {
        log_wide(L"CRASHED!\r\n");
        String line(L"Crashed while registering TLB file ");
        report(run, line.append(path::file_name(path.wide()).wide()).append(L"\r\n"));
        break;
      }
    }
  }
  if (libraries.count() > 0) give_focus_back();
}

void install_driver_infs(InstallationRun& run) {
  const Vector<String>& infs = run.queues.driverInfs;
  // Returns before the library is looked for, so a run without drivers logs nothing, not even that
  // the library is missing.
  if (infs.count() == 0) return;
  // Declared outside the loop, so that the module stays loaded and copy stays valid for all the
  // INFs.
  ModuleHandle library;
  CopyOemInf copy = nullptr;
  switch (load_copy_oem_inf(library, copy)) {
    case SetupLibrary::kMissing:
      log_wide(L"Cannot install INF files...unable to open Setupapi.dll\r\n");
      return;
    case SetupLibrary::kNoFunction:
      log_wide(L"Cannot install INF files...unable to link to SetupCopyOEMInf()\r\n");
      return;
    case SetupLibrary::kReady:
      break;
  }
  // Ends the log line before the driver entries; it follows the library checks, so neither "Cannot
  // install" line is preceded by it.
  log_wide(L"\r\n");
  for (int32_t i = 0; i < infs.count(); ++i) install_driver(run, copy, infs[i]);
}

// A null function is allowed: the override is then active without an entry point, and
// install_driver_infs logs that it cannot link.
void CopyOemInfForTesting::use(Function function) { g_copy_override = CopyOemInfOverride{true, false, function}; }
void CopyOemInfForTesting::use_missing_library() { g_copy_override = CopyOemInfOverride{true, true, nullptr}; }
void CopyOemInfForTesting::reset() { g_copy_override = CopyOemInfOverride{}; }

}  // namespace cavalon
