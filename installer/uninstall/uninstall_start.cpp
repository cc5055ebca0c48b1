/*
 * Brings an uninstallation from a product name to loaded data, stopping with an error box and a
 * status code at the first failure. The functions share the run and must be called in order:
 * open_uninstall_registration fills the key, flags and folders, show_uninstall_windows takes the
 * icon and bitmap from the uninstall folder, and load_uninstall_data needs that folder and the
 * open key. Appearance and texts go into the process-wide installation settings, silentMode and
 * the icons into the run settings, where the window code finds them.
 */
#include "installer/uninstall/uninstall_start.h"

#include <windows.h>

#include "core/fatal.h"
#include "core/file_error.h"
#include "core/file_queries.h"
#include "core/paths.h"
#include "core/redirection.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "installer/state/run_settings.h"
#include "installer/support/folders.h"
#include "installer/uninstall/uninstall_data_digest.h"
#include "installer/uninstall/uninstall_key.h"
#include "installer/uninstall/uninstall_ui.h"
#include "installer/wizard/background_window.h"

namespace cavalon {
namespace {

constexpr wchar_t kUninstallIconName[] = L"uninstall.ico";
constexpr wchar_t kBackgroundBitmapName[] = L"Installer Background.bmp";

// Takes system metric indexes, not pixels, so the icon is loaded at the size Windows currently
// uses for that role. A null result means the file could not be loaded as an icon. The handle is
// not a shared one, so whoever stores it owns it.
HICON load_icon_file(const String& path, int metric_x, int metric_y) {
  return static_cast<HICON>(LoadImageW(nullptr, path.wide(), IMAGE_ICON, GetSystemMetrics(metric_x),
                                       GetSystemMetrics(metric_y), LR_LOADFROMFILE));
}

// Copies the look recorded at installation into the settings the windows draw from. The casts to
// uint8_t keep only the low eight bits of a registry value.
void adopt_appearance(const ProductRegistration& r, InstallationSettings& s) {
  s.productName = r.displayName;
  s.taskbarText = r.taskbarText;
  s.displayTitle = r.displayTitle;
  s.titleSize = r.titleSize;
  s.titleColor = r.titleColor;
  s.titleShadow = uint8_t(r.titleShadow);
  s.titlePosition = uint8_t(r.titlePosition);
  s.titleFont = r.titleFont;
  s.topColor = r.topColor;
  // With monoColor set, both ends get the top colour and the stored bottom colour is ignored.
  s.bottomColor = r.monoColor ? r.topColor : r.bottomColor;
  s.copyrightText = r.copyrightText;
  s.copyrightFont = r.copyrightFont;
  s.copyrightSize = r.copyrightSize;
  // The colour is kept as decimal text: "255" gives 255, while text that does not start with a
  // number, such as an empty one, gives 0.
  s.copyrightColor = uint32_t(std::strtoul(r.copyrightColor.bytes(), nullptr, 10));
  s.copyrightPos = uint8_t(r.copyrightPos);
  s.ProductFlags = r.productFlags;
  s.ProductFlags2 = r.productFlags2;
  s.bitness = r.bitness;
  // The version is held as 8-bit text, so the wide copy is converted and the narrow one is taken
  // as it is.
  s.productVersion = path::to_wide(r.displayVersion);
  s.productVersionNarrow = r.displayVersion;
}

}  // namespace

// Opens the key twice, first for reading and then with the rights a removal needs, so that a
// missing product and missing rights get different messages. An open that returns 0 has failed.
UninstallStart open_uninstall_registration(UninstallationRun& run) {
  const String key_path = uninstall_key_path(run.registrationName);
  RegistryKey probe;
  if (probe.open(HKEY_LOCAL_MACHINE, key_path.wide(), RegistryOpenFlags::OpenOnly, kRegistryRead | kRegistrationView) ==
      0) {
    // Fetched before anything else runs, because later system calls, such as those behind the
    // error box, can overwrite the thread's last error.
    const DWORD error = GetLastError();
    // The flag word is still unknown here, so 0 is passed; in silentMode the box is therefore not
    // shown and only the return value reports the failure.
    show_uninstall_error(0, String(),
                         error == ERROR_ACCESS_DENIED
                             ? String(L"Permission denied.  Please run the uninstaller with administrator rights.")
                             : String::format(L"No product named '%ls' is installed.", run.registrationName.wide()));
    return UninstallStart::kNoProduct;
  }
  probe.close_all();
  if (run.key.open(HKEY_LOCAL_MACHINE, key_path.wide(), RegistryOpenFlags::OpenOnly,
                   kRegistryDelete | kRegistrationView) == 0) {
    show_uninstall_error(0, String(),
                         String::format(L"Unable to access the uninstall information for:\r\n%ls\r\n\r\nThe "
                                        L"uninstallation cannot be performed.",
                                        run.registrationName.wide()));
    return UninstallStart::kNoAccess;
  }

  const RegistrationRead read = read_uninstall_registration(run.registrationName);
  // Stored even when the read failed, since the message for a corrupt registration needs the
  // display name, or the registration name in its place.
  run.registration = read.values;
  if (run.registration.displayName.empty()) run.registration.displayName = run.registrationName;
  if (read.result != RegistrationReadResult::kFound) {
    show_uninstall_error(0, String(),
                         String::format(L"The uninstall information for %ls is corrupt.\r\n\r\nThe uninstallation "
                                        L"cannot be performed.",
                                        run.registration.displayName.wide()));
    return UninstallStart::kCorrupt;
  }
  // has() tests these copies, not the registration, so they must be set before the first flag is
  // asked for.
  run.productFlags = run.registration.productFlags;
  run.productFlags2 = run.registration.productFlags2;
  // Only ever switches silentMode on; a silent mode chosen earlier stays when the flag is missing.
  if (run.has(flags::kSilentUninstall)) run_settings().silentMode = true;
  if (run.is64bit()) {
    // Redirection is switched off for the calling thread only. Left on, a 32-bit process that
    // names System32 would reach SysWOW64 instead. The saved state is what a later restore needs,
    // and redirectionOff records that there is something to restore.
    if (!disable_redirection(&run.redirectionState)) fatal("Wow64DisableWow64FsRedirection() failed");
    run.redirectionOff = true;
  }
  // A drive's root keeps its backslash: "C:" alone would be the current
  // folder of drive C, and every path joined to it would be relative.
  run.installFolder = without_trailing_backslash(run.registration.installLocation);
  // Without a subfolder the two folders are the same; with "C:\App" and "Uninstall" the second
  // becomes C:\App\Uninstall.
  run.uninstallFolder = run.registration.uninstallSubdir.empty()
                            ? run.installFolder
                            : path::join(run.installFolder.wide(), run.registration.uninstallSubdir.wide());
  // Needs both folders, so it comes after they are set.
  run.variables = variables_of_registration(run.registration, run.installFolder, run.uninstallFolder);
  adopt_appearance(run.registration, mutable_installation_settings());
  return UninstallStart::kReady;
}

void show_uninstall_windows(UninstallationRun& run) {
  RunSettings& settings = run_settings();
  const String icon = path::join(run.uninstallFolder.wide(), kUninstallIconName);
  if (file_exists(icon.wide())) {
    // A failed load leaves the icon already in the settings, and the large and small ones are
    // replaced independently.
    if (HICON large = load_icon_file(icon, SM_CXICON, SM_CYICON)) settings.largeIcon = large;
    if (HICON small = load_icon_file(icon, SM_CXSMICON, SM_CYSMICON)) settings.smallIcon = small;
  }
  InstallationSettings& s = mutable_installation_settings();
  if (run.has(flags::kUninstallerBackgroundBitmap) && run.registration.hasBitmap) {
    String bytes;
    // Size, stretch mode and resolution are taken over only together with the bytes they describe;
    // if the file cannot be read, the settings keep their earlier values.
    if (read_file(path::join(run.uninstallFolder.wide(), kBackgroundBitmapName).wide(), bytes) == FileError::Success) {
      s.backgroundBitmap = bytes;
      s.bitmapSize = run.registration.bitmapSize;
      s.stretchMode = run.registration.stretchMode;
      // A negative value becomes 0; cast directly, -1 would turn into 4294967295.
      s.bitmapTpi = run.registration.bitmapTpi < 0 ? 0 : uint32_t(run.registration.bitmapTpi);
    }
  }
  // Comes last, so the icons and bitmap are in the settings even when no background window is
  // made.
  if (run.has(flags::kNoBackgroundWindow) || settings.automaticMode || settings.silentMode) return;
  createBackgroundWindow(settings.instance, settings.minimizedBackground);
}

UninstallStart load_uninstall_data(UninstallationRun& run) {
  const String path = uninstall_data_path(run.uninstallFolder.wide());
  // The bytes stay in the run because the digest is taken over the file as read, not over the
  // parsed data.
  FileError error = read_file(path.wide(), run.dataBytes);
  if (error == FileError::Success) parse_uninstall_data(run.dataBytes.bytes(), run.dataBytes.length(), run.data);
  if (error != FileError::Success) {
    // The product's flags are known by now, so a product that asks for error boxes gets this one
    // even in silentMode.
    show_uninstall_error(run.productFlags, String(),
                         String::format(L"The uninstall information for %ls could not be loaded.\r\n\r\nFilepath: "
                                        L"%ls\r\nCode %d: %ls",
                                        run.registration.displayName.wide(), path.wide(), int(error),
                                        file_error_message_wide(error).wide()));
    return UninstallStart::kDataMissing;
  }
  // The file may lie where others can write; the key only administrators
  // can. A file that is not the one the key vouches for removes nothing.
  if (check_uninstall_data_digest(run.key, run.dataBytes) == UninstallDataCheck::kMismatch) {
    show_uninstall_error(run.productFlags, String(),
                         String::format(L"The uninstall information for %ls has been changed since the "
                                        L"installation.\r\n\r\nFilepath: %ls\r\n\r\nThe uninstallation cannot be "
                                        L"performed.",
                                        run.registration.displayName.wide(), path.wide()));
    return UninstallStart::kDataAltered;
  }
  // Done only after the digest check, so texts from a file that fails it never reach the
  // process-wide table.
  adopt_uninstall_texts(run, mutable_installation_settings());
  return UninstallStart::kReady;
}

// Presents the product's messages as a table with a single language, selected by index 0.
void adopt_uninstall_texts(const UninstallationRun& run, InstallationSettings& settings) {
  settings.languageCount = 1;
  settings.currentLanguage = 0;
  // Message ids are used directly as indexes, hence one slot more than the last id: a last id of 3
  // would need 4 slots. Slot 0 stays empty because ids start at 1.
  settings.textCount = uint32_t(kLastUninstallMessageId) + 1;
  settings.texts.assign(settings.textCount, String());
  for (int32_t id = 1; id <= kLastUninstallMessageId; ++id) settings.texts[size_t(id)] = run.message(id);
}

}  // namespace cavalon
