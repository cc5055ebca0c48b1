/*
 * Takes back what an installation entered into Windows: fonts, shared file references, taskbar
 * pins, Windows Installer packages and driver INF files, and deletes the install log. Each removal
 * step reads its own list from the UninstallationRun and returns nothing, so a failure in one does
 * not stop the next. Texts are converted to UTF-16 shortly before the Windows calls that need
 * them. A package that cannot be removed is put in the report and recorded in the journal.
 */
#include "installer/uninstall/system_entry_removal.h"

#include <windows.h>

#include "core/com_server.h"
#include "core/error_text.h"
#include "core/file_ops.h"
#include "core/file_queries.h"
#include "core/handle.h"
#include "core/module_export.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/shell.h"
#include "core/type_library.h"
#include "core/windows_installer.h"
#include "format/product_flags.h"
#include "installer/state/run_settings.h"
#include "installer/support/folders.h"
#include "installer/support/install_log.h"
#include "installer/uninstall/csv_line.h"
#include "installer/uninstall/shared_file_references.h"
#include "installer/uninstall/uninstall_ui.h"
#include "installer/wizard/background_window.h"

namespace cavalon {
namespace {

constexpr uint32_t kAskFontsWhenSilent = uint32_t(1) << 4;   // ProductFlags2 bit 4
constexpr uint32_t kAskSharedDeletion = uint32_t(1) << 17;   // ProductFlags2 bit 17
constexpr DWORD kForceDelete = 1;                            // SUOI_FORCEDELETE

// Keeps empty items, unlike shared_file_items: fonts are read in pairs by position, and a dropped
// item would shift every name and file after it.
std::vector<String> quoted_items(const String& text8) {
  std::vector<String> items;
  int32_t at = 0;
  while (true) {
    const int32_t open = text8.find_char('"', at);
    if (open < 0) break;
    const int32_t close = text8.find_char('"', open + 1);
    if (close < 0) break;
    items.emplace_back(text8.bytes() + open + 1, close - open - 1);
    at = close + 1;
  }
  return items;
}

String utf8_to_wide(const String& text8) {
  String wide;
  if (!to_utf16(text8.bytes(), text8.length(), wide, CP_UTF8)) return path::to_wide(text8);
  return wide;
}

// The result is null when neither window exists, so test it before using it as a window.
HWND main_window() {
  return wizard_windows().progressWindow ? wizard_windows().progressWindow : wizard_windows().backgroundWindow;
}

}  // namespace

std::vector<ProductFont> product_font_pairs(const String& text8) {
  const std::vector<String> items = quoted_items(text8);
  std::vector<ProductFont> fonts;
  // Name and file alternate. Five items give two fonts, and the name left without a file is
  // dropped. Writing the bound as i + 1 also avoids size() - 1, which would wrap around for an
  // empty list.
  for (size_t i = 0; i + 1 < items.size(); i += 2) fonts.push_back({utf8_to_wide(items[i]), path::to_wide(items[i + 1])});
  return fonts;
}

bool split_msi_line(const String& line8, String& package8, int32_t& ui_level) {
  Vector<String> fields;
  split_csv_line(line8.bytes(), line8.length(), fields);
  // With another number of fields both outputs stay untouched.
  if (fields.count() != 2) return false;
  package8 = fields.at(0);
  // A field that does not start with a number gives level 0.
  ui_level = int32_t(std::strtol(fields.at(1).bytes(), nullptr, 10));
  return true;
}

void remove_product_fonts(UninstallationRun& run) {
  set_uninstall_status(run, 67);
  set_uninstall_progress(3);
  if (run.registration.productFonts.empty()) return;
  // The question is left out only when the run is silent and bit 4 is set; a silent run without
  // the bit still asks.
  const bool ask = !(run_settings().silentMode && run.has2(kAskFontsWhenSilent));
  bool removed = false;
  const String folder = fonts_folder(live_system());
  for (const ProductFont& font : product_font_pairs(run.registration.productFonts)) {
    if (ask && !ask_uninstall(fill_message(run.message(56), font.registryName), run.message(57))) continue;
    // The font is unregistered and unloaded before its file is deleted, because a loaded font can
    // keep the file in use. Only the last part of the registered path is joined to the fonts
    // folder, so the deletion stays in that folder.
    if (run.services.unregisterFont) run.services.unregisterFont(font.registryName, font.fileName);
    (void)RemoveFontResourceW(font.fileName.wide());
    (void)delete_file(path::join(folder.wide(), path::file_name(font.fileName.wide()).wide()).wide(), 0);
    removed = true;
  }
  (void)run.key.delete_value(L"ProductFonts");
  // Sent once after the loop, not for each font. The limit of 1000 ms counts for each window, and
  // hung windows are given up early.
  if (removed) SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  hold_uninstall_status(700);
}

void remove_install_log(UninstallationRun& run) {
  set_uninstall_status(run, 68);
  set_uninstall_progress(5);
  if (!run.has(flags::kKeepInstallLogOnUninstall))
    (void)delete_file(install_log_path(run.uninstallFolder).wide(), 0);
}

void release_product_shared_files(UninstallationRun& run) {
  if (run.registration.sharedFiles.empty()) return;
  SharedFileReleaseSteps steps;
  steps.unregisterComServer = [](const String& item) {
    (void)run_com_server_step(path::to_wide(item).wide(), ComServerStep::kUnregister);
  };
  steps.unregisterTypeLibrary = [](const String& item) { (void)unregister_type_library(path::to_wide(item).wide()); };
  steps.afterUnregistering = [] {
    if (HWND window = main_window()) SetForegroundWindow(window);
  };
  // Here a silent run never asks, and any other run asks only when bit 17 is set. Without the
  // question the file is deleted.
  const bool ask = !run_settings().silentMode && run.has2(kAskSharedDeletion);
  // Capturing `run` by reference is enough, since `steps` is used only during this call.
  steps.confirmDeletion = [&run, ask](const String& item) {
    return !ask || ask_uninstall(fill_message(run.message(59), path::to_wide(item)), run.message(35));
  };
  steps.deleteFile = [](const String& item) { (void)delete_file(path::to_wide(item).wide(), 0); };
  // Without the table nothing was released, so the "SharedFiles" value stays as the list of what
  // the product counted.
  if (release_shared_files(run.registration.sharedFiles, steps, run.errorReport) == SharedFileReleaseResult::kNoTable)
    return;
  (void)run.key.delete_value(L"SharedFiles");
}

void unpin_taskbar_items(UninstallationRun& run) {
  const Vector<String>& lines = run.data.itemLines;
  for (int32_t i = 0; i < lines.count(); ++i) {
    // The verb works on the pinned shortcut itself, which must still exist at this point.
    if (!lines.at(i).contains("\\User Pinned\\")) continue;
    (void)shell_execute(path::to_wide(lines.at(i)).wide(), nullptr, nullptr, L"taskbarunpin", SW_SHOWNORMAL);
  }
  hold_uninstall_status(700);
}

void remove_msi_packages(UninstallationRun& run) {
  const Vector<String>& lines = run.data.sections.msiLines;
  if (lines.count() == 0) return;
  set_uninstall_status(run, 108);
  for (int32_t i = 0; i < lines.count(); ++i) {
    String package8;
    int32_t ui_level = 0;
    if (!split_msi_line(lines.at(i), package8, ui_level)) continue;
    const String package = path::to_wide(package8);
    // REMOVE=ALL takes out all features, and REBOOT=R keeps Windows Installer from restarting the
    // computer during the uninstallation.
    const uint32_t result = run_windows_installer(package.wide(), ui_level, main_window(), L"REBOOT=R REMOVE=ALL");
    if (result == 0) continue;
    String line = String::format(L"Failed to uninstall %ls, code %d: %ls\r\n", path::file_name(package.wide()).wide(),
                                 int(result), error_text(result).wide());
    line.to_narrow();
    run.report(line);
    // Records the two fields as they were read from the line, not the converted path.
    run.journal.record(JournalRecord::msi_package(package8, ui_level));
  }
  hold_uninstall_status(700);
}

void remove_driver_infs(UninstallationRun& run) {
  const Vector<String>& lines = run.data.sections.infLines;
  if (lines.count() == 0) return;
  using UninstallOemInf = BOOL(WINAPI*)(const wchar_t* name, DWORD flags, void* reserved);
  // The handle lives until the function ends, which keeps the module loaded while the loop calls
  // into it.
  ModuleHandle setupapi(load_system_library(L"setupapi.dll"));
  const auto uninstall = module_export<UninstallOemInf>(setupapi.get(), "SetupUninstallOEMInfW");
  if (!uninstall) return;
  // The Windows function expects a bare INF name without a path. The force flag removes the INF
  // even if a device still uses it.
  for (int32_t i = 0; i < lines.count(); ++i)
    (void)uninstall(path::file_name(path::to_wide(lines.at(i)).wide()).wide(), kForceDelete, nullptr);
}

}  // namespace cavalon
