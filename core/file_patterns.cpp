/*
 * Turns a text of one or more lines into a list of directory entries. One Expansion object serves
 * one call: run cuts the text into lines, expand_line cuts a line at ";" and makes the pieces
 * absolute, and expand_specification searches for one and appends what is kept, writing line
 * numbers, sizes and messages as it goes. The duplicate table and the default folder are shared by
 * all lines of the call. Sorting and the shortening of names wait for finish, which also runs
 * after a cancel. list_files wraps the same call for callers that want the entries handed over one
 * by one.
 */
#include "core/file_patterns.h"

#include "core/environment.h"
#include "core/file_ops.h"
#include "core/file_queries.h"
#include "core/paths.h"

namespace cavalon {
namespace {

// NamesOnly is held back on purpose: the duplicate test and the sort need
// the full paths, and the folders are removed at the end instead.
constexpr uint32_t kPassedToSearch =
    SearchFlags::IncludeFolders | SearchFlags::Recurse | SearchFlags::NoMessagePump | SearchFlags::SkipShellFiles;

bool has_wildcards(const String& text) { return text.find_char(L'*') >= 0 || text.find_char(L'?') >= 0; }

// One specification of a line: trimmed, one pair of quotes removed, trimmed again.
String cleaned(const wchar_t* text, int32_t length) {
  String spec(text, length);
  spec.trim_w();
  spec.unquote(L'"');
  // Blanks inside the quotes go as well: " b.log " in quotes becomes b.log.
  spec.trim_w();
  return spec;
}

// A ";" separates even between quotes, since the cut comes before the quotes are removed. Empty
// pieces are dropped, so "a.txt;;b.log;" gives two specifications.
Vector<String> specifications_of(const String& line) {
  Vector<String> specs;
  const wchar_t* p = line.wide();
  const int32_t n = line.wide_length();
  for (int32_t begin = 0; begin <= n;) {
    int32_t end = begin;
    while (end < n && p[end] != L';') ++end;
    String spec = cleaned(p + begin, end - begin);
    if (!spec.empty()) specs.append(std::move(spec));
    begin = end + 1;
  }
  return specs;
}

// The first specification's folder part; "C:\" keeps its "\".
String folder_part(const String& spec) {
  const int32_t cut = spec.find_last_char(L'\\');
  if (cut < 0) return String();
  // For "C:\*.txt" the cut is at 2 and three characters stay, because "C:" alone would mean the
  // current folder of that drive. "C:\app\*.txt" is cut at 6 and gives "C:\app".
  const bool after_drive_colon = cut > 0 && spec.char_at(cut - 1) == L':';
  return String(spec.wide(), after_drive_colon ? cut + 1 : cut);
}

// The results one call added, ordered with their line numbers beside them.
struct Ordered {
  FileInfoW* entry;
  int32_t line;
  int32_t found_at;  // keeps entries with equal keys in the order they were found
};
// The first differing field decides, from the year down to the second; times within the same
// second count as equal.
int compare_dates(const DateTime& a, const DateTime& b) {
  const int32_t left[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int32_t right[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  for (int i = 0; i < 6; ++i)
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  return 0;
}
int by_found_order(const Ordered& a, const Ordered& b) { return a.found_at - b.found_at; }
int by_date(const Ordered& a, const Ordered& b) {
  const int c = compare_dates(a.entry->last_write, b.entry->last_write);
  // Falling back to the found order gives the same result whether or not the sort keeps equal
  // elements in place.
  return c ? c : by_found_order(a, b);
}
int by_name(const Ordered& a, const Ordered& b) {
  const int c = a.entry->name.compare_nocase(b.entry->name.wide());
  return c ? c : by_found_order(a, b);
}

// Serves a single run. It keeps references to the request and to the results list, so both must
// outlive it, and results must not be null because the constructor dereferences it.
class Expansion {
 public:
  explicit Expansion(const ExpansionRequest& request)
      : request_(request), results_(*request.results), flags_(request.flags) {}

  bool run() {
    // Cleared before the first note, so that a message about the default folder or a blank text
    // survives.
    if (request_.messages && (flags_ & SearchFlags::ClearMessages)) request_.messages->clear();
    String given(request_.default_folder);
    given.trim_w();
    if (!given.empty() && !folder_exists(given.wide()))
      note(String::format(L"The default path \"%ls\" does not exist.\r\n", given.wide()));
    const String text(request_.specifications);
    // A refused text returns before the results, the line list and the total are touched, so they
    // keep their old contents.
    if ((flags_ & SearchFlags::RequireSpecification) && text.is_blank_w()) {
      note(String(L"No files were specified.\r\n"));
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }

    if (!(flags_ & SearchFlags::Append)) results_.clear();
    if (request_.line_numbers && (flags_ & SearchFlags::ClearLineList)) request_.line_numbers->clear();
    if (request_.total_size) *request_.total_size = 0;
    // Entries from these two indexes on belong to this call. The lists may differ in length:
    // cleared results beside a line list that still holds 3 numbers start at 0 and 3.
    first_new_result_ = results_.count();
    first_new_line_ = request_.line_numbers ? request_.line_numbers->count() : 0;

    // With NoDefaultFolder and no folder given, default_folder_ stays empty, and a relative
    // specification ends in the "not an absolute path" message instead of a search.
    if (!given.empty()) {
      default_folder_ = given;
      path::resolve_relative(default_folder_, current_folder().wide());
    } else if (!(flags_ & SearchFlags::NoDefaultFolder)) {
      default_folder_ = current_folder();
    }

    const wchar_t* p = text.wide();
    const int32_t n = text.wide_length();
    int32_t number = 1;
    for (int32_t begin = 0; begin < n; ++number) {
      int32_t end = begin;
      while (end < n && p[end] != L'\r' && p[end] != L'\n') ++end;
      int32_t next = end;
      if (next < n && p[next] == L'\r') ++next;
      if (next < n && p[next] == L'\n' && (next == end || p[next - 1] == L'\r')) ++next;
      // Blank lines at the end do not count as more text, so a single specification followed by
      // them is reported without a line number.
      const bool more_follows = !String(p + next, n - next).is_blank_w();
      if (!expand_line(String(p + begin, end - begin), number, more_follows)) {
        finish();  // what was found keeps the form the flags ask for
        SetLastError(ERROR_CANCELLED);
        return false;
      }
      begin = next;
    }
    finish();
    return true;
  }

 private:
  void note(const String& message) {
    if (request_.messages) request_.messages->append(message.wide(), message.wide_length());
  }

  String line_part(int32_t number, bool more_follows) const {
    if ((flags_ & SearchFlags::NoLineNumbers) || !(number > 1 || more_follows)) return String();
    return String::format(L"on line %d ", number);
  }

  // False when the search was cancelled.
  bool expand_line(String line, int32_t number, bool more_follows) {
    line.trim_w();
    if (line.empty()) return true;
    if ((flags_ & SearchFlags::CommentLines) && line.char_at(0) == L';') return true;
    uint32_t search_flags = flags_ & kPassedToSearch;
    // Taken off before the line is cut at ";", so it holds for the whole line: "C:\app\*.txt;*.log
    // /s" searches the subfolders for both.
    if (line.ends_with(L" /s", true)) {
      line.truncate_w(line.wide_length() - 3);
      line.trim_w();
      search_flags |= SearchFlags::Recurse;
    }
    // A variable the system cannot expand stays as written.
    static_cast<void>(expand_environment(line));

    const Vector<String> specs = specifications_of(line);
    if (specs.empty()) return true;
    String line_folder = default_folder_;
    // The folder part of a lone "sub\" would be sub itself, but the entry asked for lies beside
    // it, so the line's folder stays the default folder.
    const bool names_a_folder = line.ends_with(L"\\") && line.find_char(L';') < 0;
    if (!(names_a_folder && (flags_ & SearchFlags::IncludeFolders))) {
      String part = folder_part(specs.at(0));
      if (!part.is_blank_w()) {
        // With the default folder C:\app, "bin\*.dll;*.ini" gives the line folder C:\app\bin, and
        // the second specification becomes C:\app\bin\*.ini.
        path::resolve_relative(part, default_folder_.wide());
        line_folder = part;
      }
    }

    const String where = line_part(number, more_follows);
    for (int32_t i = 0; i < specs.count(); ++i) {
      // The first one's folder is the line's folder already: it counts from the default folder.
      String spec = specs.at(i);
      path::resolve_relative(spec, (i == 0 ? default_folder_ : line_folder).wide());
      if (!path::is_absolute(spec.wide())) {
        note(String::format(L"The file specification \"%ls\" %lsis not an absolute path.  "
                            L"Please include the drive and directory.\r\n",
                            specs.at(i).wide(), where.wide()));
        continue;
      }
      if (request_.check &&
          !request_.check(spec, (search_flags & SearchFlags::Recurse) != 0, request_.check_context))
        continue;
      if (!expand_specification(spec, search_flags, number, line_folder, where)) return false;
    }
    return true;
  }

  bool expand_specification(const String& spec, uint32_t search_flags, int32_t number, const String& line_folder,
                            const String& where) {
    Vector<FileInfoW> found;
    const bool cancelled =
        search_files(spec.wide(), found, search_flags, request_.filter, request_.filter_data) == kSearchCancelled;
    // After a cancel an empty list proves nothing about the file, so it is not reported as
    // missing.
    if (found.empty() && !cancelled && !(flags_ & SearchFlags::NoMissingMessages)) report_missing(spec, where);
    while (!found.empty()) {
      // The loop owns the entry from here on and must either delete it or hand it to the results.
      FileInfoW* entry = found.release(0);
      if (!(flags_ & SearchFlags::AllowDuplicates) && !first_sighting(*entry)) {
        note(String::format(L"The file \"%ls\" occurs more than once.\r\n", entry->name.wide()));
        delete entry;
        continue;
      }
      if (request_.total_size) *request_.total_size += entry->size;
      results_.insert_owned(results_.count(), entry);
      // One number for each kept result, appended in the same order; sort_new_results pairs the
      // two lists by position.
      if (request_.line_numbers) request_.line_numbers->append(number);
      if (request_.on_result) request_.on_result(*entry, line_folder, request_.result_context);
    }
    return !cancelled;
  }

  // The lower-cased path is the key, so A.TXT after a.txt is refused. The table starts empty for
  // each call: entries kept from earlier calls by Append are not known to it.
  bool first_sighting(const FileInfoW& entry) {
    String key = entry.name;
    key.to_lower_w();
    if (!seen_.set(key, true)) return false;
    seen_.rehash_if(4, 2.5);
    return true;
  }

  void report_missing(const String& spec, const String& where) {
    const bool wildcards = has_wildcards(spec);
    String message(spec.ends_with(L"\\") ? L"The folder" : L"The file");
    if (wildcards) message.append(L" specification");
    // The line part is empty or ends in a blank, which is why no blank stands between the last two
    // fields.
    message.append_format(L" \"%ls\" %ls%ls", spec.wide(), where.wide(),
                          wildcards ? L"does not match any files.\r\n" : L"does not exist.\r\n");
    note(message);
  }

  void finish() {
    const uint32_t sort = flags_ & (SearchFlags::SortByDate | SearchFlags::SortByName);
    // With both sort flags set neither comparison holds, and the entries stay in the order they
    // were found; Descending alone changes nothing either.
    if (sort == SearchFlags::SortByDate || sort == SearchFlags::SortByName) sort_new_results(sort);
    for (int32_t i = first_new_result_; i < results_.count(); ++i) {
      FileInfoW& entry = results_.at(i);
      if (flags_ & SearchFlags::NamesOnly) entry.name = path::file_name(entry.name.wide());
      if (flags_ & SearchFlags::NoExtension) entry.name = path::remove_extension(entry.name.wide());
    }
  }

  void sort_new_results(uint32_t sort) {
    const int32_t count = results_.count() - first_new_result_;
    if (count < 2) return;
    Array<int32_t>* lines = request_.line_numbers;
    Array<Ordered> order(count);
    // Releasing an entry moves the next one to the same index, so the index stays fixed while i
    // counts. Until they are inserted again, the entries are held only by the pointers in order.
    for (int32_t i = 0; i < count; ++i)
      order.append(Ordered{results_.release(first_new_result_),
                           lines ? lines->at(first_new_line_ + i) : 0, i});
    order.sort(sort == SearchFlags::SortByDate ? by_date : by_name);
    // The finished order is reversed as a whole, so entries with equal keys come out with the last
    // found first.
    if (flags_ & SearchFlags::Descending)
      for (int32_t a = 0, b = count - 1; a < b; ++a, --b) order.swap(a, b);
    for (int32_t i = 0; i < count; ++i) {
      results_.insert_owned(results_.count(), order.at(i).entry);
      if (lines) lines->at(first_new_line_ + i) = order.at(i).line;
    }
  }

  const ExpansionRequest& request_;
  Vector<FileInfoW>& results_;
  const uint32_t flags_;
  String default_folder_;
  // The lower-cased paths found so far.
  HashTable<bool, String> seen_{81};
  int32_t first_new_result_ = 0;
  int32_t first_new_line_ = 0;
};

}  // namespace

bool expand_file_specifications(const ExpansionRequest& request) {
  // Must come before the Expansion is built, which dereferences the list.
  if (!request.results) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return Expansion(request).run();
}

bool list_files(const ExpansionRequest& request, SpecificationCollector collect, void* context) {
  Vector<FileInfoW> own;
  // A copy, so that the private list can be put in without changing the caller's request. That
  // list ends with this call, and collect must copy what it wants to keep from it.
  ExpansionRequest with_results = request;
  if (!with_results.results) with_results.results = &own;
  // With Append the entries already in the list are not handed to collect again.
  const int32_t before = (with_results.flags & SearchFlags::Append) ? with_results.results->count() : 0;
  const bool completed = expand_file_specifications(with_results);
  // Runs after a cancel too, with what was found until then.
  if (collect)
    for (int32_t i = before; i < with_results.results->count(); ++i) collect(with_results.results->at(i), context);
  return completed;
}

}  // namespace cavalon
