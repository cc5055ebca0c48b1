/*
 * Finds patterns with "*" in 8-bit or wide text through one set of templates, for which the
 * exported overloads only choose the character type. The pattern is first cut into portions; a
 * matcher then places them from left to right, goes back where a line break stands in the way, and
 * records one occurrence per portion. The start of the first occurrence and the end of the last
 * give the extent of the match. Conditions on the whole match are tested on that extent
 * afterwards, and if they fail the search resumes one position further on.
 */
#include "core/wildcard_match.h"

namespace cavalon {
namespace {

template <typename Ch> const Ch* units_of(const String& s);
template <> const char* units_of<char>(const String& s) { return s.bytes(); }
template <> const wchar_t* units_of<wchar_t>(const String& s) { return s.wide(); }
// String::length() counts bytes here, so a wide portion of 6 bytes has 3 units where wchar_t takes
// 2.
template <typename Ch> int32_t count_of(const String& s) { return s.length() / int32_t(sizeof(Ch)); }

// A null text counts as empty whatever length comes with it. A negative length other than
// kUpToZero becomes 0.
template <typename Ch> int32_t length_or_up_to_zero(const Ch* text, int32_t length) {
  if (!text) return 0;
  if (length != kUpToZero) return length < 0 ? 0 : length;
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Begins with one empty portion, so the result has at least one element and n separating stars
// give n + 1 portions. In "***" the first two stars become a literal "*" and the third opens a
// new, empty portion.
template <typename Ch> Vector<WildcardPortion<Ch>> portions_of(const Ch* pattern, int32_t length) {
  length = length_or_up_to_zero(pattern, length);
  Vector<WildcardPortion<Ch>> portions;
  WildcardPortion<Ch>* current = &portions.insert_new(0);
  for (int32_t i = 0; i < length; ++i) {
    if (pattern[i] != Ch('*')) {
      current->text.append(pattern[i]);
    } else if (i + 1 < length && pattern[i + 1] == Ch('*')) {
      current->text.append(Ch('*'));
      // The second star of the pair is used up here; read again, it would count as a separator or
      // begin another pair.
      ++i;
    } else {
      current = &portions.insert_new(portions.count());
    }
  }
  return portions;
}

// The flags a single portion is searched with: the conditions on the whole
// match and the direction belong to the pattern, not to its pieces.
constexpr uint32_t kWholeMatchFlags = kFindWholeWord | kFindAloneOnLine | kFindReturnEnd | kFindBackwards |
                                      kFindCharSet | kFindWildcardPattern | kFindWildcardAcrossLines;

// Keeps references to the portions and the occurrences, so both must outlive the matcher. The text
// length must already be resolved, since kUpToZero is not handled here.
template <typename Ch> class Matcher {
 public:
  Matcher(const Ch* text, int32_t text_length, const Vector<WildcardPortion<Ch>>& portions, uint32_t flags,
          Array<WildcardA_Occurrence>& occurrences)
      : text_(text), text_length_(text_length), portions_(portions), flags_(flags), occurrences_(occurrences) {}

  bool leftmost_from(int32_t start) {
    occurrences_.clear();
    // place() stores its results by index, so every portion needs an entry before it runs.
    for (int32_t i = 0; i < portions_.count(); ++i) occurrences_.append(WildcardA_Occurrence{});
    if (place(0, start < 0 ? 0 : start) == Placement::Found) return true;
    occurrences_.clear();
    return false;
  }

 private:
  // Never: the portion does not occur at or after the position, so no later
  // placement of an earlier portion can help either. NotHere: it occurs, but
  // only beyond a line break; an earlier portion placed later may still fit.
  enum class Placement { Found, NotHere, Never };

  int32_t find_portion(int32_t k, int32_t from) const {
    const String& portion = portions_.at(k).text;
    // An empty portion fits anywhere up to and including the end of the text, which lets a
    // trailing "*" match there.
    if (portion.empty()) return from <= text_length_ ? from : -1;
    // With kFindReturnEnd removed the result is the portion's start, which place() relies on, and
    // a "*" inside the portion stays literal.
    return find_in_text(text_, text_length_, units_of<Ch>(portion), count_of<Ch>(portion), from,
                        flags_ & ~kWholeMatchFlags);
  }

  // Checks only the gap from `from` up to but not including `to`. Line breaks matched by a portion
  // itself do not count, so "x\nx*y" can match over two lines.
  bool line_break_between(int32_t from, int32_t to) const {
    for (int32_t i = from; i < to; ++i)
      if (text_[i] == Ch('\r') || text_[i] == Ch('\n')) return true;
    return false;
  }

  // Portion k (and all after it) at or after `from`, where `from` is the end
  // of portion k - 1. Each occurrence of portion k is tried in turn until the
  // rest fits (backtracking).
  Placement place(int32_t k, int32_t from) {
    // A portion covers as many units of text as it holds itself, since "?" stands for exactly one.
    const int32_t length = count_of<Ch>(portions_.at(k).text);
    for (int32_t at = from;; ) {
      const int32_t position = find_portion(k, at);
      if (position < 0) return Placement::Never;
      // Later occurrences only widen the gap, so the first one decides.
      if (k > 0 && !(flags_ & kFindWildcardAcrossLines) && line_break_between(from, position))
        return Placement::NotHere;
      occurrences_.at(k) = WildcardA_Occurrence{position, length};
      if (k + 1 == portions_.count()) return Placement::Found;
      // For "a*b" in "a\nab" the "a" at 0 gets NotHere, because the "b" at 3 lies beyond the break
      // at 1. The "a" at 2 is tried next and the "b" at 3 then fits.
      const Placement rest = place(k + 1, position + length);
      if (rest != Placement::NotHere) return rest;
      // Moves on by one unit, not by the portion's length, so that overlapping occurrences are
      // tried too: "x\nx" in "x\nx\nxy" is found at 0 and then at 2.
      at = position + 1;
    }
  }

  const Ch* text_;
  int32_t text_length_;
  const Vector<WildcardPortion<Ch>>& portions_;
  uint32_t flags_;
  Array<WildcardA_Occurrence>& occurrences_;
};

template <typename Ch>
bool match_in(const Ch* text, int32_t text_length, const Vector<WildcardPortion<Ch>>& portions, int32_t start,
              uint32_t flags, Array<WildcardA_Occurrence>& occurrences) {
  occurrences.clear();
  text_length = length_or_up_to_zero(text, text_length);
  if (portions.count() == 0 || (flags & kFindBackwards)) return false;
  Matcher<Ch> matcher(text, text_length, portions, flags, occurrences);
  for (int32_t from = start < 0 ? 0 : start; from <= text_length; ++from) {
    // If nothing fits from here, nothing fits from a later start either, so the loop can end at
    // once.
    if (!matcher.leftmost_from(from)) return false;
    const int32_t begin = occurrences.at(0).position;
    const WildcardA_Occurrence& last = occurrences.at(occurrences.count() - 1);
    // Only the extent found for this start is tested, not longer ones. With kFindWholeWord, "a*b"
    // in "xab ab" is refused at 1 because of the "x" and accepted at 4.
    if (match_surroundings_fit(text, text_length, begin, last.position + last.length - begin, flags)) return true;
    // The conditions hold for the whole match only: look for one that starts later.
    from = begin;
  }
  occurrences.clear();
  return false;
}

template <typename Ch>
int32_t find_in(const Ch* text, int32_t text_length, const Ch* pattern, int32_t pattern_length, int32_t start,
                uint32_t flags, int32_t* match_length) {
  int32_t ignored = 0;
  if (!match_length) match_length = &ignored;
  *match_length = 0;
  // An empty pattern has to be turned away before it is cut: its single empty portion would match
  // the empty text at the start.
  if (length_or_up_to_zero(pattern, pattern_length) == 0) return -1;
  const Vector<WildcardPortion<Ch>> portions = portions_of(pattern, pattern_length);
  Array<WildcardA_Occurrence> occurrences;
  if (!match_in(text, text_length, portions, start, flags, occurrences)) return -1;
  const int32_t begin = occurrences.at(0).position;
  const WildcardA_Occurrence& last = occurrences.at(occurrences.count() - 1);
  const int32_t end = last.position + last.length;
  *match_length = end - begin;
  // In "xaYb" the pattern "a*b" begins at 1 and ends at 4; the length is 3 whichever of the two is
  // returned.
  return (flags & kFindReturnEnd) ? end : begin;
}

}  // namespace

Vector<WildcardA_Portion> wildcard_portions(const char* pattern, int32_t length) {
  return portions_of(pattern, length);
}
Vector<WildcardW_Portion> wildcard_portions(const wchar_t* pattern, int32_t length) {
  return portions_of(pattern, length);
}

bool match_wildcard(const char* text, int32_t text_length, const Vector<WildcardA_Portion>& portions,
                    int32_t start, uint32_t flags, Array<WildcardA_Occurrence>& occurrences) {
  return match_in(text, text_length, portions, start, flags, occurrences);
}
bool match_wildcard(const wchar_t* text, int32_t text_length, const Vector<WildcardW_Portion>& portions,
                    int32_t start, uint32_t flags, Array<WildcardA_Occurrence>& occurrences) {
  return match_in(text, text_length, portions, start, flags, occurrences);
}

int32_t find_wildcard(const wchar_t* text, int32_t text_length, const wchar_t* pattern, int32_t pattern_length,
                      int32_t start, uint32_t flags, int32_t* match_length) {
  return find_in(text, text_length, pattern, pattern_length, start, flags, match_length);
}
int32_t find_wildcard(const char* text, int32_t text_length, const char* pattern, int32_t pattern_length,
                      int32_t start, uint32_t flags, int32_t* match_length) {
  return find_in(text, text_length, pattern, pattern_length, start, flags, match_length);
}

}  // namespace cavalon
