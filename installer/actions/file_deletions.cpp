/*
 * Binds a DeletionPass to the run and passes it the configured deletions; `expand`, the error
 * report and the flags refer to the run itself, so results land there directly.
 */
#include "installer/actions/file_deletions.h"

#include "installer/support/install_log.h"
#include "installer/uninstall/deferred_operations.h"

namespace cavalon {

bool delete_files_before_installing(InstallationRun& run) {
  DeletionPass pass;
  pass.installing = true;
  pass.installFolder = run.state.installPath;
  pass.expand = [&run](String& text) { run.expand(text); };
  pass.log = [](const String& text) { log_wide(text); };
  pass.errorReport = &run.state.ErrorReport;
  pass.productFlags = &run.state.productFlags;
  return process_file_deletions(run.settings.fileDeletions, pass);
}

}  // namespace cavalon
