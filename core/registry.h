// Registry access: one key object with a stack of the keys it walked
// through, typed values, deletions of values and whole trees, and the same
// operations repeated in every user's hive.
//
//   RegistryKey key;
//   if (key.open(HKEY_LOCAL_MACHINE, L"Software\\Vendor\\Product", 0,
//                kRegistryReadWrite | kRegistryView64) != 0) {
//     key.write_text(L"InstallLocation", L"C:\\Program Files\\Product", 0);
//     key.open_below(L"Parts", 0, kRegistryReadWrite);   // pushes
//     key.close();                                       // the product key again
//   }
//
// Every operation reports through its result and leaves the Windows error as
// the last error. Names and texts given as char are ANSI and are converted to
// UTF-16; the system calls are always the wide ones.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/handle.h"
#include "core/registry_path.h"
#include "core/string.h"

namespace cavalon {

// Access masks used by the library. The view travels in the same mask.
inline constexpr REGSAM kRegistryRead = 0x20009;       // read control, query values, enumerate subkeys
inline constexpr REGSAM kRegistryReadWrite = 0x2000F;  // plus set values and create subkeys
inline constexpr REGSAM kRegistryDelete = 0x3000F;     // plus delete rights
inline constexpr REGSAM kRegistryView64 = KEY_WOW64_64KEY;  // 0x100
inline constexpr REGSAM kRegistryView32 = KEY_WOW64_32KEY;  // 0x200
inline constexpr REGSAM kRegistryViewMask = 0x300;
// Of a separate view argument only the view bits count.
constexpr REGSAM registry_view(REGSAM view) { return view & kRegistryViewMask; }

struct RegistryOpenFlags {
  enum : uint32_t {
    ReplaceCurrent = 0x1,  // the new key replaces the current one instead of being pushed
    ShowError = 0x10,      // a failure shows the system's text in a "Registry Error" box
    OpenOnly = 0x40,       // never create
  };
};

struct RegistryValueFlags {
  enum : uint32_t {
    ValueRequired = 0x2,    // (read) a missing value or key ends the program
    DeleteIfEmpty = 0x8,    // (write) an empty text or a 0 number deletes the value
    OpenOnly = 0x40,        // (read by path) only open the key, never create it
    Binary = 0x80,          // (write) REG_BINARY
    Expandable = 0x100,     // (write) REG_EXPAND_SZ, unless Binary
    StripQuotes = 0x200,    // (read list) one pair of surrounding quotes off each entry
    QuoteEntries = 0x400,   // (write list) each entry in double quotes
    Unicode = 0x1000,       // the 8-bit read gives UTF-16 text; typed writes keep UTF-16
    KeepTerminator = 0x2000,  // (read) keep the terminating zero of REG_SZ / REG_EXPAND_SZ
    KeepExisting = 0x8000,  // (write) an existing value is left alone and counts as success
  };
};

struct RegistryDeleteFlags {
  enum : uint32_t {
    ShowError = 0x10,
    OnlyIfEmpty = 0x20,      // delete only a key without subkeys and values
    DeleteEmptyKey = 0x4000,  // (value for every user) then the key too when it became empty
  };
};

// Results of delete_subkey and delete_key_path.
enum RegistryDeleteResult : int {
  kRegistryDeleted = 1,
  kRegistryNotFound = 2,  // also: no key open, or the parent cannot be opened
  kRegistryDeleteFailed = 3,
  kRegistryNotEmpty = 4,
  kRegistryMissingName = 5,  // also: an unknown root (error 161)
};

// Values above this size are not read.
inline constexpr int32_t kMaxRegistryValueSize = 1048576;

// A value as read: an integer (REG_DWORD), or the data of a text or binary
// type kept with its exact bytes, as 8-bit text or as UTF-16 text.
class RegistryValue {
 public:
  enum class Kind { None, Integer, Text, WideText };

  RegistryValue() = default;
  static RegistryValue integer(int32_t value);
  static RegistryValue text(String narrow, DWORD type = REG_SZ);
  static RegistryValue wide_text(String wide, DWORD type = REG_SZ);

  Kind kind() const { return kind_; }
  DWORD type() const { return type_; }  // the REG_* type it was read as
  const String& data() const { return data_; }

  // Conversions: text is read as a decimal (or 0x hexadecimal) number;
  // booleans also accept "true"/"yes"/"false"/"no". `fallback` when the value
  // holds nothing usable.
  int32_t as_int(int32_t fallback = 0) const;
  double as_double(double fallback = 0) const;
  bool as_bool(bool fallback = false) const;
  String as_text() const;  // 8-bit (ANSI, "?" for what does not convert)
  String as_wide() const;  // UTF-16
  // The entries of REG_MULTI_SZ data, up to the empty entry that ends it, in
  // the value's own view (8-bit or UTF-16).
  std::vector<String> as_text_list(bool strip_quotes = false) const;

 private:
  Kind kind_ = Kind::None;
  DWORD type_ = REG_NONE;
  int32_t integer_ = 0;
  String data_;
};

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { close_all(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // 0 failed, 1 an existing key was opened, 2 a new key was created.
  // A null root gives ERROR_INVALID_PARAMETER.
  [[nodiscard]] int open(HKEY root, const wchar_t* subkey, uint32_t flags, REGSAM access);
  [[nodiscard]] int open(HKEY root, const char* subkey, uint32_t flags, REGSAM access);
  // Below the current key; ERROR_INVALID_HANDLE when none is open.
  [[nodiscard]] int open_below(const wchar_t* subkey, uint32_t flags, REGSAM access);
  [[nodiscard]] int open_below(const char* subkey, uint32_t flags, REGSAM access);
  // A whole path in the bracketed form ("\HKLM\Software\X"); an unknown root
  // gives ERROR_BAD_PATHNAME (161).
  [[nodiscard]] int open_path(const wchar_t* path, uint32_t flags, REGSAM access);
  [[nodiscard]] int open_path(const char* path, uint32_t flags, REGSAM access);

  // Closes the current key; the one opened before it becomes current again.
  void close();
  void close_all();
  bool is_open() const { return current_.valid(); }
  HKEY handle() const { return current_.get(); }
  int depth() const { return is_open() ? int(stack_.size()) + 1 : 0; }

  // "HKEY_LOCAL_MACHINE\Software\X\" as ANSI ("?" for what does not convert).
  String display_path() const;
  const String& display_path_wide() const { return path_; }

  // A UTF-16 name gives UTF-16 text; an 8-bit name gives ANSI text unless
  // RegistryValueFlags::Unicode asks for UTF-16.
  [[nodiscard]] bool read(const wchar_t* name, RegistryValue& value, uint32_t flags = 0);
  [[nodiscard]] bool read(const char* name, RegistryValue& value, uint32_t flags = 0);
  int32_t read_int(const wchar_t* name, int32_t fallback);
  int32_t read_int(const char* name, int32_t fallback);
  double read_double(const wchar_t* name, double fallback);
  bool read_bool(const wchar_t* name, bool fallback);
  bool read_bool(const char* name, bool fallback);
  String read_text(const wchar_t* name, const wchar_t* fallback = L"", uint32_t flags = 0);
  String read_text(const char* name, const char* fallback = "", uint32_t flags = 0);
  // REG_MULTI_SZ only; entries in the view of the name, as for read.
  [[nodiscard]] bool read_text_list(const wchar_t* name, std::vector<String>& list, uint32_t flags = 0);
  [[nodiscard]] bool read_text_list(const char* name, std::vector<String>& list, uint32_t flags = 0);

  [[nodiscard]] bool write_text(const wchar_t* name, const wchar_t* text, uint32_t flags = 0);
  // Binary stores the 8-bit bytes as they are; text types are converted from ANSI.
  [[nodiscard]] bool write_text(const char* name, const char* text, uint32_t flags = 0);
  [[nodiscard]] bool write_number(const wchar_t* name, uint32_t number, uint32_t flags = 0);
  [[nodiscard]] bool write_number(const char* name, uint32_t number, uint32_t flags = 0);
  [[nodiscard]] bool write_double(const wchar_t* name, double value);
  [[nodiscard]] bool write_typed(const wchar_t* name, const RegistryValue& value, uint32_t flags = 0);
  // Entries are UTF-16 for a UTF-16 name and ANSI for an 8-bit one.
  [[nodiscard]] bool write_text_list(const wchar_t* name, const std::vector<String>& entries, uint32_t flags = 0);
  [[nodiscard]] bool write_text_list(const char* name, const std::vector<String>& entries, uint32_t flags = 0);
  // Any type and bytes as given.
  [[nodiscard]] bool write_raw(const wchar_t* name, DWORD type, const void* data, DWORD size, uint32_t flags = 0);

  bool value_exists(const wchar_t* name) const;
  bool value_exists(const char* name) const;
  // 1 deleted, 2 not there (also with no key open: ERROR_INVALID_HANDLE), 3 failed.
  [[nodiscard]] int delete_value(const wchar_t* name);
  [[nodiscard]] int delete_value(const char* name);
  // RegistryDeleteResult. Without OnlyIfEmpty the subkey's whole tree goes.
  [[nodiscard]] int delete_subkey(const wchar_t* subkey, uint32_t flags = 0, REGSAM view = 0);
  [[nodiscard]] int delete_subkey(const char* subkey, uint32_t flags = 0, REGSAM view = 0);
  // A named-form path ("HKLM\Software\X"): opens the parent and deletes the
  // last component; the parent's opening is undone afterwards.
  [[nodiscard]] int delete_key_path(const wchar_t* path, uint32_t flags = 0, REGSAM view = 0);
  [[nodiscard]] int delete_key_path(const char* path, uint32_t flags = 0, REGSAM view = 0);

  int subkey_count() const;  // -1 on failure
  bool is_empty() const;     // no subkeys and no values
  // The names of the current key's subkeys (UTF-16); returns their number.
  // ERROR_NO_MORE_ITEMS ends normally and leaves the last error 0.
  int enumerate_subkeys(const std::function<void(const String& name)>& visit) const;
  int enumerate_subkeys(std::vector<String>& names) const;

 private:
  int finish_open(HKEY new_key, DWORD disposition, const String& display, uint32_t flags);
  bool read_wide(const wchar_t* name, RegistryValue& value, uint32_t flags);

  RegistryHandle current_;
  String path_;  // UTF-16 display path
  std::vector<RegistryHandle> stack_;
  std::vector<String> paths_;
};

// Opens with KEY_READ (read_only) or KEY_ALL_ACCESS, plus the view, and closes
// again. A blank subkey gives ERROR_INVALID_PARAMETER.
bool key_exists(HKEY root, const wchar_t* subkey, bool read_only, REGSAM view = 0);

// 1 deleted, 2 value or key not found (also an unknown root, with error 161),
// 3 failed. `root` is a root name in the named form ("HKLM", "HKEY_CURRENT_USER").
[[nodiscard]] int delete_value_at(const wchar_t* root, const wchar_t* key, const wchar_t* value_name,
                                  REGSAM view = 0);

// Bracketed path with the value name last: "\HKCU\Software\X\Name". Without
// RegistryValueFlags::OpenOnly the key is created when missing.
String read_text_at(const wchar_t* path, const wchar_t* fallback, uint32_t flags = 0, REGSAM view = 0);
String read_text_at(const char* path, const char* fallback, uint32_t flags = 0, REGSAM view = 0);
[[nodiscard]] bool write_text_at(const wchar_t* path, const wchar_t* text, uint32_t flags = 0, REGSAM view = 0);
[[nodiscard]] bool write_text_at(const char* path, const char* text, uint32_t flags = 0, REGSAM view = 0);

// The security identifiers of the user profiles: the subkeys of ProfileList,
// or, when that key cannot be read, the hives below HKEY_USERS except
// ".DEFAULT" and the "_Classes" hives. True when any was found.
[[nodiscard]] bool user_profile_ids(std::vector<String>& ids);

// The same operation below HKEY_USERS\<id> for every profile whose hive is
// loaded (the others are skipped). `key` is relative to the user's hive.
[[nodiscard]] bool create_key_for_all_users(const wchar_t* key, REGSAM view = 0);
// Honours RegistryValueFlags::KeepExisting.
[[nodiscard]] bool write_value_for_all_users(const wchar_t* key, const wchar_t* value_name, DWORD type,
                                             const void* data, DWORD size, REGSAM view = 0, uint32_t flags = 0);
// False when a deletion failed other than by the value not being there.
// RegistryDeleteFlags::DeleteEmptyKey then removes the key when it is empty.
[[nodiscard]] bool delete_value_for_all_users(const wchar_t* key, const wchar_t* value_name, uint32_t flags = 0,
                                              REGSAM view = 0);
// delete_subkey's rules and flags in each hive; false when one of them failed (3).
[[nodiscard]] bool delete_key_for_all_users(const wchar_t* key, uint32_t flags = 0, REGSAM view = 0);

// For tests: where user_profile_ids looks first (nullptr restores the
// system's ProfileList key below HKEY_LOCAL_MACHINE).
struct UserProfileListForTesting {
  static void set_key(const wchar_t* subkey);
};

}  // namespace cavalon
