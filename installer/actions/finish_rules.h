// The decisions of the end of an installation, as plain data: which
// completion message applies, whether the machine restarts, and which
// folders are left empty enough to go.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "installer/state/configuration.h"
#include "installer/state/run_state.h"

namespace cavalon {

// The first that applies of upgrade, downgrade, installation over an
// existing installation, first installation (may be empty: nothing shown).
const String& completion_message(const InstallationSettings& settings, const RunState& state);

enum class RestartDecision {
  kNone,     // no restart required (ProductFlags bit 14 clear)
  kRestart,  // without a question: automatic mode (unless bit 41), or silent
  kAsk,      // the restart question decides
};
RestartDecision decide_restart(uint64_t product_flags, bool automatic, bool silent);

// True when `folder` exists and holds nothing but, at most, "thumbs.db" and
// "desktop.ini" (any letter case): the folder may go.
bool holds_only_folder_clutter(const String& folder);

// Deletes such a folder with its clutter; any other folder stays as it is.
// Example: C:\App with only Desktop.ini -> gone; with readme.txt too -> kept.
void remove_folder_if_left_empty(const String& folder);

}  // namespace cavalon
