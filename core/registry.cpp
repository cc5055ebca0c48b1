/*
 * Reads, writes, lists and deletes registry keys and values through the wide-character Windows
 * calls, converting char arguments to UTF-16 first. A RegistryKey holds a current key plus a stack
 * of those opened before it, so an open must come before reads and writes, and close() returns to
 * the previous key. Data read becomes a RegistryValue, whose as_ methods convert it on demand.
 * Outcomes come back as a return value plus the thread's last error, which several functions save
 * over their cleanup. The functions for all users repeat one operation in the loaded hives under
 * HKEY_USERS.
 */
#include "core/registry.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/error_text.h"
#include "core/fatal.h"
#include "core/module_export.h"

namespace cavalon {
namespace {

constexpr DWORD kNameBufferChars = 256;  // registry key names have at most 255 characters
const wchar_t kSystemProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// Looked at anew by each call of user_profile_ids, so a change made through
// UserProfileListForTesting::set_key counts from the next call on.
const wchar_t* g_profile_list = kSystemProfileList;

// ANSI -> UTF-16; a null name stays null (the key's default value).
struct WideArg {
  // Null is remembered apart from the text, because an empty String alone could not tell a null
  // argument from "".
  explicit WideArg(const char* text) : null(text == nullptr) {
    if (text) to_utf16(text, kUpToZero, wide, -1);
  }
  // The pointer belongs to this object. In a call such as open(root, WideArg(subkey).get(), ...)
  // the temporary lives until the call returns, which is long enough; keeping the pointer beyond
  // that statement needs a named WideArg.
  const wchar_t* get() const { return null ? nullptr : wide.wide(); }
  bool null;
  String wide;
};

// The length is passed explicitly, so zeros inside the text do not end the conversion; "?" is
// handed over as the substitute character.
String to_ansi(const String& wide) {
  String narrow;
  from_utf16(wide.wide(), wide.wide_length(), narrow, -1, "?");
  return narrow;
}

// The system's text for the last error in a "Registry Error" box; nothing
// when that text is empty. The last error survives the box.
void show_registry_error() {
  const DWORD error = GetLastError();
  const String text = error_text(error);
  if (!text.empty()) MessageBoxW(nullptr, text.wide(), L"Registry Error", MB_OK | MB_ICONERROR);
  SetLastError(error);
}

// Prefers the name set for fatal messages and otherwise derives one from the executable:
// "C:\Apps\tool.exe" is cut after the last slash to "tool.exe", then by 4 characters to "tool".
String program_name() {
  String name(fatal_program_name());
  if (!name.empty()) return name;
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  const wchar_t* base = module;
  for (const wchar_t* p = module; *p; ++p)
    if (*p == L'\\' || *p == L'/') base = p + 1;
  name = String(base);
  if (name.ends_with(L".exe", true)) name.truncate_w(name.wide_length() - 4);
  return name;
}

// Ends the program through fatal_format. The message puts path and value name together without a
// separator, so it relies on the trailing backslash that display_of gives to the path.
[[noreturn]] void required_value_missing(const String& display, const wchar_t* value_name) {
  const String name = to_ansi(program_name());
  const String path = to_ansi(display);
  const String value = to_ansi(String(value_name));
  fatal_format(
      "The following registry key is required by %s, but is invalid or does not exist:\n\n%s%s\n\n"
      "If you have tried moving this program to a different computer by copying files, this will not work.  "
      "This program must be reinstalled.",
      name.bytes(), path.bytes(), value.bytes());
}

// RegDeleteKeyExW exists from Windows XP x64 on; before it there is one view.
LONG delete_key(HKEY parent, const wchar_t* name, REGSAM view) {
  using DeleteKeyEx = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
  // Looked up once, at the first call, and kept for the life of the process. Without the function
  // the view is ignored, as RegDeleteKeyW has no parameter for it.
  static const DeleteKeyEx delete_key_ex = loaded_module_export<DeleteKeyEx>(L"advapi32.dll", "RegDeleteKeyExW");
  if (delete_key_ex) return delete_key_ex(parent, name, registry_view(view), 0);
  return RegDeleteKeyW(parent, name);
}

bool key_has_content(HKEY key) {
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  return subkeys != 0 || values != 0;
}

std::vector<String> subkey_names(HKEY key) {
  std::vector<String> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kNameBufferChars];
    // RegEnumKeyExW takes the buffer size including the terminating zero and gives back the length
    // without it, so this must be set again in every round: for "Software" 256 goes in and 8 comes
    // out.
    DWORD length = kNameBufferChars;
    const LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) {
      // Reaching the end is the normal way out and leaves 0 as the last error. With another error
      // the names found so far are still returned, so a caller that needs the full list has to
      // look at GetLastError.
      SetLastError(result == ERROR_NO_MORE_ITEMS ? 0 : DWORD(result));
      break;
    }
    names.emplace_back(name, int32_t(length));
  }
  return names;
}

// delete_subkey's rules below an open parent.
int delete_tree(HKEY parent, const wchar_t* name, uint32_t flags, REGSAM view) {
  const bool show = flags & RegistryDeleteFlags::ShowError;
  // OnlyIfEmpty never descends: a key with a subkey or a value is left alone and reported as
  // kRegistryNotEmpty. A key that does not exist falls through to delete_key, which yields
  // kRegistryNotFound.
  if (flags & RegistryDeleteFlags::OnlyIfEmpty) {
    RegistryHandle key;
    if (RegOpenKeyExW(parent, name, 0, kRegistryRead | registry_view(view), key.put()) == ERROR_SUCCESS &&
        key_has_content(key.get())) {
      SetLastError(ERROR_DIR_NOT_EMPTY);
      return kRegistryNotEmpty;
    }
  } else {
    // RegDeleteKeyW and RegDeleteKeyExW refuse a key that still has subkeys, so the children go
    // first, depth first. Their results are not collected: a child that stays makes the deletion
    // of this key fail below. The handle's scope ends before that deletion.
    RegistryHandle key;
    const LONG opened = RegOpenKeyExW(parent, name, 0, kRegistryDelete | registry_view(view), key.put());
    if (opened == ERROR_SUCCESS) {
      // Names first: deleting while enumerating would shift the indexes.
      for (const String& child : subkey_names(key.get())) delete_tree(key.get(), child.wide(), flags, view);
    } else {
      // Failing to open the key does not end the attempt; the deletion below still runs and
      // decides the result and the final last error.
      SetLastError(DWORD(opened));
      if (show) show_registry_error();
    }
  }
  const LONG result = delete_key(parent, name, view);
  // Set after the recursion, so the caller sees the outcome for this key and not that of the last
  // child.
  SetLastError(DWORD(result));
  if (result == ERROR_SUCCESS) return kRegistryDeleted;
  if (result == ERROR_FILE_NOT_FOUND) return kRegistryNotFound;
  if (show) show_registry_error();
  return kRegistryDeleteFailed;
}

// User keys are relative to the user's hive; one leading backslash is
// allowed, as in "\Software\X".
const wchar_t* relative_key(const wchar_t* key) {
  // A null key becomes the empty path, which stands for the hive itself. "\Software\X" and
  // "Software\X" both give "Software\X".
  if (!key) return L"";
  return key[0] == L'\\' ? key + 1 : key;
}

// Runs `step` with every loaded user hive (HKEY_USERS\<id>, opened with
// `access`); false when the profile list cannot be had.
template <typename Step>
bool for_every_user(REGSAM access, Step step) {
  std::vector<String> ids;
  // The ids can include users who are not logged on, whose hives are missing under HKEY_USERS.
  // Such users are skipped without counting as a failure, so a true result does not mean that
  // every listed user was reached.
  if (!user_profile_ids(ids)) return false;
  for (const String& id : ids) {
    RegistryHandle hive;
    if (RegOpenKeyExW(HKEY_USERS, id.wide(), 0, access, hive.put()) != ERROR_SUCCESS) continue;  // not loaded
    step(hive.get(), id);
  }
  return true;
}

// Integer prefix of a text: decimal with an optional sign, or 0x hexadecimal.
bool parse_int(const String& narrow, int32_t& out) {
  const char* text = narrow.bytes();
  while (is_blank(*text)) ++text;
  if (!*text) return false;
  char* end = nullptr;
  // The prefix is skipped by hand and base 16 given, while everything else is read in base 10, so
  // a leading zero does not mean octal: "010" gives 10 and "0x10" gives 16.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const long long value = hex ? std::strtoll(text + 2, &end, 16) : std::strtoll(text, &end, 10);
  // No digits means no number: end stays at the start of the digits, which for hexadecimal is two
  // characters in. Text after the digits is ignored, so "12 files" gives 12.
  if (end == text || (hex && end == text + 2)) return false;
  // Parsing in 64 bits and then keeping the low 32 lets unsigned notation through: "0xFFFFFFFF" is
  // read as 4294967295 and becomes -1.
  out = int32_t(value);
  return true;
}

}  // namespace

// ------------------------------------------------------------ RegistryValue

RegistryValue RegistryValue::integer(int32_t value) {
  RegistryValue v;
  v.kind_ = Kind::Integer;
  v.type_ = REG_DWORD;
  v.integer_ = value;
  return v;
}
// Keeps the registry type next to the text, because the same kind also carries binary data and
// string lists; type() is what tells them apart.
RegistryValue RegistryValue::text(String narrow, DWORD type) {
  RegistryValue v;
  v.kind_ = Kind::Text;
  v.type_ = type;
  v.data_ = static_cast<String&&>(narrow);
  return v;
}
RegistryValue RegistryValue::wide_text(String wide, DWORD type) {
  RegistryValue v;
  v.kind_ = Kind::WideText;
  v.type_ = type;
  v.data_ = static_cast<String&&>(wide);
  return v;
}

// Text of either width goes through as_text, so one parser serves both. The fallback is used for a
// value that was never read and for text that does not start with a number.
int32_t RegistryValue::as_int(int32_t fallback) const {
  if (kind_ == Kind::Integer) return integer_;
  int32_t value = 0;
  return (kind_ != Kind::None && parse_int(as_text(), value)) ? value : fallback;
}

double RegistryValue::as_double(double fallback) const {
  if (kind_ == Kind::Integer) return integer_;
  if (kind_ == Kind::None) return fallback;
  const String text = as_text();
  char* end = nullptr;
  // Like parse_int this takes the leading number and ignores the rest: "1.5 mm" gives 1.5. If
  // nothing could be read, end equals the start and the fallback is returned.
  const double value = std::strtod(text.bytes(), &end);
  return end == text.bytes() ? fallback : value;
}

bool RegistryValue::as_bool(bool fallback) const {
  if (kind_ == Kind::Integer) return integer_ != 0;
  if (kind_ == Kind::None) return fallback;
  String text = as_text();
  text.trim();
  // Words are tried before numbers, and case does not matter. Of the remaining texts "2" is true,
  // "0" is false, and "maybe" gives the fallback.
  if (text.compare_nocase("true") == 0 || text.compare_nocase("yes") == 0) return true;
  if (text.compare_nocase("false") == 0 || text.compare_nocase("no") == 0) return false;
  int32_t value = 0;
  return parse_int(text, value) ? value != 0 : fallback;
}

// Gives the value in ANSI whatever its kind, while as_wide gives UTF-16. An integer is written in
// signed decimal, so the stored DWORD 0xFFFFFFFF appears as "-1"; an unread value gives an empty
// text.
String RegistryValue::as_text() const {
  switch (kind_) {
    case Kind::Integer: return String::format("%d", int(integer_));
    case Kind::Text: return data_;
    case Kind::WideText: return to_ansi(data_);
    case Kind::None: break;
  }
  return String();
}

String RegistryValue::as_wide() const {
  switch (kind_) {
    case Kind::Integer: return String::format(L"%d", int(integer_));
    case Kind::Text: {
      String wide;
      to_utf16(data_.bytes(), data_.length(), wide, -1);
      return wide;
    }
    case Kind::WideText: return data_;
    case Kind::None: break;
  }
  return String();
}

std::vector<String> RegistryValue::as_text_list(bool strip_quotes) const {
  std::vector<String> list;
  // The quote parameter is auto because the wide branch passes L'"' and the narrow one '"'.
  auto add = [&](String entry, auto quote) {
    if (strip_quotes) entry.unquote(quote);
    list.push_back(static_cast<String&&>(entry));
  };
  if (kind_ == Kind::WideText) {
    const wchar_t* p = data_.wide();
    const wchar_t* end = p + data_.wide_length();
    // The list ends at the first empty entry or at the end of the data, whichever comes first. The
    // units a, 0, b, 0, 0 give "a" and "b": after each entry p steps over its zero, and the second
    // zero in a row stops the loop.
    while (p < end && *p) {
      const wchar_t* start = p;
      while (p < end && *p) ++p;
      add(String(start, int32_t(p - start)), L'"');
      ++p;
    }
  } else if (kind_ == Kind::Text) {
    const char* p = data_.bytes();
    const char* end = p + data_.length();
    while (p < end && *p) {
      const char* start = p;
      while (p < end && *p) ++p;
      add(String(start, int32_t(p - start)), '"');
      ++p;
    }
  }
  return list;
}

// -------------------------------------------------------------- opening

int RegistryKey::finish_open(HKEY new_key, DWORD disposition, const String& display, uint32_t flags) {
  // Runs after a successful open and takes over new_key, so a failed open leaves the current key,
  // path and stack untouched. Normally the old key is pushed and comes back with close(). With
  // ReplaceCurrent it is dropped instead, and the next close() returns to the key before it.
  if (flags & RegistryOpenFlags::ReplaceCurrent) {
    current_.reset(new_key);
  } else {
    if (current_.valid()) {
      // stack_ and paths_ must grow and shrink together, since close() takes the back of both.
      stack_.push_back(static_cast<RegistryHandle&&>(current_));
      paths_.push_back(path_);
    }
    current_.reset(new_key);
  }
  path_ = display;
  SetLastError(ERROR_SUCCESS);
  // The result of every open: 2 for a key just created, 1 for one that existed; the callers return
  // 0 for failure.
  return disposition == REG_CREATED_NEW_KEY ? 2 : 1;
}

namespace {
// Opens or creates below `parent`; the new handle or nullptr with the error set.
HKEY open_or_create(HKEY parent, const wchar_t* subkey, uint32_t flags, REGSAM access, DWORD& disposition) {
  HKEY key = nullptr;
  // RegOpenKeyExW reports no disposition, so this default is what makes finish_open return 1 on
  // the OpenOnly path.
  disposition = REG_OPENED_EXISTING_KEY;
  LONG result;
  if (flags & RegistryOpenFlags::OpenOnly) {
    result = RegOpenKeyExW(parent, subkey ? subkey : L"", 0, access, &key);
  } else {
    // The class parameter is declared as non-const, which is the reason for the cast. The created
    // key and any missing keys on the way to it persist in the registry.
    result = RegCreateKeyExW(parent, subkey ? subkey : L"", 0, const_cast<wchar_t*>(L""), 0, access, nullptr,
                             &key, &disposition);
  }
  SetLastError(DWORD(result));
  if (result != ERROR_SUCCESS) {
    if (flags & RegistryOpenFlags::ShowError) show_registry_error();
    return nullptr;
  }
  return key;
}

// A display path ends in a backslash, so a deeper subkey or a value name can be appended directly.
// An empty subkey names the same key and leaves the path as it is.
String display_of(const String& base, const wchar_t* subkey) {
  String display = base;
  if (subkey && *subkey) {
    display.append(subkey);
    display.ensure_trailing(L'\\');
  }
  return display;
}
}  // namespace

int RegistryKey::open(HKEY root, const wchar_t* subkey, uint32_t flags, REGSAM access) {
  if (!root) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD disposition = 0;
  HKEY key = open_or_create(root, subkey, flags, access, disposition);
  if (!key) return 0;
  // A root without an entry in the table, such as a user's hive opened by the functions for all
  // users, is still accepted; its display path then starts with just the backslash.
  const RegistryRoot* row = find_registry_root(root);
  String base(row ? row->long_name : L"");
  base.append(L'\\');
  return finish_open(key, disposition, display_of(base, subkey), flags);
}

int RegistryKey::open(HKEY root, const char* subkey, uint32_t flags, REGSAM access) {
  return open(root, WideArg(subkey).get(), flags, access);
}

int RegistryKey::open_below(const wchar_t* subkey, uint32_t flags, REGSAM access) {
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  DWORD disposition = 0;
  // The new key is opened relative to the current one, which is then pushed by finish_open, so a
  // series of open_below calls is undone by the same number of close() calls.
  HKEY key = open_or_create(current_.get(), subkey, flags, access, disposition);
  if (!key) return 0;
  return finish_open(key, disposition, display_of(path_, subkey), flags);
}

int RegistryKey::open_below(const char* subkey, uint32_t flags, REGSAM access) {
  return open_below(WideArg(subkey).get(), flags, access);
}

int RegistryKey::open_path(const wchar_t* path, uint32_t flags, REGSAM access) {
  RegistryPathParts parts;
  // Success here must mean that parts.root is set, as it is dereferenced right after.
  if (!split_bracketed_key_path(path, parts)) {
    SetLastError(ERROR_BAD_PATHNAME);
    if (flags & RegistryOpenFlags::ShowError) show_registry_error();
    return 0;
  }
  return open(parts.root->key, parts.key.wide(), flags, access);
}

int RegistryKey::open_path(const char* path, uint32_t flags, REGSAM access) {
  return open_path(WideArg(path).get(), flags, access);
}

void RegistryKey::close() {
  // Drops the current key before the previous one is moved back in. With an empty stack the object
  // ends up closed with an empty path, and a further call changes nothing.
  current_.reset();
  path_.clear();
  if (!stack_.empty()) {
    current_ = static_cast<RegistryHandle&&>(stack_.back());
    path_ = paths_.back();
    stack_.pop_back();
    paths_.pop_back();
  }
}

void RegistryKey::close_all() {
  while (is_open()) close();
}

String RegistryKey::display_path() const { return to_ansi(path_); }

// -------------------------------------------------------------- reading

bool RegistryKey::read_wide(const wchar_t* name, RegistryValue& value, uint32_t flags) {
  // Cleared first, so after any failure the caller finds a value of kind None and no leftover from
  // an earlier read.
  value = RegistryValue();
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  String data;
  data.set_length(32);
  DWORD type = 0;
  DWORD size = 32;
  // The first try with 32 bytes spares short values a second query. For a value of 100 bytes it
  // fails with ERROR_MORE_DATA and sets size to 100, which the loop uses as the new buffer length.
  LONG result = RegQueryValueExW(current_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  // The value may grow between the two queries; a few rounds settle it.
  for (int round = 0; result == ERROR_MORE_DATA && round < 4; ++round) {
    // A value above the limit is not fetched: result still holds ERROR_MORE_DATA, which becomes
    // the last error below.
    if (size > DWORD(kMaxRegistryValueSize)) break;
    data.set_length(int32_t(size));
    result = RegQueryValueExW(current_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  if (result != ERROR_SUCCESS) {
    SetLastError(DWORD(result));
    // ValueRequired ends the program for a missing value or a bad key; other errors, such as
    // denied access, still return false.
    if ((result == ERROR_FILE_NOT_FOUND || result == ERROR_BADKEY) && (flags & RegistryValueFlags::ValueRequired))
      required_value_missing(path_, name);
    return false;
  }
  // The buffer may be longer than the data: a value of 10 bytes leaves 10 of the initial 32.
  // Without this cut the rest would count as part of the value.
  data.set_length(int32_t(size));
  switch (type) {
    case REG_DWORD:
      if (size != 4) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
      }
      {
        int32_t number = 0;
        // Copied instead of read through a cast pointer, which avoids any demand on the buffer's
        // alignment. The inner braces are there because a case label must not jump over an
        // initialised variable.
        std::memcpy(&number, data.bytes(), 4);
        value = RegistryValue::integer(number);
      }
      break;
    case REG_SZ:
    case REG_EXPAND_SZ:
      // Text may be stored with or without its terminating zero, so it is removed if present, and
      // one at most: "ab" stored in 6 bytes becomes 4. Data of odd size is not whole UTF-16 and
      // stays as it came.
      if (!(flags & RegistryValueFlags::KeepTerminator) && size >= 2 && size % 2 == 0 &&
          data.char_at(data.wide_length() - 1) == 0)
        data.truncate_w(data.wide_length() - 1);
      value = RegistryValue::wide_text(static_cast<String&&>(data), type);
      break;
    // Both types keep their bytes unaltered, including the closing zeros of a list. Binary data
    // thus also has the kind WideText, and type() has to be checked before treating it as
    // characters.
    case REG_BINARY:
    case REG_MULTI_SZ:
      value = RegistryValue::wide_text(static_cast<String&&>(data), type);
      break;
    default:
      SetLastError(ERROR_UNSUPPORTED_TYPE);
      return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool RegistryKey::read(const wchar_t* name, RegistryValue& value, uint32_t flags) {
  return read_wide(name, value, flags);
}

bool RegistryKey::read(const char* name, RegistryValue& value, uint32_t flags) {
  if (!read_wide(WideArg(name).get(), value, flags)) return false;
  // With the Unicode flag a char name still gives UTF-16 data. Integers need no conversion and
  // leave here as well.
  if ((flags & RegistryValueFlags::Unicode) || value.kind() != RegistryValue::Kind::WideText) return true;
  // What the 8-bit system call would give: text types in ANSI, binary data as it is.
  const DWORD type = value.type();
  if (type == REG_BINARY) {
    // Only the kind changes, to Text, so that as_text later returns these bytes instead of
    // converting them as if they were UTF-16.
    value = RegistryValue::text(value.data(), type);
  } else {
    String narrow;
    from_utf16(value.data().wide(), value.data().wide_length(), narrow, -1, "?");
    value = RegistryValue::text(static_cast<String&&>(narrow), type);
  }
  // The conversion above may have changed the last error, so success is stated again.
  SetLastError(ERROR_SUCCESS);
  return true;
}

int32_t RegistryKey::read_int(const wchar_t* name, int32_t fallback) {
  RegistryValue value;
  // The fallback covers both a failed read and a value that is no number; the last error tells the
  // two apart, as it is ERROR_SUCCESS after a good read.
  return read(name, value) ? value.as_int(fallback) : fallback;
}
int32_t RegistryKey::read_int(const char* name, int32_t fallback) { return read_int(WideArg(name).get(), fallback); }

double RegistryKey::read_double(const wchar_t* name, double fallback) {
  RegistryValue value;
  return read(name, value) ? value.as_double(fallback) : fallback;
}

bool RegistryKey::read_bool(const wchar_t* name, bool fallback) {
  RegistryValue value;
  return read(name, value) ? value.as_bool(fallback) : fallback;
}
bool RegistryKey::read_bool(const char* name, bool fallback) { return read_bool(WideArg(name).get(), fallback); }

String RegistryKey::read_text(const wchar_t* name, const wchar_t* fallback, uint32_t flags) {
  RegistryValue value;
  return read(name, value, flags) ? value.as_wide() : String(fallback);
}

String RegistryKey::read_text(const char* name, const char* fallback, uint32_t flags) {
  RegistryValue value;
  return read(name, value, flags) ? value.as_text() : String(fallback);
}

bool RegistryKey::read_text_list(const wchar_t* name, std::vector<String>& list, uint32_t flags) {
  list.clear();
  RegistryValue value;
  if (!read(name, value, flags)) return false;
  // A single string is not taken for a list of one; the type must be REG_MULTI_SZ. On failure the
  // list stays empty, as it was cleared at the start.
  if (value.type() != REG_MULTI_SZ) {
    SetLastError(ERROR_UNSUPPORTED_TYPE);
    return false;
  }
  list = value.as_text_list(flags & RegistryValueFlags::StripQuotes);
  return true;
}

bool RegistryKey::read_text_list(const char* name, std::vector<String>& list, uint32_t flags) {
  list.clear();
  RegistryValue value;
  // Not forwarded to the wide overload, because the read by char name is what turns the entries
  // into ANSI.
  if (!read(name, value, flags)) return false;
  if (value.type() != REG_MULTI_SZ) {
    SetLastError(ERROR_UNSUPPORTED_TYPE);
    return false;
  }
  list = value.as_text_list(flags & RegistryValueFlags::StripQuotes);
  return true;
}

// -------------------------------------------------------------- writing

bool RegistryKey::write_raw(const wchar_t* name, DWORD type, const void* data, DWORD size, uint32_t flags) {
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // KeepExisting makes an existing value count as written: its type and data are not compared with
  // the new ones.
  if ((flags & RegistryValueFlags::KeepExisting) && value_exists(name)) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  // size is in bytes, and the data goes out exactly as given, so for text types the caller has to
  // count the terminating zero in.
  const LONG result = RegSetValueExW(current_.get(), name, 0, type, static_cast<const BYTE*>(data), size);
  SetLastError(DWORD(result));
  return result == ERROR_SUCCESS;
}

namespace {
// A value that is not there is as empty as a deleted one.
bool delete_for_empty(RegistryKey& key, const wchar_t* name) {
  const int result = key.delete_value(name);
  // delete_value returns 2 both for a missing value and for a closed key, so is_open() separates
  // the two: the first is a success here, the second is not.
  if (result == 2 && key.is_open()) SetLastError(ERROR_SUCCESS);
  return result == 1 || (result == 2 && key.is_open());
}
DWORD text_type(uint32_t flags) {
  // Binary wins if both flags are set.
  if (flags & RegistryValueFlags::Binary) return REG_BINARY;
  return (flags & RegistryValueFlags::Expandable) ? REG_EXPAND_SZ : REG_SZ;
}
}  // namespace

bool RegistryKey::write_text(const wchar_t* name, const wchar_t* text, uint32_t flags) {
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const String value(text);
  // Decided before write_raw looks at KeepExisting, so an empty text removes the value even with
  // both flags.
  if ((flags & RegistryValueFlags::DeleteIfEmpty) && value.empty()) return delete_for_empty(*this, name);
  const DWORD type = text_type(flags);
  // Text types carry their terminating zero, as every reader expects; binary
  // data is exactly the text.
  const DWORD size = DWORD(value.length()) + (type == REG_BINARY ? 0 : 2);
  return write_raw(name, type, value.wide(), size, flags);
}

bool RegistryKey::write_text(const char* name, const char* text, uint32_t flags) {
  if (!(flags & RegistryValueFlags::Binary)) {
    // A null text is written as an empty one, while a null name stays null and addresses the key's
    // default value.
    const WideArg wide_text(text ? text : "");
    return write_text(WideArg(name).get(), wide_text.get(), flags);
  }
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const WideArg wide_name(name);
  // Binary data skips the conversion to UTF-16: "ab" is stored as 2 bytes here, where the wide
  // overload would store 4.
  const String bytes(text);
  if ((flags & RegistryValueFlags::DeleteIfEmpty) && bytes.empty()) return delete_for_empty(*this, wide_name.get());
  return write_raw(wide_name.get(), REG_BINARY, bytes.bytes(), DWORD(bytes.length()), flags);
}

bool RegistryKey::write_number(const wchar_t* name, uint32_t number, uint32_t flags) {
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if ((flags & RegistryValueFlags::DeleteIfEmpty) && number == 0) {
    (void)delete_value(name);
    return true;
  }
  return write_raw(name, REG_DWORD, &number, 4, flags);
}

bool RegistryKey::write_number(const char* name, uint32_t number, uint32_t flags) {
  return write_number(WideArg(name).get(), number, flags);
}

bool RegistryKey::write_double(const wchar_t* name, double value) {
  // The shortest of the two precisions that reads back as the same number.
  String text = String::format(L"%.15g", value);
  // 15 digits keep 0.1 as "0.1", but turn the sum 0.1 + 0.2 into "0.3", which reads back as a
  // different number; 17 digits then give "0.30000000000000004".
  if (std::wcstod(text.wide(), nullptr) != value) text = String::format(L"%.17g", value);
  return write_text(name, text.wide(), 0);
}

bool RegistryKey::write_typed(const wchar_t* name, const RegistryValue& value, uint32_t flags) {
  // Integers are stored as REG_DWORD. Everything else is stored as text whose type follows from
  // the flags, not from value.type(), and passes through ANSI unless the Unicode flag is set on
  // wide text.
  if (value.kind() == RegistryValue::Kind::Integer) return write_number(name, uint32_t(value.as_int()), flags);
  if (value.kind() == RegistryValue::Kind::WideText && (flags & RegistryValueFlags::Unicode))
    return write_text(name, value.as_wide().wide(), flags);
  String narrow_name;
  from_utf16(name, kUpToZero, narrow_name, -1, "?");
  return write_text(name ? narrow_name.bytes() : nullptr, value.as_text().bytes(), flags);
}

namespace {
// Builds the REG_MULTI_SZ layout, a zero after each entry and one more at the end: "a" and "b"
// take 5 units, or 10 bytes. An empty entry would read as the end of the list; quoted it is stored
// as two quote characters and survives.
String multi_text(const std::vector<String>& entries, bool quote) {
  String data;
  for (const String& entry : entries) {
    if (quote) data.append(L'"');
    data.append(entry.wide(), entry.wide_length());
    if (quote) data.append(L'"');
    data.append(L'\0');
  }
  data.append(L'\0');
  return data;
}
}  // namespace

bool RegistryKey::write_text_list(const wchar_t* name, const std::vector<String>& entries, uint32_t flags) {
  const String data = multi_text(entries, flags & RegistryValueFlags::QuoteEntries);
  return write_raw(name, REG_MULTI_SZ, data.wide(), DWORD(data.length()), flags);
}

bool RegistryKey::write_text_list(const char* name, const std::vector<String>& entries, uint32_t flags) {
  std::vector<String> wide;
  wide.reserve(entries.size());
  for (const String& entry : entries) {
    String converted;
    to_utf16(entry.bytes(), entry.length(), converted, -1);
    wide.push_back(static_cast<String&&>(converted));
  }
  return write_text_list(WideArg(name).get(), wide, flags);
}

// -------------------------------------------------------------- deleting

bool RegistryKey::value_exists(const wchar_t* name) const {
  if (!current_.valid()) return false;
  // Asks for neither type nor data, so the size of the value does not matter.
  return RegQueryValueExW(current_.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}
bool RegistryKey::value_exists(const char* name) const { return value_exists(WideArg(name).get()); }

int RegistryKey::delete_value(const wchar_t* name) {
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 2;
  }
  const LONG result = RegDeleteValueW(current_.get(), name);
  SetLastError(DWORD(result));
  // 1 means deleted, 2 nothing to delete, 3 failed. The functions for all users count only 3 as an
  // error.
  if (result == ERROR_SUCCESS) return 1;
  return result == ERROR_FILE_NOT_FOUND ? 2 : 3;
}
int RegistryKey::delete_value(const char* name) { return delete_value(WideArg(name).get()); }

int RegistryKey::delete_subkey(const wchar_t* subkey, uint32_t flags, REGSAM view) {
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kRegistryNotFound;
  }
  // An empty name would address the current key itself, so it is refused before delete_tree can
  // start on its children.
  if (!subkey || !*subkey) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kRegistryMissingName;
  }
  return delete_tree(current_.get(), subkey, flags, view);
}
int RegistryKey::delete_subkey(const char* subkey, uint32_t flags, REGSAM view) {
  return delete_subkey(WideArg(subkey).get(), flags, view);
}

int RegistryKey::delete_key_path(const wchar_t* path, uint32_t flags, REGSAM view) {
  RegistryPathParts parts;
  // The splitter for value paths is used for a key here: the last component, returned as
  // value_name, is the subkey to delete, and the rest is the parent to open.
  if (!split_named_value_path(path, parts)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return kRegistryMissingName;
  }
  // The ShowError bit is handed on as it is, so it must have the same value in both sets of flags.
  const uint32_t open_flags = RegistryOpenFlags::OpenOnly | (flags & RegistryDeleteFlags::ShowError);
  if (open(parts.root->key, parts.key.wide(), open_flags, kRegistryDelete | registry_view(view)) == 0)
    return kRegistryNotFound;
  // The open above pushed the caller's current key, and the close() below brings it back. The
  // error is saved in between, as closing a handle may change it.
  const int result = delete_subkey(parts.value_name.wide(), flags, view);
  const DWORD error = GetLastError();
  close();
  SetLastError(error);
  return result;
}
int RegistryKey::delete_key_path(const char* path, uint32_t flags, REGSAM view) {
  return delete_key_path(WideArg(path).get(), flags, view);
}

// ------------------------------------------------------------ enumeration

int RegistryKey::subkey_count() const {
  DWORD subkeys = 0;
  const LONG result = current_.valid() ? RegQueryInfoKeyW(current_.get(), nullptr, nullptr, nullptr, &subkeys,
                                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                          nullptr)
                                       : LONG(ERROR_INVALID_HANDLE);
  SetLastError(DWORD(result));
  // -1 sets a failure apart from a key without subkeys, which gives 0.
  return result == ERROR_SUCCESS ? int(subkeys) : -1;
}

bool RegistryKey::is_empty() const {
  DWORD subkeys = 0, values = 0;
  // False also covers a closed key and a failed query, so it does not prove that the key has
  // content.
  return current_.valid() &&
         RegQueryInfoKeyW(current_.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                          nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys == 0 && values == 0;
}

int RegistryKey::enumerate_subkeys(const std::function<void(const String& name)>& visit) const {
  if (!current_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // All names are collected before the first visit, so the callback may create or delete subkeys
  // without disturbing the enumeration.
  const std::vector<String> names = subkey_names(current_.get());
  const DWORD error = GetLastError();
  for (const String& name : names) visit(name);
  // Callbacks may change the last error; the one from the listing is put back, so a caller can
  // tell a complete list (0) from one cut short.
  SetLastError(error);
  return int(names.size());
}

int RegistryKey::enumerate_subkeys(std::vector<String>& names) const {
  names.clear();
  return enumerate_subkeys([&](const String& name) { names.push_back(name); });
}

// ----------------------------------------------------------- free functions

bool key_exists(HKEY root, const wchar_t* subkey, bool read_only, REGSAM view) {
  if (!subkey || String(subkey).is_blank_w()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  RegistryHandle key;
  // Tests whether the key can be opened with the wanted rights. Without read_only that is full
  // access, so an existing key that the user may not change gives false.
  const LONG result =
      RegOpenKeyExW(root, subkey, 0, (read_only ? KEY_READ : KEY_ALL_ACCESS) | registry_view(view), key.put());
  SetLastError(DWORD(result));
  return result == ERROR_SUCCESS;
}

int delete_value_at(const wchar_t* root, const wchar_t* key, const wchar_t* value_name, REGSAM view) {
  RegistryPathParts parts;
  if (!split_named_key_path(root, parts)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return 2;
  }
  // A root text that already carries a key path ("HKLM\Software") is joined with `key`.
  String path = parts.key;
  // "HKLM\Software" with the key "X" gives the path "Software\X" below the root; the separator is
  // left out if the root text carries no path, since a subkey must not start with a backslash.
  if (key && *key) {
    if (!path.empty()) path.ensure_trailing(L'\\');
    path.append(key);
  }
  RegistryKey opened;
  if (opened.open(parts.root->key, path.wide(), RegistryOpenFlags::OpenOnly,
                  kRegistryReadWrite | registry_view(view)) == 0)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 3;
  const int result = opened.delete_value(value_name);
  const DWORD error = GetLastError();
  opened.close_all();
  SetLastError(error);
  return result;
}

String read_text_at(const wchar_t* path, const wchar_t* fallback, uint32_t flags, REGSAM view) {
  RegistryPathParts parts;
  if (!split_bracketed_value_path(path, parts)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return String(fallback);
  }
  RegistryKey key;
  // Without OpenOnly even this read creates a missing key, because open then goes through
  // RegCreateKeyExW.
  const uint32_t open_flags = (flags & RegistryValueFlags::OpenOnly) ? uint32_t(RegistryOpenFlags::OpenOnly) : 0u;
  if (key.open(parts.root->key, parts.key.wide(), open_flags, kRegistryRead | registry_view(view)) == 0)
    return String(fallback);
  return key.read_text(parts.value_name.wide(), fallback, flags);
}

String read_text_at(const char* path, const char* fallback, uint32_t flags, REGSAM view) {
  // The fallback makes the same trip through UTF-16 as a stored text, so the final to_narrow
  // applies to either.
  const WideArg wide_fallback(fallback ? fallback : "");
  String text = read_text_at(WideArg(path).get(), wide_fallback.get(), flags, view);
  text.to_narrow(-1);
  return text;
}

bool write_text_at(const wchar_t* path, const wchar_t* text, uint32_t flags, REGSAM view) {
  RegistryPathParts parts;
  if (!split_bracketed_value_path(path, parts)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  RegistryKey key;
  const uint32_t open_flags = (flags & RegistryValueFlags::OpenOnly) ? uint32_t(RegistryOpenFlags::OpenOnly) : 0u;
  if (key.open(parts.root->key, parts.key.wide(), open_flags, kRegistryReadWrite | registry_view(view)) == 0)
    return false;
  return key.write_text(parts.value_name.wide(), text, flags);
}

bool write_text_at(const char* path, const char* text, uint32_t flags, REGSAM view) {
  const WideArg wide_text(text ? text : "");
  return write_text_at(WideArg(path).get(), wide_text.get(), flags, view);
}

// -------------------------------------------------------------- every user

void UserProfileListForTesting::set_key(const wchar_t* subkey) {
  // Stores the pointer without copying the text, so the caller must keep it alive until the key is
  // set again; null restores the system's list.
  g_profile_list = subkey ? subkey : kSystemProfileList;
}

bool user_profile_ids(std::vector<String>& ids) {
  ids.clear();
  RegistryHandle profiles;
  // The profile list is preferred because it also names users who are not logged on. If it cannot
  // be opened, the loaded hives serve as the list.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_profile_list, 0, kRegistryRead, profiles.put()) == ERROR_SUCCESS) {
    ids = subkey_names(profiles.get());
    return !ids.empty();
  }
  // HKEY_USERS itself needs no opening: it is a predefined handle.
  std::vector<String> hives = subkey_names(HKEY_USERS);
  const bool any = !hives.empty();
  for (String& hive : hives) {
    // Leaves out the default profile and the hives that hold only a user's class registrations, as
    // neither is a user of its own.
    if (hive.compare_nocase(L".DEFAULT") == 0 || hive.contains(L"_Classes", true)) continue;
    ids.push_back(static_cast<String&&>(hive));
  }
  return any;
}

bool create_key_for_all_users(const wchar_t* key, REGSAM view) {
  key = relative_key(key);
  bool ok = true;
  // Read access to the hive is enough: Windows checks the creation of a subkey against the parent
  // key's security descriptor, not against the rights of the handle.
  const REGSAM access = kRegistryRead | registry_view(view);
  const bool listed = for_every_user(access, [&](HKEY hive, const String&) {
    RegistryHandle created;
    if (RegCreateKeyExW(hive, key, 0, const_cast<wchar_t*>(L""), 0, access, nullptr, created.put(), nullptr) !=
        ERROR_SUCCESS)
      ok = false;
  });
  // A failure for one user does not stop the loop; the others still get their key, and the result
  // turns false.
  return listed && ok;
}

bool write_value_for_all_users(const wchar_t* key, const wchar_t* value_name, DWORD type, const void* data,
                               DWORD size, REGSAM view, uint32_t flags) {
  key = relative_key(key);
  bool ok = true;
  const REGSAM access = kRegistryReadWrite | registry_view(view);
  const bool listed = for_every_user(access, [&](HKEY hive, const String&) {
    RegistryKey user_key;
    // Open flags of 0 create the key where it is missing. The data goes out as given, so size must
    // include the terminating zero of a text.
    if (user_key.open(hive, key, 0, access) == 0 || !user_key.write_raw(value_name, type, data, size, flags))
      ok = false;
  });
  return listed && ok;
}

bool delete_value_for_all_users(const wchar_t* key, const wchar_t* value_name, uint32_t flags, REGSAM view) {
  key = relative_key(key);
  bool ok = true;
  const REGSAM access = kRegistryDelete | registry_view(view);
  const bool listed = for_every_user(access, [&](HKEY hive, const String&) {
    RegistryKey user_key;
    if (user_key.open(hive, key, RegistryOpenFlags::OpenOnly, access) == 0) return;  // nothing to delete
    if (user_key.delete_value(value_name) == 3) ok = false;
    if (!(flags & RegistryDeleteFlags::DeleteEmptyKey)) return;
    // The key is closed first and its parent opened, since a key is deleted by name from above.
    // The result is ignored, because a key that still has content is an ordinary case and simply
    // stays.
    user_key.close();
    String parent, last;
    split_last_component(String(key), parent, last);
    if (user_key.open(hive, parent.wide(), RegistryOpenFlags::OpenOnly, access) != 0)
      (void)user_key.delete_subkey(last.wide(), RegistryDeleteFlags::OnlyIfEmpty, view);
  });
  return listed && ok;
}

bool delete_key_for_all_users(const wchar_t* key, uint32_t flags, REGSAM view) {
  key = relative_key(key);
  bool ok = true;
  const REGSAM access = kRegistryDelete | registry_view(view);
  String parent, last;
  split_last_component(String(key), parent, last);
  const bool listed = for_every_user(access, [&](HKEY hive, const String&) {
    RegistryKey user_key;
    if (user_key.open(hive, parent.wide(), RegistryOpenFlags::OpenOnly, access) == 0) return;
    // A key that is missing, or not empty under OnlyIfEmpty, does not count as an error; only
    // kRegistryDeleteFailed makes the overall result false.
    if (user_key.delete_subkey(last.wide(), flags, view) == kRegistryDeleteFailed) ok = false;
  });
  return listed && ok;
}

}  // namespace cavalon
