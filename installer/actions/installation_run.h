// The run context of an installation: what the sequence hands to each phase
// and each install action. The settings are the payload's, read once and
// never changed; everything the run decides or collects lives here.
//
//   InstallationRun run(installation_settings());
//   run.state.installPath = L"C:\\Apps\\Demo";     // a phase decides
//   run.phase_ended();                             // variables follow the
//   decision String text(L"%InstallDir%\\bin"); run.expand(text); //
//   L"C:\\Apps\\Demo\\bin" run.journal.record(JournalRecord::file(...));  // an
//   action leaves its undo record
//
// One run per process, owned by the installation sequence; the uninstaller
// owns a context of its own kind.
#pragma once

#include "core/collections.h"
#include "core/string.h"
#include "installer/actions/file_queues.h"
#include "installer/actions/install_rollback.h"
#include "installer/state/configuration.h"
#include "installer/state/run_state.h"
#include "installer/support/folders.h"
#include "installer/support/variables.h"
#include "installer/uninstall/uninstall_journal.h"
#include "installer/wizard/pages.h"

namespace cavalon {

// Folders the file loop has created or found already: most entries share
// their folder with the one before, and under Wine each existence check is a
// round trip to the server. Keys are UTF-16, lower-cased, without a
// trailing backslash.
class FolderCache {
 public:
  bool contains(const String& key) const { return folders_.find(key) != nullptr; }
  void add(const String& key) { folders_.set(key, true); }

 private:
  HashTable<bool, String> folders_{64};
};

class InstallationRun {
 public:
  explicit InstallationRun(const InstallationSettings& settings, const SystemSource& system = live_system());
  InstallationRun(const InstallationRun&) = delete;
  InstallationRun& operator=(const InstallationRun&) = delete;

  const InstallationSettings& settings;
  RunState state;
  FileQueues queues;
  FolderCache createdFolders;
  UninstallJournal journal;
  // What the file phase changed, for a run that ends early.
  InstallRollback rollback;
  // The summary page's answers, when it was shown.
  bool summaryShown = false;
  SummaryChoices summary;
  // Where the run's events go (the settings dump of the sequence); may be empty.
  void (*reportEvent)(const char* key, const String& text) = nullptr;

  bool has(uint64_t flag) const { return state.has(flag); }
  bool has2(uint32_t flag) const { return state.has2(flag); }

  // The installation variables as the run's decisions stand at the start of
  // the current phase; worked out on first use in each phase.
  const VariableState& variables();
  // Every phase ends here, so the next expansion sees what it decided.
  void phase_ended() { variablesCurrent_ = false; }
  // Installation variables, then the environment's (variables.h).
  void expand(String& text);
  // The 8-bit form takes and gives PathText.
  void expand_narrow(String& text8);
  // The system the run's folders are found on.
  const SystemSource& system() const { return system_; }

 private:
  const SystemSource& system_;
  VariableState variables_;
  bool variablesCurrent_ = false;
};

// What the installation variables read from a run: the configuration and
// the decisions so far. The installation and uninstall folders stay empty
// until a destination is chosen. The old version is that of the
// installation being overwritten: empty when the registered folder is gone,
// because that run installs anew. The desktop shortcut folder is the desktop
// of all users (shortcut mode 1) or of the current user, joined with the
// configured desktop folder name.
//
//   run.installPath = L"C:\\Apps\\Demo", settings.uninstallSubdir =
//   L"Uninstall"
//   -> install_folder L"C:\\Apps\\Demo", uninstall_folder
//   L"C:\\Apps\\Demo\\Uninstall"
VariableState variables_of_run(const InstallationSettings& settings, const RunState& run, const SystemSource& system);

}  // namespace cavalon
