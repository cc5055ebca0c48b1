#include "authoring/catalog.h"

namespace cavalon::authoring {
namespace {

using W = FlagWord;
constexpr FlagName kFlags[] = {
    {"must_uninstall_older", W::Product, 0, false},
    {"uninstaller_start_menu_shortcut", W::Product, 1, true},
    {"uninstaller", W::Product, 2, true},
    {"compress_archive", W::Product, 5, true},
    {"write_install_log", W::Product, 6, true},
    {"show_destination_page", W::Product, 7, true},
    {"single_instance", W::Product, 8, false},
    {"silent_uninstall", W::Product, 9, false},
    {"remove_install_folder_on_uninstall", W::Product, 10, false},
    {"replace_locked_new_files_at_restart", W::Product, 11, false},
    {"add_to_path", W::Product, 12, false},
    {"restart_required", W::Product, 14, false},
    {"uninstaller_background_bitmap", W::Product, 15, false},
    {"verify_written_files", W::Product, 18, false},
    {"clear_attributes_on_retry", W::Product, 19, false},
    {"detailed_log", W::Product, 20, false},
    {"no_progress_cancel", W::Product, 21, false},
    {"no_completion_message", W::Product, 22, false},
    {"pre_install_batch_hidden", W::Product, 23, false},
    {"post_install_batch_hidden", W::Product, 24, false},
    {"install_exit_batch_hidden", W::Product, 25, false},
    {"uninstall_before_batch_hidden", W::Product, 26, false},
    {"uninstall_after_batch_hidden", W::Product, 27, false},
    {"no_already_installed_question", W::Product, 28, false},
    {"no_background_window", W::Product, 29, false},
    {"confirm_destination_folder", W::Product, 31, false},
    {"verify_executable", W::Product, 32, false},
    {"uninstaller_desktop_shortcut", W::Product, 33, false},
    {"show_start_menu_page", W::Product, 34, true},
    {"error_boxes_in_automatic_mode", W::Product, 35, false},
    {"compare_installed_version", W::Product, 36, false},
    {"refuse_network_destination", W::Product, 37, false},
    {"uninstaller_shortcut_in_uninstall_folder", W::Product, 38, false},
    {"maximized_background", W::Product, 40, false},
    {"ask_restart_in_automatic_mode", W::Product, 41, false},
    {"keep_title_on_language_change", W::Product, 42, false},
    {"no_greeting_page", W::Product, 43, false},
    {"ask_before_old_upgrade", W::Product, 44, false},
    {"uninstall_restart_required", W::Product, 45, false},
    {"write_readme_files", W::Product, 46, false},
    {"write_license_files", W::Product, 47, false},
    {"hide_file_names", W::Product, 49, false},
    {"grant_folder_rights", W::Product, 50, false},
    {"show_progress_page", W::Product, 51, true},
    {"window_icons", W::Product, 52, true},
    {"restart_marker_file", W::Product, 53, false},
    {"keep_install_log_on_uninstall", W::Product, 54, false},
    {"refuse_removable_destination", W::Product, 55, false},
    {"portable_on_removable", W::Product, 56, false},
    {"offer_view_log", W::Product, 57, false},
    {"desktop_folder_defaults_to_product_name", W::Product, 58, false},
    {"install_log_shortcut", W::Product, 59, false},
    {"upgrade_batch_hidden", W::Product, 60, false},
    {"reinstall_batch_hidden", W::Product, 61, false},
    {"shared_folder_rights", W::Product, 62, false},
    {"reinstall_batch_same_version_only", W::Header, 0, false},
    {"restore_point", W::Header, 1, false},
    {"finish_run_checked", W::Header, 2, false},
    {"finish_open1_checked", W::Header, 3, false},
    {"finish_open2_checked", W::Header, 4, false},
    {"uninstaller_without_payload", W::Header, 5, true},
    {"pre_install_batch_titled", W::Header, 6, false},
    {"post_install_batch_titled", W::Header, 7, false},
    {"upgrade_batch_titled", W::Header, 8, false},
    {"reinstall_batch_titled", W::Header, 9, false},
    {"button_images", W::Header, 10, false},
    {"no_start_menu_on_removable", W::Header, 11, false},
    {"remove_install_path_source_on_uninstall", W::Header, 13, false},
    {"no_registry_on_removable", W::Header, 15, false},
    {"ascii_destination_only", W::Header, 16, false},
    {"no_associations_on_removable", W::Header, 17, false},
    {"uninstall_completion_message", W::Header, 18, false},
    {"no_firewall_on_removable", W::Header, 19, false},
    {"finish_run_without_shell", W::Header, 20, false},
};

constexpr TextName kTexts[] = {
    {0, "background_title", "<product> Setup"},
    {1, "greeting", "Welcome to the installation of <product>.\n\nIt is recommended that you close all other programs before continuing."},
    {2, "already_installed_caption", "<product> is already installed"},
    {3, "installed_state", "<product> is already installed on this computer."},
    {4, "installed_same_version", "This version of <product> is already installed on this computer."},
    {5, "installed_older_version", "An older version of <product> is installed on this computer."},
    {6, "installed_newer_version", "A newer version of <product> is installed on this computer."},
    {7, "already_installed_question", "%s\n\nInstallation folder: %s\n\nDo you want to continue?"},
    {8, "status_preparing", "Preparing the installation..."},
    {9, "must_uninstall", "The installed version of <product> must be uninstalled before this version can be installed."},
    {10, "uninstall_errors", "The uninstallation finished with errors:\n\n%s"},
    {11, "destination_text", "Setup will install <product> in the following folder. To choose a different folder, click Browse."},
    {12, "required_product_missing", "<product> requires %s, which is not installed."},
    {13, "corrupt_installer", ""},
    {14, "invalid_destination", "The destination folder is not a valid path:"},
    {15, "uninstall_complete", "<product> has been removed from your computer."},
    {16, "drive_not_ready", "Drive %c: is not ready."},
    {17, "destination_is_root", "Please choose a folder, not the root of a drive."},
    {18, "destination_is_program_files", "Please choose a folder inside %s, not the folder itself."},
    {19, "not_enough_space", "There is not enough free space on the destination drive.\n\nAvailable: %s\nRequired: %s\n\nDo you want to continue anyway?"},
    {20, "question_caption", "<product> Setup"},
    {21, "error_caption", "Error"},
    {22, "folder_exists", "The folder\n%s\nalready exists. Do you want to install into it?"},
    {23, "folder_missing", "The folder\n%s\ndoes not exist. Do you want to create it?"},
    {24, "destination_caption", "Destination Folder"},
    {25, "create_folder_failed", "The folder could not be created:"},
    {26, "status_finishing", "Finishing the installation..."},
    {28, "cancel_question", "Do you want to cancel the installation?"},
    {29, "status_reading", "Reading the installation data..."},
    {30, "destination_not_ascii", "The destination path may contain plain ASCII characters only."},
    {31, "failure_prefix", "Failed:"},
    {32, "status_registering", "Registering <product>..."},
    {33, "uninstaller_shortcut_name", "Uninstall <product>"},
    {34, "uninstall_complete_caption", "<product> Uninstall"},
    {35, "delete_changed_caption", "Remove File"},
    {36, "status_complete", "The installation is complete."},
    {37, "restart_question", "The computer must be restarted to complete the installation. Restart now?"},
    {38, "shortcut_name_format", "%s"},
    {39, "progress_text", "Please wait while <product> is being installed."},
    {40, "errors_question", "The installation finished with errors. They are listed in\n%s\n\nDo you want to open the log now?"},
    {41, "errors_caption", "Installation Errors"},
    {42, "summary_text", "<product> has been installed successfully."},
    {43, "summary_caption", "Installation Complete"},
    {44, "license_caption", "Licence Agreement"},
    {45, "license_accept_button", "I &Agree"},
    {46, "license_cancel_button", "Cancel"},
    {47, "license_text", "Please read the following licence agreement. You must accept it to install <product>."},
    {48, "next_button", "&Next >"},
    {49, "cancel_button", "Cancel"},
    {50, "readme_caption", "Read Me"},
    {51, "readme_text", "Please read the following information."},
    {52, "browse_button", "B&rowse..."},
    {53, "uninstall_confirm", "Do you want to remove <product> and all of its components?"},
    {54, "progress_title", "Installing <product>"},
    {55, "uninstall_caption", "<product> Uninstall"},
    {56, "remove_font_question", "Remove the font %s?"},
    {57, "remove_font_caption", "Remove Font"},
    {58, "delete_failed", "Could not delete:"},
    {59, "delete_changed_question", "The file %s was changed after the installation. Remove it anyway?"},
    {61, "system_refused", "<product> cannot be installed on %s."},
    {62, "status_checking", "Checking the installation data..."},
    {63, "license_table_text", ""},
    {64, "readme_table_text", ""},
    {65, "setup_caption", "<product> Setup"},
    {66, "network_refused", "Network folders cannot be used as the destination."},
    {67, "status_removing_fonts", "Removing fonts..."},
    {68, "status_removing_log", "Removing the installation log..."},
    {69, "status_removing_registry", "Removing registry entries..."},
    {70, "status_preparing_uninstall", "Preparing the uninstallation..."},
    {71, "uninstall_progress_text", "Please wait while <product> is being removed."},
    {72, "old_version_question", "The installed version of <product> is too old to be upgraded directly. Continue anyway?"},
    {73, "folder_not_writable", "The folder %s cannot be written to. Please choose another folder."},
    {74, "uninstall_restart_question", "The computer must be restarted to finish removing <product>. Restart now?"},
    {77, "status_registering_file", "Registering <file>..."},
    {78, "status_registry", "Updating the registry..."},
    {79, "yes_button", "&Yes"},
    {80, "no_button", "&No"},
    {81, "wrong_bitness", "<product> requires a %d-bit version of Windows."},
    {82, "language_text", "Please choose the language of the installation."},
    {83, "summary_open1", "Show the documentation"},
    {84, "summary_run", "Start <product>"},
    {85, "summary_view_log", "Show the installation log"},
    {86, "log_shortcut_name", "Installation Log"},
    {87, "summary_open2", "Show the release notes"},
    {88, "start_menu_text", "Choose the Start menu folder for the shortcuts of <product>."},
    {89, "start_menu_caption", "Start Menu Folder"},
    {90, "install_button", "&Install"},
    {91, "another_installation", "Another installation is running. Please wait until it has finished, then try again."},
    {92, "space_required_label", "Space required:"},
    {93, "space_free_label", "Space available:"},
    {94, "language_caption", "Language"},
    {95, "ok_button", "OK"},
    {96, "unsuitable_drive", "Drive %c: cannot be used as the destination."},
    {97, "status_restore_point", "Creating a system restore point..."},
    {98, "installation_cancelled", "The installation has been cancelled."},
    {99, "close_program_question", "Please close %s to continue the installation."},
    {100, "retry_button", "&Retry"},
    {101, "uninstallation_cancelled", "The uninstallation has been cancelled."},
    {103, "greeting_caption", "Welcome"},
    {104, "uninstall_button", "&Uninstall"},
    {105, "greeting_link_text", ""},
    {106, "downgrade_refused", "Versions older than %s cannot be installed over the installed version of <product>."},
    {107, "close_program_question_uninstall", "Please close %s to continue the uninstallation."},
    {108, "status_removing_packages", "Removing Windows Installer packages..."},
    {111, "cancel_caption", "Cancelled"},
    {112, "required_product_too_old", "<product> requires version %s or later of %s."},
    {113, "status_starting", "Starting the installation..."},
};

constexpr Choice kBitness[] = {{"any", 0}, {"64", 1}, {"32", 2}};
constexpr Choice kAutomaticMode[] = {{"command_line", 0}, {"on", 1}, {"off_unless_silent", 2}};
constexpr Choice kShortcutMode[] = {{"current_user", 0}, {"all_users", 1}};
constexpr Choice kSharedBase[] = {{"product_bitness", 0}, {"common_app_data", 1}, {"common_files", 2}, {"common_files_x86", 3}};
constexpr Choice kPictureFrame[] = {{"none", 0}, {"sunken", 1}, {"thin", 2}, {"sunken_in_style_1", 3}};
constexpr Choice kPosition[] = {{"none", 0},        {"top_left", 1},      {"top_centre", 2},  {"top_right", 3},
                                {"bottom_left", 4}, {"bottom_centre", 5}, {"bottom_right", 6}};
constexpr Choice kStretchMode[] = {{"stretch", 0}, {"fit", 1}, {"centre", 2}, {"tile", 3}};
constexpr Choice kHorizontal[] = {{"unchanged", 0}, {"left", 1}, {"right", 2}, {"centre", 3}};
constexpr Choice kVertical[] = {{"unchanged", 0}, {"top", 8}, {"bottom", 16}, {"centre", 24}};
constexpr Choice kShow[] = {{"normal", 0}, {"minimized", 1}, {"maximized", 2}};
constexpr Choice kUninstallValueType[] = {{"text", 1}, {"expand_text", 2}, {"number", 4}};
constexpr Choice kRegistryType[] = {{"sz", 1}, {"expand_sz", 2}, {"binary", 3}, {"dword", 4}, {"qword", 11}};
constexpr Choice kRegistryAction[] = {{"write", 1},  {"remove_on_uninstall", 2},     {"write_remove_on_uninstall", 3},
                                      {"delete", 4}, {"delete_and_on_uninstall", 5}, {"write_if_absent", 6}};
constexpr Choice kAssociationType[] = {{"normal", 0}, {"default_verb", 1}, {"open_with", 2}};
constexpr Choice kCloseAction[] = {{"close", 0}, {"quit", 1}, {"ask", 2}, {"terminate", 3}};
constexpr Choice kDeletionCondition[] = {{"none", 0},        {"date_equals", 1},   {"date_not_before", 2},
                                         {"date_not_after", 3}, {"size_equals", 4}, {"size_at_least", 5},
                                         {"size_at_most", 6}};
constexpr Choice kRefusedSystems[] = {
    {"other", 0x1},         {"win32s", 0x2},        {"win95", 0x4},        {"win98", 0x8},       {"winme", 0x10},
    {"nt3", 0x20},          {"nt4", 0x40},          {"win2000", 0x80},     {"winxp", 0x100},     {"server2003", 0x200},
    {"vista", 0x400},       {"server2008", 0x800},  {"win7", 0x1000},      {"win8", 0x2000},     {"server2012", 0x4000},
    {"win10", 0x8000},      {"server2016", 0x10000}, {"server2019", 0x20000}};
constexpr Choice kFileKind[] = {{"application", 0},     {"shared", 1},          {"font", 4},
                                {"startup_application", 5}, {"system_shared", 6}, {"system_com_server", 7},
                                {"system_type_library", 8}, {"versioned", 9},     {"driver_inf", 10},
                                {"msi_package", 11},    {"control_panel_applet", 12}};
constexpr Choice kOverwrite[] = {{"by_kind", 0}, {"skip", 1}, {"only_if_present", 2}, {"only_if_absent", 3},
                                 {"unless_existing_newer", 4}};
constexpr Choice kAttributes[] = {{"readonly", 0x1}, {"hidden", 0x2}, {"system", 0x4}, {"archive", 0x20}};

}  // namespace

std::span<const FlagName> flag_names() { return kFlags; }
std::span<const TextName> text_names() { return kTexts; }

Choices bitness_choices() { return kBitness; }
Choices automatic_mode_choices() { return kAutomaticMode; }
Choices shortcut_mode_choices() { return kShortcutMode; }
Choices shared_base_choices() { return kSharedBase; }
Choices picture_frame_choices() { return kPictureFrame; }
Choices position_choices() { return kPosition; }
Choices stretch_mode_choices() { return kStretchMode; }
Choices horizontal_placement_choices() { return kHorizontal; }
Choices vertical_placement_choices() { return kVertical; }
Choices shortcut_show_choices() { return kShow; }
Choices uninstall_value_type_choices() { return kUninstallValueType; }
Choices registry_type_choices() { return kRegistryType; }
Choices registry_action_choices() { return kRegistryAction; }
Choices association_type_choices() { return kAssociationType; }
Choices close_action_choices() { return kCloseAction; }
Choices deletion_condition_choices() { return kDeletionCondition; }
Choices refused_system_choices() { return kRefusedSystems; }
Choices file_kind_choices() { return kFileKind; }
Choices overwrite_choices() { return kOverwrite; }
Choices attribute_choices() { return kAttributes; }

std::optional<uint32_t> choice_value(Choices choices, std::string_view name) {
  for (const Choice& c : choices)
    if (c.name == name) return c.value;
  return std::nullopt;
}

std::optional<std::string_view> choice_name(Choices choices, uint32_t value) {
  for (const Choice& c : choices)
    if (c.value == value) return c.name;
  return std::nullopt;
}

}  // namespace cavalon::authoring
