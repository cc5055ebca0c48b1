// The wizard pages as the installation sequence and the uninstaller call
// them. Each is a modal dialog from the program's templates, in the layout
// style that pageStyles gives it, with every text from configText. Each
// launcher returns whether the user went forward.
#pragma once

#include <functional>

#include <cstdint>

#include "core/string.h"
#include "installer/state/configuration.h"

namespace cavalon {

// The language list; every change of selection re-labels the page at once,
// and the choice (currentLanguage) is kept only when the page ends with the
// forward button or a double click.
bool showLanguagePage();
// configText(1) with the link of text 105 and greetingLink; style 0 asks the
// same in an OK/Cancel box. `onLinkClicked` runs after the shell has opened
// the link's address.
bool showGreetingPage(std::function<void()> onLinkClicked = nullptr);

// The caption of every page: the configured one with its placeholders
// replaced, set once by the run before the first page.
void setWizardCaption(const String& caption);
// One licence or read-me text (RTF, UTF-16 with byte-order mark, or ANSI).
bool showLicensePage(const String& text);
bool showReadmePage(const String& text);

// The bytes an installation into `folder` needs (it depends on the drive's
// cluster size); the destination page asks again whenever the text changes.
using RequiredSpaceEstimate = std::function<uint64_t(const wchar_t* folder)>;
// `folder` holds the default on entry and the user's choice on return.
bool showDestinationPage(String& folder, RequiredSpaceEstimate requiredSpace = nullptr);
// Forward is enabled only for an acceptable folder name (page_layout.h).
bool showStartMenuPage(String& folder);

// The modeless progress page (placed by progressPlacement); Cancel asks
// askCancel() unless this is an uninstallation or ProductFlags bit 21 is
// set. The page refuses to let the Windows session end while it is open.
void openProgressPage(bool uninstallation = false);
void closeProgressPage();

// Which of the summary's check boxes apply and how they start.
struct SummaryOptions {
  bool showRun = false, runChecked = false;
  bool showOpenFirst = false, openFirstChecked = false;
  bool showOpenSecond = false, openSecondChecked = false;
  bool showViewLog = false;  // always starts unchecked
};
// The options as the configuration gives them: a box for each non-empty
// finishRun, finishOpen1, finishOpen2, the log box with ProductFlags bit 57,
// initial checks from ProductFlags2 bits 2-4.
SummaryOptions summary_options(const InstallationSettings& settings);
// What the user chose; all false when the page was closed without OK.
struct SummaryChoices {
  bool openFirst = false;
  bool run = false;
  bool viewLog = false;
  bool openSecond = false;
};
SummaryChoices showSummaryPage(const SummaryOptions& options);

inline constexpr int kMustUninstallChoice = 1001;
inline constexpr int kMustUninstallCancel = 1003;
// Caption configText(21), text 9, buttons 104 (1001) and 49 (1003);
// closing the window counts as 1003.
int showMustUninstallDialog();

// The uninstaller's support offer: 1001 when the user accepts, else 1003.
// An empty label keeps the template's ("Get Support", "Uninstall").
inline constexpr int kSupportOfferAccept = 1001;
int showSupportOfferDialog(const String& caption, const String& text, const String& acceptLabel,
                           const String& declineLabel);

}  // namespace cavalon
