/*
 * Copies a text in one pass from left to right and puts the given strings where its conversions
 * stand. Plain runs are appended whole; at each % a look ahead to the character ending the
 * specification decides between filling and keeping.
 */
#include "core/text_fill.h"

#include <cwchar>

namespace cavalon {
namespace {

bool is_conversion(wchar_t c) {
  return c == L's' || c == L'S' || c == L'c' || c == L'd' || c == L'i' || c == L'u' || c == L'x' || c == L'X';
}

}  // namespace

String fill_text(const wchar_t* text, std::initializer_list<const wchar_t*> values) {
  String out;
  const wchar_t* const* next = values.begin();
  const wchar_t* p = text ? text : L"";
  while (*p) {
    if (*p != L'%') {
      const wchar_t* run = p;
      while (*p && *p != L'%') ++p;
      out.append(run, int32_t(p - run));
      continue;
    }
    if (p[1] == L'%') {
      out.append(L'%');
      p += 2;
      continue;
    }
    // Flags, width, precision and length modifiers, then the conversion.
    const wchar_t* q = p + 1;
    while (*q && std::wcschr(L"-+ #0123456789.lhLzjt", *q)) ++q;
    if (is_conversion(*q) && next != values.end()) {
      // Flags and width are skipped, not applied: "%-10s" with "64" gives just "64". A null value
      // fills in as nothing but still counts as used.
      out.append(*next ? *next : L"");
      ++next;
      p = q + 1;
    } else {
      // Only the % itself is passed; the characters after it are then copied as plain text.
      out.append(L'%');
      ++p;
    }
  }
  return out;
}

}  // namespace cavalon
