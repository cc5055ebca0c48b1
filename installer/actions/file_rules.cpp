/*
 * Decides, from facts passed in as arguments, whether an entry replaces the file at its
 * destination, where each kind goes and which kinds may be recorded. decide_overwrite applies the
 * entry's overwrite mode first, which can end the matter, and then the rule of its kind: by date,
 * by version and date, or plain installation. A refusal carries its log text and whether the
 * existing file is still to be recorded. compare_dates supplies the ordering for both stages.
 */
#include "installer/actions/file_rules.h"

#include "core/version_compare.h"

namespace cavalon {

bool is_recordable(FileKind kind, bool removable_target) {
  switch (kind) {
    case FileKind::Application:
    case FileKind::StartupApplication:
    case FileKind::Versioned:
    case FileKind::DriverInf:
    case FileKind::MsiPackage:
    case FileKind::ControlPanelApplet:
      return true;
    case FileKind::Shared:
      // The kind alone does not settle a shared file; the caller's flag does. Kinds not listed,
      // such as fonts and system files, give false.
      return removable_target;
    default:
      return false;
  }
}

DestinationFolder destination_folder(FileKind kind) {
  switch (kind) {
    case FileKind::Shared:
      return DestinationFolder::Shared;
    case FileKind::Font:
      return DestinationFolder::Fonts;
    case FileKind::SystemShared:
    case FileKind::SystemComServer:
    case FileKind::SystemTypeLibrary:
      return DestinationFolder::System;
    default:
      return DestinationFolder::Installation;
  }
}

// Derived from destination_folder, so a kind that falls to its default there is true here as well.
bool folder_checked_by_kind(FileKind kind) { return destination_folder(kind) == DestinationFolder::Installation; }

namespace {

int sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// An ordering key, not a count of days: 13 exceeds any month and 32 any day, so a smaller field
// never outweighs a larger one. 31 January 2024 gives 842047 and 1 February 842049, so only the
// sign of a difference has meaning.
int64_t day_number(const DateTime& t) { return (int64_t(t.year) * 13 + t.month) * 32 + t.day; }
int64_t second_of_day(const DateTime& t) { return (int64_t(t.hour) * 60 + t.minute) * 60 + t.second; }

bool is_blank_text(const String& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    if (!is_blank(text.bytes()[i])) return false;
  }
  return true;
}

// A version of 8-bit text (ASCII in practice) for the comparison and the log.
String wide_version(const String& version) {
  String wide;
  if (!to_utf16(version.bytes(), version.length(), wide, 1252)) return String(L"");
  return wide;
}

}  // namespace

// Negative means a is older. A value without a date ranks as newer than a dated one, and on equal
// dates one without a time ranks as newer than a timed one.
int compare_dates(const DateTime& a, const DateTime& b) {
  if (a.has_date() != b.has_date()) return a.has_date() ? -1 : 1;
  if (a.has_date()) {
    const int by_date = sign(day_number(a) - day_number(b));
    if (by_date != 0) return by_date;
  }
  if (a.has_time() != b.has_time()) return a.has_time() ? -1 : 1;
  if (!a.has_time()) return 0;
  const int64_t difference = second_of_day(a) - second_of_day(b);
  // One second either way counts as equal, so 10:00:05 matches 10:00:06 but not 10:00:07. The
  // dates already match here, so 23:59:59 and the next midnight still differ.
  if (difference > -2 && difference < 2) return 0;
  return sign(difference);
}

OverwriteDecision decide_overwrite(const OverwriteEntry& entry, const wchar_t* destination,
                                   const ExistingFile& existing, bool removable_target) {
  OverwriteDecision d;
  const bool permanent = (entry.flags & file_flags::Permanent) != 0;
  const bool record_existing = is_recordable(entry.kind, removable_target) && !permanent;
  // Fills the shared d and returns a copy. It leaves d.install alone, so a caller that runs after
  // install is set to true must reset it first.
  auto not_installed = [&](const wchar_t* why, bool record) {
    d.logLine = String(destination);
    d.logLine.append(why);
    d.recordDestination = record;
    return d;
  };

  switch (overwrite_mode(entry.flags)) {
    case OverwriteMode::Skip:
      return d;
    case OverwriteMode::OnlyIfPresent:
      if (!existing.exists) return not_installed(L" was not installed because it does not already exist.\r\n", false);
      break;
    case OverwriteMode::OnlyIfAbsent:
      if (existing.exists) return not_installed(L" was not installed because it already exists.\r\n", record_existing);
      break;
    case OverwriteMode::UnlessExistingNewer:
      // Refuses only on two complete stamps and a strictly newer existing file; a tie or an
      // unknown time goes on to the rule of the kind.
      if (existing.exists && existing.timeKnown && existing.lastWrite.complete() && entry.timeStamp.complete() &&
          compare_dates(existing.lastWrite, entry.timeStamp) > 0) {
        return not_installed(L" was not installed because the existing file is newer.\r\n", record_existing);
      }
      break;
    case OverwriteMode::ByKind:
      break;
  }

  d.install = true;
  // Only the kinds that compare with the file they replace pass on that it
  // was there: a locked plain file is not kept for the restart unless the
  // product allows it (ProductFlags bit 11).
  switch (entry.kind) {
    case FileKind::Shared:
    case FileKind::Font: {
      d.existed = existing.exists;
      if (!existing.exists) return d;
      // A tie counts as up to date, while an incomplete or unknown time leads to replacement.
      const bool up_to_date = entry.timeStamp.complete() && existing.timeKnown &&
                              compare_dates(existing.lastWrite, entry.timeStamp) >= 0;
      if (up_to_date) {
        d.install = false;
        return not_installed(L" is up to date.\r\n",
                             removable_target && entry.kind == FileKind::Shared && !permanent);
      }
      d.logLine = String(destination);
      d.logLine.append(L" is out of date and will be replaced.\r\n");
      return d;
    }
    case FileKind::SystemShared:
    case FileKind::SystemComServer:
    case FileKind::SystemTypeLibrary:
    case FileKind::Versioned: {
      d.existed = existing.exists;
      if (!existing.exists) return d;
      const bool record = entry.kind == FileKind::Versioned && !permanent;
      String reason;
      const String new_version = wide_version(entry.version);
      // Needs a version on both sides; otherwise the date alone decides. An equal or lower version
      // refuses at once, whatever the dates say.
      if (!is_blank_text(entry.version) && !existing.version.is_blank_w()) {
        if (compare_versions(new_version.wide(), existing.version.wide()) <= 0) {
          d.install = false;
          d.recordDestination = record;
          d.logLine = String(destination);
          d.logLine.append_format(L" was not installed because its version (%ls) is not newer than %ls\r\n",
                                  new_version.wide(), existing.version.wide());
          return d;
        }
        reason.assign_format(L"its version (%ls) is newer than %ls", new_version.wide(), existing.version.wide());
      }
      if (existing.timeKnown) {
        const String entry_date = entry.timeStamp.to_text();
        const String existing_date = existing.lastWrite.to_text();
        String entry_wide(entry_date.bytes()), existing_wide(existing_date.bytes());
        entry_wide.to_wide(1252);
        existing_wide.to_wide(1252);
        // A newer version is not enough: 2.0 over 1.0 is still refused when its date is equal or
        // older. An entry without a date passes against a dated file, since compare_dates ranks it
        // as newer.
        if (compare_dates(entry.timeStamp, existing.lastWrite) <= 0) {
          d.install = false;
          d.recordDestination = record;
          d.logLine = String(destination);
          d.logLine.append_format(L" was not installed because its date (%ls) is not newer than %ls.\r\n",
                                  entry_wide.wide(), existing_wide.wide());
          return d;
        }
        if (!reason.empty()) reason.append(L" and ");
        reason.append_format(L"its date (%ls) is newer than %ls", entry_wide.wide(), existing_wide.wide());
      }
      d.logLine = String(destination);
      if (!reason.empty()) {
        d.logLine.append(L" needs replacement because ");
        d.logLine.append(reason.wide());
        d.logLine.append(L"\r\n");
      } else {
        // Reached when neither versions nor dates could be compared, so the file is replaced
        // without a stated reason.
        d.logLine.append(L" is out of date and will be replaced.\r\n");
      }
      return d;
    }
    default:
      return d;
  }
}

}  // namespace cavalon
