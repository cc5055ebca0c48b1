// PathText: an 8-bit path is ANSI text, or "|" followed by UTF-8.
#pragma once

#include "core/string.h"

namespace cavalon {

inline constexpr int kNoCodePage = -2;

// "|"-marked text is decoded as UTF-8, anything else in the ANSI code page.
String path_text_to_wide(const char* path, int32_t length = kUpToZero);
// Pure ASCII is copied; otherwise the code-page text when it survives a round
// trip through code_page (-1 = ANSI), else "|" + UTF-8. kNoCodePage always
// gives the "|" form for non-ASCII paths.
String wide_to_path_text(const wchar_t* path, int32_t length = kUpToZero, int code_page = -1);

}  // namespace cavalon
