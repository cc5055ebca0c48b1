/*
 * Renders a diagnostic as text for people or as JSON for tools, and counts a list by severity.
 * Both renderings read the same fields and change nothing; the JSON one passes each string through
 * the escaper here, so paths with backslashes and quoted messages stay intact. Whether a list has
 * errors is decided by the count, so warnings alone do not make it true.
 */
#include "authoring/diagnostic.h"

#include <algorithm>
#include <cstdio>

#include "authoring/text_encoding.h"

namespace cavalon::authoring {

std::string Diagnostic::text() const {
  std::string out = file;
  if (line > 0) out += ":" + std::to_string(line);
  if (!out.empty()) out += ": ";
  if (!key.empty()) out += key + ": ";
  if (severity == Severity::kWarning) out += "warning: ";
  return out + message;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += char(c);
      ++i;
    } else {
      // Take the longest valid UTF-8 sequence here, else one replaced byte.
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      length = std::min(length, text.size() - i);
      const std::string sequence(text.substr(i, length));
      // A lead byte cut short by the end of the text fails here too. Advancing one byte after a
      // failure lets a valid character right behind the bad byte survive.
      if (length > 1 && utf8_to_utf16(sequence)) {
        out += sequence;
        i += length;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  return out + "\"";
}

std::string Diagnostic::json() const {
  return "{\"file\":" + json_string(file) + ",\"line\":" + std::to_string(line) + ",\"column\":" +
         std::to_string(column) + ",\"key\":" + json_string(key) + ",\"severity\":\"" +
         (severity == Severity::kError ? "error" : "warning") + "\",\"message\":" + json_string(message) + "}";
}

bool has_errors(const Diagnostics& diagnostics) { return count_of(diagnostics, Severity::kError) > 0; }

size_t count_of(const Diagnostics& diagnostics, Severity severity) {
  return size_t(std::count_if(diagnostics.begin(), diagnostics.end(),
                              [&](const Diagnostic& d) { return d.severity == severity; }));
}

}  // namespace cavalon::authoring
