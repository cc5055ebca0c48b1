// The numbers of the configured texts (configText(n)) that the installer
// uses, each with its constant and the key that names it in the project file
// and in `inspect`'s [texts.<language>] tables. The texts themselves travel
// with the payload; the builder's English defaults are in authoring/catalog.cpp.
//
// The numbers are part of the payload format: a number, once given a
// meaning, keeps it. Example: configText(TextId::kWrongBitness) is text 81,
// written in a project file as `wrong_bitness = "..."`.
#pragma once

#include <cstdint>
#include <string_view>

namespace cavalon {

// X(number, constant, project key)
#define CAVALON_TEXT_IDS(X) \
  X(  0, kBackgroundTitle,               "background_title") \
  X(  1, kGreeting,                      "greeting") \
  X(  2, kAlreadyInstalledCaption,       "already_installed_caption") \
  X(  3, kInstalledState,                "installed_state") \
  X(  4, kInstalledSameVersion,          "installed_same_version") \
  X(  5, kInstalledOlderVersion,         "installed_older_version") \
  X(  6, kInstalledNewerVersion,         "installed_newer_version") \
  X(  7, kAlreadyInstalledQuestion,      "already_installed_question") \
  X(  8, kStatusPreparing,               "status_preparing") \
  X(  9, kMustUninstall,                 "must_uninstall") \
  X( 10, kUninstallErrors,               "uninstall_errors") \
  X( 11, kDestinationText,               "destination_text") \
  X( 12, kRequiredProductMissing,        "required_product_missing") \
  X( 13, kCorruptInstaller,              "corrupt_installer") \
  X( 14, kInvalidDestination,            "invalid_destination") \
  X( 15, kUninstallComplete,             "uninstall_complete") \
  X( 16, kDriveNotReady,                 "drive_not_ready") \
  X( 17, kDestinationIsRoot,             "destination_is_root") \
  X( 18, kDestinationIsProgramFiles,     "destination_is_program_files") \
  X( 19, kNotEnoughSpace,                "not_enough_space") \
  X( 20, kQuestionCaption,               "question_caption") \
  X( 21, kErrorCaption,                  "error_caption") \
  X( 22, kFolderExists,                  "folder_exists") \
  X( 23, kFolderMissing,                 "folder_missing") \
  X( 24, kDestinationCaption,            "destination_caption") \
  X( 25, kCreateFolderFailed,            "create_folder_failed") \
  X( 26, kStatusFinishing,               "status_finishing") \
  X( 28, kCancelQuestion,                "cancel_question") \
  X( 29, kStatusReading,                 "status_reading") \
  X( 30, kDestinationNotAscii,           "destination_not_ascii") \
  X( 31, kFailurePrefix,                 "failure_prefix") \
  X( 32, kStatusRegistering,             "status_registering") \
  X( 33, kUninstallerShortcutName,       "uninstaller_shortcut_name") \
  X( 34, kUninstallCompleteCaption,      "uninstall_complete_caption") \
  X( 35, kDeleteChangedCaption,          "delete_changed_caption") \
  X( 36, kStatusComplete,                "status_complete") \
  X( 37, kRestartQuestion,               "restart_question") \
  X( 38, kShortcutNameFormat,            "shortcut_name_format") \
  X( 39, kProgressText,                  "progress_text") \
  X( 40, kErrorsQuestion,                "errors_question") \
  X( 41, kErrorsCaption,                 "errors_caption") \
  X( 42, kSummaryText,                   "summary_text") \
  X( 43, kSummaryCaption,                "summary_caption") \
  X( 44, kLicenseCaption,                "license_caption") \
  X( 45, kLicenseAcceptButton,           "license_accept_button") \
  X( 46, kLicenseCancelButton,           "license_cancel_button") \
  X( 47, kLicenseText,                   "license_text") \
  X( 48, kNextButton,                    "next_button") \
  X( 49, kCancelButton,                  "cancel_button") \
  X( 50, kReadmeCaption,                 "readme_caption") \
  X( 51, kReadmeText,                    "readme_text") \
  X( 52, kBrowseButton,                  "browse_button") \
  X( 53, kUninstallConfirm,              "uninstall_confirm") \
  X( 54, kProgressTitle,                 "progress_title") \
  X( 55, kUninstallCaption,              "uninstall_caption") \
  X( 56, kRemoveFontQuestion,            "remove_font_question") \
  X( 57, kRemoveFontCaption,             "remove_font_caption") \
  X( 58, kDeleteFailed,                  "delete_failed") \
  X( 59, kDeleteChangedQuestion,         "delete_changed_question") \
  X( 61, kSystemRefused,                 "system_refused") \
  X( 62, kStatusChecking,                "status_checking") \
  X( 63, kLicenseTableText,              "license_table_text") \
  X( 64, kReadmeTableText,               "readme_table_text") \
  X( 65, kSetupCaption,                  "setup_caption") \
  X( 66, kNetworkRefused,                "network_refused") \
  X( 67, kStatusRemovingFonts,           "status_removing_fonts") \
  X( 68, kStatusRemovingLog,             "status_removing_log") \
  X( 69, kStatusRemovingRegistry,        "status_removing_registry") \
  X( 70, kStatusPreparingUninstall,      "status_preparing_uninstall") \
  X( 71, kUninstallProgressText,         "uninstall_progress_text") \
  X( 72, kOldVersionQuestion,            "old_version_question") \
  X( 73, kFolderNotWritable,             "folder_not_writable") \
  X( 74, kUninstallRestartQuestion,      "uninstall_restart_question") \
  X( 77, kStatusRegisteringFile,         "status_registering_file") \
  X( 78, kStatusRegistry,                "status_registry") \
  X( 79, kYesButton,                     "yes_button") \
  X( 80, kNoButton,                      "no_button") \
  X( 81, kWrongBitness,                  "wrong_bitness") \
  X( 82, kLanguageText,                  "language_text") \
  X( 83, kSummaryOpen1,                  "summary_open1") \
  X( 84, kSummaryRun,                    "summary_run") \
  X( 85, kSummaryViewLog,                "summary_view_log") \
  X( 86, kLogShortcutName,               "log_shortcut_name") \
  X( 87, kSummaryOpen2,                  "summary_open2") \
  X( 88, kStartMenuText,                 "start_menu_text") \
  X( 89, kStartMenuCaption,              "start_menu_caption") \
  X( 90, kInstallButton,                 "install_button") \
  X( 91, kAnotherInstallation,           "another_installation") \
  X( 92, kSpaceRequiredLabel,            "space_required_label") \
  X( 93, kSpaceFreeLabel,                "space_free_label") \
  X( 94, kLanguageCaption,               "language_caption") \
  X( 95, kOkButton,                      "ok_button") \
  X( 96, kUnsuitableDrive,               "unsuitable_drive") \
  X( 97, kStatusRestorePoint,            "status_restore_point") \
  X( 98, kInstallationCancelled,         "installation_cancelled") \
  X( 99, kCloseProgramQuestion,          "close_program_question") \
  X(100, kRetryButton,                   "retry_button") \
  X(101, kUninstallationCancelled,       "uninstallation_cancelled") \
  X(103, kGreetingCaption,               "greeting_caption") \
  X(104, kUninstallButton,               "uninstall_button") \
  X(105, kGreetingLinkText,              "greeting_link_text") \
  X(106, kDowngradeRefused,              "downgrade_refused") \
  X(107, kCloseProgramQuestionUninstall, "close_program_question_uninstall") \
  X(108, kStatusRemovingPackages,        "status_removing_packages") \
  X(111, kCancelCaption,                 "cancel_caption") \
  X(112, kRequiredProductTooOld,         "required_product_too_old") \
  X(113, kStatusStarting,                "status_starting")

// Wrapped in a struct so that the short names stay out of the namespace,
// while TextId::kWrongBitness still converts to the int that configText takes.
struct TextId {
  enum : int32_t {
#define CAVALON_TEXT_ID_ENUMERATOR(number, constant, key) constant = number,
    CAVALON_TEXT_IDS(CAVALON_TEXT_ID_ENUMERATOR)
#undef CAVALON_TEXT_ID_ENUMERATOR
  };
};

struct TextIdName {
  int32_t number;
  std::string_view key;
};

inline constexpr TextIdName kTextIdNames[] = {
#define CAVALON_TEXT_ID_ROW(number, constant, key) {number, key},
    CAVALON_TEXT_IDS(CAVALON_TEXT_ID_ROW)
#undef CAVALON_TEXT_ID_ROW
};

// The project key of text `number`; empty for a number without a name
// (the project file then calls it "text_<number>").
constexpr std::string_view text_id_key(int32_t number) {
  for (const TextIdName& t : kTextIdNames)
    if (t.number == number) return t.key;
  return {};
}

}  // namespace cavalon
