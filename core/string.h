// String: the one owned text and byte buffer of the program.
//
// The same bytes serve two views: 8-bit text (ANSI, UTF-8 or raw bytes) and
// UTF-16 text, whose character count is length() / 2. Whenever a buffer exists
// it is followed by two zero bytes, so bytes() and wide() can go straight to
// system calls. Operations whose argument type does not tell the view apart
// come in two spellings: `erase` counts bytes, `erase_w` counts UTF-16 units.
//
// Failure to allocate never returns: it ends the program through
// raise_out_of_memory (fatal.h).
#pragma once

#include <cstdarg>
#include <cstdint>

namespace cavalon {

// A length argument of this value means "up to the terminating zero".
inline constexpr int32_t kUpToZero = 0x7FFFFFFF;

// FindFlags for find / replace_all.
enum FindFlags : uint32_t {
  kFindIgnoreCase = 0x1,
  kFindWholeWord = 0x2,
  kFindQuestionWildcard = 0x4,  // '?' matches one unit; '?' in a replacement copies it
  kFindOutsideQuotes = 0x10,
  kFindBackwards = 0x20,
  kFindAloneOnLine = 0x800,
  kFindReturnEnd = 0x2000,
  kFindCharSet = 0x4000,
  kFindWildcardPattern = 0x80000,
  kFindWildcardAcrossLines = 0x200000,
};

class String;

// Called by replace_all before each replacement; false keeps that occurrence.
using ReplaceVeto = bool (*)(const String& text, int32_t position, void* context);

// Wildcard matching (kFindWildcardPattern) lives with the wildcard
// specifications (wildcard_match.h) and plugs in here; 8-bit text is searched
// in its UTF-16 form. Returns the match position (or the end with
// kFindReturnEnd), or -1, and the matched length through match_length.
using WildcardFindHook = int32_t (*)(const wchar_t* text, int32_t text_length, const wchar_t* pattern,
                                     int32_t pattern_length, int32_t start, uint32_t flags,
                                     int32_t* match_length);
// Replaces the matcher; nullptr restores find_wildcard.
void set_wildcard_find_hook(WildcardFindHook hook);

// The plain search behind find() on raw text, with every FindFlags bit but
// kFindWildcardPattern; match_length (may be null) receives the matched
// length. The wildcard matcher finds the pieces of its patterns with it.
int32_t find_in_text(const char* text, int32_t text_length, const char* pattern, int32_t pattern_length,
                     int32_t start, uint32_t flags, int32_t* match_length = nullptr);
int32_t find_in_text(const wchar_t* text, int32_t text_length, const wchar_t* pattern, int32_t pattern_length,
                     int32_t start, uint32_t flags, int32_t* match_length = nullptr);
// Whether the length units at position satisfy kFindWholeWord and
// kFindAloneOnLine of flags (other bits are not looked at).
bool match_surroundings_fit(const char* text, int32_t text_length, int32_t position, int32_t length,
                            uint32_t flags);
bool match_surroundings_fit(const wchar_t* text, int32_t text_length, int32_t position, int32_t length,
                            uint32_t flags);

// Replaceable UTF-16 case mappings (process-wide); nullptr restores the built-in rule.
using CaseMapping = wchar_t (*)(wchar_t);
void set_case_mappings(CaseMapping to_upper, CaseMapping to_lower);
wchar_t to_upper_char(wchar_t c);
wchar_t to_lower_char(wchar_t c);
inline char to_upper_char(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char to_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

template <typename Ch> constexpr bool is_blank(Ch c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }
template <typename Ch> constexpr bool is_letter(Ch c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
template <typename Ch> constexpr bool is_digit(Ch c) { return c >= '0' && c <= '9'; }
template <typename Ch> constexpr bool is_word_char(Ch c) { return is_letter(c) || is_digit(c) || c == '_'; }

class String {
 public:
  String() noexcept = default;
  // 8-bit text; length in bytes, kUpToZero for a terminated text. nullptr is empty.
  String(const char* text, int32_t length = kUpToZero);
  // UTF-16 text; length in characters.
  String(const wchar_t* text, int32_t length = kUpToZero);
  static String from_bytes(const void* data, int32_t length);

  String(const String& other);
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  ~String();

  // Never null: an empty String hands out a shared empty text.
  const char* bytes() const noexcept;
  const wchar_t* wide() const noexcept;
  char* data() noexcept { return data_ ? data_ : const_cast<char*>(bytes()); }
  wchar_t* wide_data() noexcept { return reinterpret_cast<wchar_t*>(data()); }

  int32_t length() const noexcept { return length_; }
  int32_t wide_length() const noexcept { return length_ / 2; }
  int32_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return length_ == 0; }
  bool has_buffer() const noexcept { return data_ != nullptr; }

  // Out of range gives 0.
  uint8_t byte_at(int32_t i) const noexcept;
  wchar_t char_at(int32_t i) const noexcept;
  // Out of range ends the program with an internal error.
  char& checked_byte(int32_t i);

  // Exact resizes: keep the content up to n, shrink a buffer far too large;
  // n <= 0 frees the buffer.
  void set_length(int32_t n);
  void set_wide_length(int32_t n) { set_length(n * 2); }
  // set_length for sizes that come from outside (a file's size): false, with
  // the String unchanged, when the memory cannot be had.
  [[nodiscard]] bool try_set_length(int32_t n);
  void reserve(int32_t n);
  void clear() { set_length(0); }

  // --- editing, 8-bit (byte counts) ---
  // Replaces count bytes at position with data (which may point into this
  // String). False when position is beyond the end.
  bool splice(int32_t position, int32_t count, const char* data, int32_t length);
  String& append(const char* text, int32_t length = kUpToZero);
  String& append(char c) { return append(&c, 1); }
  bool insert(int32_t position, const char* text, int32_t length = kUpToZero);
  bool erase(int32_t position, int32_t count = kUpToZero);
  void substring(int32_t position, int32_t count = kUpToZero);
  void truncate(int32_t position);
  void ensure_trailing(char c);
  bool remove_trailing(char c);
  void ensure_leading(char c);
  bool remove_leading(char c);
  bool remove_prefix_if(const char* text, bool ignore_case);
  bool unquote(char c);
  int32_t replace_char(char from, char to);
  void trim() { trim_right(); trim_left(); }
  void trim_left();
  void trim_right();
  int32_t to_lower();
  int32_t to_upper();
  bool is_blank() const;

  // --- editing, UTF-16 (character counts) ---
  bool splice_w(int32_t position, int32_t count, const wchar_t* data, int32_t length);
  String& append(const wchar_t* text, int32_t length = kUpToZero);
  String& append(wchar_t c) { return append(&c, 1); }
  bool insert(int32_t position, const wchar_t* text, int32_t length = kUpToZero);
  bool erase_w(int32_t position, int32_t count = kUpToZero);
  void substring_w(int32_t position, int32_t count = kUpToZero);
  void truncate_w(int32_t position);
  void ensure_trailing(wchar_t c);
  bool remove_trailing(wchar_t c);
  void ensure_leading(wchar_t c);
  bool remove_leading(wchar_t c);
  bool remove_prefix_if(const wchar_t* text, bool ignore_case);
  bool unquote(wchar_t c);
  int32_t replace_char(wchar_t from, wchar_t to);
  void trim_w() { trim_right_w(); trim_left_w(); }
  void trim_left_w();
  void trim_right_w();
  int32_t to_lower_w();
  int32_t to_upper_w();
  bool is_blank_w() const;

  // Adds one to the decimal number that ends the text (8-bit) or, when there
  // is none, appends start_value: "file" -> "file2" (start 2), "file2" -> "file3".
  void increment_number(int32_t start_value = 2);
  void increment_number_w(int32_t start_value = 2);

  // --- searching, 8-bit ---
  int32_t find_char(char c, int32_t start = 0, bool ignore_case = false) const;
  int32_t find_last_char(char c, int32_t start = kUpToZero) const;
  int32_t find_text(const char* text, int32_t start = 0, bool ignore_case = false) const;
  int32_t find_last_text(const char* text, bool ignore_case = false) const;
  int32_t find_not_in(const char* set, int32_t start = 0) const;
  bool starts_with(const char* text, bool ignore_case = false) const;
  bool ends_with(const char* text, bool ignore_case = false) const;
  bool contains(const char* text, bool ignore_case = false) const { return find_text(text, 0, ignore_case) >= 0; }
  bool equals(const char* text) const;
  int compare_nocase(const char* text) const;

  // --- searching, UTF-16 ---
  int32_t find_char(wchar_t c, int32_t start = 0, bool ignore_case = false) const;
  int32_t find_last_char(wchar_t c, int32_t start = kUpToZero) const;
  int32_t find_text(const wchar_t* text, int32_t start = 0, bool ignore_case = false) const;
  int32_t find_last_text(const wchar_t* text, bool ignore_case = false) const;
  int32_t find_not_in(const wchar_t* set, int32_t start = 0) const;
  bool starts_with(const wchar_t* text, bool ignore_case = false) const;
  bool ends_with(const wchar_t* text, bool ignore_case = false) const;
  bool contains(const wchar_t* text, bool ignore_case = false) const { return find_text(text, 0, ignore_case) >= 0; }
  bool equals(const wchar_t* text) const;
  int compare_nocase(const wchar_t* text) const;
  bool is_ascii() const;

  // --- search and replace with FindFlags ---
  int32_t find(const char* text, int32_t start = 0, uint32_t flags = 0) const;
  int32_t find(const wchar_t* text, int32_t start = 0, uint32_t flags = 0) const;
  int32_t replace_all(const char* find_text, const char* replacement, uint32_t flags = kFindIgnoreCase,
                      int32_t start = 0, int32_t max_count = kUpToZero, ReplaceVeto veto = nullptr,
                      void* veto_context = nullptr);
  int32_t replace_all(const wchar_t* find_text, const wchar_t* replacement, uint32_t flags = kFindIgnoreCase,
                      int32_t start = 0, int32_t max_count = kUpToZero, ReplaceVeto veto = nullptr,
                      void* veto_context = nullptr);

  // --- conversions in place: 8-bit <-> UTF-16; -1 is the ANSI code page ---
  bool to_wide(int code_page = -1);
  bool to_narrow(int code_page = -1);

  // --- formatting (printf language; %ls for a UTF-16 argument of an 8-bit format) ---
  static String format(const char* format, ...);
  static String format(const wchar_t* format, ...);
  String& assign_format(const char* format, ...);
  String& assign_format(const wchar_t* format, ...);
  String& append_format(const char* format, ...);
  String& append_format(const wchar_t* format, ...);
  String& append_vformat(const char* format, va_list args);
  String& append_vformat(const wchar_t* format, va_list args);

  bool operator==(const String& other) const;

 private:
  void reallocate(int32_t capacity, bool exact_fallback_length_valid, int32_t needed);
  void grow_for(int32_t needed_length);
  template <typename Ch> int32_t replace_all_impl(const Ch* find_text, const Ch* replacement, uint32_t flags,
                                                  int32_t start, int32_t max_count, ReplaceVeto veto,
                                                  void* veto_context);

  char* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// Code-page conversions. Empty input gives empty output and success; every
// failure leaves the output empty. Code page -1 is the ANSI code page, 1200
// and 1201 are UTF-16 LE and BE, 20127 converts as 1252.
bool to_utf16(const char* bytes, int32_t byte_count, String& out, int code_page = -1);
// flags bit 0: no best-fit characters. default_char nullptr: the system default.
bool from_utf16(const wchar_t* text, int32_t char_count, String& out, int code_page = -1,
                const char* default_char = "?", uint32_t flags = 0);

// "%d bytes", "%.2f KB", "%.2f MB", "%.2f GB" or "%.2f TB", in units of 1,024.
String byte_size_text(int64_t size);

// xorshift64* with a fixed start: the same sequence in every run. Not for secrets.
uint64_t random64();
int32_t random31();

}  // namespace cavalon
