/*
 * Saves a registry key with its whole tree as UTF-8 text and builds the tree again from that text.
 * snapshot_registry_key writes a marker line and lets walk add a line per subkey and per value,
 * going down depth first. restore_registry_key reads those lines in order, creating keys and
 * setting values. Both sides depend on the same format: relative key path, value name, decimal
 * type and lower-case hex data, separated by tabs. An empty text stands for a key that did not
 * exist.
 */
#include "core/registry_snapshot.h"

#include <cstdlib>
#include <vector>

namespace cavalon {
namespace {

// Closes on every path out; the key handles of one walk are short-lived.
struct KeyHandle {
  HKEY key = nullptr;
  // The destructor closes whatever was opened, so an object must not be copied: both copies would
  // close the same handle.
  ~KeyHandle() {
    if (key) RegCloseKey(key);
  }
};

String utf8(const wchar_t* text, int32_t length) {
  String out;
  (void)from_utf16(text, length, out, CP_UTF8);
  return out;
}

String wide(const char* text, int32_t length) {
  // Starts as empty UTF-16 text, which is the result for length 0, as with the empty name of a
  // key's default value.
  String out(L"");
  if (length > 0) (void)to_utf16(text, length, out, CP_UTF8);
  return out;
}

void append_hex(String& out, const BYTE* data, DWORD size) {
  static const char digits[] = "0123456789abcdef";
  // High digit first, so the byte 0x4F becomes "4f". parse_hex relies on this order and accepts
  // only lower-case letters.
  for (DWORD i = 0; i < size; ++i) out.append(digits[data[i] >> 4]).append(digits[data[i] & 15]);
}

bool parse_hex(const char* text, int32_t length, std::vector<BYTE>& out) {
  if (length % 2) return false;
  out.clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (int32_t i = 0; i < length; i += 2) {
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // "4f" gives 4 << 4 | 15 = 79. A text of length 0 never gets here and yields no bytes, which
    // is how a value without data comes back.
    out.push_back(BYTE(high << 4 | low));
  }
  return true;
}

String joined(const String& parent, const wchar_t* name, int32_t length) {
  String path = parent;
  if (!path.empty()) path.append(L"\\");
  path.append(name, length);
  return path;
}

bool walk(HKEY key, const String& relative, String& out) {
  DWORD subkeys = 0, values = 0, longest_name = 0, longest_value = 0, longest_data = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longest_name, nullptr, &values, &longest_value,
                       &longest_data, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  const String relative8 = utf8(relative.wide(), relative.wide_length());
  // The top key has an empty relative path and gets no line of its own; the marker line stands for
  // it.
  if (!relative.empty()) out.append(relative8.bytes(), relative8.length()).append("\n");
  // The reported name lengths leave out the terminator. The extra room holds it and also keeps the
  // buffers non-empty when the key has no values.
  std::vector<wchar_t> name(longest_value + 2);
  std::vector<BYTE> data(longest_data + 2);
  for (DWORD i = 0; i < values; ++i) {
    // Set again in every round, because the call replaces the buffer sizes with the actual
    // lengths.
    DWORD name_length = DWORD(name.size()), data_size = DWORD(data.size()), type = 0;
    // A value that outgrew the buffers or vanished since the query makes the whole walk fail,
    // rather than leaving a gap in the snapshot.
    if (RegEnumValueW(key, i, name.data(), &name_length, nullptr, &type, data.data(), &data_size) != ERROR_SUCCESS)
      return false;
    const String name8 = utf8(name.data(), int32_t(name_length));
    // For key "A", value "N" and a REG_DWORD of 1 the fields are "A", "N", "4" and "01000000", the
    // bytes in memory order.
    out.append(relative8.bytes(), relative8.length()).append("\t").append(name8.bytes(), name8.length());
    out.append_format("\t%lu\t", static_cast<unsigned long>(type));
    append_hex(out, data.data(), data_size);
    out.append("\n");
  }
  std::vector<wchar_t> subkey(longest_name + 2);
  for (DWORD i = 0; i < subkeys; ++i) {
    DWORD length = DWORD(subkey.size());
    if (RegEnumKeyExW(key, i, subkey.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return false;
    KeyHandle child;
    if (RegOpenKeyExW(key, subkey.data(), 0, KEY_READ, &child.key) != ERROR_SUCCESS) return false;
    // The child stays open during the recursion, so one handle is held per level of depth.
    if (!walk(child.key, joined(relative, subkey.data(), int32_t(length)), out)) return false;
  }
  return true;
}

// A tab-separated field of the line [start, end).
int32_t field_end(const char* p, int32_t start, int32_t end) {
  int32_t i = start;
  while (i < end && p[i] != '\t') ++i;
  // Without a tab the result is `end`; the restore uses this to tell key lines from value lines
  // and to notice missing fields.
  return i;
}

constexpr char kKeyLine[] = "=\n";

}  // namespace

KeySnapshot snapshot_registry_key(HKEY root, const wchar_t* path, REGSAM view, String& snapshot) {
  snapshot.clear();
  KeyHandle key;
  const LONG opened = RegOpenKeyExW(root, path, 0, KEY_READ | view, &key.key);
  // Only a missing key counts as such; other errors, for example denied access, are failures.
  // After kFailed the text may hold part of the tree.
  if (opened == ERROR_FILE_NOT_FOUND) return KeySnapshot::kKeyMissing;
  if (opened != ERROR_SUCCESS) return KeySnapshot::kFailed;
  // The first line says that the key was there, even without values.
  snapshot.append(kKeyLine);
  return walk(key.key, String(L""), snapshot) ? KeySnapshot::kTaken : KeySnapshot::kFailed;
}

bool restore_registry_key(HKEY root, const wchar_t* path, REGSAM view, const String& snapshot) {
  const LONG deleted = RegDeleteTreeW(root, path);
  (void)deleted;  // a key that is not there is what an empty snapshot wants
  if (snapshot.empty()) {
    KeyHandle still;
    return RegOpenKeyExW(root, path, 0, KEY_READ | view, &still.key) == ERROR_FILE_NOT_FOUND;
  }
  KeyHandle top;
  if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &top.key, nullptr) != ERROR_SUCCESS)
    return false;
  // A line that fails only clears this flag; the remaining lines are still applied, so false can
  // mean a partly restored tree.
  bool complete = true;
  const char* p = snapshot.bytes();
  const int32_t n = snapshot.length();
  for (int32_t start = 0; start < n;) {
    int32_t end = start;
    while (end < n && p[end] != '\n') ++end;
    if (end - start == 1 && p[start] == '=') {
      start = end + 1;
      continue;
    }
    const int32_t f1 = field_end(p, start, end);
    const String subkey = wide(p + start, f1 - start);
    KeyHandle key;
    if (RegCreateKeyExW(top.key, subkey.empty() ? nullptr : subkey.wide(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key.key, nullptr) != ERROR_SUCCESS) {
      complete = false;
    } else if (f1 < end) {
      // For the line "A", "N", "4", "01000000" the tabs are at f1 = 1, f2 = 3 and f3 = 5, and the
      // hex digits run from 6 to end = 14.
      const int32_t f2 = field_end(p, f1 + 1, end);
      const int32_t f3 = field_end(p, f2 + 1, end);
      const String name = wide(p + f1 + 1, f2 - f1 - 1);
      const DWORD type = DWORD(strtoul(String(p + f2 + 1, f3 - f2 - 1).bytes(), nullptr, 10));
      std::vector<BYTE> data;
      // The check of f3 comes first, since with a missing field the length passed to parse_hex
      // would be negative.
      if (f3 >= end || !parse_hex(p + f3 + 1, end - f3 - 1, data) ||
          RegSetValueExW(key.key, name.wide(), 0, type, data.data(), DWORD(data.size())) != ERROR_SUCCESS)
        complete = false;
    }
    start = end + 1;
  }
  return complete;
}

}  // namespace cavalon
