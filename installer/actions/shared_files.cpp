#include "installer/actions/shared_files.h"

#include "format/product_flags.h"
#include "installer/uninstall/shared_file_references.h"
#include "installer/wizard/progress.h"

namespace cavalon {

void count_shared_files(InstallationRun& run) {
  // Without an uninstaller nobody would ever release the references; on a
  // removable target the shared files are the product's own.
  if (!run.has(flags::kUninstaller) || run.state.destinationRemovable) return;
  // A product without shared files has nothing to count: a table the system
  // lacks is then no error of this installation.
  if (run.journal.shared_files().count() == 0) return;
  RegistryKey table;
  if (!open_shared_dlls_key(table, kRegistryReadWrite)) {
    run.state.ErrorReport.append("Registry error: unable to increment shared file reference counts.\r\n\r\n");
    return;
  }
  add_shared_file_references(table, run.journal.shared_files(), run.state.sharedFiles);
  table.close_all();
  setProgressStep(93);
}

}  // namespace cavalon
