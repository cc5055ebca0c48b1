// Text patterns for the string search's wildcard mode (kFindWildcardPattern).
//
// A pattern is cut at every single "*" into portions; "**" stands for one
// literal "*" inside a portion. The portions are found one after another
// with the search's other flags, so ignoring case and "?"
// (kFindQuestionWildcard) work inside them. The text between two portions may
// not hold a line break unless kFindWildcardAcrossLines is given. Whole-word
// and alone-on-a-line conditions apply to the whole match. A backward search
// never matches, nor does an empty pattern.
//
// The match found is the leftmost one, and from its start each "*" takes as
// few characters as it can:
//   find_wildcard(L"say aXYb, ab", 12, L"a*b", 3, 0, 0, &length)  -> 1, length 7 ("ay aXYb")
//   a leading "*" reaches back to the search start (or to the last line
//   break before the next portion); a trailing "*" adds nothing.
#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/string.h"

namespace cavalon {

// One piece of a pattern between single "*"s; text holds units of Ch with
// "**" already turned into "*". An empty portion matches the empty text.
template <typename Ch> struct WildcardPortion {
  String text;
};
using WildcardA_Portion = WildcardPortion<char>;
using WildcardW_Portion = WildcardPortion<wchar_t>;

// Where one portion was placed in the text.
struct WildcardA_Occurrence {
  int32_t position = 0;
  int32_t length = 0;
};

// "a*b**c*" -> "a", "b*c", "".
Vector<WildcardA_Portion> wildcard_portions(const char* pattern, int32_t length = kUpToZero);
Vector<WildcardW_Portion> wildcard_portions(const wchar_t* pattern, int32_t length = kUpToZero);

// The leftmost match at or after start: one occurrence per portion, in order.
// False (occurrences empty) when there is none.
bool match_wildcard(const char* text, int32_t text_length, const Vector<WildcardA_Portion>& portions,
                    int32_t start, uint32_t flags, Array<WildcardA_Occurrence>& occurrences);
bool match_wildcard(const wchar_t* text, int32_t text_length, const Vector<WildcardW_Portion>& portions,
                    int32_t start, uint32_t flags, Array<WildcardA_Occurrence>& occurrences);

// The string search's wildcard matcher (a WildcardFindHook): the position of
// the match (its end with kFindReturnEnd) or -1; match_length receives the
// length from the first portion's start to the last one's end.
int32_t find_wildcard(const wchar_t* text, int32_t text_length, const wchar_t* pattern, int32_t pattern_length,
                      int32_t start, uint32_t flags, int32_t* match_length);
int32_t find_wildcard(const char* text, int32_t text_length, const char* pattern, int32_t pattern_length,
                      int32_t start, uint32_t flags, int32_t* match_length);

}  // namespace cavalon
