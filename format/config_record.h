// The configuration record as one list: every value in stream order, each
// named once with its field number, its encoding, the form in which the
// project file, `inspect` and the settings dump show it, when it is present,
// the member that holds it in the stub's InstallationSettings and in the
// builder's Configuration, its readable key ("table.key" of the project file,
// also the settings dump's key and `inspect`'s table and key), and the step
// that the stub takes right after reading it.
//
// The stub's reader, the builder's writer, `inspect`'s reader and listing,
// the settings dump and the project reader all expand this list, so the
// order, the encodings and the names cannot drift apart. What a list cannot
// say (the entry lists, the text table, the defaults) is a small hook named
// by its encoding or its step, in its place in the order.
//
// Example: X(3, counted, text, always, taskbarText, taskbarText,
// "background.taskbar_text", none) is field 3, a counted UTF-16 text, read
// into InstallationSettings::taskbarText, written from
// Configuration::taskbarText, `taskbar_text` in the project's [background].
#pragma once

#include <cstdint>
#include <string_view>

#include "format/corrupt_codes.h"
#include "format/payload_format.h"
#include "format/product_flags.h"

namespace cavalon {

// Encodings (docs/payload-format.md): u8 u16 u32 i32 u64 f64 counted zwide
// znarrow blob8 blob16 blob32 as in format/encoding.h, and these compounds:
//   flags64       u32 bits 0-31, then u32 bits 32-63
//   stamp         six i32: year, month, day, hour, minute, second
//   pages         u32 count, then count x blob32
//   bitmap        i32 n, then n bytes when n > 0
//   raw20         20 bytes
//   deletions     list D: entries until kDeletionListEnd
//   associations  list A, shortcuts list B, uninstall_values list C: u32 count, entries
//   close_apps    entries until kCloseApplicationsListEnd
//   text_table    fields 63 to 66: language count, text count, names, texts
// The record ends with the u32 kConfigEndMarker (field 67).
//
// Forms (how a value is shown and given; the builder maps each to a project
// reading, the dump to one of its value kinds):
//   text ansi path  UTF-16 text, code-page-1252 text, path text
//   bytes           a file's contents (or other bytes shown as a size)
//   ansi_bytes      8-bit text kept as bytes (blob fields)
//   number real flag color   numbers; flag is a u8 shown as a bool
//   automatic_mode shortcut_mode bitness shared_base stretch_mode picture_frame
//   position deletion_condition association_type shortcut_show
//   uninstall_value_type close_action   a number with a name per value (the
//                   names are the builder's, authoring/catalog.cpp)
//   deletion_flags pass_mask   bit masks shown as bools (the bits below)
//   page_style      a wizard page's layout style, 0 to 3
//   text_or_number ansi_or_number   a text that the project may also give as a whole number
//   placement       progress placement: horizontal and vertical choices
//   stamp pages systems batch entries firewall   texts and values that the
//                   project builds from its own tables or lists
//   reserved        not in the project file; shown by the dump only
//   list            an entry list (its items are listed below)
//   flag_words text_table   shown by their own hooks
//
// X(field, encoding, form, presence, stub member, builder member, key, stub step)
#define CAVALON_CONFIG_RECORD(X)                                                                                           \
  X(1, flags64, flag_words, always, ProductFlags, productFlags, "flags", silent_flags)                                     \
  X(2, u8, automatic_mode, always, automaticModeSetting, automaticModeSetting, "installer.automatic_mode", automatic_mode) \
  X(3, counted, text, always, taskbarText, taskbarText, "background.taskbar_text", none)                                   \
  X(4, counted, text, always, displayTitle, displayTitle, "background.title", none)                                        \
  X(5, f64, real, always, titleSize, titleSize, "background.title_size", none)                                             \
  X(6, u32, placement, always, progressPlacement, progressPlacement, "installer.progress_placement", check_block)          \
  X(7, u16, number, always, minStepDisplayTime, minStepDisplayTime, "installer.min_step_display_time", none)               \
  X(8, u8, shortcut_mode, always, shortcutMode, shortcutMode, "installer.shortcut_mode", none)                             \
  X(9, stamp, stamp, always, programTimeStamp, programTimeStamp, "product.time_stamp", none)                               \
  X(10, counted, text, always, companyName, companyName, "product.company", none)                                          \
  X(11, counted, text, always, productName, productName, "product.name", product_name)                                     \
  X(12, counted, text, always, productDescription, productDescription, "product.description", description_default)         \
  X(13, u8, bitness, always, bitness, bitness, "product.bitness", redirection)                                             \
  X(14, u8, shared_base, always, sharedFolderBase, sharedFolderBase, "shared.base", none)                                  \
  X(15, counted, text, always, sharedPath, sharedPath, "shared.path", shared_path_default)                                 \
  X(16, counted, text, always, portableSharedSubfolder, portableSharedSubfolder, "shared.portable_subfolder", none)        \
  X(17, zwide, text, always, startMenuFolder, startMenuFolder, "product.start_menu_folder", start_menu_default)            \
  X(18, counted, text, always, productVersion, productVersion, "product.version", version_narrow)                          \
  X(19, zwide, text, always, installFolder, installFolder, "product.install_folder", install_folder)                       \
  X(20, zwide, text, always, productRegistry, productRegistry, "product.registry_key", none)                               \
  X(21, blob32, entries, always, registryEntries, registryEntries, "registry.entries", none)                               \
  X(22, counted, bytes, always, registryMerge, registryMerge, "registry.merge_file", none)                                 \
  X(23, i32, number, always, bitmapSize, bitmapSize, "background.bitmap_size", none)                                       \
  X(24, u32, stretch_mode, always, stretchMode, stretchMode, "background.stretch_mode", none)                              \
  X(25, blob16, ansi_bytes, always, greetingLink, greetingLink, "wizard.greeting_link", none)                              \
  X(26, pages, pages, always, licenseTexts, licenseTexts, "wizard.license_files", none)                                    \
  X(27, pages, pages, always, readmeTexts, readmeTexts, "wizard.readme_files", none)                                       \
  X(28, counted, text, always, uninstallSubdir, uninstallSubdir, "uninstall.subdir", none)                                 \
  X(29, znarrow, path, always, uninstallerName, uninstallerName, "uninstall.uninstaller_name", none)                       \
  X(30, counted, text, always, uninstallKeyName, uninstallKeyName, "product.uninstall_key_name", uninstall_key_default)    \
  X(31, znarrow, ansi, always, installPathSource, installPathSource, "product.install_path_source", none)                  \
  X(32, counted, text, always, wizardCaption, wizardCaption, "wizard.caption", none)                                       \
  X(33, u8, picture_frame, always, pictureFrame, pictureFrame, "wizard.picture_frame", none)                               \
  X(34, u32, color, always, titleColor, titleColor, "background.title_color", none)                                        \
  X(35, u8, number, always, titleShadow, titleShadow, "background.title_shadow", none)                                     \
  X(36, u8, position, always, titlePosition, titlePosition, "background.title_position", none)                             \
  X(37, znarrow, ansi, always, titleFont, titleFont, "background.title_font", none)                                        \
  X(38, u32, color, always, topColor, topColor, "background.top_color", none)                                              \
  X(38, u32, color, always, bottomColor, bottomColor, "background.bottom_color", none)                                     \
  X(39, bitmap, bytes, always, backgroundBitmap, backgroundBitmap, "background.bitmap", none)                              \
  X(39, u32, number, has_bitmap, bitmapTpi, bitmapTpi, "background.bitmap_tpi", none)                                      \
  X(40, u8, position, always, copyrightPos, copyrightPos, "background.copyright.position", none)                           \
  X(40, u32, color, has_copyright, copyrightColor, copyrightColor, "background.copyright.color", none)                     \
  X(40, f64, real, has_copyright, copyrightSize, copyrightSize, "background.copyright.size", none)                         \
  X(40, counted, text, has_copyright, copyrightText, copyrightText, "background.copyright.text", none)                     \
  X(40, counted, text, has_copyright, copyrightFont, copyrightFont, "background.copyright.font", none)                     \
  X(41, counted, text, required_product, requiredProductLocation, requiredProduct.registryLocation,                        \
    "product.required.registry_location", none)                                                                            \
  X(41, counted, text, required_product, requiredProductName, requiredProduct.displayName,                                 \
    "product.required.display_name", none)                                                                                 \
  X(41, counted, text, required_product, requiredProductMinVersion, requiredProduct.minVersion,                            \
    "product.required.min_version", none)                                                                                  \
  X(42, counted, bytes, always, startSound, startSound, "installer.start_sound", none)                                     \
  X(43, counted, text, always, desktopFolder, desktopFolder, "shortcuts.desktop_folder", desktop_folder_default)           \
  X(44, blob32, bytes, always, desktopIcon, desktopIcon, "shortcuts.desktop_folder_icon", none)                            \
  X(45, counted, batch, always, batches[0], batches[0], "batches.pre_install", none)                                       \
  X(45, counted, batch, always, batches[1], batches[1], "batches.post_install", none)                                      \
  X(45, counted, batch, always, batches[2], batches[2], "batches.install_exit", none)                                      \
  X(45, counted, batch, always, batches[3], batches[3], "batches.uninstall_before", none)                                  \
  X(45, counted, batch, always, batches[4], batches[4], "batches.uninstall_after", none)                                   \
  X(45, counted, batch, always, batches[5], batches[5], "batches.upgrade", none)                                           \
  X(45, counted, batch, always, batches[6], batches[6], "batches.reinstall", none)                                         \
  X(46, raw20, reserved, always, reserved20, reserved20, "reserved.block", none)                                           \
  X(47, u32, systems, always, refusedSystems, refusedSystems, "product.refused_systems", none)                             \
  X(48, u8, flag, always, archiveInFile, archiveInFile, "installer.archive_in_file", none)                                 \
  X(49, counted, text, always, finishRun, finishRun, "finish.run", none)                                                   \
  X(49, counted, text, always, finishOpen1, finishOpen1, "finish.open1", none)                                             \
  X(49, counted, text, always, finishOpen2, finishOpen2, "finish.open2", none)                                             \
  X(49, counted, text, always, startNotifyUrl, startNotifyUrl, "notify.start_url", none)                                   \
  X(49, counted, text, always, installNotifyUrl, installNotifyUrl, "notify.install_url", none)                             \
  X(49, counted, text, always, completionFirstInstall, completionFirstInstall, "finish.completion_first_install", none)    \
  X(49, counted, text, always, completionUpgrade, completionUpgrade, "finish.completion_upgrade", none)                    \
  X(49, counted, text, always, completionDowngrade, completionDowngrade, "finish.completion_downgrade", none)              \
  X(49, counted, text, always, completionReinstall, completionReinstall, "finish.completion_reinstall", none)              \
  X(49, counted, text, always, uninstallNotifyUrl, uninstallNotifyUrl, "notify.uninstall_url", none)                       \
  X(49, counted, text, always, linkNotifyUrl, linkNotifyUrl, "notify.link_url", none)                                      \
  X(50, znarrow, ansi, always, minUpgradeVersion, minUpgradeVersion, "product.min_upgrade_version", none)                  \
  X(51, blob8, ansi_bytes, always, noDowngradeBelow, noDowngradeBelow, "product.no_downgrade_below", none)                 \
  X(52, counted, reserved, always, reservedText, reservedText, "reserved.text", none)                                      \
  X(53, counted, text, always, upgradeInPlaceVersion, upgradeInPlaceVersion, "product.upgrade_in_place_version", none)     \
  X(53, counted, firewall, always, firewallText, firewallText, "firewall.text", none)                                      \
  X(53, counted, text, always, addToPathSubfolder, addToPathSubfolder, "installer.add_to_path_subfolder", none)            \
  X(54, u64, number, always, extraDiskSpace, extraDiskSpace, "product.extra_disk_space", none)                             \
  X(54, u32, page_style, always, pageStyles[0], pageStyles[0], "wizard.page_styles.greeting", none)                        \
  X(54, u32, page_style, always, pageStyles[1], pageStyles[1], "wizard.page_styles.language", none)                        \
  X(54, u32, page_style, always, pageStyles[2], pageStyles[2], "wizard.page_styles.license", none)                         \
  X(54, u32, page_style, always, pageStyles[3], pageStyles[3], "wizard.page_styles.readme", none)                          \
  X(54, u32, page_style, always, pageStyles[4], pageStyles[4], "wizard.page_styles.destination", none)                     \
  X(54, u32, page_style, always, pageStyles[5], pageStyles[5], "wizard.page_styles.start_menu", none)                      \
  X(54, u32, page_style, always, pageStyles[6], pageStyles[6], "wizard.page_styles.progress", none)                        \
  X(54, u32, page_style, always, pageStyles[7], pageStyles[7], "wizard.page_styles.summary", none)                         \
  X(55, blob32, bytes, uninstaller, uninstallerIcon, uninstallerIcon, "uninstall.icon", none)                              \
  X(56, deletions, list, always, fileDeletions, fileDeletions, "file_deletion", none)                                      \
  X(57, associations, list, always, fileAssociations, fileAssociations, "association", none)                               \
  X(58, shortcuts, list, always, shortcutRequests, shortcuts, "shortcut", none)                                            \
  X(59, counted, text, always, rootShortcutCommand, rootShortcutCommand, "shortcuts.root_command", none)                   \
  X(59, counted, text, always, rootShortcutName, rootShortcutName, "shortcuts.root_name", none)                            \
  X(59, zwide, text, always, pinCommand, pinCommand, "shortcuts.pin_command", none)                                        \
  X(59, zwide, text, always, pinName, pinName, "shortcuts.pin_name", none)                                                 \
  X(60, uninstall_values, list, always, uninstallValues, uninstallValues, "uninstall.value", none)                         \
  X(61, blob16, ansi_bytes, always, supportOffer, supportOffer, "uninstall.support_offer", none)                           \
  X(61, blob32, bytes, always, displayIconData, displayIconData, "uninstall.display_icon", none)                           \
  X(62, close_apps, list, always, closeApplications, closeApplications, "close_application", none)                         \
  X(63, text_table, text_table, always, languageNames, languages, "product.languages", language)

// The fields of one entry of each list, in stream order.
// X(encoding, form, required or optional in the project, stub member, builder member, key)
#define CAVALON_FILE_DELETION_FIELDS(X)                                          \
  X(znarrow, path, required, specification, specification, "path")               \
  X(u8, deletion_condition, optional, conditionKind, conditionKind, "condition") \
  X(znarrow, ansi_or_number, optional, conditionValue, conditionValue, "value")  \
  X(u8, deletion_flags, optional, flags, flags, "flags")

#define CAVALON_FILE_ASSOCIATION_FIELDS(X)                                     \
  X(u32, association_type, optional, associationType, associationType, "type") \
  X(znarrow, ansi, required, extension, extension, "extension")                \
  X(znarrow, ansi, optional, fileTypeName, fileTypeName, "file_type")          \
  X(znarrow, ansi, optional, description, description, "description")          \
  X(znarrow, ansi, optional, verb, verb, "verb")                               \
  X(znarrow, ansi, optional, verbLabel, verbLabel, "verb_label")               \
  X(znarrow, ansi, optional, command, command, "command")                      \
  X(zwide, text, optional, icon, icon, "icon")                                 \
  X(znarrow, ansi, optional, language, language, "language")

#define CAVALON_SHORTCUT_FIELDS(X)                                           \
  X(counted, text, required, target, target, "target")                       \
  X(counted, text, optional, name, name, "name")                             \
  X(znarrow, path, optional, icon, icon, "icon")                             \
  X(counted, text, optional, arguments, arguments, "arguments")              \
  X(znarrow, path, optional, workingFolder, workingFolder, "working_folder") \
  X(u8, flag, optional, desktop, desktop, "desktop")                         \
  X(u8, flag, optional, startMenu, startMenu, "start_menu")                  \
  X(u8, flag, optional, startup, startup, "startup")                         \
  X(znarrow, path, optional, otherFolder, otherFolder, "other_folder")       \
  X(u8, flag, optional, permanent, permanent, "permanent")                   \
  X(u8, shortcut_show, optional, show, show, "show")

#define CAVALON_UNINSTALL_VALUE_FIELDS(X)                   \
  X(znarrow, ansi, required, valueName, name, "name")       \
  X(u8, uninstall_value_type, optional, type, type, "type") \
  X(counted, text_or_number, optional, data, data, "data")

#define CAVALON_CLOSE_APPLICATION_FIELDS(X)                      \
  X(znarrow, ansi, required, windowClass, classPattern, "class") \
  X(znarrow, ansi, optional, windowTitle, titlePattern, "title") \
  X(znarrow, ansi, optional, displayName, displayName, "name")   \
  X(u8, close_action, optional, action, action, "action")        \
  X(u8, pass_mask, optional, passMask, passMask, "pass_mask")

// The bits of a file deletion's flags and of a program-to-close's pass
// mask, each a bool in the project file (with its default there).
// X(mask, key, project default)
#define CAVALON_DELETION_FLAG_BITS(X)   \
  X(0x1, "at_restart_only", false)      \
  X(0x2, "at_restart_if_locked", false) \
  X(0x4, "at_install", true)            \
  X(0x8, "at_uninstall", false)
#define CAVALON_PASS_MASK_BITS(X) \
  X(0x1, "at_install", true)      \
  X(0x2, "at_uninstall", true)

#define CAVALON_CONFIG_FORMS(X)                                                                             \
  X(text) X(ansi) X(path) X(bytes) X(ansi_bytes) X(number) X(real) X(flag) X(color) X(placement) X(stamp)   \
  X(pages) X(systems) X(batch) X(entries) X(firewall) X(reserved) X(list) X(flag_words) X(text_table)       \
  X(automatic_mode) X(shortcut_mode) X(bitness) X(shared_base) X(stretch_mode) X(picture_frame) X(position) \
  X(deletion_condition) X(association_type) X(shortcut_show) X(uninstall_value_type) X(close_action)        \
  X(deletion_flags) X(pass_mask) X(page_style) X(text_or_number) X(ansi_or_number)

enum class Form {
#define CAVALON_CONFIG_FORM_ENUMERATOR(form) form,
  CAVALON_CONFIG_FORMS(CAVALON_CONFIG_FORM_ENUMERATOR)
#undef CAVALON_CONFIG_FORM_ENUMERATOR
};

// When a value is in the stream.
enum class Presence {
  always,
  has_bitmap,        // field 39: after a bitmap of at least one byte
  has_copyright,     // field 40: copyrightPos not 0
  required_product,  // field 41: ProductFlags bit 16 (flags::kRequiredProduct)
  uninstaller,       // field 55: ProductFlags bit 2 (flags::kUninstaller)
};

// Whether a value of `presence` is in the stream, from what the record said
// before it: the flag words, whether a background bitmap was read, and the
// copyright position.
constexpr bool is_present(Presence presence, uint64_t productFlags, bool hasBitmap, uint8_t copyrightPos) {
  switch (presence) {
    case Presence::always: return true;
    case Presence::has_bitmap: return hasBitmap;
    case Presence::has_copyright: return copyrightPos != 0;
    case Presence::required_product: return (productFlags & flags::kRequiredProduct) != 0;
    case Presence::uninstaller: return (productFlags & flags::kUninstaller) != 0;
  }
  return true;
}

// What the stub does right after reading a value (the installation
// settings hold the value it settles on; the stored value is what inspect shows).
enum class StubStep {
  none,
  silent_flags,           // a silent run changes ProductFlags (silent_product_flags)
  automatic_mode,         // the record may switch automaticMode on or off
  check_block,            // the block's checksum (25) and the background window, before field 7
  product_name,           // the command line's /n: name wins
  description_default,    // empty: the product name
  redirection,            // a 64-bit product switches the file-system redirection off
  shared_path_default,    // empty: company or product name; relative: below the shared base
  start_menu_default,     // empty: the product name
  version_narrow,         // an 8-bit copy
  install_folder,         // "<os>", variables, below Program Files
  uninstall_key_default,  // blank: the product name
  desktop_folder_default, // empty with ProductFlags bit 58: the product name
  language,               // the current language: the last one named "English"
};

// The limits of the record (inclusive), with the corrupt-installer number of
// a value outside them. Lists D and close-applications count their entries
// before the end text; the others are a stored count.
struct FieldLimit {
  int field;
  int64_t min, max;
  int error;
};
inline constexpr FieldLimit kFieldLimits[] = {
    {7, 0, kMaxMinStepDisplayTime, CorruptCode::kStepDisplayTimeTooLong},
    {23, 0, kMaxBitmapSize, CorruptCode::kBitmapSizeOutOfRange},
    {26, 0, kMaxLicenseTexts, CorruptCode::kLicenseCountOutOfRange},
    {27, 0, kMaxReadmeTexts, CorruptCode::kReadmeCountOutOfRange},
    {56, 0, kMaxListEntries, CorruptCode::kDeletionListTooLong},
    {57, 0, kMaxListEntries, CorruptCode::kAssociationCountOutOfRange},
    {58, 0, kMaxListEntries, CorruptCode::kShortcutCountOutOfRange},
    {60, 0, kMaxListEntries, CorruptCode::kUninstallValueCountOutOfRange},
    {62, 0, kMaxListEntries, CorruptCode::kCloseListTooLong},
    {63, kMinLanguages, kMaxLanguages, CorruptCode::kLanguageCountOutOfRange},
    {64, kMinTexts, kMaxTexts, CorruptCode::kTextCountOutOfRange},
};

constexpr const FieldLimit* field_limit(int field) {
  for (const FieldLimit& l : kFieldLimits)
    if (l.field == field) return &l;
  return nullptr;
}

// 0 when `value` of `field` is within its limits (or the field has none),
// else the corrupt-installer number. Example: limit_error(23, 101) is 39.
constexpr int limit_error(int field, int64_t value) {
  const FieldLimit* l = field_limit(field);
  return l && (value < l->min || value > l->max) ? l->error : 0;
}

// One row per value of the list, for tests and tools.
struct ConfigFieldInfo {
  int field;
  std::string_view encoding;
  std::string_view stubMember;
  std::string_view builderMember;
  std::string_view key;
};
inline constexpr ConfigFieldInfo kConfigFields[] = {
#define CAVALON_CONFIG_FIELD_ROW(field, encoding, form, presence, stub, builder, key, step) \
  {field, #encoding, #stub, #builder, key},
    CAVALON_CONFIG_RECORD(CAVALON_CONFIG_FIELD_ROW)
#undef CAVALON_CONFIG_FIELD_ROW
};

// The table of a key ("background.copyright" for "background.copyright.text")
// and the key within it ("text").
constexpr std::string_view key_table(std::string_view key) {
  const size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : key.substr(0, dot);
}
constexpr std::string_view key_name(std::string_view key) {
  const size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

}  // namespace cavalon
