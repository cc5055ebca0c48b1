/*
 * Turns fields into one comma-separated line and back. The writer quotes a field only when
 * csv_field_needs_quotes says so; the reader makes a single pass with one quoted flag and so also
 * takes quotes that open in mid-field. A single empty field is the one case that does not come
 * back: it is written as an empty line, which reads as no fields.
 */
#include "installer/uninstall/csv_line.h"

namespace cavalon {

bool csv_field_needs_quotes(const char* field, int32_t length) {
  if (length <= 0) return false;
  const char first = field[0];
  // A leading space needs quotes because the reader skips spaces before a field.
  if (first == ' ' || first == '\'' || first == '#' || field[length - 1] == ' ') return true;
  for (int32_t i = 0; i < length; ++i) {
    switch (field[i]) {
      case ',': case '"': case '\t': case '\r': case '\n': case ';': case '|':
        return true;
      default:
        break;
    }
  }
  return false;
}

void append_csv_line(String& out, const String* fields, int32_t count) {
  for (int32_t f = 0; f < count; ++f) {
    if (f > 0) out.append(',');
    const char* text = fields[f].bytes();
    const int32_t length = fields[f].length();
    if (!csv_field_needs_quotes(text, length)) {
      out.append(text, length);
      continue;
    }
    out.append('"');
    int32_t run_start = 0;
    for (int32_t i = 0; i < length; ++i) {
      if (text[i] != '"') continue;
      // For `say "hi"` the runs are `say "` and `hi"`, each followed by one more quote.
      out.append(text + run_start, i + 1 - run_start);  // up to and including the quote
      out.append('"');
      run_start = i + 1;
    }
    out.append(text + run_start, length - run_start);
    out.append('"');
  }
  out.append("\r\n", 2);
}

void split_csv_line(const char* line, int32_t length, Vector<String>& fields) {
  fields.clear();
  if (length <= 0) return;
  int32_t i = 0;
  while (true) {
    while (i < length && line[i] == ' ') ++i;
    // Appended before any character is read, so "a," still gets its empty second field.
    String& field = fields.append(String());
    bool quoted = false;
    while (i < length) {
      const char c = line[i];
      if (quoted) {
        if (c == '"') {
          // In `"a"""` the first two quotes after the a make one quote, the third closes the
          // field.
          if (i + 1 < length && line[i + 1] == '"') {
            field.append('"');
            i += 2;
            continue;
          }
          quoted = false;
          ++i;
          continue;
        }
      } else if (c == ',') {
        break;
      } else if (c == '"') {
        quoted = true;
        ++i;
        continue;
      }
      field.append(c);
      ++i;
    }
    if (i >= length) return;
    ++i;  // the comma; a field follows it, empty at the end of the line
  }
}

}  // namespace cavalon
