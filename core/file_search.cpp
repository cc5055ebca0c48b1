/*
 * Finds the entries that match a pattern, first in the pattern's own folder and then, when asked,
 * in the folders below it by calling itself with a longer pattern. The pattern is first cleaned up
 * as text: the " /s" suffix becomes a flag and dot parts are resolved. Results gather in the
 * caller's one list through the whole recursion, while the sizes are summed on the way back up. A
 * cancel by the filter passes up through the levels as kSearchCancelled.
 */
#include "core/file_search.h"

#include "core/message_pump.h"
#include "core/paths.h"

namespace cavalon {
namespace {

// Length of the part no ".." may remove: "\\server\share\", "C:\", "C:", "\" or nothing.
int32_t root_length(const String& path) {
  const wchar_t* p = path.wide();
  const int32_t n = path.wide_length();
  if (n >= 2 && p[0] == L'\\' && p[1] == L'\\') {
    int32_t i = 2;
    // In \\server\share\x the second separator found is the one behind share, so the root ends
    // just after it. With fewer separators the whole text is root.
    for (int separators = 0; i < n; ++i)
      if (p[i] == L'\\' && ++separators == 2) return i + 1;
    return n;
  }
  if (n >= 2 && p[1] == L':') return (n >= 3 && p[2] == L'\\') ? 3 : 2;
  return (n >= 1 && p[0] == L'\\') ? 1 : 0;
}

bool is_shell_file(const String& name) {
  return name.compare_nocase(L"thumbs.db") == 0 || name.compare_nocase(L"desktop.ini") == 0;
}

bool taken(const FileInfoW& entry, uint32_t flags) {
  if (entry.is_folder()) return (flags & (SearchFlags::IncludeFolders | SearchFlags::FoldersOnly)) != 0;
  if (flags & SearchFlags::FoldersOnly) return false;
  return !((flags & SearchFlags::SkipShellFiles) && is_shell_file(entry.name));
}

// Dispatches window messages between search steps. Once pump_messages returns false, on_ stays
// false and this object makes no further calls.
class Pump {
 public:
  explicit Pump(uint32_t flags) : on_(!(flags & SearchFlags::NoMessagePump)) {}
  void operator()() {
    if (on_) on_ = pump_messages();
  }

 private:
  bool on_;
};

// The matches of the pattern's own folder: appended to results, total returned.
int64_t search_one_folder(const String& pattern, const String& folder, Vector<FileInfoW>& results, uint32_t flags,
                          FinderFilter filter, void* user_data, Pump& pump) {
  DirectoryFinder finder((flags & SearchFlags::LocalTimes) ? TimeMode::Local : TimeMode::AsStored, filter,
                         user_data);
  int64_t total = 0;
  // One spare entry is filled by each step and kept only when taken.
  FileInfoW* slot = &results.insert_new(results.count());
  for (bool more = finder.find_first(pattern.wide(), *slot); more; more = finder.find_next(*slot)) {
    pump();
    if (!taken(*slot, flags)) continue;
    // The folder goes in front only after taken() has run, because that compares the bare name
    // with the shell file names.
    if (!(flags & SearchFlags::NamesOnly)) slot->name = path::join(folder.wide(), slot->name.wide());
    total += slot->size;
    slot = &results.insert_new(results.count());
  }
  // The last entry is the unused spare, even when nothing matched. It goes before the cancel check
  // so that a cancelled search leaves none behind.
  results.remove(results.count() - 1);
  if (finder.cancelled()) {
    SetLastError(ERROR_CANCELLED);
    return kSearchCancelled;
  }
  return total;
}

}  // namespace

// Works as a stack of parts behind the root: a name is pushed and ".." pops the last one. Without
// a root, a ".." that has nothing to pop is kept, so ..\a\..\b becomes ..\b.
String resolve_dot_parts(const wchar_t* path) {
  String text(path);
  const int32_t root = root_length(text);
  String result(text.wide(), root);
  Vector<String> parts;
  const wchar_t* p = text.wide();
  const int32_t n = text.wide_length();
  for (int32_t begin = root; begin < n;) {
    int32_t end = begin;
    while (end < n && p[end] != L'\\') ++end;
    const String part(p + begin, end - begin);
    const bool up = part.equals(L"..");
    if (up && parts.count() > 0 && !parts.at(parts.count() - 1).equals(L"..")) {
      parts.remove(parts.count() - 1);
    } else if (up && root > 0) {
      // Nothing above the root: C:\.. is C:\.
    } else if (!part.empty() && !part.equals(L".")) {
      parts.append(part);
    }
    // Steps over the separator; a doubled one gives an empty part, which is dropped above.
    begin = end + 1;
  }
  for (int32_t i = 0; i < parts.count(); ++i) {
    if (i > 0) result.append(L'\\');
    result.append(parts.at(i).wide(), parts.at(i).wide_length());
  }
  return result;
}

int64_t search_files(const wchar_t* pattern, Vector<FileInfoW>& results, uint32_t flags, FinderFilter filter,
                     void* user_data) {
  Pump pump(flags);
  pump();
  if (!(flags & SearchFlags::Append)) results.clear();

  String text(pattern);
  if (text.ends_with(L" /s", true)) {
    text.truncate_w(text.wide_length() - 3);
    flags |= SearchFlags::Recurse;
  }
  text.remove_trailing(L'\\');
  text = resolve_dot_parts(text.wide());
  const String folder = path::parent(text.wide());

  int64_t total = search_one_folder(text, folder, results, flags, filter, user_data, pump);
  if (total == kSearchCancelled || !(flags & SearchFlags::Recurse)) return total;

  const String name_part = path::file_name(text.wide());
  DirectoryFinder subfolders;
  FileInfoW entry;
  // Lists by "*.*" and not by the pattern, since a folder called logs must be entered even when
  // the pattern is *.txt. No filter is passed to this finder, so a folder the filter skips is
  // still searched.
  const String every_entry = path::join(folder.wide(), L"*.*");
  for (bool more = subfolders.find_first(every_entry.wide(), entry); more; more = subfolders.find_next(entry)) {
    pump();
    if (!entry.is_folder() || (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const String below = path::join(folder.wide(), entry.name.wide(), name_part.wide());
    // Without Append the nested call would empty the list of what was found so far.
    const int64_t found = search_files(below.wide(), results, flags | SearchFlags::Append, filter, user_data);
    if (found == kSearchCancelled) return kSearchCancelled;
    if (found > 0) total += found;
  }
  return total;
}

}  // namespace cavalon
