/*
 * Decides whether a folder may serve as the installation destination and estimates the disk space
 * an installation needs. Checks run in a fixed order and the first that fails gives the text
 * number and argument of the refusal; number 0 means accepted. System facts come through the
 * DestinationSystem interface, while the path tests work on the text alone. The unattended variant
 * wraps the common checks with stricter ones before and after them.
 */
#include "installer/startup/destination.h"

#include <initializer_list>

#include "core/drives.h"
#include "core/paths.h"

namespace cavalon {

wchar_t drive_letter_of(const String& path) {
  const wchar_t c = path.char_at(0);
  if (path.char_at(1) != L':' || !is_letter(c)) return 0;
  return to_upper_char(c);
}

namespace {
String without_trailing_separator(const String& text) {
  String out = text;
  // A root such as "C:\" has 3 characters and keeps its separator, since "C:" alone means the
  // current folder on that drive.
  if (out.wide_length() > 3) out.remove_trailing(L'\\');
  return out;
}
}  // namespace

DestinationRefusal check_destination(const String& path, DestinationSystem& system, bool refuse_network,
                                     bool refuse_removable, bool ascii_only) {
  DestinationRefusal refusal;
  // A drive root ("C:\\") is valid here so that the root check below names it.
  if (!path::validate(path.wide(), path::ValidateFlags::AllowTrailingBackslash | path::ValidateFlags::MustBeAbsolute))
    return {14, path};
  const wchar_t letter = drive_letter_of(path);
  // The letter is 0 for network paths, which therefore skip the drive checks here and below.
  if (letter && !system.drive_ready(letter)) return {16, String(&letter, 1)};
  if (refuse_network && (path.starts_with(L"\\\\") || system.network_drive(path))) return {66, String()};
  // Three characters or fewer leave only a root: "C:\" is refused, "C:\x" passes.
  if (path.wide_length() < 4) return {17, String()};
  for (bool sixty_four : {false, true}) {
    const String folder = system.program_files(sixty_four);
    // Only the Program Files folder itself is refused, with or without a final backslash; folders
    // below it pass. An empty answer is skipped.
    if (!folder.empty() && without_trailing_separator(path).compare_nocase(without_trailing_separator(folder).wide()) == 0)
      return {18, folder};
  }
  if (letter) {
    const uint32_t kind = system.drive_kind(path);
    const bool unusable = !(kind & DriveKind::Exists) || (kind & DriveKind::Optical);
    if (unusable || (refuse_removable && (kind & DriveKind::Removable))) return {96, String(&letter, 1)};
  }
  if (ascii_only && !path.is_ascii()) return {30, String()};
  return refusal;
}

namespace {
// "." and ".." would let the text name one folder and the system another.
bool has_dot_part(const String& path) {
  const wchar_t* p = path.wide();
  const int32_t n = path.wide_length();
  // Running to start == n also visits the empty part after a final separator. In "C:\x\.." the
  // third part has length 2 and matches, while a name such as "..." does not.
  for (int32_t start = 0; start <= n;) {
    int32_t end = start;
    while (end < n && p[end] != L'\\' && p[end] != L'/') ++end;
    const int32_t length = end - start;
    if ((length == 1 && p[start] == L'.') || (length == 2 && p[start] == L'.' && p[start + 1] == L'.')) return true;
    start = end + 1;
  }
  return false;
}

bool same_folder(const String& a, const String& b) {
  return !b.empty() && without_trailing_separator(a).compare_nocase(without_trailing_separator(b).wide()) == 0;
}
}  // namespace

DestinationRefusal check_unattended_destination(const String& path, DestinationSystem& system, bool refuse_network,
                                                bool refuse_removable, bool ascii_only) {
  // Comes first because the folder comparisons below work on text and would miss a path that
  // reaches the same folder through "..".
  if (has_dot_part(path)) return {14, path};
  const DestinationRefusal refusal = check_destination(path, system, refuse_network, refuse_removable, ascii_only);
  if (refusal.text) return refusal;
  if (same_folder(path, system.windows_folder()) || same_folder(path, system.system_folder())) return {14, path};
  if (system.is_file(path)) return {14, path};
  return refusal;
}

uint64_t required_space(uint32_t uninstaller_image_size, const int32_t* part_sizes, int part_count,
                        int32_t cluster_size, uint64_t extra) {
  // An unknown cluster size falls back to 4096. A part of 5000 bytes then counts as (5000 + 4095)
  // / 4096 = 2 clusters, or 8192 bytes; negative sizes count as 0.
  const uint64_t cluster = cluster_size > 0 ? uint64_t(cluster_size) : 4096;
  uint64_t total = uninstaller_image_size;
  for (int i = 0; i < part_count; ++i) {
    const uint64_t size = part_sizes[i] > 0 ? uint64_t(part_sizes[i]) : 0;
    total += (size + cluster - 1) / cluster * cluster;
  }
  return total + extra;
}

}  // namespace cavalon
