// Filling the placeholders of a text that comes from outside the program
// (a vendor's configured message), without handing it to printf.
#pragma once

#include <initializer_list>

#include "core/string.h"

namespace cavalon {

// Each printf-style conversion (%s, %ls, %c, %d, %u, %i, %x, with any flags,
// width and precision in between) takes the next value in order, as text;
// "%%" gives "%"; a conversion beyond the values, or any other "%", stays
// as written. fill_text(L"Free: %s, needed: %s", {L"1 MB", L"2 MB"}).
String fill_text(const wchar_t* text, std::initializer_list<const wchar_t*> values);

}  // namespace cavalon
