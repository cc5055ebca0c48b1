// Conversions between the project file's UTF-8 and the installer's stored
// text forms: UTF-16LE, code page 1252, and path text (ASCII, or "|" + UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cavalon::authoring {

// Nothing for text that is not well-formed UTF-8.
// Example: "D\xC3\xA9mo" -> u"D\u00e9mo".
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);

// Nothing when a character has no place in code page 1252.
// Example: "\xE2\x82\xAC 5" (euro sign) -> "\x80 5".
std::optional<std::string> utf8_to_cp1252(std::string_view utf8);
std::string cp1252_to_utf8(std::string_view cp1252);

// Plain ASCII stays as it is; anything else becomes "|" followed by the UTF-8.
// Example: "C:\\Programme\\M\xC3\xBCller" -> "|C:\\Programme\\M\xC3\xBCller".
std::string utf8_to_path_text(std::string_view utf8);
// The reverse; a text that is not a "|" path is read as code page 1252.
std::string path_text_to_utf8(std::string_view path_text);

}  // namespace cavalon::authoring
