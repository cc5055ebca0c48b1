/*
 * Counts references to shared files in a registry table and releases them again; a text of quoted
 * entries links the two. Adding raises the count of each new entry and appends the entry to that
 * text. Releasing parses the text, lowers or removes each count and hands the files that became
 * unused to the caller's steps. Both directions cut off the marker and convert the path in the
 * same way, so they reach the same registry value.
 */
#include "installer/uninstall/shared_file_references.h"

#include "core/error_text.h"
#include "core/path_text.h"
#include "installer/support/install_log.h"
#include "installer/uninstall/uninstall_journal.h"

namespace cavalon {
namespace {

// Only the pointer is kept, so the string given to set() must live as long as it is in use.
const wchar_t* g_table_for_testing = nullptr;

// Length 0 is answered first, because MultiByteToWideChar fails on it although an empty text is
// valid. Without an output buffer the call only measures, and returns 0 for a broken sequence.
bool is_whole_utf8(const char* bytes, int32_t length) {
  return length == 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0) > 0;
}

String quoted(const String& entry) {
  String q("\"");
  q.append(entry.bytes(), entry.length()).append('"');
  return q;
}

// The value's name: the real UTF-16 name for a "|" path, the ANSI name else.
String value_name(const String& path) { return path_text_to_wide(path.bytes(), path.length()); }

}  // namespace

SharedFileEntry split_shared_file_entry(const String& entry) {
  SharedFileEntry split{entry, 0};
  const int32_t last = entry.length() - 1;
  if (last < 0) return split;
  const char c = char(entry.byte_at(last));
  // Tests the bytes between the "|" and the last one. For "|caf\xC3\xA9" these are "caf\xC3",
  // which ends in half a character, so 0xA9 belongs to the path.
  const bool marker = c == kSharedPermanentMarker || c == kSharedComServerMarker ||
                      (c == kSharedTypeLibraryMarker &&
                       (!is_marked_path_text(entry.bytes()) || is_whole_utf8(entry.bytes() + 1, last - 1)));
  if (marker) {
    split.marker = c;
    split.path.truncate(last);
  }
  return split;
}

std::vector<String> shared_file_items(const String& text) {
  // Item by item between their quotes: a path may hold ";", never a quote.
  std::vector<String> items;
  int32_t open = text.find_char('"');
  while (open >= 0) {
    const int32_t close = text.find_char('"', open + 1);
    // A quote without a partner ends the scan, and the text after it is dropped.
    if (close < 0) break;
    if (close > open + 1) items.emplace_back(text.bytes() + open + 1, close - open - 1);
    open = text.find_char('"', close + 1);
  }
  return items;
}

bool open_shared_dlls_key(RegistryKey& key, REGSAM access) {
  const wchar_t* table = g_table_for_testing ? g_table_for_testing : kSharedDllsKey;
  return key.open(HKEY_LOCAL_MACHINE, table, RegistryOpenFlags::OpenOnly, access | kRegistryView32) != 0;
}

void SharedDllsKeyForTesting::set(const wchar_t* subkey) { g_table_for_testing = subkey; }

void add_shared_file_references(RegistryKey& key, const Vector<String>& entries, String& counted) {
  for (int32_t i = 0; i < entries.count(); ++i) {
    const String q = quoted(entries[i]);
    // The quotes are part of the search, so "a.ocx" is not found inside "a.ocx^". Entries appended
    // earlier in this loop are found too.
    if (counted.contains(q.bytes())) continue;
    const String name = value_name(split_shared_file_entry(entries[i]).path);
    const uint32_t count = uint32_t(key.read_int(name.wide(), 0));
    if (!key.write_number(name.wide(), count + 1)) {
      const String reason = last_error_text();
      log_concat_wide(L"Failed to increment reference count of shared file \"", name.wide(), L"\" : ", reason.wide(),
                      L"\r\n", nullptr);
    }
    if (!counted.empty()) counted.append(';');
    counted.append(q.bytes(), q.length());
  }
}

SharedFileRelease decide_shared_file_release(bool count_exists, int32_t count, char marker) {
  SharedFileRelease r;
  if (!count_exists) return r;
  if (count >= 2) {
    r.writeCount = true;
    r.newCount = uint32_t(count - 1);
    return r;
  }
  // Reached for 1 and everything below, so a negative count is never written back as a huge
  // unsigned number.
  r.deleteValue = true;
  r.fileUnused = marker != kSharedPermanentMarker;
  return r;
}

SharedFileReleaseResult release_shared_files(const String& shared_files, const SharedFileReleaseSteps& steps,
                                             String& error_report) {
  RegistryKey key;
  if (!open_shared_dlls_key(key, kRegistryReadWrite)) {
    error_report.append("REGISTRY ERROR:  Unable to adjust shared file reference counts.\r\n\r\n");
    return SharedFileReleaseResult::kNoTable;
  }
  for (const String& item : shared_file_items(shared_files)) {
    const SharedFileEntry entry = split_shared_file_entry(item);
    const String name = value_name(entry.path);
    RegistryValue value;
    const bool exists = key.read(name.wide(), value);
    const SharedFileRelease release = decide_shared_file_release(exists, value.as_int(0), entry.marker);
    if (release.writeCount) (void)key.write_number(name.wide(), release.newCount);
    if (release.deleteValue) (void)key.delete_value(name.wide());
    // A permanent file leaves the loop here with its value already deleted.
    if (!release.fileUnused) continue;
    const std::function<void(const String&)>* unregister =
        entry.marker == kSharedComServerMarker     ? &steps.unregisterComServer
        : entry.marker == kSharedTypeLibraryMarker ? &steps.unregisterTypeLibrary
                                                   : nullptr;
    if (unregister && *unregister) {
      (*unregister)(entry.path);
      if (steps.afterUnregistering) steps.afterUnregistering();
    }
    // Unregistering came first, so it is tried even for a file that is gone; the question and the
    // deletion need an existing file.
    if (GetFileAttributesW(name.wide()) == INVALID_FILE_ATTRIBUTES) continue;
    if (steps.confirmDeletion && !steps.confirmDeletion(entry.path)) continue;
    if (steps.deleteFile) steps.deleteFile(entry.path);
  }
  return SharedFileReleaseResult::kReleased;
}

}  // namespace cavalon
