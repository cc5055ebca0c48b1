// The product's registration in the list of installed programs: every value
// of its uninstall key (kUninstallRoot + "\" + the registration name, HKLM,
// in the registry view the system gives this 32-bit process), written at the
// end of an installation and read back by the uninstaller. One record serves
// both directions, so that what is written is what is read:
//
//   ProductRegistration r = registration_of_installation(settings, run.state, facts);
//   write_uninstall_registration(r, settings, run.state.uninstallDataFolder, journal, run.state.ErrorReport);
//   RegistrationRead back = read_uninstall_registration(r.registrationName);
//   back.result == RegistrationReadResult::kFound; back.values.displayName == r.displayName
//
// Texts are kept in the form their registry value takes: UTF-16 where the
// value is written with the wide system calls, 8-bit (the system code page)
// elsewhere; each field says which. The writer decides first, as plain data
// (registration_values), then writes; a failure never stops the
// installation and leaves its trace in the error report only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/collections.h"
#include "core/string.h"
#include "installer/state/configuration.h"
#include "installer/state/run_state.h"
#include "installer/uninstall/uninstall_journal.h"
#include "installer/uninstall/uninstall_key.h"

namespace cavalon {

inline constexpr wchar_t kProductIconName[] = L"product.ico";

struct ProductRegistration {
  String registrationName;    // UTF-16: the key's name
  String uninstallerPath;     // UTF-16: the uninstaller copy
  String installerPath;       // UTF-16: "InstallSource", the installer that ran
  String displayName;         // UTF-16
  String publisher;           // UTF-16
  uint8_t bitness = 0;        // 1: a 64-bit product
  String displayVersion;      // 8-bit
  String noDowngradeBelow;    // 8-bit
  String displayIcon;         // UTF-16: the product icon's file; empty when there is none
  String productRegistry;     // UTF-16: below "Software\"
  String startMenuFolder;     // UTF-16: "ProductStartMenu"
  String sharedPath;          // UTF-16
  String productFonts;        // 8-bit: pairs of quoted items
  uint64_t productFlags = 0;
  uint32_t productFlags2 = 0;
  String uninstallBatch1;     // 8-bit: before the removal
  String uninstallBatch2;     // 8-bit: after the removal
  String sharedFiles;         // 8-bit: quoted items separated by ";"
  String uninstallSubdir;     // UTF-16
  String addToPathSubfolder;  // UTF-16
  uint32_t shortcutMode = 0;  // 1: shortcuts for all users
  String notifyUrl;           // 8-bit
  String supportOffer;        // 8-bit
  String desktopFolder;       // UTF-16
  uint64_t installedBytes = 0;  // "EstimatedSize" in units of 1,024 (not read back)
  // The background window's appearance (wizard/background_window.h).
  String displayTitle;        // UTF-16
  uint32_t titleColor = 0;
  double titleSize = 1.0;
  uint32_t topColor = 0;
  uint32_t bottomColor = 0;
  bool monoColor = true;      // single-coloured: no "BottomColor"
  uint32_t titleShadow = 1;
  uint32_t titlePosition = 0;
  String titleFont;           // 8-bit
  String taskbarText;         // UTF-16
  String copyrightText;       // UTF-16
  String copyrightFont;       // 8-bit
  double copyrightSize = 0.0;
  String copyrightColor;      // 8-bit: the colour value in decimal
  uint32_t copyrightPos = 0;
  bool hasBitmap = false;     // ProductFlags bit 15 and a bitmap size of at least 1
  int32_t bitmapSize = 0;
  int32_t bitmapTpi = -1;     // -1: none
  uint32_t stretchMode = 0;
  std::vector<UninstallValue> extraValues;  // the configuration's further values (not read back)
  String installLocation;     // UTF-16
  String installDate;         // 8-bit: "20261218", today's local date (not read back)
};

// What a run knows besides its settings and decisions.
struct RegistrationFacts {
  String uninstallerPath;  // UTF-16
  String installerPath;    // UTF-16
  String sharedFiles;      // 8-bit
  String productFonts;     // 8-bit
  uint64_t installedBytes = 0;
  SYSTEMTIME today = {};
};

// The record of an installation: the product's names, folders, flag words
// (as the run applies them), batches and appearance.
// Example: settings.productVersion L"2.5.1" -> displayVersion "2.5.1".
ProductRegistration registration_of_installation(const InstallationSettings& settings, const RunState& state,
                                                 const RegistrationFacts& facts);

// The sum of the sizes of the files that the journal's item lines name.


// One value of the key as the writer will leave it.
enum class RegistrationValueKind { kWideText, kText, kNumber, kReal, kExpandableText, kDeleted };
struct RegistrationValue {
  String subkey;  // UTF-16, below the uninstall key; empty for the key itself
  String name;    // UTF-16
  RegistrationValueKind kind = RegistrationValueKind::kDeleted;
  String text;    // UTF-16 for the wide kinds, 8-bit for kText
  uint32_t number = 0;
  double real = 0;
  bool configured = false;  // one of the configuration's further values
};

struct RegistrationPlan {
  std::vector<RegistrationValue> values;  // in the order they are written
  // The configuration names a further value of a type other than 1, 2 and
  // 4: a damaged configuration.
  bool damagedConfiguration = false;
};

// Every value in its order, with the deletion rules applied: an empty text
// or a 0 number of a value that is "deleted when empty" is kDeleted, as are
// "VersionMajor" and "VersionMinor" for a version without ".", "DisplayIcon"
// without an icon, "EstimatedSize" below 1 KiB (or beyond 32 bits),
// "BottomColor" of a single-coloured background, the three bitmap values
// without a bitmap and "BitmapTPI" of -1. Values that an earlier
// installation may have left are so removed on an update.
// Example: displayVersion "2.5.1" -> VersionMajor 2, VersionMinor 5; "7" -> both kDeleted.
RegistrationPlan registration_values(const ProductRegistration& registration);

// Writes the key (created when missing) as registration_values say; first
// "product.ico" in `uninstall_folder` when the configuration carries icon
// data (the file joins the journal and "DisplayIcon" names it), and at the
// end, whatever happened before, the installation folder into the registry
// value that `installPathSource` names, if any. A damaged configuration ends
// the program (corruptInstaller 200) before anything is written.
//
// Failure: the key cannot be opened or "UninstallString" does not read back
// as written. The error report then receives "System error: <text>\r\n\r\n"
// (when the system gave a reason) and "Unable to save the uninstall
// information to the registry.  Uninstall will not work properly.\r\n\r\n".
// A further value that cannot be written adds "Failed to save data in
// registry key \"<name>\": <text>\r\n". Returns whether the key was written.
[[nodiscard]] bool write_uninstall_registration(ProductRegistration registration,
                                                const InstallationSettings& settings,
                                                const String& uninstall_folder, UninstallJournal& journal,
                                                String& error_report);

enum class RegistrationReadResult { kFound, kKeyMissing, kInstallLocationMissing };

struct RegistrationRead {
  RegistrationReadResult result = RegistrationReadResult::kKeyMissing;
  // The values the uninstaller reads (not the uninstaller's path, the
  // installer's, the publisher, "NoDowngradeBelow", the icon, the size, the
  // date or the further values), with the readers' defaults for missing ones: the registration name as
  // the display name, "Setup" as the taskbar text, title size 1.0, shadow 1,
  // single-coloured, the system's window-text and window colours for title
  // and top, no bitmap tiles-per-inch (-1); 0 and empty otherwise. The
  // bitmap values only with ProductFlags bit 15.
  ProductRegistration values;
};

// Opens the key (never creates it) and reads what the uninstaller needs.
RegistrationRead read_uninstall_registration(const String& registration_name);

}  // namespace cavalon
