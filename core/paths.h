// Path helpers: pure text operations on Windows paths, plus the system's short
// and long forms.
//
// Each helper exists for UTF-16 (const wchar_t*) and for 8-bit PathText
// (const char*, see path_text.h); the 8-bit form converts, calls the UTF-16
// form and gives its result in the input's form, so a "|"-marked input keeps
// its mark. Helpers that change a String in place take the UTF-16 String;
// their 8-bit forms end in _narrow. Results are new Strings.
//
//   join(L"C:\\a\\", L"\\b")   -> L"C:\\a\\b"
//   parent(L"C:\\a")           -> L"C:\\"
//   resolve_relative(p = L"..\\x", L"C:\\a\\b", 0) -> true, p = L"C:\\a\\x"
#pragma once

#include <cstdint>

#include "core/path_text.h"
#include "core/string.h"

namespace cavalon {
namespace path {

// Flags of validate. Bits 0-1 choose the wildcards a path may contain.
struct ValidateFlags {
  static constexpr uint32_t NoWildcards = 0x0;
  static constexpr uint32_t AllowStar = 0x1;
  static constexpr uint32_t AllowQuestion = 0x2;
  static constexpr uint32_t AllowWildcards = 0x3;
  static constexpr uint32_t TrimBlanks = 0x4;              // else a leading or trailing blank is invalid
  static constexpr uint32_t MustBeAbsolute = 0x20;
  static constexpr uint32_t RejectMarked = 0x40;           // 8-bit only: a "|" path is invalid
  static constexpr uint32_t AllowTrailingBackslash = 0x80;
  static constexpr uint32_t SlashesToBackslashes = 0x800;  // 8-bit only
};

// Flags of resolve_relative.
struct ResolveFlags {
  static constexpr uint32_t AllowRelativeBase = 0x1;
};

// The characters a path may not contain for a wildcard selector (0-3):
// 0 "/\"<>|*?;", 1 "/\"<>|?:;", 2 "/\"<>|*:;", 3 "/\"<>|:;".
const wchar_t* invalid_characters(uint32_t selector);
// The name test for enumerated entries: none of "/\"<>|*?;".
bool is_valid_entry_name(const wchar_t* name);

// Empty base gives name, empty name gives base; a name that starts with "\"
// replaces a trailing "\" of base; otherwise "\" goes between unless base ends
// with "\" or ":" (join(L"C:", L"x") -> L"C:x"). The three-part form joins b
// and c first. The 8-bit form marks the result when either part is marked.
String join(const wchar_t* base, const wchar_t* name);
String join(const wchar_t* a, const wchar_t* b, const wchar_t* c);
String join(const char* base, const char* name);
String join(const char* a, const char* b, const char* c);

// The text before the last "\", keeping that "\" when it touches a ":"
// (C:\x -> C:\). Without any "\", up to and including the first ":" of the
// part before the first ";"; no separator at all gives an empty String.
String parent(const wchar_t* path);
String parent(const char* path);

// The text after the last "\", else after the first ":", else the whole path.
String file_name(const wchar_t* path);
String file_name(const char* path);

// Removes the last component in place, never the root: C:\ and
// \\server\share stay as they are, and so does a leading single "\". False
// (path unchanged) when there is nothing above. A trailing "\" is not a
// component: C:\a\b\ -> C:\a.
bool strip_to_parent(String& path);
bool strip_to_parent_narrow(String& path8);

// Index of the last "." with no "\" after it, or -1. The 8-bit form counts bytes.
int32_t extension_position(const wchar_t* path);
int32_t extension_position(const char* path);
// Replaces or adds the extension; a "." is added unless ext starts with one,
// and an empty ext removes the extension.
String set_extension(const wchar_t* path, const wchar_t* ext);
String set_extension(const char* path, const char* ext);
// Unchanged when the path ends in ":\" or already has an extension.
String add_extension_if_none(const wchar_t* path, const wchar_t* ext);
String add_extension_if_none(const char* path, const char* ext);
String remove_extension(const wchar_t* path);
String remove_extension(const char* path);
// Up to and including the last "\" when a name follows it; otherwise unchanged.
String strip_file_name(const wchar_t* path);
String strip_file_name(const char* path);
// Only the file name (as file_name).
String strip_folder(const wchar_t* path);
String strip_folder(const char* path);

// Starts with "\\" or with a letter, ":" and "\". The 8-bit form allows the
// "|" mark and leading blanks.
bool is_absolute(const wchar_t* path);
bool is_absolute(const char* path);

// Makes a relative path absolute against base (both trimmed of blanks):
// "..\" steps strip the base; "\x" takes the base's drive; "x" is appended to
// the base; "X:x" gets the base's folder part after its colon. UNC paths and
// absolute paths stay. Unless ResolveFlags::AllowRelativeBase is given, the
// base must be absolute or start with "\". True when the path was changed;
// on false it is left exactly as it was.
bool resolve_relative(String& path, const wchar_t* base, uint32_t flags = 0);
bool resolve_relative_narrow(String& path8, const char* base, uint32_t flags = 0);

// Whether the path is usable as a file or folder name (ValidateFlags).
bool validate(const wchar_t* path, uint32_t flags);
bool validate(const char* path, uint32_t flags);

// The system's 8.3 and long forms; on failure the input unchanged (and the
// last error set).
String short_path(const wchar_t* path);
String short_path(const char* path);
String long_path(const wchar_t* path);
String long_path(const char* path);

}  // namespace path
}  // namespace cavalon
