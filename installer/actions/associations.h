// The file associations of an installation: the extension's key below
// HKEY_CLASSES_ROOT names the file type, whose key gets the description,
// the icon and the verb with its command.
//
//   {extension "dmo", file type "Demo.Document", verb "open",
//    command "\"%InstallDir%\\demo.exe\" \"%1\""}
//   -> HKCR\.dmo            (default) "Demo.Document"
//      HKCR\.dmo\OpenWithProgids      Demo.Document = ""
//      HKCR\Demo.Document\shell\open\command  (default) "\"C:\Demo\demo.exe\" \"%1\""
//
// An empty file type name extends the type the extension already names; a
// name "!Demo.Document" does so too, and makes the named type only for an
// extension that has none. Every default value replaced by a different text
// is kept first in the same key under the backup name, for the uninstaller.
#pragma once

#include "core/string.h"
#include "installer/actions/installation_run.h"
#include "installer/uninstall/association_restore.h"  // association_backup_name

namespace cavalon {

// Unless the list is empty, or the target is removable and ProductFlags2 bit
// 17 is set: every association for the chosen language (or for all), each
// made as far as it goes and recorded in the journal (extension, the file
// type used, verb, icon); failures go to the log or the error report, and a
// crash inside the step ends it with "Crashed while installing
// associations.\r\n" in the error report. Then the shell hears that
// associations changed. Every key about to change is saved for the run's
// rollback.
void register_file_associations(InstallationRun& run);

}  // namespace cavalon
