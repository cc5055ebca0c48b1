/*
 * Turns registry path texts into a root table row, a key and, for value paths, a value name. The
 * two parse functions match the start of the text against kRoots and report where the rest begins.
 * The split_key template takes one of them as a parameter and stores that rest as the key;
 * split_value_path then cuts it once more at its last backslash. The public split functions only
 * choose the parser, so both spellings share the same cutting rules.
 */
#include "core/registry_path.h"

#include <cwchar>
#include <initializer_list>

namespace cavalon {
namespace {

// Results are pointers into this table and stay valid for the whole run. The bracketed text must
// remain a backslash, the short name and a backslash, because parse_bracketed_root drops its last
// unit to get the bare form.
const RegistryRoot kRoots[kRegistryRootCount] = {
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"HKLM", L"\\HKLM\\"},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"HKCU", L"\\HKCU\\"},
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", L"HKCR", L"\\HKCR\\"},
    {HKEY_USERS, L"HKEY_USERS", L"HKU", L"\\HKU\\"},
    {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG", L"HKCC", L"\\HKCC\\"},
    {HKEY_DYN_DATA, L"HKEY_DYN_DATA", L"HKDD", L"\\HKDD\\"},
};

// Length of `name` when `text` starts with it, ignoring ASCII letter case; else -1.
int32_t prefix_length(const wchar_t* text, const wchar_t* name) {
  int32_t i = 0;
  for (; name[i]; ++i) {
    // The end of `text` counts as a mismatch, so a text shorter than `name` is never read past its
    // terminator.
    if (!text[i] || to_upper_char(text[i]) != to_upper_char(name[i])) return -1;
  }
  return i;
}

// One trailing backslash removed, then the cut at the last backslash.
void split_value(const String& rest, String& key, String& value) {
  String text = rest;
  text.remove_trailing(L'\\');
  const int32_t slash = text.find_last_char(L'\\');
  if (slash < 0) {
    key.clear();
    value = text;
    return;
  }
  // For "A\B\C" the slash is at 3: the key is the first 3 units, "A\B", and the value starts at 4,
  // "C".
  key = String(text.wide(), slash);
  value = String(text.wide() + slash + 1);
}

}  // namespace

const RegistryRoot* registry_roots() { return kRoots; }

const RegistryRoot* find_registry_root(HKEY key) {
  // Compares handle values, so a handle obtained by opening a root is not recognised, only the
  // predefined constant.
  for (const RegistryRoot& root : kRoots)
    if (root.key == key) return &root;
  return nullptr;
}

const RegistryRoot* parse_named_root(const wchar_t* path, int32_t* rest) {
  if (!path) return nullptr;
  const int32_t start = path[0] == L'\\' ? 1 : 0;
  for (const RegistryRoot& root : kRoots) {
    for (const wchar_t* name : {root.long_name, root.short_name}) {
      const int32_t n = prefix_length(path + start, name);
      if (n < 0) continue;
      const wchar_t next = path[start + n];
      if (next != L'\\' && next != 0) continue;  // "HKLMX" is no root
      // "\HKLM\Software" gives 1 + 4 + 1 = 6, the position of "Software". For "HKLM" alone the
      // result is 4, the terminator, which makes the key empty.
      if (rest) *rest = start + n + (next == L'\\' ? 1 : 0);
      return &root;
    }
  }
  return nullptr;
}

const RegistryRoot* parse_bracketed_root(const wchar_t* path, int32_t* rest) {
  if (!path) return nullptr;
  for (const RegistryRoot& root : kRoots) {
    const int32_t n = prefix_length(path, root.bracketed);
    if (n < 0) continue;
    if (rest) *rest = n;
    return &root;
  }
  // The bracketed name without its final backslash counts only as the whole
  // text: "\HKCUSTOM\X" must not become HKCU with the key "STOM\X".
  for (const RegistryRoot& root : kRoots) {
    const int32_t n = int32_t(std::wcslen(root.bracketed)) - 1;
    const String bare(root.bracketed, n);
    // The prefix test must come first: only after n units have matched is path[n] known to lie
    // within the text.
    if (prefix_length(path, bare.wide()) != n || path[n] != 0) continue;
    if (rest) *rest = n;
    return &root;
  }
  return nullptr;
}

namespace {
template <const RegistryRoot* (*Parse)(const wchar_t*, int32_t*)>
bool split_key(const wchar_t* path, RegistryPathParts& parts) {
  int32_t rest = 0;
  // Clears results of an earlier call, so after a failure the root is null and both texts are
  // empty.
  parts = RegistryPathParts();
  parts.root = Parse(path, &rest);
  if (!parts.root) return false;
  parts.key = String(path + rest);
  return true;
}
template <const RegistryRoot* (*Parse)(const wchar_t*, int32_t*)>
bool split_value_path(const wchar_t* path, RegistryPathParts& parts) {
  if (!split_key<Parse>(path, parts)) return false;
  // split_key left key and value name together in parts.key, which is also where the shortened key
  // goes, hence the separate copy.
  const String rest = parts.key;
  split_value(rest, parts.key, parts.value_name);
  return true;
}
}  // namespace

bool split_named_key_path(const wchar_t* path, RegistryPathParts& parts) {
  return split_key<parse_named_root>(path, parts);
}
bool split_bracketed_key_path(const wchar_t* path, RegistryPathParts& parts) {
  return split_key<parse_bracketed_root>(path, parts);
}
bool split_named_value_path(const wchar_t* path, RegistryPathParts& parts) {
  return split_value_path<parse_named_root>(path, parts);
}
bool split_bracketed_value_path(const wchar_t* path, RegistryPathParts& parts) {
  return split_value_path<parse_bracketed_root>(path, parts);
}

void split_last_component(const String& key, String& parent, String& last) { split_value(key, parent, last); }

}  // namespace cavalon
