/*
 * Carries out file deletions tied to installing or uninstalling, and takes files just written off
 * the list of operations Windows does at the next restart. A deletion record is expanded to the
 * files it matches; each file is tested against the record's date or size condition, then deleted
 * now or registered for the restart. The cleanup reads the registry list as source and destination
 * pairs, plans which pairs go and writes back the rest. The planning functions work on values
 * alone, so only cancel_pending_operations touches the registry.
 */
#include "installer/uninstall/deferred_operations.h"

#include <windows.h>

#include <cstdint>

#include "core/error_text.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/file_search.h"
#include "core/file_patterns.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/registry.h"
#include "format/product_flags.h"
#include "installer/state/corrupt_installer.h"

namespace cavalon {
namespace {

// ------------------------------------------------------------ conditions

// Reads an unsigned decimal number of 1 to `max_digits` digits at `at`.
bool read_number(const String& text, int32_t& at, int max_digits, int32_t& out) {
  // The digit limit keeps the value far from overflow and leaves surplus digits unread. "123" with
  // a limit of 2 gives 12 and stops at the 3, which the callers then refuse because it is no
  // separator.
  int digits = 0;
  int32_t value = 0;
  while (at < text.length() && text.bytes()[at] >= '0' && text.bytes()[at] <= '9' && digits < max_digits) {
    value = value * 10 + (text.bytes()[at] - '0');
    ++at;
    ++digits;
  }
  out = value;
  return digits > 0;
}

bool is_leap_year(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t days_in_month(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table; parse_condition_date tests it before
  // calling.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// hour:minute[:second], nothing after it.
bool parse_time(const String& text, int32_t at, DateTime& out) {
  int32_t hour = 0, minute = 0, second = 0;
  if (!read_number(text, at, 2, hour) || at >= text.length() || text.bytes()[at] != ':') return false;
  ++at;
  if (!read_number(text, at, 2, minute)) return false;
  if (at < text.length() && text.bytes()[at] == ':') {
    ++at;
    if (!read_number(text, at, 2, second)) return false;
  }
  // Requiring the end of the text refuses "8:30 pm", while "8:30" passes with second 0. The result
  // is stored only after all checks, so a failure leaves it as it was.
  if (at != text.length() || hour > 23 || minute > 59 || second > 59) return false;
  out.hour = hour;
  out.minute = minute;
  out.second = second;
  return true;
}

// <0, 0, >0 as a is earlier, the same, later than b; by day alone unless
// `with_time`.
int compare_times(const DateTime& a, const DateTime& b, bool with_time) {
  // Ordered from the largest unit to the smallest, so the first difference decides; the first
  // three are the day.
  const int32_t left[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int32_t right[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  const int parts = with_time ? 6 : 3;
  for (int i = 0; i < parts; ++i)
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  return 0;
}

// Leading blanks, an optional sign, the digits that follow; 0 without any.
// The whole 64-bit range: file sizes are 64-bit, and a size of 3 GB must not
// turn negative.
int64_t read_size(const String& value8) {
  const char* p = value8.bytes();
  while (*p == ' ' || *p == '\t') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Tested before multiplying, because signed overflow is undefined. A number too large stops at
    // INT64_MAX, whose negative also fits.
    if (value > (INT64_MAX - (*p - '0')) / 10) {
      value = INT64_MAX;
      break;
    }
    value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

// ------------------------------------------------------------ deletions

constexpr DWORD kAttributesToClear = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

void log_line(const DeletionPass& pass, const String& text) {
  // Uninstalling writes no lines here, even when a log function is set.
  if (pass.installing && pass.log) pass.log(text);
}

void note_restart(const DeletionPass& pass) {
  if (pass.productFlags)
    *pass.productFlags |= pass.installing ? flags::kRestartRequired : flags::kUninstallRestartRequired;
}

// A pattern is refused where no vendor's files are to be emptied out: an
// empty variable is enough to make "%X%\*.*" into "\*.*".
bool allowed_specification(const String& specification, bool recursive, void* context) {
  // A recursive search counts as a pattern even for a plain name, as it can reach files in many
  // folders. A single named file is let through in a protected folder too.
  const bool pattern = recursive || specification.find_char(L'*') >= 0 || specification.find_char(L'?') >= 0;
  if (!pattern) return true;
  const String folder = path::parent(specification.wide());
  if (!is_protected_folder(folder.wide())) return true;
  log_line(*static_cast<const DeletionPass*>(context),
           String::format(L"The file specification \"%ls\" was not used: its pattern would delete files in \"%ls\".\r\n",
                          specification.wide(), folder.wide()));
  return false;
}

void delete_matching_file(const FileDeletion& record, const FileInfoW& entry, const DeletionPass& pass,
                          DeletionRecordOutcome& outcome) {
  const String& path = entry.name;
  // A file whose times could not be read is not judged.
  if (!entry.last_write.has_date()) return;
  const ConditionResult condition =
      deletion_condition_holds(record.conditionKind, record.conditionValue, entry.size, entry.last_write);
  if (condition == ConditionResult::kInvalidDate) corruptInstaller(CorruptCode::kDeletionDateInvalid);
  if (condition == ConditionResult::kFails) return;
  // Counted only once the condition holds, so files that were found but spared do not appear in
  // the outcome.
  ++outcome.handled;

  // The attributes go first because the deletions below are called with KeepReadOnly.
  // FILE_ATTRIBUTE_NORMAL stands for no attributes at all and is valid only by itself, hence the
  // choice when nothing is left.
  if (entry.attributes & kAttributesToClear) {
    const DWORD kept = entry.attributes & ~kAttributesToClear;
    (void)SetFileAttributesW(path.wide(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
  }
  const bool at_restart_only = record.flags & FileDeletionFlags::AtRestartOnly;
  String failure;
  if (!at_restart_only) {
    if (delete_file(path.wide(), DeleteFlags::KeepReadOnly)) {
      log_line(pass, String::format(L"Deleted file: %ls\r\n", path.wide()));
      ++outcome.completed;
      return;
    }
    // Taken at once, before another system call can replace the last error.
    failure = last_error_text();
  }
  // With AtRestartIfLocked, any failure of the direct deletion leads here, whatever its cause. The
  // log line is written before registering, so that the error read further down is still the one
  // from delete_file.
  if (record.flags & (FileDeletionFlags::AtRestartOnly | FileDeletionFlags::AtRestartIfLocked)) {
    log_line(pass, String::format(L"File \"%ls\" will be deleted after rebooting%ls%ls\r\n", path.wide(),
                                  at_restart_only ? L"" : L": ", at_restart_only ? L"." : failure.wide()));
    if (delete_file(path.wide(), DeleteFlags::AtReboot | DeleteFlags::KeepReadOnly)) {
      note_restart(pass);
      outcome.restartScheduled = true;
      ++outcome.completed;
      return;
    }
    ++outcome.failed;
    if (pass.installing && pass.errorReport) {
      const String reason = last_error_text_narrow();
      const String path8 = path::to_path_text(path);
      pass.errorReport->append("Failed to register \"").append(path8.bytes(), path8.length());
      pass.errorReport->append("\" for deletion: ").append(reason.bytes(), reason.length()).append("\r\n");
    }
    return;
  }
  ++outcome.failed;
  log_line(pass, String::format(L"Failed to delete file \"%ls\": %ls\r\n", path.wide(), failure.wide()));
}

}  // namespace

bool parse_condition_date(const String& value8, DateTime& out) {
  String text = value8;
  text.trim();
  int32_t at = 0;
  int32_t year = 0, month = 0, day = 0;
  // Five digits, because the year may go up to 30827.
  if (!read_number(text, at, 5, year) || at >= text.length()) return false;
  const char separator = text.bytes()[at];
  if (separator != '/' && separator != '-') return false;
  ++at;
  // Both separators must be the same: "2024-03/01" is refused.
  if (!read_number(text, at, 2, month) || at >= text.length() || text.bytes()[at] != separator) return false;
  ++at;
  if (!read_number(text, at, 2, day)) return false;
  // The range of a FILETIME a SYSTEMTIME can name.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return false;
  if (at < text.length() && text.bytes()[at] != ' ' && text.bytes()[at] != 'T') return false;

  // The hour of -1 marks a date without a time of day, which makes the comparison go by day alone.
  out = DateTime{year, month, day, -1, 0, 0};
  if (at < text.length()) {
    ++at;
    while (at < text.length() && text.bytes()[at] == ' ') ++at;
    DateTime with_time = out;
    // An unreadable time does not spoil the date: "2024-03-01 25:00" counts as plain 2024-03-01.
    if (parse_time(text, at, with_time)) out = with_time;
  }
  return true;
}

ConditionResult deletion_condition_holds(uint8_t kind, const String& value8, int64_t size, const DateTime& last_write) {
  const auto holds = [](bool condition) { return condition ? ConditionResult::kHolds : ConditionResult::kFails; };
  switch (DeletionCondition(kind)) {
    case DeletionCondition::kNone:
      return ConditionResult::kHolds;
    case DeletionCondition::kDateEquals:
    case DeletionCondition::kDateNotBefore:
    case DeletionCondition::kDateNotAfter: {
      DateTime value;
      if (!parse_condition_date(value8, value)) return ConditionResult::kInvalidDate;
      // For the condition "2024-03-01" a file written that day at 17:20 is equal, not before and
      // not after, all three. With "2024-03-01 12:00" it is later, so equality and not-after fail.
      const int order = compare_times(last_write, value, value.has_time());
      if (DeletionCondition(kind) == DeletionCondition::kDateEquals) return holds(order == 0);
      if (DeletionCondition(kind) == DeletionCondition::kDateNotBefore) return holds(order >= 0);
      return holds(order <= 0);
    }
    case DeletionCondition::kSizeEquals:
      return holds(size == read_size(value8));
    case DeletionCondition::kSizeAtLeast:
      return holds(size >= read_size(value8));
    case DeletionCondition::kSizeAtMost:
      return holds(size <= read_size(value8));
  }
  // A kind outside the enumeration ends here, and the file is kept.
  return ConditionResult::kFails;
}

DeletionRecordOutcome process_file_deletion(const FileDeletion& record, const DeletionPass& pass) {
  DeletionRecordOutcome outcome;
  const uint8_t selection = pass.installing ? FileDeletionFlags::AtInstallation : FileDeletionFlags::AtUninstallation;
  // A record meant for the other pass returns an outcome with nothing counted.
  if (!(record.flags & selection)) return outcome;

  String specification = path::to_wide(record.specification);
  if (pass.expand) pass.expand(specification);
  Vector<FileInfoW> found;
  ExpansionRequest request;
  // The request holds pointers into the specification and the pass, so neither may change or go
  // away until the expansion has returned.
  request.specifications = specification.wide();
  request.results = &found;
  request.default_folder = pass.installFolder.wide();
  // Without an installation folder a relative specification has no meaning;
  // the current folder is nobody's choice.
  if (pass.installFolder.is_blank_w()) request.flags |= SearchFlags::NoDefaultFolder;
  request.check = allowed_specification;
  // The context is an untyped, non-const pointer; allowed_specification casts it back to const and
  // only reads it.
  request.check_context = const_cast<DeletionPass*>(&pass);
  (void)expand_file_specifications(request);
  // The search has finished by now, so deleting files cannot disturb it.
  for (int32_t i = 0; i < found.count(); ++i) delete_matching_file(record, found.at(i), pass, outcome);
  return outcome;
}

bool process_file_deletions(const std::vector<FileDeletion>& records, const DeletionPass& pass) {
  bool restart = false;
  int32_t handled = 0;
  for (const FileDeletion& record : records) {
    const DeletionRecordOutcome outcome = process_file_deletion(record, pass);
    handled += outcome.handled;
    restart = restart || outcome.restartScheduled;
  }
  // The empty line closes the group of messages, so it is left out when no file was dealt with.
  if (handled > 0) log_line(pass, String(L"\r\n"));
  return restart;
}

bool process_file_deletions(Vector<FileDeletion>& records, const DeletionPass& pass) {
  bool restart = false;
  int32_t handled = 0;
  // No step in the loop header: after a removal the next record has moved to the same index.
  // Records that are not done stay in the list for the caller.
  for (int32_t i = 0; i < records.count();) {
    const DeletionRecordOutcome outcome = process_file_deletion(records.at(i), pass);
    handled += outcome.handled;
    restart = restart || outcome.restartScheduled;
    if (outcome.done())
      records.remove(i);
    else
      ++i;
  }
  if (handled > 0) log_line(pass, String(L"\r\n"));
  return restart;
}

// ------------------------------------------------------------ pending renames

std::vector<String> split_pending_renames(const wchar_t* data, int32_t length) {
  // Cuts at every zero and keeps empty entries, since an empty destination means deletion. The
  // text a, 0, 0, b, 0, c, 0, 0 first gives "a", "", "b", "c", "" and, without the closing one,
  // the pairs "a", "" and "b", "c".
  std::vector<String> entries;
  if (!data || length <= 0) return entries;
  int32_t start = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (data[i] != 0) continue;
    entries.emplace_back(data + start, i - start);
    start = i + 1;
  }
  if (start < length) entries.emplace_back(data + start, length - start);  // no closing zero
  // The zero that closes the list made one empty entry of its own.
  const bool closed = data[length - 1] == 0 && (length == 1 || data[length - 2] == 0);
  if (closed && !entries.empty() && entries.back().empty()) entries.pop_back();
  // A list ending in a deletion but lacking its closing zero, a, 0, 0, looks closed and loses the
  // empty destination above; this puts it back, so the result has whole pairs.
  if (entries.size() % 2) entries.emplace_back();
  return entries;
}

String join_pending_renames(const std::vector<String>& entries) {
  String data;
  for (const String& entry : entries) {
    // An empty entry adds just its zero, so "a", "" becomes a, 0, 0 and then the closing 0.
    data.append(entry.wide(), entry.wide_length());
    data.append(L'\0');
  }
  data.append(L'\0');
  return data;
}

namespace {

String without_system_prefix(const String& entry) {
  const int32_t at = entry.find_not_in(L"\\?!");
  if (at < 0) return String();
  String rest = entry;
  rest.erase_w(0, at);
  return rest;
}

// Changes A to Z only. Both sides of the lookup pass through here, so any other letter matches
// only in the same case.
void ascii_small_letters(String& wide) {
  wchar_t* p = wide.wide_data();
  for (int32_t i = 0; i < wide.wide_length(); ++i)
    if (p[i] >= L'A' && p[i] <= L'Z') p[i] = wchar_t(p[i] + 32);
}

}  // namespace

String pending_entry_key(const String& entry) {
  String key = without_system_prefix(entry);
  ascii_small_letters(key);
  return key;
}

PendingCleanup plan_pending_cleanup(const std::vector<String>& entries, const HashTable<bool, String>& written) {
  PendingCleanup plan;
  // Entries go in pairs, source then destination; a last entry without a partner would be dropped.
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    const String& source = entries[i];
    const String& destination = entries[i + 1];
    PendingRemoval removal;
    if (!destination.empty()) {
      removal.move = true;
      removal.path = pending_entry_key(destination);
      // The move would replace the file just written with an older one at the restart.
      if (written.find(removal.path)) {
        // Keeps its letter case, unlike the key, because it is used as a path to delete.
        removal.source = without_system_prefix(source);
        plan.removed.push_back(removal);
        continue;
      }
    } else {
      removal.path = pending_entry_key(source);
      // A deletion without a path names no file and is dropped along with those that would remove
      // a file just written.
      if (removal.path.empty() || written.find(removal.path)) {
        plan.removed.push_back(removal);
        continue;
      }
    }
    // The original texts are kept, prefix included, and in their order, as later operations may
    // depend on earlier ones.
    plan.kept.push_back(source);
    plan.kept.push_back(destination);
  }
  return plan;
}

namespace {

HashTable<bool, String> written_file_keys(const Vector<String>& files) {
  HashTable<bool, String> keys(files.count());
  for (int32_t i = 0; i < files.count(); ++i) {
    // Must give the same form as pending_entry_key, or no entry would match; prefixes are not
    // removed here, so the paths must come without them.
    String key = path::to_wide(files.at(i));
    ascii_small_letters(key);
    keys.set(key, true);
  }
  return keys;
}

}  // namespace

void cancel_pending_operations(const Vector<String>& files, const std::function<void(const String& text)>& log) {
  RegistryKey key;
  if (!key.open(HKEY_LOCAL_MACHINE, kSessionManagerKey, RegistryOpenFlags::OpenOnly, kRegistryReadWrite)) return;
  RegistryValue value;
  // A missing value means nothing is pending, and one of another type is left alone.
  if (!key.read(kPendingRenamesValue, value) || value.type() != REG_MULTI_SZ) return;
  // Read whole: the library's text lists end at the first empty entry, and
  // every pending deletion has an empty destination.
  const std::vector<String> entries = split_pending_renames(value.data().wide(), value.data().wide_length());
  if (entries.empty()) return;
  if (log) log(String(L"\r\n"));

  const PendingCleanup plan = plan_pending_cleanup(entries, written_file_keys(files));
  for (const PendingRemoval& removal : plan.removed) {
    // A removed deletion with an empty path gets no message, as there is no name to report.
    if (removal.move) {
      if (log) log(String::format(L"File \"%ls\" was removed from the list of pending moves.\r\n", removal.path.wide()));
      // The replacement an earlier run left; the Recycle Bin keeps it for
      // whoever still wants it.
      (void)delete_file(removal.source.wide(), DeleteFlags::ToRecycleBin);
    } else if (!removal.path.empty() && log) {
      log(String::format(L"File \"%ls\" was removed from the list of pending deletions.\r\n", removal.path.wide()));
    }
  }
  // Nothing matched, so the value is not rewritten.
  if (plan.removed.empty()) return;
  // An empty list would be written as a lone zero; the value is deleted instead.
  if (plan.kept.empty()) {
    (void)key.delete_value(kPendingRenamesValue);
    return;
  }
  // The registry takes the size in bytes, hence length() here and not wide_length(); the zeros
  // inside the text and at its end are part of it.
  const String data = join_pending_renames(plan.kept);
  (void)key.write_raw(kPendingRenamesValue, REG_MULTI_SZ, data.wide(), DWORD(data.length()));
}

}  // namespace cavalon
