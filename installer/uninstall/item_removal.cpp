/*
 * Carries out the file, registry and folder work of an uninstallation on one UninstallationRun
 * that the steps share. The item pass deletes files and registry entries as it meets them, gathers
 * folder names in run.folders and journals the files that would not go. The folder pass has to
 * follow it, because a folder can be removed only once its files are gone. The rewrite must follow
 * it too, since it writes out the journal and then clears its items.
 */
#include "installer/uninstall/item_removal.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/file_ops.h"
#include "core/file_queries.h"
#include "core/whole_file.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/registry_path.h"
#include "format/product_flags.h"
#include "installer/support/folders.h"
#include "installer/uninstall/deferred_operations.h"
#include "installer/uninstall/protected_folders.h"
#include "installer/uninstall/uninstall_data_digest.h"
#include "installer/uninstall/uninstall_ui.h"

namespace cavalon {
namespace {

constexpr int32_t kFolderLevels = 50;
constexpr int32_t kStartMenuLevels = 20;

String lower_ascii(const String& text8) {
  String lowered = text8;
  lowered.to_lower();
  return lowered;
}

void delete_registry_value(const String& path8, REGSAM view) {
  // "HKCU\Software\X\Name" or "\HKCU\...": the key, and the value named by the last part.
  RegistryPathParts parts;
  // A path that does not split into root, key and value name is skipped without a report, and so
  // is a key that does not open.
  if (!split_named_value_path(path::to_wide(path8).wide(), parts)) return;
  RegistryKey key;
  if (key.open(parts.root->key, parts.key.wide(), RegistryOpenFlags::OpenOnly, kRegistryReadWrite | view) == 0) return;
  (void)key.delete_value(parts.value_name.wide());
}

// Compares the text alone, ignoring case and a trailing backslash: "C:\App\" equals "c:\app", but
// "." and ".." are not resolved.
bool same_folder(const String& a, const String& b) {
  String x = a, y = b;
  x.remove_trailing(L'\\');
  y.remove_trailing(L'\\');
  return x.compare_nocase(y.wide()) == 0;
}

}  // namespace

ItemLineKind classify_item_line(const String& line8, String& name8) {
  name8 = line8;
  name8.trim();
  if (name8.empty()) return ItemLineKind::kEmpty;
  const char marker = name8.bytes()[0];
  ItemLineKind kind = ItemLineKind::kFile;
  if (marker == '~') kind = ItemLineKind::kFolder;
  if (marker == '!') kind = ItemLineKind::kRegistryValue;
  if (marker == '^') kind = ItemLineKind::kRegistryKey;
  if (marker == '*') kind = ItemLineKind::kRegistryKey64;
  // No second trim follows: "~ C:\App" keeps the space after its marker, and a lone "~" gives an
  // empty folder name, for which the level loop of remove_item_folders does nothing.
  if (kind != ItemLineKind::kFile) name8.erase(0, 1);
  return kind;
}

void sort_folders_longest_first(Vector<String>& folders) {
  std::vector<String> list;
  for (int32_t i = 0; i < folders.count(); ++i) list.push_back(folders.at(i));
  // A path below another is longer than it, so this order puts "C:\App\doc" (10 characters) before
  // "C:\App" (6), and a parent is tried after its listed subfolders.
  std::stable_sort(list.begin(), list.end(),
                   [](const String& a, const String& b) { return a.wide_length() > b.wide_length(); });
  folders.clear();
  for (const String& folder : list) folders.append(folder);
}

bool is_never_removed_folder(const String& folder) { return is_protected_folder(live_system(), folder); }

void remove_uninstall_items(UninstallationRun& run) {
  set_uninstall_progress(10);
  run.journal.clear_items();
  const Vector<String>& lines = run.data.itemLines;
  const int32_t total = lines.count() > 0 ? lines.count() : 1;
  for (int32_t i = 0; i < lines.count(); ++i) {
    String name8;
    // Here "continue" goes on to the next line, while "break" leads to the file code below the
    // switch. The registry cases drop their results, so a failed deletion reaches neither the
    // error report nor the journal.
    switch (classify_item_line(lines.at(i), name8)) {
      case ItemLineKind::kEmpty:
        continue;
      case ItemLineKind::kFolder:
        run.folders.append(path::to_wide(name8));
        continue;
      case ItemLineKind::kRegistryValue:
        delete_registry_value(name8, 0);
        continue;
      case ItemLineKind::kRegistryKey:
        (void)RegistryKey().delete_key_path(name8.bytes());
        continue;
      case ItemLineKind::kRegistryKey64:
        (void)RegistryKey().delete_key_path(name8.bytes(), 0, kRegistryView64);
        continue;
      case ItemLineKind::kFile:
        break;
    }
    const String path = path::to_wide(name8);
    if (!run.has(flags::kHideFileNames)) set_uninstall_status_text(path);
    // With 4 lines the bar shows 11, 31, 51 and 71; since i stays below total, the result is at
    // most 91. The 64-bit product keeps 81 * i from overflowing.
    set_uninstall_progress(11 + int32_t(int64_t(81) * i / total));
    // A file that is already gone counts as neither deleted nor failed: it enters neither
    // deletedFiles nor the journal.
    if (!file_exists(path.wide())) continue;
    if (delete_file(path.wide(), 0)) {
      run.deletedFiles.append(lower_ascii(name8));
      continue;
    }
    String line = run.message(58);
    line.to_narrow();
    run.report(line);
    run.report(String(" "));
    run.report(name8);
    run.report(String("\r\n"));
    (void)run.journal.record(JournalRecord::item(JournalKind::File, name8.bytes()));
  }
  set_uninstall_progress(92);
  cancel_pending_operations(run.deletedFiles, nullptr);
  DeletionPass pass;
  pass.installing = false;
  pass.installFolder = run.installFolder;
  pass.expand = [&run](String& text) { run.expand(text); };
  pass.errorReport = &run.errorReport;
  pass.productFlags = &run.productFlags;
  (void)process_file_deletions(run.data.sections.fileDeletions, pass);
  set_uninstall_progress(93);
}

void remove_item_folders(UninstallationRun& run) {
  sort_folders_longest_first(run.folders);
  for (int32_t i = 0; i < run.folders.count(); ++i) {
    String folder = run.folders.at(i);
    if (!run.has(flags::kHideFileNames)) set_uninstall_status_text(folder);
    for (int32_t level = 0; level < kFolderLevels && !folder.empty(); ++level) {
      // Ends this climb, not the list. With C:\App as the installation folder, "C:\App\doc\en"
      // goes first, then "C:\App\doc" if that left it empty, and C:\App stops the climb.
      if (same_folder(folder, run.installFolder) || is_never_removed_folder(folder)) break;
      if (!remove_folder(folder.wide(), 0)) break;
      folder = path::parent(folder.wide());
    }
  }
}

void rewrite_uninstall_data(UninstallationRun& run) {
  // What the deletions could not do yet stays for the next attempt.
  for (int32_t i = 0; i < run.data.sections.fileDeletions.count(); ++i)
    (void)run.journal.record(JournalRecord::conditional_deletion(run.data.sections.fileDeletions.at(i)));
  UninstallTexts texts;
  texts.messages = run.data.sections.messages;
  texts.windowTitle = run.data.sections.windowTitle;
  texts.closeApplications = run.data.sections.closeApplications;
  const String path = uninstall_data_path(run.uninstallFolder.wide());
  String written;
  // The digest is taken from the bytes read back from disk, not from what was meant to be written.
  // If writing or reading fails, the digest is forgotten, so that no old one stays beside data it
  // may not match.
  if (write_uninstall_data(run.uninstallFolder.wide(), run.journal, texts) &&
      read_file(path.wide(), written) == FileError::Success)
    (void)record_uninstall_data_digest(run.key, written);
  else
    (void)forget_uninstall_data_digest(run.registrationName);
  run.journal.clear_items();
}

void remove_start_menu_folder(UninstallationRun& run) {
  if (run.registration.startMenuFolder.is_blank_w()) return;
  String folder(L"%StartMenuChosen%");
  run.expand(folder);
  const String programs = programs_folder(live_system(), run.registration.shortcutMode == 1);
  for (int32_t level = 0; level < kStartMenuLevels && !folder.empty(); ++level) {
    // A path no longer than the Programs folder's cannot lie below it, so the length test also
    // stops a climb that began somewhere else.
    if (same_folder(folder, programs) || folder.wide_length() <= programs.wide_length() ||
        is_never_removed_folder(folder))
      break;
    if (!remove_folder(folder.wide(), 0)) break;
    folder = path::parent(folder.wide());
  }
}

void remove_installation_folder(UninstallationRun& run) {
  // The tree removal takes files the uninstall data does not list as well, hence both the product
  // flag and the protected-folder check before it.
  if (run.has(flags::kRemoveInstallFolderOnUninstall) && !is_never_removed_folder(run.installFolder))
    (void)remove_folder_tree(run.installFolder.wide(), 0);
  set_uninstall_progress(98);
  if (!run.registration.sharedPath.empty() && !is_never_removed_folder(run.registration.sharedPath))
    (void)remove_folder(run.registration.sharedPath.wide(), 0);
}

}  // namespace cavalon
