/*
 * Implements String, one growable byte buffer that is read either as 8-bit text or as UTF-16,
 * together with searching, replacing, code page conversion, formatting and a small random
 * generator. Nearly every edit ends in splice, which the wide methods reach through splice_w with
 * positions doubled; splice grows the buffer and restores the two zero bytes that end both views.
 * Text searches run through find_impl, a template for both unit sizes, except wildcard patterns,
 * which go to a replaceable hook working on UTF-16. The case mappings and that hook are
 * process-wide pointers, and while they are null the built-in versions are used.
 */
#include "core/string.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "core/fatal.h"
#include "core/wildcard_match.h"

namespace cavalon {
namespace {

// Four zero bytes: an empty 8-bit text and an empty UTF-16 text at once.
alignas(4) const char kEmptyText[4] = {0, 0, 0, 0};

CaseMapping g_to_upper = nullptr;
CaseMapping g_to_lower = nullptr;
WildcardFindHook g_wildcard_find = nullptr;

// A null text counts as empty whatever length is given. Only kUpToZero measures the text; other
// negative lengths become 0.
int32_t text_length(const char* text, int32_t length) {
  if (!text) return 0;
  return length == kUpToZero ? int32_t(std::strlen(text)) : (length < 0 ? 0 : length);
}
int32_t text_length(const wchar_t* text, int32_t length) {
  if (!text) return 0;
  return length == kUpToZero ? int32_t(std::wcslen(text)) : (length < 0 ? 0 : length);
}

// Sizes for a length that is set outright: little slack, and always at least two bytes more than n
// for the terminator. The slack is never above 1024, so a buffer sized here is not one that
// set_length would shrink again for the same n.
int32_t exact_capacity(int32_t n) {
  if (n < 64) return n + 2;
  if (n < 16384) return n + 40;
  return n + 1024;
}
// Sizes for growing text: about double, so repeated appends move the buffer only now and then. 100
// bytes give 2 * 100 + 14 = 214. The result is 64-bit because doubling a large length exceeds
// int32_t, which grow_for checks.
int64_t growth_capacity(int32_t n) {
  if (n < 128) return 2 * int64_t(n) + 14;
  if (n < 4096) return 2 * int64_t(n) + 48;
  if (n < 16384) return 2 * int64_t(n) + 96;
  return 2 * int64_t(n) + 2048;
}

// Covers ASCII and Latin-1 only. 0xF7, the division sign between the two ranges, has no upper
// case, and 0xFF maps outside Latin-1 to 0x178; default_lower is the mirror image.
wchar_t default_upper(wchar_t c) {
  if (c >= L'a' && c <= L'z') return wchar_t(c - 32);
  if ((c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE)) return wchar_t(c - 32);
  if (c == 0xFF) return 0x178;
  return c;
}
wchar_t default_lower(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return wchar_t(c + 32);
  if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return wchar_t(c + 32);
  if (c == 0x178) return 0xFF;
  return c;
}

bool units_equal(char a, char b, bool ignore_case) {
  return a == b || (ignore_case && to_upper_char(a) == to_upper_char(b));
}
bool units_equal(wchar_t a, wchar_t b, bool ignore_case) {
  if (a == b) return true;
  if (!ignore_case) return false;
  if (to_upper_char(a) == to_upper_char(b)) return true;
  // Two ASCII units are settled by the mapping above; the slower system comparison is asked only
  // when at least one unit lies beyond ASCII.
  if (a < 128 && b < 128) return false;
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, &a, 1, &b, 1) == CSTR_EQUAL;
}

template <typename Ch> int32_t length_of(const Ch* text) { return text_length(text, kUpToZero); }

template <typename Ch>
bool surroundings_fit(const Ch* text, int32_t text_len, int32_t pos, int32_t length, uint32_t flags) {
  if (flags & kFindWholeWord) {
    if (pos > 0 && is_word_char(text[pos - 1])) return false;
    if (pos + length < text_len && is_word_char(text[pos + length])) return false;
  }
  if (flags & kFindAloneOnLine) {
    // Walks from the match to the line's start and then to its end; anything but spaces and tabs
    // on the way rejects it. In "a\n  foo \nb" the match "foo" passes, in "x foo" it does not.
    for (int32_t i = pos - 1; i >= 0 && text[i] != Ch('\n') && text[i] != Ch('\r'); --i)
      if (text[i] != Ch(' ') && text[i] != Ch('\t')) return false;
    for (int32_t i = pos + length; i < text_len && text[i] != Ch('\n') && text[i] != Ch('\r'); ++i)
      if (text[i] != Ch(' ') && text[i] != Ch('\t')) return false;
  }
  return true;
}

// The one search engine behind find() for both views. `matched` receives the
// units that '?' matched (kFindQuestionWildcard) so that a replacement can
// copy them; it may be null.
template <typename Ch>
int32_t find_impl(const Ch* text, int32_t text_len, const Ch* pattern, int32_t pattern_len, int32_t start,
                  uint32_t flags, int32_t* match_len) {
  const bool ignore_case = flags & kFindIgnoreCase;
  const bool char_set = flags & kFindCharSet;
  // With kFindCharSet the pattern is a set of units, so a match is one unit long however long the
  // pattern is.
  const int32_t needle = char_set ? 1 : pattern_len;
  *match_len = needle;
  if (pattern_len <= 0 || needle > text_len) return -1;

  // Quote state is a property of the whole text, so it is taken from its start.
  auto inside_quotes = [&](int32_t pos) {
    // Each '"' before pos flips the state, so an odd count means inside. It is asked last in
    // `accepted` because it rescans the text from its start.
    bool inside = false;
    for (int32_t i = 0; i < pos; ++i)
      if (text[i] == Ch('"')) inside = !inside;
    return inside;
  };
  auto matches_at = [&](int32_t pos) -> bool {
    if (char_set) {
      for (int32_t k = 0; k < pattern_len; ++k)
        if (units_equal(text[pos], pattern[k], ignore_case)) return true;
      return false;
    }
    for (int32_t k = 0; k < pattern_len; ++k) {
      if ((flags & kFindQuestionWildcard) && pattern[k] == Ch('?')) continue;
      if (!units_equal(text[pos + k], pattern[k], ignore_case)) return false;
    }
    return true;
  };
  auto accepted = [&](int32_t pos) -> bool {
    if (!matches_at(pos)) return false;
    if (!surroundings_fit(text, text_len, pos, needle, flags)) return false;
    if ((flags & kFindOutsideQuotes) && inside_quotes(pos)) return false;
    return true;
  };

  const int32_t last = text_len - needle;
  if (flags & kFindBackwards) {
    // Backwards, a negative start or one past `last` means the end of the text, which is how
    // find_last_text searches the whole text.
    int32_t pos = (start < 0 || start > last) ? last : start;
    for (; pos >= 0; --pos)
      if (accepted(pos)) return (flags & kFindReturnEnd) ? pos + needle : pos;
    return -1;
  }
  for (int32_t pos = start < 0 ? 0 : start; pos <= last; ++pos)
    if (accepted(pos)) return (flags & kFindReturnEnd) ? pos + needle : pos;
  return -1;
}

int32_t find_wide(const wchar_t* text, int32_t text_len, const wchar_t* pattern, int32_t pattern_len,
                  int32_t start, uint32_t flags, int32_t* match_len) {
  if (flags & kFindWildcardPattern) {
    // Null means the built-in find_wildcard. The hook gets flags and start as they came and has to
    // set match_len itself, which replace_all relies on to know how much to replace.
    const WildcardFindHook hook = g_wildcard_find ? g_wildcard_find : WildcardFindHook(&find_wildcard);
    return hook(text, text_len, pattern, pattern_len, start, flags, match_len);
  }
  return find_impl(text, text_len, pattern, pattern_len, start, flags, match_len);
}
int32_t find_any(const wchar_t* text, int32_t text_len, const wchar_t* pattern, int32_t pattern_len,
                 int32_t start, uint32_t flags, int32_t* match_len) {
  return find_wide(text, text_len, pattern, pattern_len, start, flags, match_len);
}
int32_t find_any(const char* text, int32_t text_len, const char* pattern, int32_t pattern_len, int32_t start,
                 uint32_t flags, int32_t* match_len) {
  if (flags & kFindWildcardPattern) {
    // Wildcards work on UTF-16; the ANSI text is converted for the search.
    String wide_text, wide_pattern;
    to_utf16(text, text_len, wide_text);
    to_utf16(pattern, pattern_len, wide_pattern);
    if (wide_text.wide_length() != text_len) return -1;  // positions would not map back
    return find_wide(wide_text.wide(), wide_text.wide_length(), wide_pattern.wide(), wide_pattern.wide_length(),
                     start, flags, match_len);
  }
  return find_impl(text, text_len, pattern, pattern_len, start, flags, match_len);
}

// These let the replace_all_impl template pick the view and the unit count by type; a last odd
// byte is not counted in the wide view.
template <typename Ch> const Ch* view(const String& s);
template <> const char* view<char>(const String& s) { return s.bytes(); }
template <> const wchar_t* view<wchar_t>(const String& s) { return s.wide(); }
template <typename Ch> int32_t units(const String& s) { return s.length() / int32_t(sizeof(Ch)); }

}  // namespace

int32_t find_in_text(const char* text, int32_t text_length, const char* pattern, int32_t pattern_length,
                     int32_t start, uint32_t flags, int32_t* match_length) {
  // find_impl is called directly, so kFindWildcardPattern has no effect here and the hook is not
  // used; `ignored` takes the length when the caller does not want it.
  int32_t ignored = 0;
  return find_impl(text, text_length, pattern, pattern_length, start, flags, match_length ? match_length : &ignored);
}
int32_t find_in_text(const wchar_t* text, int32_t text_length, const wchar_t* pattern, int32_t pattern_length,
                     int32_t start, uint32_t flags, int32_t* match_length) {
  int32_t ignored = 0;
  return find_impl(text, text_length, pattern, pattern_length, start, flags, match_length ? match_length : &ignored);
}

bool match_surroundings_fit(const char* text, int32_t text_len, int32_t pos, int32_t length, uint32_t flags) {
  return surroundings_fit(text, text_len, pos, length, flags);
}
bool match_surroundings_fit(const wchar_t* text, int32_t text_len, int32_t pos, int32_t length, uint32_t flags) {
  return surroundings_fit(text, text_len, pos, length, flags);
}

void set_wildcard_find_hook(WildcardFindHook hook) { g_wildcard_find = hook; }
// Either mapping can be null, and that direction alone falls back to the built-in one.
void set_case_mappings(CaseMapping to_upper, CaseMapping to_lower) {
  g_to_upper = to_upper;
  g_to_lower = to_lower;
}
wchar_t to_upper_char(wchar_t c) { return g_to_upper ? g_to_upper(c) : default_upper(c); }
wchar_t to_lower_char(wchar_t c) { return g_to_lower ? g_to_lower(c) : default_lower(c); }

// ---------------------------------------------------------------- lifetime

String::String(const char* text, int32_t length) {
  const int32_t n = text_length(text, length);
  // An empty text allocates nothing; data_ stays null, which bytes() and wide() cover with
  // kEmptyText.
  if (n > 0) splice(0, 0, text, n);
}
String::String(const wchar_t* text, int32_t length) {
  const int32_t n = text_length(text, length);
  if (n > 0) splice_w(0, 0, text, n);
}
String String::from_bytes(const void* data, int32_t length) {
  // A negative length becomes 0 and never asks for a search for the terminator, since raw data
  // need not have one.
  return String(static_cast<const char*>(data), length < 0 ? 0 : length);
}
String::String(const String& other) {
  if (other.length_ > 0) splice(0, 0, other.data_, other.length_);
}
String::String(String&& other) noexcept : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
  // The source must give up the pointer, or both destructors would free the same buffer; it is
  // then an ordinary empty String.
  other.data_ = nullptr;
  other.length_ = other.capacity_ = 0;
}
String& String::operator=(const String& other) {
  if (this != &other) splice(0, length_, other.bytes(), other.length_);
  return *this;
}
String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  return *this;
}
String::~String() { std::free(data_); }

const char* String::bytes() const noexcept { return data_ ? data_ : kEmptyText; }
const wchar_t* String::wide() const noexcept {
  return reinterpret_cast<const wchar_t*>(data_ ? data_ : kEmptyText);
}

uint8_t String::byte_at(int32_t i) const noexcept {
  // An index outside the text gives 0 instead of reading the buffer, so a caller can test a
  // position without checking the length first.
  return (i >= 0 && i < length_) ? uint8_t(data_[i]) : 0;
}
wchar_t String::char_at(int32_t i) const noexcept {
  return (i >= 0 && i < wide_length()) ? wide()[i] : 0;
}
char& String::checked_byte(int32_t i) {
  if (i < 0 || i >= length_) internal_error("core", __LINE__);
  return data_[i];
}

// --------------------------------------------------------------- capacity

void String::reallocate(int32_t capacity, bool has_fallback, int32_t needed) {
  // realloc leaves the old buffer in place when it fails, so a growth request can be tried again
  // with only needed + 2 bytes; data_ and capacity_ change only once a buffer is there.
  char* fresh = static_cast<char*>(std::realloc(data_, size_t(capacity)));
  if (!fresh && has_fallback) {
    capacity = needed + 2;
    fresh = static_cast<char*>(std::realloc(data_, size_t(capacity)));
  }
  if (!fresh) raise_out_of_memory(size_t(capacity));
  data_ = fresh;
  capacity_ = capacity;
}

void String::grow_for(int32_t needed) {
  // The invariant kept throughout is length_ <= capacity_ - 2 once there is a buffer, the two
  // spare bytes being the terminator of both views.
  if (data_ && needed <= capacity_ - 2) return;
  const int64_t wanted = growth_capacity(needed);
  // At 0x40000000 bytes doubling would pass 31 bits, so only the needed size is asked for. splice
  // caps `needed` at 0x7FFFFFF0, so adding 2 cannot overflow.
  reallocate(wanted > 0x7FFFFFFF ? needed + 2 : int32_t(wanted), true, needed);
}

void String::set_length(int32_t n) {
  // Length 0 gives the memory back, unlike a splice that empties the text, which keeps the buffer.
  if (n <= 0) {
    std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    return;
  }
  // Reallocates when n does not fit or when more than 1024 bytes would lie idle: with capacity
  // 5000, a length of 100 shrinks the buffer to exact_capacity(100) = 140.
  if (!data_ || n > capacity_ - 2 || n < capacity_ - 1024) {
    const bool was_empty = !data_;
    reallocate(exact_capacity(n), false, n);
    if (was_empty) std::memset(data_, 0, size_t(n));
  }
  if (n > length_) std::memset(data_ + length_, 0, size_t(n - length_));
  length_ = n;
  data_[n] = data_[n + 1] = 0;
}

bool String::try_set_length(int32_t n) {
  if (n > 0 && (!data_ || n > capacity_ - 2)) {
    // exact_capacity may add 1024, so a larger n would overflow int32_t.
    if (n > 0x7FFFFFFF - 1024) return false;
    const int32_t capacity = exact_capacity(n);
    // Growth is done here because reallocate ends in raise_out_of_memory; on failure the old text
    // stays whole. The set_length below then finds the buffer fitting and only fills and
    // terminates it.
    char* fresh = static_cast<char*>(std::realloc(data_, size_t(capacity)));
    if (!fresh) return false;
    data_ = fresh;
    capacity_ = capacity;
  }
  set_length(n);
  return true;
}

void String::reserve(int32_t n) {
  if (n <= 0) return;
  // The same test as in set_length, so reserving can also shrink: a small n on a much larger
  // buffer cuts the text to n bytes. If the buffer suits n, nothing changes.
  if (!data_ || n > capacity_ - 2 || n < capacity_ - 1024) {
    const bool was_empty = !data_;
    if (length_ > n) length_ = n;
    reallocate(exact_capacity(n), false, n);
    if (was_empty) length_ = 0;
    data_[length_] = data_[length_ + 1] = 0;
  }
}

// ---------------------------------------------------------------- editing

bool String::splice(int32_t position, int32_t count, const char* data, int32_t length) {
  // The base of all editing. On "abcd", splice(1, 1, "xyz", 3) computes 4 - 1 + 3 = 6, moves the
  // tail "cd" from 2 to 4 and copies "xyz" to 1: "axyzcd". A negative or too large count means up
  // to the end; null data only removes.
  if (position < 0 || position > length_) return false;
  if (count < 0 || count > length_ - position) count = length_ - position;
  length = text_length(data, length);
  // Computed in 64 bits, so a sum beyond int32_t is caught by the next check instead of wrapping.
  const int64_t new_length = int64_t(length_) - count + length;
  if (new_length > 0x7FFFFFF0) raise_out_of_memory(size_t(new_length));
  if (new_length == 0) {
    if (data_) {
      length_ = 0;
      data_[0] = data_[1] = 0;
    }
    return true;
  }
  // The source may lie inside our own buffer, which growing can move.
  const bool aliased = data_ && data >= data_ && data < data_ + capacity_;
  // Remembered as an offset because the pointer is dead once the buffer has moved.
  const ptrdiff_t alias_offset = aliased ? data - data_ : 0;
  grow_for(int32_t(new_length));
  if (aliased) data = data_ + alias_offset;

  char* tail = data_ + position + count;
  const int32_t tail_length = length_ - position - count;
  // With equal lengths the tail does not move, and memmove alone copes with overlap.
  if (aliased && length != count) {
    // Copy the source out first: moving the tail could overwrite it.
    char* copy = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!copy) raise_out_of_memory(size_t(length));
    std::memcpy(copy, data, size_t(length));
    std::memmove(data_ + position + length, tail, size_t(tail_length));
    std::memcpy(data_ + position, copy, size_t(length));
    std::free(copy);
  } else {
    // The tail goes first: writing the data first would overwrite it when the text gets longer.
    std::memmove(data_ + position + length, tail, size_t(tail_length));
    if (length) std::memmove(data_ + position, data, size_t(length));
  }
  length_ = int32_t(new_length);
  data_[length_] = data_[length_ + 1] = 0;
  return true;
}

bool String::splice_w(int32_t position, int32_t count, const wchar_t* data, int32_t length) {
  if (position < 0 || position > wide_length()) return false;
  if (count < 0 || count > wide_length() - position) count = wide_length() - position;
  length = text_length(data, length);
  // Clamped in units before doubling, so an odd last byte is left out of the count and stays
  // behind the edited text.
  return splice(position * 2, count * 2, reinterpret_cast<const char*>(data), length * 2);
}

String& String::append(const char* text, int32_t length) {
  splice(length_, 0, text, text_length(text, length));
  return *this;
}
String& String::append(const wchar_t* text, int32_t length) {
  // An odd byte count would shift every later unit; keep UTF-16 aligned.
  if (length_ & 1) set_length(length_ + 1);
  splice_w(wide_length(), 0, text, text_length(text, length));
  return *this;
}
bool String::insert(int32_t position, const char* text, int32_t length) {
  return splice(position, 0, text, text_length(text, length));
}
bool String::insert(int32_t position, const wchar_t* text, int32_t length) {
  return splice_w(position, 0, text, text_length(text, length));
}
bool String::erase(int32_t position, int32_t count) { return splice(position, count, nullptr, 0); }
bool String::erase_w(int32_t position, int32_t count) { return splice_w(position, count, nullptr, 0); }

void String::substring(int32_t position, int32_t count) {
  if (position < 0) position = 0;
  if (position >= length_) return clear();
  if (count < 0 || count > length_ - position) count = length_ - position;
  // The tail is cut before the head so that position + count still holds: "hello world" with (6,
  // 3) becomes "hello wor" and then "wor".
  splice(position + count, kUpToZero, nullptr, 0);
  splice(0, position, nullptr, 0);
}
void String::substring_w(int32_t position, int32_t count) {
  if (position < 0) position = 0;
  if (position >= wide_length()) return clear();
  if (count < 0 || count > wide_length() - position) count = wide_length() - position;
  substring(position * 2, count * 2);
}
void String::truncate(int32_t position) {
  if (position >= 0 && position < length_) splice(position, kUpToZero, nullptr, 0);
}
void String::truncate_w(int32_t position) {
  if (position >= 0 && position < wide_length()) truncate(position * 2);
}

void String::ensure_trailing(char c) {
  // An empty text gets the character too, so ensure_trailing('/') turns "" into "/".
  if (length_ == 0 || data_[length_ - 1] != c) append(c);
}
bool String::remove_trailing(char c) {
  if (length_ == 0 || data_[length_ - 1] != c) return false;
  truncate(length_ - 1);
  return true;
}
void String::ensure_leading(char c) {
  if (length_ == 0 || data_[0] != c) insert(0, &c, 1);
}
bool String::remove_leading(char c) {
  if (length_ == 0 || data_[0] != c) return false;
  return erase(0, 1);
}
void String::ensure_trailing(wchar_t c) {
  if (wide_length() == 0 || wide()[wide_length() - 1] != c) append(c);
}
bool String::remove_trailing(wchar_t c) {
  if (wide_length() == 0 || wide()[wide_length() - 1] != c) return false;
  truncate_w(wide_length() - 1);
  return true;
}
void String::ensure_leading(wchar_t c) {
  if (wide_length() == 0 || wide()[0] != c) insert(0, &c, 1);
}
bool String::remove_leading(wchar_t c) {
  if (wide_length() == 0 || wide()[0] != c) return false;
  return erase_w(0, 1);
}

bool String::remove_prefix_if(const char* text, bool ignore_case) {
  // An empty or null prefix counts as present: nothing is removed and the answer is true.
  if (!starts_with(text, ignore_case)) return false;
  return erase(0, text_length(text, kUpToZero));
}
bool String::remove_prefix_if(const wchar_t* text, bool ignore_case) {
  if (!starts_with(text, ignore_case)) return false;
  return erase_w(0, text_length(text, kUpToZero));
}
bool String::unquote(char c) {
  // At least two bytes, so that a lone quote is not taken as both opening and closing. A text of
  // just two quotes becomes empty, and only one pair is removed.
  if (length_ < 2 || data_[0] != c || data_[length_ - 1] != c) return false;
  substring(1, length_ - 2);
  return true;
}
bool String::unquote(wchar_t c) {
  const int32_t n = wide_length();
  if (n < 2 || wide()[0] != c || wide()[n - 1] != c) return false;
  substring_w(1, n - 2);
  return true;
}
int32_t String::replace_char(char from, char to) {
  int32_t changed = 0;
  for (int32_t i = 0; i < length_; ++i)
    if (data_[i] == from) data_[i] = to, ++changed;
  return changed;
}
int32_t String::replace_char(wchar_t from, wchar_t to) {
  int32_t changed = 0;
  wchar_t* w = wide_data();
  for (int32_t i = 0; i < wide_length(); ++i)
    if (w[i] == from) w[i] = to, ++changed;
  return changed;
}

void String::trim_left() {
  int32_t i = 0;
  while (i < length_ && cavalon::is_blank(data_[i])) ++i;
  erase(0, i);
}
void String::trim_right() {
  int32_t n = length_;
  while (n > 0 && cavalon::is_blank(data_[n - 1])) --n;
  truncate(n);
}
void String::trim_left_w() {
  int32_t i = 0;
  while (i < wide_length() && cavalon::is_blank(wide()[i])) ++i;
  erase_w(0, i);
}
void String::trim_right_w() {
  int32_t n = wide_length();
  while (n > 0 && cavalon::is_blank(wide()[n - 1])) --n;
  truncate_w(n);
}
bool String::is_blank() const {
  for (int32_t i = 0; i < length_; ++i)
    if (!cavalon::is_blank(data_[i])) return false;
  return true;
}
bool String::is_blank_w() const {
  // An empty text is blank too, which is how shell_execute refuses an empty file name.
  for (int32_t i = 0; i < wide_length(); ++i)
    if (!cavalon::is_blank(wide()[i])) return false;
  return true;
}

namespace {
// Maps every unit in place; returns how many changed.
template <typename Ch>
int32_t map_units(Ch* units, int32_t count, Ch (*map)(Ch)) {
  int32_t changed = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Ch c = map(units[i]);
    if (c != units[i]) units[i] = c, ++changed;
  }
  return changed;
}
}  // namespace

int32_t String::to_lower() { return map_units<char>(data_, length_, to_lower_char); }
int32_t String::to_upper() { return map_units<char>(data_, length_, to_upper_char); }
int32_t String::to_lower_w() { return map_units<wchar_t>(wide_data(), wide_length(), to_lower_char); }
int32_t String::to_upper_w() { return map_units<wchar_t>(wide_data(), wide_length(), to_upper_char); }

namespace {
// Digits at the end of [text, text+n): returns where they start (n if none).
template <typename Ch> int32_t trailing_digits_start(const Ch* text, int32_t n) {
  int32_t i = n;
  while (i > 0 && is_digit(text[i - 1])) --i;
  return i;
}
}  // namespace

void String::increment_number(int32_t start_value) {
  const int32_t begin = trailing_digits_start(bytes(), length_);
  // No digits at the end: the start value is appended, so "file" with 2 gives "file2".
  if (begin == length_) {
    append_format("%d", start_value);
    return;
  }
  // The number is read before the text is cut. "file9" becomes "file10", but leading zeros are not
  // kept: "a007" becomes "a8".
  const long long value = std::atoll(bytes() + begin) + 1;
  truncate(begin);
  append_format("%lld", value);
}
void String::increment_number_w(int32_t start_value) {
  const int32_t begin = trailing_digits_start(wide(), wide_length());
  if (begin == wide_length()) {
    append_format(L"%d", start_value);
    return;
  }
  const long long value = std::wcstoll(wide() + begin, nullptr, 10) + 1;
  truncate_w(begin);
  append_format(L"%lld", value);
}

// -------------------------------------------------------------- searching

int32_t String::find_char(char c, int32_t start, bool ignore_case) const {
  for (int32_t i = start < 0 ? 0 : start; i < length_; ++i)
    if (units_equal(data_[i], c, ignore_case)) return i;
  return -1;
}
int32_t String::find_last_char(char c, int32_t start) const {
  // A start past the end means the last byte; a negative start finds nothing, unlike the backwards
  // search of find().
  for (int32_t i = (start >= length_ ? length_ - 1 : start); i >= 0; --i)
    if (data_[i] == c) return i;
  return -1;
}
int32_t String::find_text(const char* text, int32_t start, bool ignore_case) const {
  return find(text, start, ignore_case ? uint32_t(kFindIgnoreCase) : 0u);
}
int32_t String::find_last_text(const char* text, bool ignore_case) const {
  return find(text, kUpToZero, kFindBackwards | (ignore_case ? uint32_t(kFindIgnoreCase) : 0u));
}
int32_t String::find_not_in(const char* set, int32_t start) const {
  // strchr also finds the set's own terminator, so a zero byte in the text is tested apart and
  // counts as not in the set.
  for (int32_t i = start < 0 ? 0 : start; i < length_; ++i)
    if (!std::strchr(set, data_[i]) || data_[i] == 0) return i;
  return -1;
}
bool String::starts_with(const char* text, bool ignore_case) const {
  const int32_t n = text_length(text, kUpToZero);
  if (n > length_) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!units_equal(data_[i], text[i], ignore_case)) return false;
  return true;
}
bool String::ends_with(const char* text, bool ignore_case) const {
  const int32_t n = text_length(text, kUpToZero);
  if (n > length_) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!units_equal(data_[length_ - n + i], text[i], ignore_case)) return false;
  return true;
}
bool String::equals(const char* text) const {
  const int32_t n = text_length(text, kUpToZero);
  // Comparing lengths first means a text with zeros inside never equals a plain C string, and
  // memcmp stays within both.
  return n == length_ && std::memcmp(bytes(), text ? text : "", size_t(n)) == 0;
}
int String::compare_nocase(const char* text) const {
  const char* a = bytes();
  const char* b = text ? text : "";
  for (;; ++a, ++b) {
    // Ends at the first zero byte, so content after an embedded zero is not compared. The cast to
    // unsigned makes bytes from 0x80 up sort after ASCII.
    const unsigned char ca = (unsigned char)to_upper_char(*a), cb = (unsigned char)to_upper_char(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

int32_t String::find_char(wchar_t c, int32_t start, bool ignore_case) const {
  const wchar_t* w = wide();
  for (int32_t i = start < 0 ? 0 : start; i < wide_length(); ++i)
    if (units_equal(w[i], c, ignore_case)) return i;
  return -1;
}
int32_t String::find_last_char(wchar_t c, int32_t start) const {
  const wchar_t* w = wide();
  for (int32_t i = (start >= wide_length() ? wide_length() - 1 : start); i >= 0; --i)
    if (w[i] == c) return i;
  return -1;
}
int32_t String::find_text(const wchar_t* text, int32_t start, bool ignore_case) const {
  return find(text, start, ignore_case ? uint32_t(kFindIgnoreCase) : 0u);
}
int32_t String::find_last_text(const wchar_t* text, bool ignore_case) const {
  return find(text, kUpToZero, kFindBackwards | (ignore_case ? uint32_t(kFindIgnoreCase) : 0u));
}
int32_t String::find_not_in(const wchar_t* set, int32_t start) const {
  const wchar_t* w = wide();
  for (int32_t i = start < 0 ? 0 : start; i < wide_length(); ++i)
    if (!std::wcschr(set, w[i]) || w[i] == 0) return i;
  return -1;
}
bool String::starts_with(const wchar_t* text, bool ignore_case) const {
  const int32_t n = text_length(text, kUpToZero);
  if (n > wide_length()) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!units_equal(wide()[i], text[i], ignore_case)) return false;
  return true;
}
bool String::ends_with(const wchar_t* text, bool ignore_case) const {
  const int32_t n = text_length(text, kUpToZero);
  const int32_t len = wide_length();
  if (n > len) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!units_equal(wide()[len - n + i], text[i], ignore_case)) return false;
  return true;
}
bool String::equals(const wchar_t* text) const {
  const int32_t n = text_length(text, kUpToZero);
  return n == wide_length() && std::wmemcmp(wide(), text ? text : L"", size_t(n)) == 0;
}
int String::compare_nocase(const wchar_t* text) const {
  // Asks the system for an ordering instead of comparing unit values; SORT_STRINGSORT makes
  // hyphens and apostrophes count like other symbols.
  const int result = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE | SORT_STRINGSORT, wide(), wide_length(),
                                    text ? text : L"", -1);
  return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}
bool String::is_ascii() const {
  for (int32_t i = 0; i < wide_length(); ++i)
    if (wide()[i] >= 128) return false;
  return true;
}
bool String::operator==(const String& other) const {
  return length_ == other.length_ && std::memcmp(bytes(), other.bytes(), size_t(length_)) == 0;
}

// ------------------------------------------------------ search and replace

int32_t String::find(const char* text, int32_t start, uint32_t flags) const {
  int32_t match_len = 0;
  return find_any(bytes(), length_, text, text_length(text, kUpToZero), start, flags, &match_len);
}
int32_t String::find(const wchar_t* text, int32_t start, uint32_t flags) const {
  int32_t match_len = 0;
  return find_any(wide(), wide_length(), text, text_length(text, kUpToZero), start, flags, &match_len);
}

template <typename Ch>
int32_t String::replace_all_impl(const Ch* find_text, const Ch* replacement, uint32_t flags, int32_t start,
                                 int32_t max_count, ReplaceVeto veto, void* veto_context) {
  const int32_t find_len = length_of(find_text);
  const int32_t repl_len = length_of(replacement);
  if (find_len == 0) return 0;
  // Both flags would break the loop: `found` must be the match's start, and the search has to move
  // forward past each replacement.
  flags &= ~uint32_t(kFindReturnEnd | kFindBackwards);
  int32_t count = 0;
  int32_t pos = start;
  while (count < max_count) {
    int32_t match_len = 0;
    const int32_t found = find_any(view<Ch>(*this), units<Ch>(*this), find_text, find_len, pos, flags, &match_len);
    if (found < 0) break;
    if (veto && !veto(*this, found, veto_context)) {
      // A refused match is stepped over whole, so the veto is not asked about it again; an empty
      // match still advances by one.
      pos = found + (match_len > 0 ? match_len : 1);
      continue;
    }
    // A '?' in the replacement copies what the matching '?' of the find text took.
    const Ch* text = view<Ch>(*this);
    String built;
    const Ch* put = replacement;
    int32_t put_len = repl_len;
    // With find text "a?c" and replacement "x?y", "abc" becomes "xby": the n-th '?' of the
    // replacement takes the unit matched by the n-th '?' of the find text. A surplus '?' is put in
    // literally.
    if ((flags & kFindQuestionWildcard) && !(flags & kFindCharSet)) {
      int32_t next_q = 0;
      Ch buffer_unit;
      for (int32_t k = 0; k < repl_len; ++k) {
        buffer_unit = replacement[k];
        if (buffer_unit == Ch('?')) {
          while (next_q < find_len && find_text[next_q] != Ch('?')) ++next_q;
          if (next_q < find_len) buffer_unit = text[found + next_q++];
        }
        built.append(&buffer_unit, 1);
      }
      put = view<Ch>(built);
      put_len = units<Ch>(built);
    }
    if constexpr (sizeof(Ch) == 1)
      splice(found, match_len, put, put_len);
    else
      splice_w(found, match_len, put, put_len);
    ++count;
    // Continues after the inserted text, so a replacement that contains the find text, such as "a"
    // by "aa", is not searched again.
    pos = found + put_len;
    // An empty match would otherwise be found at the same place again and again until max_count is
    // reached.
    if (match_len == 0) ++pos;
  }
  return count;
}

int32_t String::replace_all(const char* find_text, const char* replacement, uint32_t flags, int32_t start,
                            int32_t max_count, ReplaceVeto veto, void* veto_context) {
  return replace_all_impl(find_text, replacement ? replacement : "", flags, start, max_count, veto, veto_context);
}
int32_t String::replace_all(const wchar_t* find_text, const wchar_t* replacement, uint32_t flags, int32_t start,
                            int32_t max_count, ReplaceVeto veto, void* veto_context) {
  return replace_all_impl(find_text, replacement ? replacement : L"", flags, start, max_count, veto,
                          veto_context);
}

// ------------------------------------------------------------ conversions

bool to_utf16(const char* bytes, int32_t byte_count, String& out, int code_page) {
  byte_count = text_length(bytes, byte_count);
  // Answered here because MultiByteToWideChar treats a count of 0 as an error.
  if (byte_count == 0) {
    out.clear();
    return true;
  }
  if (code_page == -1) code_page = int(GetACP());
  if (code_page == 1200 || code_page == 1201) {
    // 1200 is already UTF-16 in Windows byte order and 1201 has the bytes swapped; an odd last
    // byte is dropped.
    String copy = String::from_bytes(bytes, byte_count & ~1);
    if (code_page == 1201) {
      char* p = copy.data();
      for (int32_t i = 0; i + 1 < copy.length(); i += 2) std::swap(p[i], p[i + 1]);
    }
    out = static_cast<String&&>(copy);
    return true;
  }
  // Plain ASCII is read as Windows-1252, so bytes from 0x80 up give characters too.
  if (code_page == 20127) code_page = 1252;
  // Code pages such as UTF-8 refuse MB_PRECOMPOSED; remember that once refused.
  static bool precomposed_refused = false;
  DWORD flags = precomposed_refused ? 0 : MB_PRECOMPOSED;
  // The first call only measures. The text is then built in `result` and moved to `out` last, so
  // `bytes` may point into `out` itself.
  int needed = MultiByteToWideChar(UINT(code_page), flags, bytes, byte_count, nullptr, 0);
  if (needed == 0 && flags && GetLastError() == ERROR_INVALID_FLAGS) {
    // Holds for later calls with every code page; 0 means the same as MB_PRECOMPOSED where that
    // flag is accepted.
    precomposed_refused = true;
    flags = 0;
    needed = MultiByteToWideChar(UINT(code_page), flags, bytes, byte_count, nullptr, 0);
  }
  if (needed < 1) {
    out.clear();
    return false;
  }
  String result;
  result.set_wide_length(needed);
  const int produced = MultiByteToWideChar(UINT(code_page), flags, bytes, byte_count, result.wide_data(), needed);
  if (produced != needed) {
    out.clear();
    return false;
  }
  out = static_cast<String&&>(result);
  return true;
}

bool from_utf16(const wchar_t* text, int32_t char_count, String& out, int code_page, const char* default_char,
                uint32_t flags) {
  char_count = text_length(text, char_count);
  if (char_count == 0) {
    out.clear();
    return true;
  }
  if (code_page == -1) code_page = int(GetACP());
  if (code_page == 1200 || code_page == 1201) {
    String copy = String::from_bytes(text, char_count * 2);
    if (code_page == 1201) {
      char* p = copy.data();
      for (int32_t i = 0; i + 1 < copy.length(); i += 2) std::swap(p[i], p[i + 1]);
    }
    out = static_cast<String&&>(copy);
    return true;
  }
  DWORD wc_flags = WC_COMPOSITECHECK | ((flags & 1) ? WC_NO_BEST_FIT_CHARS : 0);
  if (code_page == 65000 || code_page == 65001) {
    // The system rejects these flags and a default character for UTF-7 and UTF-8, so both are
    // dropped.
    wc_flags = 0;
    default_char = nullptr;
  }
  int needed = WideCharToMultiByte(UINT(code_page), wc_flags, text, char_count, nullptr, 0, default_char, nullptr);
  // Some other code pages refuse the flags as well, so the measuring is repeated without them; the
  // converting call below then uses the same flags.
  if (needed == 0 && wc_flags && GetLastError() == ERROR_INVALID_FLAGS) {
    wc_flags = 0;
    needed = WideCharToMultiByte(UINT(code_page), wc_flags, text, char_count, nullptr, 0, default_char, nullptr);
  }
  if (needed < 1) {
    out.clear();
    return false;
  }
  String result;
  result.set_length(needed);
  const int produced =
      WideCharToMultiByte(UINT(code_page), wc_flags, text, char_count, result.data(), needed, default_char, nullptr);
  if (produced != needed) {
    out.clear();
    return false;
  }
  out = static_cast<String&&>(result);
  return true;
}

bool String::to_wide(int code_page) {
  // Converted into a separate String because bytes() is the source. If the conversion fails, the
  // text ends up empty.
  String result;
  const bool ok = to_utf16(bytes(), length_, result, code_page);
  *this = static_cast<String&&>(result);
  return ok;
}
bool String::to_narrow(int code_page) {
  String result;
  const bool ok = from_utf16(wide(), wide_length(), result, code_page);
  *this = static_cast<String&&>(result);
  return ok;
}

// ------------------------------------------------------------- formatting

String& String::append_vformat(const char* format, va_list args) {
  va_list copy;
  // The arguments are walked twice, and a va_list cannot be reused after vsnprintf, so measuring
  // works on a copy.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return *this;
  const int32_t old = length_;
  set_length(old + needed);
  // The extra byte is vsnprintf's own zero, which lands on the terminator that set_length
  // reserved.
  std::vsnprintf(data_ + old, size_t(needed) + 1, format, args);
  return *this;
}
String& String::append_vformat(const wchar_t* format, va_list args) {
  // vswprintf cannot measure; grow until the text fits.
  if (length_ & 1) set_length(length_ + 1);
  const int32_t old_chars = wide_length();
  // Each try starts from a fresh copy of the arguments and writes over the last try's text at
  // old_chars; the final set_wide_length cuts the unused room off.
  for (int32_t room = 256;; room *= 2) {
    va_list copy;
    va_copy(copy, args);
    set_wide_length(old_chars + room);
    const int written = std::vswprintf(wide_data() + old_chars, size_t(room) + 1, format, copy);
    va_end(copy);
    if (written >= 0 && written < room) {
      set_wide_length(old_chars + written);
      return *this;
    }
    if (room > (1 << 24)) {  // a format that never fits: give up rather than loop
      set_wide_length(old_chars);
      return *this;
    }
  }
}

String String::format(const char* format, ...) {
  String s;
  va_list args;
  va_start(args, format);
  s.append_vformat(format, args);
  va_end(args);
  return s;
}
String String::format(const wchar_t* format, ...) {
  String s;
  va_list args;
  va_start(args, format);
  s.append_vformat(format, args);
  va_end(args);
  return s;
}
String& String::assign_format(const char* format, ...) {
  // Clears before formatting, so the arguments must not point into this String.
  clear();
  va_list args;
  va_start(args, format);
  append_vformat(format, args);
  va_end(args);
  return *this;
}
String& String::assign_format(const wchar_t* format, ...) {
  clear();
  va_list args;
  va_start(args, format);
  append_vformat(format, args);
  va_end(args);
  return *this;
}
String& String::append_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(format, args);
  va_end(args);
  return *this;
}
String& String::append_format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(format, args);
  va_end(args);
  return *this;
}

String byte_size_text(int64_t size) {
  // 1536 gives "1.50 KB". The unit is chosen before rounding, so 1048575, one below the MB limit,
  // shows as "1024.00 KB".
  if (size < 1024) return String::format("%d bytes", int(size));
  const double value = double(size);
  if (size < (int64_t(1) << 20)) return String::format("%.2f KB", value / double(1 << 10));
  if (size < (int64_t(1) << 30)) return String::format("%.2f MB", value / double(1 << 20));
  if (size < (int64_t(1) << 40)) return String::format("%.2f GB", value / double(int64_t(1) << 30));
  return String::format("%.2f TB", value / double(int64_t(1) << 40));
}

// ------------------------------------------------------------------ random

namespace {
// Must not be 0: shifts and XORs would keep it 0 for good. The start is fixed, so every run of the
// program draws the same sequence.
uint64_t g_random_state = 0x9E3779B97F4A7C15ull;
}
uint64_t random64() {
  uint64_t x = g_random_state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  // The state stored is the shifted value; the multiplication scrambles only what is returned.
  g_random_state = x;
  return x * 0x2545F4914F6CDD1Dull;
}
// Masking to 31 bits keeps the result from being negative.
int32_t random31() { return int32_t(random64() & 0x7FFFFFFF); }

}  // namespace cavalon
