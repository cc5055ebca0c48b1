// Undoing the product's file associations: every default value the
// installation replaced was kept in the same key under the backup name
// (the product's name and " Backup"); the uninstaller writes it back and
// deletes the backup, and removes what the installation made itself.
//
//   HKCR\.dmo  (default) "Demo.Document", "Demo Backup" = "txtfile"
//   -> HKCR\.dmo (default) "txtfile"; HKCR\Demo.Document gone
#pragma once

#include "core/collections.h"
#include "core/string.h"
#include "installer/state/configuration.h"

namespace cavalon {

// The value name under which a replaced default is kept: the product's
// name and " Backup", without backslashes, CR, LF and tabs (UTF-16). The
// installation writes it, the uninstaller restores from it.
//   L"Demo\\Pro\t2" -> L"DemoPro2 Backup"
String association_backup_name(const String& product_name);

// One association (extension, program identifier, verb, icon as
// Uninstall.DAT keeps them) below HKEY_CLASSES_ROOT, with `backup_name`
// (UTF-16). The extension key goes when the program identifier's key became
// empty and the extension had no backup to restore.
void restore_file_association(const FileAssociation& association, const String& backup_name);

// Every association, then the shell hears that associations changed.
void restore_file_associations(const Vector<FileAssociation>& associations, const String& product_name);

}  // namespace cavalon
