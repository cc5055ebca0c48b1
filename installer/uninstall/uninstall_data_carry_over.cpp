/*
 * Merges the records of an earlier uninstall file into the item lines and sections of a new one.
 * carry_over_earlier_records runs one helper per record kind, and they share a pattern: collect
 * the comparable names of the new records, walk the earlier ones, skip what is known or fails its
 * test, then append the rest and remember their names. Whether something still exists is asked
 * through a PresenceCheck, which live_presence fills for the real machine. New records keep their
 * place, and the helpers' counts add up to the result.
 */
#include "installer/uninstall/uninstall_data_carry_over.h"

#include <windows.h>

#include <string>
#include <unordered_set>

#include "core/file_queries.h"
#include "core/handle.h"
#include "core/path_text.h"
#include "core/registry_path.h"
#include "installer/uninstall/csv_line.h"
#include "installer/uninstall/uninstall_journal.h"

namespace cavalon {
namespace {

// The form in which two names of one thing compare equal.
std::wstring comparable(const String& wide) {
  // Only letter case is evened out: "C:\App\a.dll" and "C:/App/a.dll" remain two names. The result
  // serves as a key; the carried line keeps its own spelling.
  std::wstring text(wide.wide(), size_t(wide.wide_length()));
  if (!text.empty()) CharUpperBuffW(text.data(), DWORD(text.size()));
  return text;
}
// Converted to UTF-16 first, so that upper-casing works on characters and not on the single bytes
// of a longer one.
std::wstring comparable8(const String& text8) { return comparable(path_text_to_wide(text8.bytes(), text8.length())); }

class NameSet {
 public:
  // True when the name was not there before.
  bool add(const std::wstring& name) { return names_.insert(name).second; }
  bool contains(const std::wstring& name) const { return names_.count(name) != 0; }

 private:
  std::unordered_set<std::wstring> names_;
};

// The lines of 8-bit text, without their CR LF and blanks around them.
Vector<String> lines_of(const String& text) {
  Vector<String> lines;
  int32_t start = 0;
  // Runs up to and including the length, so a last line without a line break counts too: "a\r\nb"
  // gives "a" at i = 2 and "b" at i = 4. The length test comes first so that no byte past the end
  // is judged.
  for (int32_t i = 0; i <= text.length(); ++i) {
    if (i < text.length() && text.bytes()[i] != '\n') continue;
    String line(text.bytes() + start, i - start);
    line.trim();
    if (!line.empty()) lines.append(line);
    start = i + 1;
  }
  return lines;
}

// The same for UTF-16 text.
Vector<String> wide_lines_of(const String& text) {
  Vector<String> lines;
  int32_t start = 0;
  const int32_t length = text.wide_length();
  for (int32_t i = 0; i <= length; ++i) {
    // Splitting at LF alone is enough, as the trim takes off the CR before it.
    if (i < length && text.wide()[i] != L'\n') continue;
    String line(text.wide() + start, i - start);
    line.trim_w();
    if (!line.empty()) lines.append(line);
    start = i + 1;
  }
  return lines;
}

bool is_shared_marker(char c) {
  return c == kSharedPermanentMarker || c == kSharedComServerMarker || c == kSharedTypeLibraryMarker;
}

// Takes off one marker at most, so that a shared file's entry compares equal to the plain item
// line of the same file.
String without_shared_marker(const String& entry) {
  if (entry.length() > 0 && is_shared_marker(entry.bytes()[entry.length() - 1]))
    return String(entry.bytes(), entry.length() - 1);
  return entry;
}

bool still_there(const String& line, const PresenceCheck& present) {
  // The line must not be empty; carry_items skips empty ones before it asks.
  const char marker = line.bytes()[0];
  const String rest(line.bytes() + 1, line.length() - 1);
  switch (marker) {
    case '~':
      // Calling an empty std::function throws, so each is tested first. A check that was not
      // supplied counts as "gone", and the line is not carried.
      return present.folder && present.folder(rest);
    case '!':
    case '^':
    case '*':
      // The marker goes along because it decides between value and key and selects the registry
      // view.
      return present.registry && present.registry(marker, rest);
    default:
      // A line without one of these markers is a path from its first character, so the whole line
      // is passed and not `rest`.
      return present.file && present.file(line);
  }
}

int32_t carry_items(const UninstallData& earlier, const Vector<String>& new_shared_files, String& items,
                    const PresenceCheck& present) {
  // Names include the marker, so "~C:\App" and "C:\App" are different records.
  NameSet known;
  const Vector<String> new_lines = lines_of(items);
  for (int32_t i = 0; i < new_lines.count(); ++i) known.add(comparable8(new_lines.at(i)));
  NameSet shared;
  for (int32_t i = 0; i < new_shared_files.count(); ++i)
    shared.add(comparable8(without_shared_marker(new_shared_files.at(i))));

  int32_t carried = 0;
  for (int32_t i = 0; i < earlier.itemLines.count(); ++i) {
    String line = earlier.itemLines.at(i);
    line.trim();
    if (line.empty()) continue;
    const std::wstring name = comparable8(line);
    if (known.contains(name) || shared.contains(name)) continue;
    if (!still_there(line, present)) continue;
    // Remembered so that a line the earlier file holds twice is carried once.
    known.add(name);
    // `items` must be empty or end with CR LF, or the first carried line would run on from the
    // last new one.
    items.append(line.bytes(), line.length()).append("\r\n");
    ++carried;
  }
  return carried;
}

int32_t carry_associations(const Vector<FileAssociation>& earlier, Vector<FileAssociation>& now,
                           const PresenceCheck& present) {
  NameSet extensions;
  for (int32_t i = 0; i < now.count(); ++i) extensions.add(comparable8(now.at(i).extension));
  int32_t carried = 0;
  for (int32_t i = 0; i < earlier.count(); ++i) {
    const FileAssociation& association = earlier.at(i);
    const std::wstring extension = comparable8(association.extension);
    // The extension alone decides: an earlier ".abc" is skipped when the new installation has
    // ".ABC", even with another program identifier.
    if (extensions.contains(extension)) continue;
    String program_key("HKCR\\");
    program_key.append(association.fileTypeName.bytes(), association.fileTypeName.length());
    // The association counts as present while the key of its program identifier exists under HKCR;
    // the extension's own key is not looked at.
    if (!present.registry || !present.registry('^', program_key)) continue;
    extensions.add(extension);
    now.append(association);
    ++carried;
  }
  return carried;
}

// Lines of a section compared by `key_of`, kept when `keep` says so.
template <typename KeyOf, typename Keep>
int32_t carry_lines(const Vector<String>& earlier, Vector<String>& now, KeyOf key_of, Keep keep) {
  NameSet known;
  for (int32_t i = 0; i < now.count(); ++i) known.add(key_of(now.at(i)));
  int32_t carried = 0;
  for (int32_t i = 0; i < earlier.count(); ++i) {
    const String& line = earlier.at(i);
    // `keep` is asked last because it may go to the disk; blank and known lines never get that
    // far.
    if (line.is_blank() || known.contains(key_of(line)) || !keep(line)) continue;
    known.add(key_of(line));
    now.append(line);
    ++carried;
  }
  return carried;
}

String msi_package_of(const String& line) {
  Vector<String> fields;
  split_csv_line(line.bytes(), line.length(), fields);
  // The user-interface level is left out, so "C:\a.msi" with level 2 and with level 0 is one
  // package. A line without exactly two fields gives an empty name, which the caller's keep test
  // refuses.
  return fields.count() == 2 ? fields.at(0) : String();
}

int32_t carry_registry_script(const String& earlier, String& now) {
  NameSet known;
  const Vector<String> new_lines = wide_lines_of(now);
  for (int32_t i = 0; i < new_lines.count(); ++i) known.add(comparable(new_lines.at(i)));
  const Vector<String> old_lines = wide_lines_of(earlier);
  int32_t carried = 0;
  for (int32_t i = 0; i < old_lines.count(); ++i) {
    const String& line = old_lines.at(i);
    // add looks up and remembers in one step: it returns false for a line of the new script and
    // for a repeated earlier one.
    if (!known.add(comparable(line))) continue;
    // A new script may lack its final line break, and the first carried line would then join its
    // last line.
    if (now.wide_length() > 0 && now.wide()[now.wide_length() - 1] != L'\n') now.append(L"\r\n");
    now.append(line.wide(), line.wide_length()).append(L"\r\n");
    ++carried;
  }
  return carried;
}

bool registry_entry_exists(char kind, const String& path8) {
  const String path = path_text_to_wide(path8.bytes(), path8.length());
  RegistryPathParts parts;
  const bool value = kind == '!';
  const bool split =
      value ? (split_bracketed_value_path(path.wide(), parts) || split_named_value_path(path.wide(), parts))
            : (split_bracketed_key_path(path.wide(), parts) || split_named_key_path(path.wide(), parts));
  // A path that fits neither form, or has no known root, counts as gone.
  if (!split || !parts.root) return false;
  // "*" looks in the 64-bit view even from a 32-bit process; the other kinds use the process's
  // default view.
  const REGSAM view = kind == '*' ? KEY_WOW64_64KEY : 0;
  HKEY opened = nullptr;
  // Any failure to open, a refused access included, counts as missing.
  if (RegOpenKeyExW(parts.root->key, parts.key.wide(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
    return false;
  const RegistryHandle key(opened);
  // For a key, opening it was proof enough. For a value, the query without buffers asks only
  // whether it is there, whatever its type or size.
  return !value ||
         RegQueryValueExW(key.get(), parts.value_name.wide(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

// All three functions are set, so no line is dropped merely because its check is absent.
PresenceCheck live_presence() {
  PresenceCheck present;
  present.file = [](const String& path8) { return file_exists(path8.bytes()); };
  present.folder = [](const String& path8) { return folder_exists(path8.bytes()); };
  present.registry = registry_entry_exists;
  return present;
}

int32_t carry_over_earlier_records(const UninstallData& earlier, const Vector<String>& new_shared_files, String& items,
                                   UninstallSections& sections, const PresenceCheck& present) {
  const UninstallSections& old = earlier.sections;
  // Each carried item line, association, section line and script line counts as one in the sum.
  int32_t carried = carry_items(earlier, new_shared_files, items, present);
  carried += carry_associations(old.associations, sections.associations, present);
  const auto same_line = [](const String& line) { return comparable8(line); };
  const auto always = [](const String&) { return true; };
  carried += carry_lines(old.firewallLines, sections.firewallLines, same_line, always);
  // An "[INF]" line is itself the path of the file, so it is checked as it stands, while an
  // "[MSI]" line must be split first.
  carried += carry_lines(old.infLines, sections.infLines, same_line,
                         [&](const String& line) { return present.file && present.file(line); });
  carried += carry_lines(
      old.msiLines, sections.msiLines, [](const String& line) { return comparable8(msi_package_of(line)); },
      [&](const String& line) {
        const String package = msi_package_of(line);
        return !package.empty() && present.file && present.file(package);
      });
  carried += carry_registry_script(old.registryScript, sections.registryScript);
  return carried;
}

}  // namespace cavalon
