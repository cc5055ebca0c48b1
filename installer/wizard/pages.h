// The wizard pages as the installation sequence calls them. Each returns
// whether the user went forward.
//
// The pages themselves come with the wizard: until then every launcher
// takes the page's default answer (forward, with the configured choice
// kept), so automatic and silent runs are complete. The must-uninstall
// dialog is real already: it decides whether an old version is removed.
#pragma once

#include "core/string.h"

namespace cavalon {

bool showLanguagePage();
bool showGreetingPage();
bool showLicensePage(const String& text);
bool showReadmePage(const String& text);
// `folder` holds the default on entry and the user's choice on return.
bool showDestinationPage(String& folder);
bool showStartMenuPage(String& folder);
void openProgressPage();
void closeProgressPage();

inline constexpr int kMustUninstallChoice = 1001;
inline constexpr int kMustUninstallCancel = 1003;
// Caption configText(21), text 9, buttons 104 (1001) and 49 (1003);
// closing the window counts as 1003.
int showMustUninstallDialog();

}  // namespace cavalon
