/*
 * Turns settings, run state and the file system into end-of-installation answers. The first two
 * functions are pure chains of early returns, so the order of their tests is the rule itself. The
 * folder functions work as a pair: the check must pass before the removal deletes anything.
 */
#include "installer/actions/finish_rules.h"

#include <windows.h>

#include "core/file_ops.h"
#include "core/handle.h"
#include "core/paths.h"
#include "format/product_flags.h"

namespace cavalon {

const String& completion_message(const InstallationSettings& settings, const RunState& state) {
  if (state.isUpgrade) return settings.completionUpgrade;
  if (state.isDowngrade) return settings.completionDowngrade;
  if (state.existingInstall) return settings.completionReinstall;
  return settings.completionFirstInstall;
}

RestartDecision decide_restart(uint64_t product_flags, bool automatic, bool silent) {
  if ((product_flags & flags::kRestartRequired) == 0) return RestartDecision::kNone;
  // An automatic run with the ask flag falls through to the silent test, so silence still wins
  // over asking.
  if (automatic && (product_flags & flags::kAskRestartInAutomaticMode) == 0) return RestartDecision::kRestart;
  // A silent run answers its questions with yes.
  if (silent) return RestartDecision::kRestart;
  return RestartDecision::kAsk;
}

bool holds_only_folder_clutter(const String& folder) {
  if (folder.empty()) return false;
  const DWORD attributes = GetFileAttributesW(folder.wide());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it needs its own test.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  WIN32_FIND_DATAW entry;
  FindHandle find(FindFirstFileW(path::join(folder.wide(), L"*").wide(), &entry));
  if (!find) return false;
  do {
    const wchar_t* name = entry.cFileName;
    // In a do-while, continue still evaluates the condition, so the search moves on.
    if (lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0) continue;
    // A subfolder named thumbs.db counts as content.
    const bool clutter = !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         (lstrcmpiW(name, L"thumbs.db") == 0 || lstrcmpiW(name, L"desktop.ini") == 0);
    if (!clutter) return false;
  } while (FindNextFileW(find.get(), &entry));
  return true;
}

void remove_folder_if_left_empty(const String& folder) {
  if (!holds_only_folder_clutter(folder)) return;
  // remove_folder deletes thumbs.db and desktop.ini first.
  (void)remove_folder(folder.wide(), 0);
}

}  // namespace cavalon
