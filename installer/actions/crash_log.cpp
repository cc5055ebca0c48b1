#include "installer/actions/crash_log.h"

#include "installer/support/os_name.h"

namespace cavalon {
namespace {

InstallationRun* g_crashed_run = nullptr;

String* crashed_run_log(InstallLogFacts& facts) {
  // Before the uninstall folder is known there is no place for the log: a
  // relative "Install.log" would land in whatever folder is current.
  if (!g_crashed_run || g_crashed_run->state.uninstallDataFolder.empty()) return nullptr;
  facts = install_log_facts(*g_crashed_run);
  return &g_crashed_run->state.ErrorReport;
}

}  // namespace

InstallLogFacts install_log_facts(const InstallationRun& run) {
  const RunState& state = run.state;
  InstallLogFacts facts;
  facts.uninstallFolder = state.uninstallDataFolder;
  facts.installLocation = state.installPath;
  // A registered folder that is gone was installed anew: nothing was overwritten.
  if (state.existingInstall) facts.overwrittenVersion = state.installedVersion;
  String os = os_name(kOsNameLong);
  os.to_wide();
  facts.operatingSystem = os;
  facts.productFlags = state.productFlags;
  return facts;
}

void finish_log_on_crash(InstallationRun& run) {
  g_crashed_run = &run;
  set_crash_log_source(crashed_run_log);
}

}  // namespace cavalon
