/*
 * Turns typed records of what a run created into the texts and lists its uninstall data is written
 * from. The factories only fill a JournalRecord with a kind and the fields that kind needs.
 * record() then switches on the kind: section kinds go straight to their own lists, and the others
 * share one path that checks the name, drops repeated folders and appends a marked line. The item
 * text and the folder table must stay in step, so both are cleared together.
 */
#include "installer/uninstall/uninstall_journal.h"

#include <cstring>

#include "core/path_text.h"

namespace cavalon {
namespace {

// An empty marker is a valid answer, for lines that are a bare path; nullptr means the kind has no
// item line, and record() ignores it.
const char* marker_of(JournalKind kind) {
  switch (kind) {
    case JournalKind::File:
    case JournalKind::PinnedFile:
      return "";
    case JournalKind::Folder:
      return "~";
    case JournalKind::RegistryValue:
      return "!";
    case JournalKind::RegistryKey:
      return "^";
    case JournalKind::RegistryKey64:
      return "*";
    default:
      return nullptr;
  }
}

// The leading mark is not counted: "C:\" has 3 significant characters and "|C:\" has 4 - 1 = 3, so
// both are refused, while "C:\a" with 4 passes.
bool is_recordable_name(const String& name) {
  const int32_t length = name.length();
  const int32_t significant = is_marked_path_text(name.bytes()) ? length - 1 : length;
  if (significant <= 3) return false;
  for (int32_t i = 0; i < length; ++i)
    if (name.bytes()[i] == '\r' || name.bytes()[i] == '\n') return false;
  return true;
}

String path_text_of(const wchar_t* path) { return path ? wide_to_path_text(path, kUpToZero, kNoCodePage) : String(); }

}  // namespace

JournalRecord JournalRecord::of(JournalKind kind, const String& name) {
  JournalRecord r;
  r.kind = kind;
  r.name = name;
  return r;
}

JournalRecord JournalRecord::item(JournalKind kind, const char* path8) {
  // A null path becomes an empty name, which record() refuses for its length.
  return of(kind, path8 ? String(path8, int32_t(std::strlen(path8))) : String());
}

JournalRecord JournalRecord::item(JournalKind kind, const wchar_t* path) { return of(kind, path_text_of(path)); }

JournalRecord JournalRecord::shared_file(const String& path8, char marker) {
  JournalRecord r = of(JournalKind::SharedFile, path8);
  r.marker = marker;
  return r;
}

JournalRecord JournalRecord::msi_package(const String& path8, int32_t ui_level) {
  JournalRecord r = of(JournalKind::MsiPackage, path8);
  r.uiLevel = ui_level;
  return r;
}

JournalRecord JournalRecord::driver(const String& inf_path8) { return of(JournalKind::Driver, inf_path8); }

JournalRecord JournalRecord::file_association(const FileAssociation& association) {
  JournalRecord r = of(JournalKind::Association, String());
  r.association = association;
  return r;
}

JournalRecord JournalRecord::registry_script(const String& wide_lines) {
  return of(JournalKind::RegistryScript, wide_lines);
}

JournalRecord JournalRecord::firewall_line(const String& line8) { return of(JournalKind::FirewallLine, line8); }

JournalRecord JournalRecord::conditional_deletion(const FileDeletion& deletion) {
  JournalRecord r = of(JournalKind::ConditionalDeletion, String());
  r.deletion = deletion;
  return r;
}

JournalResult UninstallJournal::record(const JournalRecord& r) {
  switch (r.kind) {
    case JournalKind::SharedFile: {
      String line = r.name;
      if (r.marker) line.append(r.marker);
      sharedFiles_.append(std::move(line));
      return JournalResult::kRecorded;
    }
    case JournalKind::MsiPackage: {
      String line("\"");
      line.append(r.name.bytes(), r.name.length()).append_format("\",%d", int(r.uiLevel));
      msiLines_.append(std::move(line));
      return JournalResult::kRecorded;
    }
    case JournalKind::Driver:
      infLines_.append(r.name);
      return JournalResult::kRecorded;
    case JournalKind::Association:
      associations_.append(r.association);
      return JournalResult::kRecorded;
    case JournalKind::RegistryScript:
      // Scripts are joined without a separator, so each must end its own last line.
      registryScript_.append(r.name.bytes(), r.name.length());
      return JournalResult::kRecorded;
    case JournalKind::FirewallLine:
      firewallLines_.append(r.name);
      return JournalResult::kRecorded;
    case JournalKind::ConditionalDeletion:
      deletions_.append(r.deletion);
      return JournalResult::kRecorded;
    default:
      break;
  }
  const char* marker = marker_of(r.kind);
  // Checked before the folder table is touched, so a refused name leaves no entry there.
  if (!marker || !is_recordable_name(r.name)) return JournalResult::kIgnored;
  if (r.kind == JournalKind::Folder) {
    // The key is upper-cased UTF-16, so neither letter case nor the 8-bit or wide form makes a
    // second folder.
    String key = path_text_to_wide(r.name.bytes(), r.name.length());
    key.to_upper_w();
    if (!folders_.set(key, true)) return JournalResult::kIgnored;
    folders_.rehash_if(2.0, 2.0);
  }
  items_.append(marker).append(r.name.bytes(), r.name.length()).append("\r\n", 2);
  return JournalResult::kRecorded;
}

// The section lists keep their contents. If the folder table kept its entries, a folder recorded
// again would be ignored and get no line in the new text.
void UninstallJournal::clear_items() {
  items_.clear();
  folders_.clear();
}

}  // namespace cavalon
