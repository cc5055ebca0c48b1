#include "core/version_compare.h"

namespace cavalon {
namespace {

// Reads the next run of digits at or after *p; false when there is none.
bool next_component(const wchar_t*& p, unsigned long long& value) {
  while (*p && !is_digit(*p)) ++p;
  if (!*p) return false;
  value = 0;
  for (; is_digit(*p); ++p) {
    // Saturate instead of wrapping: a run of 30 nines stays the biggest.
    value = value > (~0ull - 9) / 10 ? ~0ull : value * 10 + unsigned(*p - L'0');
  }
  return true;
}

wchar_t last_letter(const wchar_t* text) {
  wchar_t letter = 0;
  for (; *text; ++text)
    if (is_letter(*text)) letter = *text;
  return letter;
}

}  // namespace

int compare_versions(const wchar_t* a, const wchar_t* b) {
  const wchar_t* pa = a ? a : L"";
  const wchar_t* pb = b ? b : L"";
  for (;;) {
    unsigned long long va = 0, vb = 0;
    const bool has_a = next_component(pa, va);
    const bool has_b = next_component(pb, vb);
    if (!has_a && !has_b) break;
    if (!has_a) return -1;
    if (!has_b) return 1;
    if (va != vb) return va < vb ? -1 : 1;
  }
  const wchar_t la = last_letter(a ? a : L""), lb = last_letter(b ? b : L"");
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

int compare_versions(const char* a, const char* b) {
  String wa, wb;
  to_utf16(a ? a : "", kUpToZero, wa);
  to_utf16(b ? b : "", kUpToZero, wb);
  return compare_versions(wa.wide(), wb.wide());
}

}  // namespace cavalon
