// Comparing version texts such as "2.10.1b" with "2.9".
#pragma once

#include "core/string.h"

namespace cavalon {

// Each run of decimal digits is one component, anything else separates; the
// components are compared in order as integers; a text that runs out of
// components first is older; with all components equal, the last letter of
// each text decides by character code (no letter is lowest).
// Returns -1 when a is older than b, 0 when equal, 1 when newer.
// compare_versions(L"1.10", L"1.9") == 1; compare_versions(L"2.0", L"2.0a") == -1.
int compare_versions(const wchar_t* a, const wchar_t* b);
int compare_versions(const char* a, const char* b);

}  // namespace cavalon
