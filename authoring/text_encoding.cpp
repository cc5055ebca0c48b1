/*
 * Converts text between UTF-8, UTF-16 and code page 1252, one code point at a time. Both
 * conversions out of UTF-8 read through next_code_point and give up on the first malformed
 * sequence, while both conversions into UTF-8 write through append_utf8 and put U+FFFD where the
 * source has no valid character. The path functions sit on top: a leading "|" marks text kept as
 * UTF-8, and text without it is taken as code page 1252. No state is kept between calls.
 */
#include "authoring/text_encoding.h"

#include <cstdint>

namespace cavalon::authoring {
namespace {

// Code points of bytes 0x80..0x9F in code page 1252 (0 where the byte is undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one code point; false for malformed input.
bool next_code_point(std::string_view s, size_t& i, char32_t& cp) {
  // Bytes are read as unsigned, since a plain char may be negative from 0x80 up and would spoil
  // the comparisons.
  const auto b = [&](size_t k) { return uint8_t(s[k]); };
  const uint8_t lead = b(i);
  size_t extra;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // min is the smallest value that needs this length. The bytes C0 80 decode to 0, below 0x80,
    // and are refused later as an overlong form.
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    // Reached by a stray continuation byte (0x80 to 0xBF) and by 0xF8 and above.
    return false;
  }
  for (size_t k = 1; k <= extra; ++k) {
    // Also catches a sequence cut off by the end of the text. The index moves only on success.
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: one to three bytes become one unit, and four bytes become two.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    if (!next_code_point(utf8, i, cp)) return std::nullopt;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits give 0xD83D and its lower ten 0xDE00.
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Only the lone unit is replaced. The unit after it has not been consumed and is read in its
      // own right next time round.
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> utf8_to_cp1252(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    if (!next_code_point(utf8, i, cp)) return std::nullopt;
    // In these ranges code page 1252 and Unicode agree. From 0x80 to 0x9F they differ, so U+0080
    // itself has no byte, while U+2122 is found at index 25 and becomes 0x99.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += char(cp);
      continue;
    }
    bool found = false;
    for (int k = 0; k < 32 && !found; ++k) {
      if (kCp1252High[k] != 0 && kCp1252High[k] == cp) {
        out += char(0x80 + k);
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

std::string cp1252_to_utf8(std::string_view cp1252) {
  std::string out;
  for (char c : cp1252) {
    const uint8_t b = uint8_t(c);
    char32_t cp = b;
    // The five undefined bytes become U+FFFD, which utf8_to_cp1252 then refuses, so such text does
    // not survive a round trip.
    if (b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : 0xFFFD;
    append_utf8(out, cp);
  }
  return out;
}

std::string utf8_to_path_text(std::string_view utf8) {
  // One byte from 0x80 up is enough to mark the whole text. The bytes are not checked for being
  // well-formed UTF-8.
  for (char c : utf8)
    if (uint8_t(c) >= 0x80) return "|" + std::string(utf8);
  return std::string(utf8);
}

std::string path_text_to_utf8(std::string_view path_text) {
  if (!path_text.empty() && path_text[0] == '|') return std::string(path_text.substr(1));
  return cp1252_to_utf8(path_text);
}

}  // namespace cavalon::authoring
