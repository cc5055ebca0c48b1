/*
 * Ties the words of a project to the numbers behind them: texts with their English wording, named
 * choices and flag bits. The tables are compile-time constants private to this code; the accessors
 * hand them out whole, and choices_of picks one by Form. choice_value and choice_name search such
 * a table in either direction, while check_format tests a text's printf conversions against the
 * argument letters kept beside each text. Nothing changes at run time, so the functions can be
 * called in any order.
 */
#include "authoring/catalog.h"

#include <array>
#include <string>

#include "format/file_kind.h"
#include "format/product_flags.h"
#include "format/text_ids.h"

namespace cavalon::authoring {
namespace {


// The project key comes with the number from format/text_ids.h.
#define TEXT(id, ...) TextName{TextId::id, text_id_key(TextId::id), __VA_ARGS__}
// After the id come the English text and, where the text is formatted, one letter per argument in
// the order of passing: "s" a text, "d" a number, "c" a character. The letters must agree with the
// conversions, as in kDriveNotReady, where "%c" goes with "c". Placeholders such as <product> are
// not conversions and get no letter. An empty English text means that there is no built-in
// wording; kCorruptInstaller still carries "d", so a text given for it can be checked. In
// kRequiredProductTooOld both arguments are texts, so check_format cannot notice when a
// translation swaps them.
constexpr TextName kTexts[] = {
    TEXT(kBackgroundTitle, "<product> Setup"),
    TEXT(kGreeting, "Welcome to the installation of <product>.\n\nIt is recommended that you close all other programs before continuing."),
    TEXT(kAlreadyInstalledCaption, "<product> is already installed"),
    TEXT(kInstalledState, "<product> is already installed on this computer."),
    TEXT(kInstalledSameVersion, "This version of <product> is already installed on this computer."),
    TEXT(kInstalledOlderVersion, "An older version of <product> is installed on this computer."),
    TEXT(kInstalledNewerVersion, "A newer version of <product> is installed on this computer."),
    TEXT(kAlreadyInstalledQuestion, "%s\n\nInstallation folder: %s\n\nDo you want to continue?", "ss"),
    TEXT(kStatusPreparing, "Preparing the installation..."),
    TEXT(kMustUninstall, "The installed version of <product> must be uninstalled before this version can be installed."),
    TEXT(kUninstallErrors, "The uninstallation finished with errors:\n\n%s", "s"),
    TEXT(kDestinationText, "Setup will install <product> in the following folder. To choose a different folder, click Browse."),
    TEXT(kRequiredProductMissing, "<product> requires %s, which is not installed.", "s"),
    TEXT(kCorruptInstaller, "", "d"),
    TEXT(kInvalidDestination, "The destination folder is not a valid path:"),
    TEXT(kUninstallComplete, "<product> has been removed from your computer."),
    TEXT(kDriveNotReady, "Drive %c: is not ready.", "c"),
    TEXT(kDestinationIsRoot, "Please choose a folder, not the root of a drive."),
    TEXT(kDestinationIsProgramFiles, "Please choose a folder inside %s, not the folder itself.", "s"),
    TEXT(kNotEnoughSpace, "There is not enough free space on the destination drive.\n\nAvailable: %s\nRequired: %s\n\nDo you want to continue anyway?", "ss"),
    TEXT(kQuestionCaption, "<product> Setup"),
    TEXT(kErrorCaption, "Error"),
    TEXT(kFolderExists, "The folder\n%s\nalready exists. Do you want to install into it?", "s"),
    TEXT(kFolderMissing, "The folder\n%s\ndoes not exist. Do you want to create it?", "s"),
    TEXT(kDestinationCaption, "Destination Folder"),
    TEXT(kCreateFolderFailed, "The folder could not be created:"),
    TEXT(kStatusFinishing, "Finishing the installation..."),
    TEXT(kCancelQuestion, "Do you want to cancel the installation?"),
    TEXT(kStatusReading, "Reading the installation data..."),
    TEXT(kDestinationNotAscii, "The destination path may contain plain ASCII characters only."),
    TEXT(kFailurePrefix, "Failed:"),
    TEXT(kStatusRegistering, "Registering <product>..."),
    TEXT(kUninstallerShortcutName, "Uninstall <product>"),
    TEXT(kUninstallCompleteCaption, "<product> Uninstall"),
    TEXT(kDeleteChangedCaption, "Remove File"),
    TEXT(kStatusComplete, "The installation is complete."),
    TEXT(kRestartQuestion, "The computer must be restarted to complete the installation. Restart now?"),
    TEXT(kShortcutNameFormat, "%s", "s"),
    TEXT(kProgressText, "Please wait while <product> is being installed."),
    TEXT(kErrorsQuestion, "The installation finished with errors. They are listed in\n%s\n\nDo you want to open the log now?", "s"),
    TEXT(kErrorsCaption, "Installation Errors"),
    TEXT(kSummaryText, "<product> has been installed successfully."),
    TEXT(kSummaryCaption, "Installation Complete"),
    TEXT(kLicenseCaption, "Licence Agreement"),
    TEXT(kLicenseAcceptButton, "I &Agree"),
    TEXT(kLicenseCancelButton, "Cancel"),
    TEXT(kLicenseText, "Please read the following licence agreement. You must accept it to install <product>."),
    TEXT(kNextButton, "&Next >"),
    TEXT(kCancelButton, "Cancel"),
    TEXT(kReadmeCaption, "Read Me"),
    TEXT(kReadmeText, "Please read the following information."),
    TEXT(kBrowseButton, "B&rowse..."),
    TEXT(kUninstallConfirm, "Do you want to remove <product> and all of its components?"),
    TEXT(kProgressTitle, "Installing <product>"),
    TEXT(kUninstallCaption, "<product> Uninstall"),
    TEXT(kRemoveFontQuestion, "Remove the font %s?", "s"),
    TEXT(kRemoveFontCaption, "Remove Font"),
    TEXT(kDeleteFailed, "Could not delete:"),
    TEXT(kDeleteChangedQuestion, "The file %s was changed after the installation. Remove it anyway?", "s"),
    TEXT(kSystemRefused, "<product> cannot be installed on %s.", "s"),
    TEXT(kStatusChecking, "Checking the installation data..."),
    TEXT(kLicenseTableText, ""),
    TEXT(kReadmeTableText, ""),
    TEXT(kSetupCaption, "<product> Setup"),
    TEXT(kNetworkRefused, "Network folders cannot be used as the destination."),
    TEXT(kStatusRemovingFonts, "Removing fonts..."),
    TEXT(kStatusRemovingLog, "Removing the installation log..."),
    TEXT(kStatusRemovingRegistry, "Removing registry entries..."),
    TEXT(kStatusPreparingUninstall, "Preparing the uninstallation..."),
    TEXT(kUninstallProgressText, "Please wait while <product> is being removed."),
    TEXT(kOldVersionQuestion, "The installed version of <product> is too old to be upgraded directly. Continue anyway?"),
    TEXT(kFolderNotWritable, "The folder %s cannot be written to. Please choose another folder.", "s"),
    TEXT(kUninstallRestartQuestion, "The computer must be restarted to finish removing <product>. Restart now?"),
    TEXT(kStatusRegisteringFile, "Registering <file>..."),
    TEXT(kStatusRegistry, "Updating the registry..."),
    TEXT(kYesButton, "&Yes"),
    TEXT(kNoButton, "&No"),
    TEXT(kWrongBitness, "<product> requires a %d-bit version of Windows.", "d"),
    TEXT(kLanguageText, "Please choose the language of the installation."),
    TEXT(kSummaryOpen1, "Show the documentation"),
    TEXT(kSummaryRun, "Start <product>"),
    TEXT(kSummaryViewLog, "Show the installation log"),
    TEXT(kLogShortcutName, "Installation Log"),
    TEXT(kSummaryOpen2, "Show the release notes"),
    TEXT(kStartMenuText, "Choose the Start menu folder for the shortcuts of <product>."),
    TEXT(kStartMenuCaption, "Start Menu Folder"),
    TEXT(kInstallButton, "&Install"),
    TEXT(kAnotherInstallation, "Another installation is running. Please wait until it has finished, then try again."),
    TEXT(kSpaceRequiredLabel, "Space required:"),
    TEXT(kSpaceFreeLabel, "Space available:"),
    TEXT(kLanguageCaption, "Language"),
    TEXT(kOkButton, "OK"),
    TEXT(kUnsuitableDrive, "Drive %c: cannot be used as the destination.", "c"),
    TEXT(kStatusRestorePoint, "Creating a system restore point..."),
    TEXT(kInstallationCancelled, "The installation has been cancelled."),
    TEXT(kCloseProgramQuestion, "Please close %s to continue the installation.", "s"),
    TEXT(kRetryButton, "&Retry"),
    TEXT(kUninstallationCancelled, "The uninstallation has been cancelled."),
    TEXT(kGreetingCaption, "Welcome"),
    TEXT(kUninstallButton, "&Uninstall"),
    TEXT(kGreetingLinkText, ""),
    TEXT(kDowngradeRefused, "Versions older than %s cannot be installed over the installed version of <product>.", "s"),
    TEXT(kCloseProgramQuestionUninstall, "Please close %s to continue the uninstallation.", "s"),
    TEXT(kStatusRemovingPackages, "Removing Windows Installer packages..."),
    TEXT(kCancelCaption, "Cancelled"),
    TEXT(kRequiredProductTooOld, "<product> requires version %s or later of %s.", "ss"),
    TEXT(kStatusStarting, "Starting the installation..."),
};
#undef TEXT

// The names are labels, not numbers to be converted: "64" has the value 1 and "32" the value 2.
constexpr Choice kBitness[] = {{"any", 0}, {"64", 1}, {"32", 2}};
constexpr Choice kAutomaticMode[] = {{"command_line", 0}, {"on", 1}, {"off_unless_silent", 2}};
constexpr Choice kShortcutMode[] = {{"current_user", 0}, {"all_users", 1}};
constexpr Choice kSharedBase[] = {{"product_bitness", 0}, {"common_app_data", 1}, {"common_files", 2}, {"common_files_x86", 3}};
constexpr Choice kPictureFrame[] = {{"none", 0}, {"sunken", 1}, {"thin", 2}, {"sunken_in_style_1", 3}};
// Counts along the top row and then the bottom one, so for a value v above 0 the row is (v - 1) /
// 3 and the column (v - 1) % 3. bottom_centre is 5, which gives row 1 and column 1.
constexpr Choice kPosition[] = {{"none", 0},        {"top_left", 1},      {"top_centre", 2},  {"top_right", 3},
                                {"bottom_left", 4}, {"bottom_centre", 5}, {"bottom_right", 6}};
constexpr Choice kStretchMode[] = {{"stretch", 0}, {"fit", 1}, {"centre", 2}, {"tile", 3}};
constexpr Choice kHorizontal[] = {{"unchanged", 0}, {"left", 1}, {"right", 2}, {"centre", 3}};
// The values are multiples of 8 and leave the low three bits free, while those of kHorizontal need
// only the low two. One of each therefore fits into a single number without overlap: right (2) and
// bottom (16) make 18.
constexpr Choice kVertical[] = {{"unchanged", 0}, {"top", 8}, {"bottom", 16}, {"centre", 24}};
// These are not the SW_ constants of Windows, where SW_SHOWMAXIMIZED is 3; a value from here
// cannot be passed to ShowWindow as it is.
constexpr Choice kShow[] = {{"normal", 0}, {"minimized", 1}, {"maximized", 2}};
// The same numbers as sz, expand_sz and dword in kRegistryType.
constexpr Choice kUninstallValueType[] = {{"text", 1}, {"expand_text", 2}, {"number", 4}};
// The values are the REG_ type numbers of Windows, hence the jump from 4 to 11 (REG_QWORD). They
// must not be renumbered to close the gap.
constexpr Choice kRegistryType[] = {{"sz", 1}, {"expand_sz", 2}, {"binary", 3}, {"dword", 4}, {"qword", 11}};
// A plain enumeration, not a set of bits. That 3 equals 1 | 2 fits its name, but 6 is
// write_if_absent and not a mix of delete (4) and remove_on_uninstall (2).
constexpr Choice kRegistryAction[] = {{"write", 1},  {"remove_on_uninstall", 2},     {"write_remove_on_uninstall", 3},
                                      {"delete", 4}, {"delete_and_on_uninstall", 5}, {"write_if_absent", 6}};
constexpr Choice kAssociationType[] = {{"normal", 0}, {"default_verb", 1}, {"open_with", 2}};
constexpr Choice kCloseAction[] = {{"close", 0}, {"quit", 1}, {"ask", 2}, {"terminate", 3}};
// Values 1 to 3 compare a date and 4 to 6 a size, in both groups in the order equal, lower bound,
// upper bound.
constexpr Choice kDeletionCondition[] = {{"none", 0},        {"date_equals", 1},   {"date_not_before", 2},
                                         {"date_not_after", 3}, {"size_equals", 4}, {"size_at_least", 5},
                                         {"size_at_most", 6}};
// Each system has a bit of its own, so several can be joined: win7 and win8 together are 0x1000 |
// 0x2000 = 0x3000. The last two entries lie above bit 15, so a set of them does not fit into 16
// bits. choice_name knows single bits only and finds no name for a joined value.
constexpr Choice kRefusedSystems[] = {
    {"other", 0x1},         {"win32s", 0x2},        {"win95", 0x4},        {"win98", 0x8},       {"winme", 0x10},
    {"nt3", 0x20},          {"nt4", 0x40},          {"win2000", 0x80},     {"winxp", 0x100},     {"server2003", 0x200},
    {"vista", 0x400},       {"server2008", 0x800},  {"win7", 0x1000},      {"win8", 0x2000},     {"server2012", 0x4000},
    {"win10", 0x8000},      {"server2016", 0x10000}, {"server2019", 0x20000}};
// Derived from kFileKindNames at compile time, in the same order and with the same length, so a
// kind added there appears here without a second edit. The cast turns the enumerator into the
// number that Choice holds.
constexpr auto kFileKind = [] {
  std::array<Choice, std::size(kFileKindNames)> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = {kFileKindNames[i].key, uint32_t(kFileKindNames[i].kind)};
  return out;
}();
constexpr Choice kOverwrite[] = {{"by_kind", 0}, {"skip", 1}, {"only_if_present", 2}, {"only_if_absent", 3},
                                 {"unless_existing_newer", 4}};
// The FILE_ATTRIBUTE_ bits of Windows, which can be joined. 0x10 is left out because there it
// marks a directory.
constexpr Choice kAttributes[] = {{"readonly", 0x1}, {"hidden", 0x2}, {"system", 0x4}, {"archive", 0x20}};

// The bits that the [flags] table names: every bit of the shared list
// except those that follow another setting.
constexpr size_t named_flag_count() {
  // Adds 1 for each bit with a key. The count is needed on its own because the size of the array
  // in kFlags must be known before the array is filled.
  size_t n = 0;
  for (const FlagBit& f : kFlagBits) n += !f.key.empty();
  return n;
}
// Copies the named bits in the order of kFlagBits. The test for an empty key must stay the same as
// in named_flag_count: if it let more bits through, the write past the end would stop the
// compilation, and if it let fewer through, blank entries would remain at the end.
constexpr auto kFlags = [] {
  std::array<FlagName, named_flag_count()> out{};
  size_t i = 0;
  for (const FlagBit& f : kFlagBits)
    if (!f.key.empty()) out[i++] = {f.key, f.word, f.bit, f.byDefault};
  return out;
}();

}  // namespace

// Refers to the constant table itself, so the span stays valid for the whole run; the same holds
// for text_names.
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

// Covers the forms whose value is one name out of a fixed table. The tables for placement,
// registry types and actions, refused systems, file kinds, overwriting and attributes are not
// reached from here, only through their own accessors.
Choices choices_of(Form form) {
  switch (form) {
    case Form::automatic_mode: return kAutomaticMode;
    case Form::shortcut_mode: return kShortcutMode;
    case Form::bitness: return kBitness;
    case Form::shared_base: return kSharedBase;
    case Form::stretch_mode: return kStretchMode;
    case Form::picture_frame: return kPictureFrame;
    case Form::position: return kPosition;
    case Form::deletion_condition: return kDeletionCondition;
    case Form::association_type: return kAssociationType;
    case Form::shortcut_show: return kShow;
    case Form::uninstall_value_type: return kUninstallValueType;
    case Form::close_action: return kCloseAction;
    // Any other form gets an empty table, in which choice_value finds nothing. Because of this
    // default the compiler does not warn when a new Form has no case, so a form with a table must
    // be added above by hand.
    default: return {};
  }
}

// Walks the text once and matches its conversions, from left to right, with the letters in
// arguments. Returns the first problem as a message, or nullopt when the text fits. Using fewer
// conversions than there are arguments is accepted; using more is not. For "%s %s" with "s" the
// first conversion takes the only letter, and the second gives "conversion 2 (%s) has no argument:
// the installer passes 1".
std::optional<std::string> check_format(std::string_view text, std::string_view arguments) {
  size_t used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t k = i + 1;
    if (k < text.size() && text[k] == '%') {
      // Stops on the second "%", so that the loop's own step moves past the pair and "100%%" uses
      // no argument.
      i = k;
      continue;
    }
    while (k < text.size() && std::string_view("-+ #0").find(text[k]) != std::string_view::npos) ++k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    // Digits after the point are optional, as in printf. A "*" for width or precision is not
    // skipped and so ends up in the default case below as an error; it would take an argument of
    // its own.
    if (k < text.size() && text[k] == '.') {
      ++k;
      while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    }
    while (k < text.size() && (text[k] == 'l' || text[k] == 'h')) ++k;
    // Runs from the "%" to the conversion letter, for the messages. When the text ends early, k
    // equals text.size() and substr simply cuts the length, so this may stand before the test for
    // the end.
    const std::string conversion(text.substr(i, k + 1 - i));
    if (k >= text.size()) return "a \"%\" at the end; write \"%%\" for a percent sign";
    char kind = 0;
    // Reduces the letter to one of the three kinds used in arguments. Length prefixes were skipped
    // above and play no part: "%lu" and "%05d" are both of kind "d".
    switch (text[k]) {
      case 's': case 'S': kind = 's'; break;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': kind = 'd'; break;
      case 'c': case 'C': kind = 'c'; break;
      default: return "\"" + conversion + "\" is not a conversion the installer can fill; write \"%%\" for a percent sign";
    }
    if (used >= arguments.size())
      return "conversion " + std::to_string(used + 1) + " (" + conversion + ") has no argument: the installer passes " +
             std::to_string(arguments.size());
    // Position decides, not the set of kinds: "%d then %s" with "sd" already fails at conversion
    // 1, which takes a number where a text is passed.
    if (arguments[used] != kind) {
      static constexpr auto what = [](char c) { return c == 's' ? "a text" : c == 'd' ? "a number" : "a character"; };
      return "conversion " + std::to_string(used + 1) + " (" + conversion + ") takes " + what(kind) +
             ", the installer passes " + what(arguments[used]);
    }
    ++used;
    // Leaves i on the conversion letter, so the search for the next "%" goes on right behind it.
    i = k;
  }
  return std::nullopt;
}

// Names must match exactly, including case. The result is optional because 0 is an ordinary value
// in many tables, such as "none" in kPosition, and could not also mean that the name is unknown.
std::optional<uint32_t> choice_value(Choices choices, std::string_view name) {
  for (const Choice& c : choices)
    if (c.name == name) return c.value;
  return std::nullopt;
}

// The reverse of choice_value, for a value that stands in the table as it is. Joined bits are not
// split up: with kAttributes 0x2 gives "hidden", but 0x3 gives nullopt. If two entries shared a
// value, the first would win.
std::optional<std::string_view> choice_name(Choices choices, uint32_t value) {
  for (const Choice& c : choices)
    if (c.value == value) return c.name;
  return std::nullopt;
}

}  // namespace cavalon::authoring
