// The step after the file loop that counts the product's shared files in
// the system's table of shared-file references
// (installer/uninstall/shared_file_references.h).
//
//   run.state.sharedFiles = "\"C:\\Windows\\system32\\a.dll\"";  // the earlier installation's
//   // the loop recorded a.dll and b.ocx^ as shared files
//   count_shared_files(run);
//   // b.ocx counted once more; run.state.sharedFiles =
//   //   "\"C:\\Windows\\system32\\a.dll\";\"C:\\Windows\\system32\\b.ocx^\""
#pragma once

#include "installer/actions/installation_run.h"

namespace cavalon {

// Only with uninstall support (ProductFlags bit 2) and on a target that is
// not removable; otherwise nothing is touched. Extends run.state.sharedFiles,
// the text the registration stores as "SharedFiles": a file already there is
// not counted again, so calling the step twice counts nothing twice. A
// missing table is reported once in the error report and nothing is counted;
// without shared files the table is not looked at.
void count_shared_files(InstallationRun& run);

}  // namespace cavalon
