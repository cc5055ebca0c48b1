/*
 * Joins, splits, resolves and validates Windows paths as plain text; only the short and long forms
 * at the end ask the system. The work is done on UTF-16, and the 8-bit overloads widen their
 * input, call the UTF-16 overload and, where the result is a path, convert it back with the
 * input's mark. The in-place helpers return false without touching the caller's String, and
 * resolve_relative relies on this when it strips its base step by step.
 */
#include "core/paths.h"

#include <windows.h>

#include <cwchar>

namespace cavalon {
namespace path {
namespace {

String wide_of(const char* path8) { return path_text_to_wide(path8); }

// Runs a UTF-16 helper on an 8-bit path and returns its result in the input's form.
template <typename F> String through_wide(const char* path8, F helper) {
  // The helper receives a const wchar_t*, so the same-named call inside each lambda picks the
  // UTF-16 overload and does not call itself. The mark is read from path8 below because the wide
  // text no longer carries it.
  const String wide = wide_of(path8);
  const String result = helper(wide.wide());
  return path_text_like(result.wide(), is_marked_path_text(path8));
}

bool is_drive_prefix(const String& p) { return is_letter(p.char_at(0)) && p.char_at(1) == L':'; }

// Length of the part strip_to_parent never removes: "X:\" 3, "X:" 2,
// "\\server\share" up to its end, a leading "\" 1, else 0.
int32_t root_length(const String& p) {
  // The two-backslash test must come before the single one, which would match too. For
  // \\server\share\x, server_end is 8 and share_end is 14, so the root is \\server\share without
  // the "\" after it. With no share, or nothing after the share, the whole path is root.
  const int32_t n = p.wide_length();
  if (is_drive_prefix(p)) return p.char_at(2) == L'\\' ? 3 : 2;
  if (p.starts_with(L"\\\\")) {
    const int32_t server_end = p.find_char(L'\\', 2);
    if (server_end < 0) return n;
    const int32_t share_end = p.find_char(L'\\', server_end + 1);
    return share_end < 0 ? n : share_end;
  }
  return p.char_at(0) == L'\\' ? 1 : 0;
}

// The 8-bit byte index that corresponds to wide index i of the converted path.
int32_t narrow_index(const char* path8, const String& wide, int32_t i) {
  // Bytes are counted by converting just the first i wide characters, plus one for the mark. In
  // "|é.txt" the dot has wide index 1; é takes two UTF-8 bytes, so the result is 3. A negative
  // index means "not found" and passes through.
  if (i <= 0) return i < 0 ? i : (is_marked_path_text(path8) ? 1 : 0);
  String prefix;
  if (is_marked_path_text(path8)) {
    from_utf16(wide.wide(), i, prefix, 65001);
    return prefix.length() + 1;
  }
  from_utf16(wide.wide(), i, prefix, -1);
  return prefix.length();
}

}  // namespace

// The mask keeps the index in range when a caller passes a whole flag word. Bit 0 takes "*" out of
// the set and bit 1 takes "?" out. Set 0 has no ":", so validate tests for the colon itself.
const wchar_t* invalid_characters(uint32_t selector) {
  static const wchar_t* const kSets[4] = {L"/\"<>|*?;", L"/\"<>|?:;", L"/\"<>|*:;", L"/\"<>|:;"};
  return kSets[selector & 3];
}

// A null or empty name contains no forbidden character and passes.
bool is_valid_entry_name(const wchar_t* name) {
  for (const wchar_t* c = name; c && *c; ++c)
    if (std::wcschr(L"/\"<>|*?;", *c)) return false;
  return true;
}

// ------------------------------------------------------------------- join

String join(const wchar_t* base, const wchar_t* name) {
  String result(base);
  const String tail(name);
  if (result.empty()) return tail;
  if (tail.empty()) return result;
  // A base ending in ":" gets no "\", because C:x is relative to the drive's current folder while
  // C:\x names a file in its root.
  if (tail.char_at(0) == L'\\')
    result.remove_trailing(L'\\');
  else if (!result.ends_with(L"\\") && !result.ends_with(L":"))
    result.append(L'\\');
  result.append(tail.wide(), tail.wide_length());
  return result;
}

String join(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  const String tail = join(b, c);
  return join(a, tail.wide());
}

String join(const char* base, const char* name) {
  const String wide_base = wide_of(base);
  const String wide_name = wide_of(name);
  const String result = join(wide_base.wide(), wide_name.wide());
  return path_text_like(result.wide(), is_marked_path_text(base) || is_marked_path_text(name));
}

// If b or c is marked, tail is marked as well, so the second join decodes it correctly and passes
// the mark on to the result.
String join(const char* a, const char* b, const char* c) {
  const String tail = join(b, c);
  return join(a, tail.bytes());
}

// ---------------------------------------------------------- path components

String parent(const wchar_t* path) {
  String p(path);
  const int32_t n = p.wide_length();
  const int32_t slash = p.find_last_char(L'\\');
  if (slash >= 0) {
    // For C:\x the "\" at index 2 follows the colon, so three characters stay. Cutting at the "\"
    // would leave C:, which means the drive's current folder and not its root.
    const bool touches_colon = (slash > 0 && p.char_at(slash - 1) == L':') || p.char_at(slash + 1) == L':';
    p.truncate_w(touches_colon ? slash + 1 : slash);
    return p;
  }
  // Only a colon before the first ";" counts: "C:x" gives "C:", but "a;C:x" has its ";" at 1 and
  // its colon at 3 and gives an empty String.
  int32_t end = p.find_char(L';');
  if (end < 0) end = n;
  const int32_t colon = p.find_char(L':');
  if (colon >= 0 && colon < end) {
    p.truncate_w(colon + 1);
    return p;
  }
  return String();
}
String parent(const char* path) {
  return through_wide(path, [](const wchar_t* p) { return parent(p); });
}

String file_name(const wchar_t* path) {
  String p(path);
  int32_t cut = p.find_last_char(L'\\');
  if (cut < 0) cut = p.find_char(L':');
  if (cut >= 0) p.erase_w(0, cut + 1);
  return p;
}
String file_name(const char* path) {
  return through_wide(path, [](const wchar_t* p) { return file_name(p); });
}

bool strip_to_parent(String& path) {
  const int32_t root = root_length(path);
  int32_t end = path.wide_length();
  if (end > root && path.char_at(end - 1) == L'\\') --end;
  if (end <= root) return false;
  int32_t slash = end - 1;
  while (slash >= 0 && path.char_at(slash) != L'\\') --slash;
  if (slash < 0 && root == 0) return false;  // a single relative name: nothing above
  path.truncate_w(slash < root ? root : slash);
  return true;
}
bool strip_to_parent_narrow(String& path8) {
  String wide = wide_of(path8.bytes());
  if (!strip_to_parent(wide)) return false;
  path8 = path_text_like(wide.wide(), is_marked_path_text(path8.bytes()));
  return true;
}

// ------------------------------------------------------------ extensions

int32_t extension_position(const wchar_t* path) {
  const String p(path);
  const int32_t dot = p.find_last_char(L'.');
  // A dot in a folder name does not count: C:\a.b\c has its dot at 4 and a "\" at 6, so the answer
  // is -1. A name such as ".x" is all extension and gives 0.
  if (dot < 0 || p.find_char(L'\\', dot + 1) >= 0) return -1;
  return dot;
}
int32_t extension_position(const char* path) {
  const String wide = wide_of(path);
  return narrow_index(path, wide, extension_position(wide.wide()));
}

String set_extension(const wchar_t* path, const wchar_t* ext) {
  // Only the last extension goes: a.tar.gz with "zip" becomes a.tar.zip.
  String result = remove_extension(path);
  const String extension(ext);
  if (extension.empty()) return result;
  if (extension.char_at(0) != L'.') result.append(L'.');
  result.append(extension.wide(), extension.wide_length());
  return result;
}
String set_extension(const char* path, const char* ext) {
  const String wide_ext = wide_of(ext);
  return through_wide(path, [&](const wchar_t* p) { return set_extension(p, wide_ext.wide()); });
}

String add_extension_if_none(const wchar_t* path, const wchar_t* ext) {
  const String p(path);
  if (p.ends_with(L":\\") || extension_position(path) >= 0) return p;
  return set_extension(path, ext);
}
String add_extension_if_none(const char* path, const char* ext) {
  const String wide_ext = wide_of(ext);
  return through_wide(path, [&](const wchar_t* p) { return add_extension_if_none(p, wide_ext.wide()); });
}

String remove_extension(const wchar_t* path) {
  String p(path);
  // With no extension this passes -1, so it relies on truncate_w leaving the text whole for a
  // negative length.
  p.truncate_w(extension_position(path));
  return p;
}
String remove_extension(const char* path) {
  return through_wide(path, [](const wchar_t* p) { return remove_extension(p); });
}

String strip_file_name(const wchar_t* path) {
  String p(path);
  const int32_t slash = p.find_last_char(L'\\');
  if (slash >= 0 && slash + 1 < p.wide_length()) p.truncate_w(slash + 1);
  return p;
}
String strip_file_name(const char* path) {
  return through_wide(path, [](const wchar_t* p) { return strip_file_name(p); });
}

String strip_folder(const wchar_t* path) { return file_name(path); }
String strip_folder(const char* path) { return file_name(path); }

// -------------------------------------------------------- absolute paths

bool is_absolute(const wchar_t* path) {
  const String p(path);
  return p.starts_with(L"\\\\") || (is_drive_prefix(p) && p.char_at(2) == L'\\');
}
bool is_absolute(const char* path) {
  String text(path);
  // The blanks must go before the conversion, because the mark is recognised only at the first
  // byte.
  text.trim_left();
  const String wide = wide_of(text.bytes());
  return is_absolute(wide.wide());
}

bool resolve_relative(String& path, const wchar_t* base_text, uint32_t flags) {
  // All work is done on copies and path is assigned just before the final return, so a false
  // result leaves the caller's text as it was, blanks included.
  String p(path);
  String base(base_text);
  p.trim_w();
  base.trim_w();
  if (p.empty() || base.empty()) return false;
  if (!(flags & ResolveFlags::AllowRelativeBase) && base.char_at(0) != L'\\' && !is_absolute(base.wide()))
    return false;
  // In the loop after this test, a "..\" leaves p only once a component has come off base. With
  // ..\..\x and C:\a\b, base becomes C:\a and then C:\, and p becomes x. As base now ends in "\",
  // the join below adds none and gives C:\x.
  if (p.starts_with(L"\\\\")) return false;
  while (p.starts_with(L"..\\") && strip_to_parent(base)) p.erase_w(0, 3);

  if (p.char_at(0) == L'\\') {
    // A path starting with "\" needs only the two characters "X:" of the base, so a base without a
    // drive, such as a UNC path, cannot serve.
    if (!is_drive_prefix(base)) return false;
    p.insert(0, base.wide(), 2);
  } else if (p.char_at(1) != L':') {
    String joined = base;
    if (!joined.ends_with(L"\\")) joined.append(L'\\');
    joined.append(p.wide(), p.wide_length());
    p = static_cast<String&&>(joined);
  } else if (p.char_at(2) != L'\\') {
    // X:name: the base's folder part goes after the colon. A folder part that
    // already ends in "\" gets no second one.
    String folder(base.wide() + 2, base.wide_length() - 2);
    if (!folder.ends_with(L"\\")) folder.append(L'\\');
    p.insert(2, folder.wide(), folder.wide_length());
  } else {
    return false;
  }
  path = static_cast<String&&>(p);
  return true;
}
bool resolve_relative_narrow(String& path8, const char* base, uint32_t flags) {
  String wide = wide_of(path8.bytes());
  const String wide_base = wide_of(base);
  if (!resolve_relative(wide, wide_base.wide(), flags)) return false;
  path8 = path_text_like(wide.wide(), is_marked_path_text(path8.bytes()) || is_marked_path_text(base));
  return true;
}

// ------------------------------------------------------------- validation

bool validate(const wchar_t* path_text, uint32_t flags) {
  String p(path_text);
  if (flags & ValidateFlags::TrimBlanks) {
    p.trim_w();
  } else if (!p.empty() && (is_blank(p.char_at(0)) || is_blank(p.char_at(p.wide_length() - 1)))) {
    return false;
  }
  if (p.empty()) return false;
  p.unquote(L'"');
  // Also after the quotes are gone: "" is as empty as nothing, and "C:\a\" ends in "\".
  if (p.empty()) return false;
  if (p.ends_with(L"\\") && !(flags & ValidateFlags::AllowTrailingBackslash)) return false;
  if ((flags & ValidateFlags::MustBeAbsolute) && !is_absolute(p.wide())) return false;
  // The drive's colon is taken out once its letter is checked, so that the loop below can reject
  // each remaining ":". C:\a is scanned as C\a.
  if (p.char_at(1) == L':') {
    if (!is_letter(p.char_at(0))) return false;
    p.erase_w(1, 1);
  }
  const wchar_t* invalid = invalid_characters(flags & 3);
  for (int32_t i = 0; i < p.wide_length(); ++i) {
    const wchar_t c = p.char_at(i);
    if (c == L':' || std::wcschr(invalid, c)) return false;
  }
  return p.find_text(L"\\\\", 1) < 0;
}
bool validate(const char* path, uint32_t flags) {
  // The mark must be tested on the 8-bit text, since the conversion below removes it.
  if ((flags & ValidateFlags::RejectMarked) && is_marked_path_text(path)) return false;
  String text(path);
  if (flags & ValidateFlags::SlashesToBackslashes) text.replace_char('/', '\\');
  const String wide = wide_of(text.bytes());
  return validate(wide.wide(), flags);
}

// ------------------------------------------------------ short and long forms

namespace {

using PathConverter = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);

String system_form(const wchar_t* path, PathConverter convert) {
  const String input(path);
  DWORD size = DWORD(input.wide_length()) * 2;
  if (size < MAX_PATH) size = MAX_PATH;
  // The first round uses a guessed size of twice the input, at least MAX_PATH, and the second the
  // size the system asked for. If even that is too small, the input is returned.
  for (int round = 0; round < 2; ++round) {
    String out;
    out.set_wide_length(int32_t(size));
    const DWORD got = convert(input.wide(), out.wide_data(), size);
    if (got == 0) return input;
    // On success the system returns the length without the terminating null, which is less than
    // size; otherwise it returns the size needed including the null. out is then cut to the real
    // length.
    if (got < size) {
      out.set_wide_length(int32_t(got));
      return out;
    }
    size = got;  // the buffer was too small: got is the size needed
  }
  return input;
}

}  // namespace

String short_path(const wchar_t* path) { return system_form(path, GetShortPathNameW); }
String short_path(const char* path) {
  return through_wide(path, [](const wchar_t* p) { return short_path(p); });
}
String long_path(const wchar_t* path) { return system_form(path, GetLongPathNameW); }
String long_path(const char* path) {
  return through_wide(path, [](const wchar_t* p) { return long_path(p); });
}

}  // namespace path
}  // namespace cavalon
