// The named bits of the two flag words, for the stub and the builder alike:
// ProductFlags (64 bits: the record's two configuration words, bits 0-31 the
// first word) and ProductFlags2 (the header's word). Each bit is named once
// here, with its constant, its key in the project file's [flags] table (also
// used by `inspect` and the settings dump as "flags.<key>") and the project's
// default.
//
// A bit with an empty key has no [flags] entry: it follows another setting
// (ProductFlags bit 16 is set by [product.required], ProductFlags2 bit 12 by
// [payload] cipher, bit 21 by [installer] exit_codes). Example: flags::kMaximisedBackground is bit 40, written
// in a project file as `maximized_background = true`.
#pragma once

#include <cstdint>
#include <string_view>

namespace cavalon {

// X(bit, constant, project key, project default)
#define CAVALON_PRODUCT_FLAGS(X) \
  X( 0, kMustUninstallOlder,                   "must_uninstall_older",                     false) \
  X( 1, kUninstallerStartMenuShortcut,         "uninstaller_start_menu_shortcut",          true) \
  X( 2, kUninstaller,                          "uninstaller",                              true) \
  X( 5, kCompressedBlocks,                     "compress_archive",                         true) \
  X( 6, kKeepLog,                              "write_install_log",                        true) \
  X( 7, kDestinationPage,                      "show_destination_page",                    true) \
  X( 8, kSingleInstance,                       "single_instance",                          false) \
  X( 9, kSilentUninstall,                      "silent_uninstall",                         false) \
  X(10, kRemoveInstallFolderOnUninstall,       "remove_install_folder_on_uninstall",       false) \
  X(11, kRestartReplacementOfNewFiles,         "replace_locked_new_files_at_restart",      false) \
  X(12, kAddToPath,                            "add_to_path",                              false) \
  X(14, kRestartRequired,                      "restart_required",                         false) \
  X(15, kUninstallerBackgroundBitmap,          "uninstaller_background_bitmap",            false) \
  X(16, kRequiredProduct,                      "",                                         false) \
  X(18, kVerifyWrittenFiles,                   "verify_written_files",                     false) \
  X(19, kClearAttributesOnRetry,               "clear_attributes_on_retry",                false) \
  X(20, kDetailedLog,                          "detailed_log",                             false) \
  X(21, kNoProgressCancel,                     "no_progress_cancel",                       false) \
  X(22, kNoCompletionMessage,                  "no_completion_message",                    false) \
  X(23, kPreInstallBatchOption,                "pre_install_batch_hidden",                 false) \
  X(24, kPostInstallBatchOption,               "post_install_batch_hidden",                false) \
  X(25, kInstallExitBatchOption,               "install_exit_batch_hidden",                false) \
  X(26, kUninstallBeforeBatchOption,           "uninstall_before_batch_hidden",            false) \
  X(27, kUninstallAfterBatchOption,            "uninstall_after_batch_hidden",             false) \
  X(28, kNoInstalledQuestion,                  "no_already_installed_question",            false) \
  X(29, kNoBackgroundWindow,                   "no_background_window",                     false) \
  X(31, kAskAboutDestinationFolder,            "confirm_destination_folder",               false) \
  X(32, kCheckExecutable,                      "verify_executable",                        false) \
  X(33, kUninstallerDesktopShortcut,           "uninstaller_desktop_shortcut",             false) \
  X(34, kStartMenuPage,                        "show_start_menu_page",                     true) \
  X(35, kErrorBoxesInAutomaticMode,            "error_boxes_in_automatic_mode",            false) \
  X(36, kCompareInstalledVersion,              "compare_installed_version",                false) \
  X(37, kRefuseNetworkDestination,             "refuse_network_destination",               false) \
  X(38, kUninstallerShortcutInUninstallFolder, "uninstaller_shortcut_in_uninstall_folder", false) \
  X(40, kMaximisedBackground,                  "maximized_background",                     false) \
  X(41, kAskRestartInAutomaticMode,            "ask_restart_in_automatic_mode",            false) \
  X(42, kKeepTitleOnLanguageChange,            "keep_title_on_language_change",            false) \
  X(43, kNoGreeting,                           "no_greeting_page",                         false) \
  X(44, kAskBeforeOldUpgrade,                  "ask_before_old_upgrade",                   false) \
  X(45, kUninstallRestartRequired,             "uninstall_restart_required",               false) \
  X(46, kWriteReadmeFiles,                     "write_readme_files",                       false) \
  X(47, kWriteLicenseFiles,                    "write_license_files",                      false) \
  X(49, kHideFileNames,                        "hide_file_names",                          false) \
  X(50, kGrantFolderRights,                    "grant_folder_rights",                      false) \
  X(51, kProgressPage,                         "show_progress_page",                       true) \
  X(52, kApplicationIcons,                     "window_icons",                             true) \
  X(53, kRestartMarkerFile,                    "restart_marker_file",                      false) \
  X(54, kKeepInstallLogOnUninstall,            "keep_install_log_on_uninstall",            false) \
  X(55, kRefuseRemovableDestination,           "refuse_removable_destination",             false) \
  X(56, kPortableWithoutUninstaller,           "portable_on_removable",                    false) \
  X(57, kViewLogChoice,                        "offer_view_log",                           false) \
  X(58, kDesktopFolderIsProduct,               "desktop_folder_defaults_to_product_name",  false) \
  X(59, kInstallLogShortcut,                   "install_log_shortcut",                     false) \
  X(60, kUpgradeBatchOption,                   "upgrade_batch_hidden",                     false) \
  X(61, kReinstallBatchOption,                 "reinstall_batch_hidden",                   false) \
  X(62, kSharedFolderRights,                   "shared_folder_rights",                     false)

// X(bit, constant, project key, project default)
#define CAVALON_HEADER_FLAGS(X) \
  X( 0, kReinstallBatchSameVersionOnly, "reinstall_batch_same_version_only",       false) \
  X( 1, kRestorePoint,                  "restore_point",                           false) \
  X( 2, kFinishRunChecked,              "finish_run_checked",                      false) \
  X( 3, kFinishOpen1Checked,            "finish_open1_checked",                    false) \
  X( 4, kFinishOpen2Checked,            "finish_open2_checked",                    false) \
  X( 5, kUninstallerWithoutPayload,     "uninstaller_without_payload",             true) \
  X( 6, kPreInstallBatchNamed,          "pre_install_batch_titled",                false) \
  X( 7, kPostInstallBatchNamed,         "post_install_batch_titled",               false) \
  X( 8, kUpgradeBatchNamed,             "upgrade_batch_titled",                    false) \
  X( 9, kReinstallBatchNamed,           "reinstall_batch_titled",                  false) \
  X(10, kButtonImages,                  "button_images",                           false) \
  X(11, kSkipStartMenuOnRemovable,      "no_start_menu_on_removable",              false) \
  X(12, kBlowfish,                      "",                                        false) \
  X(13, kRemoveInstallPathSource,       "remove_install_path_source_on_uninstall", false) \
  X(15, kNoRegistryOnRemovable,         "no_registry_on_removable",                false) \
  X(16, kAsciiDestinationOnly,          "ascii_destination_only",                  false) \
  X(17, kNoAssociationsOnRemovable,     "no_associations_on_removable",            false) \
  X(18, kUninstallCompletionMessage,    "uninstall_completion_message",            false) \
  X(19, kNoFirewallOnRemovable,         "no_firewall_on_removable",                false) \
  X(20, kFinishRunWithoutShell,         "finish_run_without_shell",                false) \
  X(21, kAutomationExitCodes,           "",                                        false)

namespace flags {

// Turns a bit number from 0 to 63 into a mask. The 1 is widened before the shift because
// ProductFlags goes beyond 32 bits: shifting a plain int by 40 would be undefined, while bit(40)
// gives 0x10000000000. In a constant expression, as below, a number outside the range does not
// compile.
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

// ProductFlags
#define CAVALON_PRODUCT_FLAG_CONSTANT(n, constant, key, by_default) inline constexpr uint64_t constant = bit(n);
// Every row of the list becomes one constant here; the key and default columns are dropped. X(5,
// kCompressedBlocks, ...) yields kCompressedBlocks = bit(5) = 0x20, a mask to be tested with `&`,
// not a bit number. Bits from 32 up belong to the second configuration word: kCheckExecutable is
// 0x100000000, the lowest bit of that word. Both lists expand into this one namespace, so a
// constant name used twice fails to compile. A bit number used twice compiles without complaint,
// so check the list before adding a row.
CAVALON_PRODUCT_FLAGS(CAVALON_PRODUCT_FLAG_CONSTANT)
#undef CAVALON_PRODUCT_FLAG_CONSTANT

// ProductFlags2
#define CAVALON_HEADER_FLAG_CONSTANT(n, constant, key, by_default) inline constexpr uint32_t constant = uint32_t(1) << n;
CAVALON_HEADER_FLAGS(CAVALON_HEADER_FLAG_CONSTANT)
#undef CAVALON_HEADER_FLAG_CONSTANT

}  // namespace flags

// A bit number alone does not identify a flag, because the two words overlap: bit 12 is kAddToPath
// in Product and kBlowfish in Header. Code that searches kFlagBits by number has to compare the
// word as well.
enum class FlagWord { Product, Header };  // ProductFlags (bits 0-63), ProductFlags2 (bits 0-31)

// One row of kFlagBits. The row macros below fill it by position, so the order of the members has
// to match theirs: word, number, key, default. It must also remain usable in constant expressions,
// which is why the key is a view of a string literal and not a std::string; the literal lives as
// long as the program, so copies of a row stay valid.
struct FlagBit {
  FlagWord word;
  // The position, not the mask that the constants in `flags` hold. flags::bit(row.bit) gives the
  // mask; for a Header row, with its numbers below 32, the result also fits the 32-bit word.
  int bit;
  // Several rows share the empty key (bit 16 of Product, bits 12 and 21 of Header), so a search by
  // key must pass over empty ones or it would stop at the first of them. The other keys are
  // distinct across both words, and a new one has to be so too, since nothing here checks it.
  std::string_view key;  // empty: follows another setting
  // Collecting the rows with true gives the words of a project that sets no flags. Product has
  // bits 1, 2, 5, 6, 7, 34, 51 and 52, which makes 0x00180004000000E6; Header has bit 5 alone,
  // 0x20. The rows with an empty key are false here, so their bits stay clear until the setting
  // they follow turns them on.
  bool byDefault;
};

// Made from the same two lists as the constants, so a row added there appears in both places with
// the same number. Product rows come first, then Header rows, each in rising order of bits. The
// index is not the bit number, because some numbers have no row: bits 3 and 4 of Product are
// absent, so kFlagBits[3] is {Product, 5, "compress_archive", true}. Go through the rows and
// compare word and bit instead of indexing.
inline constexpr FlagBit kFlagBits[] = {
#define CAVALON_PRODUCT_FLAG_ROW(n, constant, key, by_default) {FlagWord::Product, n, key, by_default},
    CAVALON_PRODUCT_FLAGS(CAVALON_PRODUCT_FLAG_ROW)
#undef CAVALON_PRODUCT_FLAG_ROW
#define CAVALON_HEADER_FLAG_ROW(n, constant, key, by_default) {FlagWord::Header, n, key, by_default},
    CAVALON_HEADER_FLAGS(CAVALON_HEADER_FLAG_ROW)
#undef CAVALON_HEADER_FLAG_ROW
};

}  // namespace cavalon
