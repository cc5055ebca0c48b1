/*
 * Puts one association after another back below HKEY_CLASSES_ROOT. The extension's key comes
 * first, then the program identifier's key, worked from the inside out: icon, command, verb,
 * shell, and last the key itself. One key object walks the tree, going down with open_below and
 * back up with close, so each step down needs its close before the parent is used again. Whether
 * the extension got a saved default back is remembered until the end, where it decides if that key
 * is visited a second time.
 */
#include "installer/uninstall/association_restore.h"

#include <windows.h>
#include <shlobj.h>

#include "core/path_text.h"
#include "core/registry.h"

namespace cavalon {
namespace {

// The key's default value from the backup, which then goes; false when the
// key has no backup.
bool restore_default(RegistryKey& key, const String& backup) {
  // Existence is asked separately because a backup may hold an empty text, which must still count
  // as restored.
  if (!key.value_exists(backup.wide())) return false;
  const String previous = key.read_text(backup.wide());
  (void)key.write_text(L"", previous.wide());
  (void)key.delete_value(backup.wide());
  return true;
}

void restore_or_delete_default(RegistryKey& key, const String& backup) {
  // Without a backup nothing stood here before the installation, so the default is removed rather
  // than left behind.
  if (!restore_default(key, backup)) (void)key.delete_value(L"");
}

String text_of(const String& field8) { return path::to_wide(field8); }

}  // namespace

String association_backup_name(const String& product_name) {
  String name;
  for (int32_t i = 0; i < product_name.wide_length(); ++i) {
    const wchar_t c = product_name.wide()[i];
    if (c != L'\\' && c != L'\r' && c != L'\n' && c != L'\t') name.append(c);
  }
  return name.append(L" Backup");
}

void restore_file_association(const FileAssociation& a, const String& backup) {
  String extension = text_of(a.extension);
  if (extension.empty()) return;
  // "dmo" and ".dmo" both lead to the key ".dmo".
  if (extension.char_at(0) != L'.') extension.insert(0, L".");
  const String program = text_of(a.fileTypeName);
  const String verb = text_of(a.verb);
  bool extension_restored = false;

  RegistryKey key;
  if (key.open(HKEY_CLASSES_ROOT, extension.wide(), RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0) {
    extension_restored = restore_default(key, backup);
    if (verb.compare_nocase(L"open") == 0 &&
        key.open_below(L"OpenWithProgids", RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0) {
      (void)key.delete_value(program.wide());
      // The subkey is deleted by name through its parent, so the handle has to step back up first.
      key.close();
      (void)key.delete_subkey(L"OpenWithProgids", RegistryDeleteFlags::OnlyIfEmpty);
    }
    key.close_all();
  }
  // An empty name would open HKEY_CLASSES_ROOT itself, as it does for root below.
  if (program.empty()) return;
  if (key.open(HKEY_CLASSES_ROOT, program.wide(), RegistryOpenFlags::OpenOnly, kRegistryDelete) == 0) return;
  (void)restore_default(key, backup);
  if (!a.icon.empty() && key.open_below(L"DefaultIcon", RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0) {
    restore_or_delete_default(key, backup);
    // Asked while DefaultIcon is still the current key; after close the same call would answer for
    // the program identifier's key.
    const bool empty = key.is_empty();
    key.close();
    if (empty) (void)key.delete_subkey(L"DefaultIcon", RegistryDeleteFlags::OnlyIfEmpty);
  }
  if (key.open_below(L"shell", RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0) {
    restore_or_delete_default(key, backup);
    if (!verb.empty() && key.open_below(verb.wide(), RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0) {
      bool keep_verb = false;
      if (key.open_below(L"command", RegistryOpenFlags::OpenOnly, kRegistryDelete) != 0) {
        // A restored command belongs to whoever had the verb earlier, so its verb key stays.
        keep_verb = restore_default(key, backup);
        if (!keep_verb) (void)key.delete_value(L"");
        key.close();
      }
      key.close();
      if (!keep_verb) (void)key.delete_subkey(verb.wide());
    }
    const bool empty = key.is_empty();
    key.close();
    if (empty) (void)key.delete_subkey(L"shell", RegistryDeleteFlags::OnlyIfEmpty);
  }
  const bool program_empty = key.is_empty();
  key.close_all();
  // While anything is left in the program identifier's key, the extension may go on naming it.
  if (!program_empty) return;
  RegistryKey root;
  if (root.open(HKEY_CLASSES_ROOT, L"", RegistryOpenFlags::OpenOnly, kRegistryDelete) == 0) return;
  (void)root.delete_subkey(program.wide(), RegistryDeleteFlags::OnlyIfEmpty);
  if (extension_restored) return;
  // The extension's key may hold what others put there (ShellNew, other
  // programs' entries): only the default that names this program goes, and
  // the key only when nothing else is left in it.
  if (key.open(HKEY_CLASSES_ROOT, extension.wide(), RegistryOpenFlags::OpenOnly, kRegistryDelete) == 0) return;
  // With program "Demo.Document", a default of "demo.document" goes and "txtfile" stays.
  if (key.read_text(L"").compare_nocase(program.wide()) == 0) (void)key.delete_value(L"");
  const bool extension_empty = key.is_empty();
  key.close_all();
  if (extension_empty) (void)root.delete_subkey(extension.wide(), RegistryDeleteFlags::OnlyIfEmpty);
}

void restore_file_associations(const Vector<FileAssociation>& associations, const String& product_name) {
  const String backup = association_backup_name(product_name);
  for (int32_t i = 0; i < associations.count(); ++i) restore_file_association(associations.at(i), backup);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace cavalon
